#pragma once
// A scripted account access that works the way the real client does
// (progress from the worker's thread, steps, aborts soon after a refused
// progress call, failures, calls that hang until told), shared by the
// worker's and the session's tests.

#include "CloudAccess.h"
#include "DataTypeId.h"
#include "DataTypeQuery.h"
#include "DeviceBackup.h"
#include "DownloadProgress.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <functional>

namespace scripted {

using File = DeviceBackup::_ICloudFile;

constexpr int kUnpackStep = 1000;

File makeFile(const QString& domain, const QString& path)
{
    File f;
    f.domain = domain;
    f.relativePath = path;
    f.fileId = QString::number(qHash(domain + QLatin1Char('-') + path), 16);
    f.size = 1000;
    return f;
}

// What the scripted service does in one run.
struct Script {
    int authCode = CloudAccess::AuthOk;
    bool listOk = true;
    qint64 listingTotal = 10;       // total reported while signing in and listing
    bool lastDownload = false;      // the backup's last download is unfinished (of the contacts)
    bool restorable = false;        // and its recorded list can be taken up again
    bool signedIn = true;           // the session holds to the end
    bool initOk = true;
    bool cached = false;            // every file already in the cache
    int failAfter = -1;             // the connection breaks after this many files
    int holdAt = -1;                // the download hangs before this file until released
    qint64 downloadTotal = 0;       // announced instead of the list's size when > 0
    qint64 extractTotal = 0;        // likewise for the unpacking
    bool extractOk = true;
    qint64 fileSize = 1000;
    bool inAccount = false;         // the backup belongs to the signed-in account
    // Called on the worker thread before the file of that index is fetched
    // (download), unpacked (kUnpackStep + index) or before the listing's
    // second step (listing, index -1).
    std::function<void(int)> onStep;
};

class ScriptedCloud : public CloudAccess {
public:
    ScriptedCloud(const QString& cacheRoot, Script script)
        : CloudAccess(cacheRoot + QStringLiteral("/BackupCache"), cacheRoot + QStringLiteral("/DataCache"))
        , m_root(cacheRoot)
        , m_script(std::move(script))
    {
        // What the service holds: two kinds the user asked for and two not.
        m_remote << makeFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"))
                 << makeFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/Notes/notes.sqlite"))
                 << makeFile(QStringLiteral("CameraRollDomain"), QStringLiteral("Media/DCIM/100APPLE/IMG_0001.JPG"))
                 << makeFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/AddressBook/AddressBookImages.sqlitedb"))
                 << makeFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/SMS/sms.db"));
    }

    QStringList calls() const
    {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    QSet<int> kindsAsked() const
    {
        QMutexLocker lock(&m_lock);
        return m_kinds;
    }
    QStringList listed() const
    {
        QMutexLocker lock(&m_lock);
        QStringList out;
        for (const File& f : m_list)
            out << f.relativePath;
        return out;
    }
    int downloadedCount() const
    {
        QMutexLocker lock(&m_lock);
        return m_downloaded.size();
    }
    QString credentials() const
    {
        QMutexLocker lock(&m_lock);
        return m_credentials;
    }
    bool holding() const { return m_holding.load(); }
    // A progress call of the stalled transfer (while it waits, or the first
    // one after the release) is under way and has not returned.
    bool heldInCall() const { return m_callsIn.load() > m_callsOut.load(); }
    void release() { m_released = true; }
    // Between runs only (no worker reads the script then): whether the
    // backup's last download is now written down as unfinished.
    void setLastDownload(bool unfinished) { m_script.lastDownload = unfinished; }

    int auth(const QString& appleId, const QString& password, DownloadProgress* progress) override
    {
        record(QStringLiteral("auth"));
        {
            QMutexLocker lock(&m_lock);
            m_credentials = appleId + QLatin1Char('/') + password;
        }
        if (!steps(progress, -2))
            return AuthConnectionError;
        return m_script.authCode;
    }
    bool loadiCloudBackups(bool reserved, DownloadProgress* progress) override
    {
        record(QStringLiteral("loadiCloudBackups(%1)").arg(reserved));
        if (!steps(progress, -1))
            return false;
        return m_script.listOk;
    }
    bool backupInLastDownload(DeviceBackup*) override
    {
        record(QStringLiteral("backupInLastDownload"));
        return m_script.lastDownload;
    }
    QSet<int> typeSetForLastDownload(DeviceBackup*) override
    {
        record(QStringLiteral("typeSetForLastDownload"));
        return m_script.lastDownload ? QSet<int>{CDT_Contact} : QSet<int>();
    }
    bool isSignedIn() const override { return m_script.signedIn; }
    bool backupInCurrentAccount(DeviceBackup*) override { return m_script.inAccount; }
    bool loadFiles2Download(DeviceBackup*) override
    {
        record(QStringLiteral("loadFiles2Download"));
        if (!m_script.restorable)
            return false;
        QMutexLocker lock(&m_lock);
        // The unfinished download was of the contacts only.
        m_list = {m_remote.at(0), m_remote.at(3)};
        return true;
    }
    bool initFiles2Download(DeviceBackup*, DownloadProgress* progress, QSet<int> kinds, DataTypeQuery* query) override
    {
        record(QStringLiteral("initFiles2Download"));
        {
            QMutexLocker lock(&m_lock);
            m_kinds = kinds;
        }
        progress->setTotal(m_remote.size());
        QList<File> accepted;
        for (int i = 0; i < m_remote.size(); ++i) {
            if (query->query(kinds, m_remote.at(i)))
                accepted << m_remote.at(i);
            if (!progress->setProgress(i + 1))
                return false;
        }
        if (!m_script.initOk)
            return false;
        QMutexLocker lock(&m_lock);
        m_list = accepted;
        return true;
    }
    bool backupDataFilesDownloaded(DeviceBackup*) override
    {
        record(QStringLiteral("backupDataFilesDownloaded"));
        return m_script.cached;
    }
    bool loadDataFilesFromCache(DeviceBackup* backup) override
    {
        record(QStringLiteral("loadDataFilesFromCache"));
        QMutexLocker lock(&m_lock);
        m_downloaded = m_list;
        publish(backup);
        return true;
    }
    bool downloadDataFiles(DeviceBackup* backup, DownloadProgress* progress, int transfers, int attempts,
                           int stallSeconds) override
    {
        record(QStringLiteral("downloadDataFiles(%1,%2,%3)").arg(transfers).arg(attempts).arg(stallSeconds));
        QList<File> list;
        {
            QMutexLocker lock(&m_lock);
            list = m_list;
        }
        progress->setTotal(m_script.downloadTotal > 0 ? m_script.downloadTotal : m_script.fileSize * list.size());
        for (int i = 0; i < list.size(); ++i) {
            if (m_script.onStep)
                m_script.onStep(i);
            if (i == m_script.holdAt) {
                // A stalled transfer: keeps asking whether to go on, as the
                // client does while it waits for data.
                // A paused worker holds in one of these calls, which the
                // test sees as a call that has not returned: one made while
                // waiting, or the first after the release, whichever the
                // pause met first.
                const auto call = [this, progress] {
                    ++m_callsIn;
                    const bool goOn = progress->setProgress(progress->current());
                    ++m_callsOut;
                    return goOn;
                };
                m_holding = true;
                while (!m_released) {
                    if (!call())
                        return false;
                    QThread::msleep(5);
                }
                m_holding = false;
                if (!call())
                    return false;
            }
            if (i == m_script.failAfter)
                return false;
            // Half a file, then the rest, as the bytes come in.
            if (!progress->addProgress(m_script.fileSize / 2) || !progress->addProgress(m_script.fileSize - m_script.fileSize / 2))
                return false;
            QMutexLocker lock(&m_lock);
            m_downloaded << list.at(i);
            publish(backup);
        }
        return true;
    }
    bool backupCanExtractFiles(DeviceBackup*) override
    {
        record(QStringLiteral("backupCanExtractFiles"));
        QMutexLocker lock(&m_lock);
        return !m_downloaded.isEmpty();
    }
    qint64 sizeForExistsFilesInExtractList(DeviceBackup*) override
    {
        record(QStringLiteral("sizeForExistsFilesInExtractList"));
        return 0;
    }
    bool extractBackup(DeviceBackup*, DownloadProgress* progress, bool extractDownloadedPart) override
    {
        record(QStringLiteral("extractBackup(%1)").arg(extractDownloadedPart ? "part" : "all"));
        QList<File> files;
        bool complete;
        {
            QMutexLocker lock(&m_lock);
            files = m_downloaded;
            complete = m_downloaded.size() == m_list.size();
        }
        progress->setTotal(m_script.extractTotal > 0 ? m_script.extractTotal : m_script.fileSize * files.size());
        for (int i = 0; i < files.size(); ++i) {
            if (m_script.onStep)
                m_script.onStep(kUnpackStep + i);
            if (!progress->addProgress(m_script.fileSize))
                return false;
        }
        if (!complete && !extractDownloadedPart)
            return false;
        return m_script.extractOk;
    }
    QString backupDataCacheRoot(DeviceBackup*) override
    {
        record(QStringLiteral("backupDataCacheRoot"));
        return m_root;
    }

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&m_lock);
        m_calls << call;
    }
    // The backup's file map holds what has been fetched so far.
    void publish(DeviceBackup* backup)
    {
        DeviceBackup::FileMap map;
        for (const File& f : m_downloaded)
            map.insert(f.fileId, f);
        backup->setFiles(map);
    }
    bool steps(DownloadProgress* progress, int step)
    {
        progress->setTotal(m_script.listingTotal);
        for (int i = 1; i <= 4; ++i) {
            if (i == 2 && m_script.onStep)
                m_script.onStep(step);
            if (!progress->setProgress(i))
                return false;
        }
        return true;
    }

    QString m_root;
    Script m_script;
    QList<File> m_remote;
    mutable QMutex m_lock;
    QStringList m_calls;
    QSet<int> m_kinds;
    QList<File> m_list;
    QList<File> m_downloaded;
    QString m_credentials;
    std::atomic<bool> m_holding {false};
    std::atomic<bool> m_released {false};
    std::atomic<int> m_callsIn {0};
    std::atomic<int> m_callsOut {0};
};

} // namespace scripted
