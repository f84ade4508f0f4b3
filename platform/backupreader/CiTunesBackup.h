#pragma once
// One iTunes-format backup folder (as iTunes, Finder or idevicebackup2 write
// it): its identity from Info.plist / Manifest.plist / Status.plist, its key
// bag when encrypted, its file list and the per-file decryption.

#include "BackupCrypto.h"
#include "BackupManifest.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class CiTunesBackupManager;
class OnDemandFiles;
class CIProgressCallback;
class VqBackup;

class CiTunesBackup
{
public:
    enum class Status {
        Empty,           // nothing parsed yet
        Ok,
        NotABackup,      // none of the backup files are there
        MissingFile,     // a required plist or the manifest database is missing
        Unreadable,      // a file is there but cannot be read
        MalformedPlist,  // a plist is not a property list of the expected shape
        Incomplete,      // the backup is still being written (SnapshotState)
        // Manifest.plist is absent and Manifest.db is not a plain database
        // (or only a Manifest.mbdb is there): whether the backup is
        // encrypted, and its key bag, cannot be known.
        EncryptionUnknown,
    };
    enum class PasswordResult {
        None,           // no check made yet
        Ok,
        WrongPassword,  // certain: a key unwrap failed its integrity check
        Damaged,        // the key bag or manifest cannot be used
        Refused,        // the key bag asks for absurd iteration counts
    };
    enum class ExtractResult {
        Ok, NotAFile, UnsafePath, MissingContent, NoKey, ReadError, WriteError,
        BadLength, BadPadding, SizeMismatch, Cancelled, NoSpace,
    };

    explicit CiTunesBackup(CiTunesBackupManager* manager = nullptr);
    ~CiTunesBackup();
    CiTunesBackup(const CiTunesBackup&) = delete;
    CiTunesBackup& operator=(const CiTunesBackup&) = delete;

    // Reads the backup's plists; true when it is a finished, readable backup
    // (or a partial copy of one, see isPartialCopy()).
    bool parseFromPath(const QString& folder);
    Status status() const { return m_status; }
    // A short English description of the status, for log lines.
    QString statusText() const;
    // Why parseFromPath() refused the folder, as a sentence for the user
    // (translated); "" when it did not.
    QString refusalText() const;
    // The file of the backup folder the status is about ("Status.plist",
    // "Manifest.db", ...), "" when it is about no single file.
    QString statusFile() const { return m_statusFile; }
    // A copy of a backup folder that lacks Status.plist and/or Manifest.plist
    // (forensic and trimmed copies often leave them out): it is read from
    // Info.plist and a plain Manifest.db, as a finished, unencrypted backup.
    bool isPartialCopy() const { return m_status == Status::Ok && !m_absentPlists.isEmpty(); }
    // The property lists such a copy lacks, in the order above.
    QStringList absentPlists() const { return m_absentPlists; }

    QString backupPath() const { return m_path; }
    QString deviceName() const { return m_deviceName; }
    QString deviceType() const { return m_productType; }  // model identifier, e.g. "iPhone12,1"
    QString deviceTypeName() const;                       // display name, e.g. "iPhone 11"
    QString iOSVersion() const { return m_productVersion; }
    QString serialNumber() const { return m_serial; }
    QString udid() const { return m_udid; }
    QDateTime backupDateTime() const { return m_date; }
    QString backupDateString() const;
    bool isEncrypted() const { return m_encrypted; }
    // Total size of the backup folder in bytes (computed on first use).
    qint64 backupSize() const;
    bool usesLegacyManifest() const { return m_legacyManifest; }

    // Checks a password against the key bag; the derived class keys are kept
    // for the session, so a password already proven costs nothing the second time.
    PasswordResult checkPassword(const QString& password);

    // A password check that keeps nothing of the reader but a link: it holds
    // its own copies of the key bag and the manifest key, so a check the user
    // gave up on may run to its end after the reader was deleted. What it
    // finds (the class keys, the answer for lastPasswordResult()) is handed
    // to the reader and the session only while the reader still exists.
    // Copied from the reader on the reader's thread; a copy runs on one
    // thread at a time.
    class PasswordCheck
    {
    public:
        // As decryptTo(password, folder, true, nullptr) on the reader: true
        // exactly when the password opens the backup (its Manifest.db key
        // included); nothing is written.
        bool opens(const QString& password);
        // The answer of the last opens() or check().
        PasswordResult result() const { return m_result; }
        // As checkPassword() on the reader.
        PasswordResult check(const QString& password);

    private:
        friend class CiTunesBackup;
        struct Link;
        PasswordResult run(const QString& password, QMap<quint32, QByteArray>* keys);
        // Hands the answer (and, on Ok, the keys) to the reader when it still exists.
        void handBack(PasswordResult r, const QMap<quint32, QByteArray>* keys, const QByteArray& verifier,
                      const QByteArray& bagId);
        // Keys the reader or the session already hold for this password.
        bool knownKeys(const QByteArray& verifier, const QByteArray& bagId, QMap<quint32, QByteArray>* keys);

        std::shared_ptr<Link> m_link;
        bool m_readable = false;
        bool m_encrypted = false;
        bool m_legacyManifest = false;
        QByteArray m_keyBagBlob;
        QByteArray m_manifestKey;
        QString m_udid;
        PasswordResult m_result = PasswordResult::None;
    };
    PasswordCheck passwordCheck() const;
    PasswordResult lastPasswordResult() const;
    bool isUnlocked() const;

    // With check true: true exactly when the password opens the backup;
    // nothing is written. On false, lastPasswordResult() tells a wrong
    // password from a damaged backup. With check false: also reads the file list
    // (decrypting Manifest.db into `folder` where needed) so the backup's
    // files can be read; progress goes to the callback when given.
    bool decryptTo(const QString& password, const QString& folder, bool check, CIProgressCallback* progress);

    // Reads the file list of a backup that needs no password (or is
    // unlocked). The database is read from a private copy.
    bool loadManifest(CIProgressCallback* progress = nullptr);
    // Null until a file list was read.
    const BackupManifest* manifest() const;

    // Writes the content of one file of the backup to targetPath (decrypting
    // it when the backup is encrypted). A failed or cancelled write leaves no
    // target (or the older copy). Files of the working folder are Scratch:
    // written without a disk sync, and a new one under its real name, so it
    // may be seen cut short until this returns.
    ExtractResult extractFile(const BackupFileEntry& entry, const QString& targetPath,
                              CIProgressCallback* progress = nullptr,
                              BackupCrypto::Durability durability = BackupCrypto::Durability::Synced);
    // The same for one file of many the user keeps: written without a sync
    // and named only by kept.commit(), which makes the whole batch durable
    // in one pass (until then the target does not appear).
    ExtractResult extractFile(const BackupFileEntry& entry, const QString& targetPath, BackupCrypto::KeptFiles& kept,
                              CIProgressCallback* progress = nullptr);
    // The stored content of a file opened for reading (never through a
    // link, only a regular file), with its per-file key (empty for a plain
    // backup or a file stored plain), for readers that take only its first
    // bytes into memory. The caller closes *fd and wipes *key. Any thread.
    // *storedBytes (when given) is the stored file's length as opened.
    ExtractResult openContent(const BackupFileEntry& entry, int* fd, QByteArray* key, qint64* storedBytes = nullptr);
    // Writes the files of an encrypted backup into the working folder when
    // asked, long after the scan (the file list may be gone by then): holds
    // the backup folder and the session's keys itself. Null when the backup
    // is plain or locked.
    std::shared_ptr<OnDemandFiles> makeOnDemandFiles() const;
    // Where a file of the backup goes inside the working folder:
    // <working>/<domain>/<relative path>; empty when the manifest's path is unsafe.
    QString workingPathFor(const BackupFileEntry& entry) const;
    // The same below a working folder already known (a scan's own).
    static QString workingPathUnder(const QString& root, const BackupFileEntry& entry);

    void setTmpPathForRecovery(const QString& folder);
    QString tmpPathForRecovery() const;

    // Collects the records of the backup into the item data. `kinds` holds
    // cloud data-kind codes (as the scan's type set does); empty = every
    // kind. The file list is read first when it is not in memory yet (an
    // encrypted backup must be unlocked). Progress goes to the callback,
    // shared between the kinds over its current range; a pause waits inside
    // the callback and a stop (advance answering false) ends the collection
    // within one step. False when stopped, when nothing could be read, or
    // when the disk of the working folder filled up (diskFullFolder()).
    bool collectDatas(VqBackup* store, CIProgressCallback* progress, QSet<int> kinds, bool useRequested);
    // What the last collectDatas() found damaged: per DataTypeId, the source
    // files of that kind the backup lists but that could not be read in full
    // (a truncated or corrupt database, content cut or undecryptable),
    // each as "<domain>/<relative path>". Kinds without damage are absent.
    // The kind's results hold what could still be read.
    QMap<int, QStringList> damagedSources() const;
    // What the last collectDatas() needed but the backup folder lacks: per
    // DataTypeId, the files the backup's list names whose content is not in
    // the folder (each as "<domain>/<relative path>"), as in a partial copy.
    // These are neither damaged nor among damagedSources().
    QMap<int, QStringList> missingSources() const;
    // What the last collectDatas() could not read in full because
    // another program kept it locked past the wait: per DataTypeId, each
    // source as "<domain>/<relative path>". Neither damaged nor missing;
    // the kind's results hold what was read before the lock.
    QMap<int, QStringList> lockedSources() const;
    // The working folder whose disk filled up during the last collectDatas()
    // or reading of the file list (decryptTo, loadManifest), "" when there
    // was room; and per DataTypeId what the collection could not read for
    // that reason (each as "<domain>/<relative path>"; empty when the file
    // list itself could not be read). These sources are not damaged and are
    // not among damagedSources().
    QString diskFullFolder() const;
    QMap<int, QStringList> lostToFullDisk() const;

    // A readable copy of one file of the backup, named by its iTunes file id
    // (the SHA-1 of domain and path), in the working folder: decrypted with
    // the password when the backup is encrypted, with its -wal/-shm
    // companions beside it. "" when there is no such file.
    QString getDecryptedFile(const QString& password, const QString& fileName);

    // Passwords of locked notes used while collecting notes (never logged).
    void setNotePasswords(const QStringList& passwords);
    QStringList notePasswords() const;

    // The cloud data-kind code of a DataTypeId (-1 when none), and every
    // DataTypeId whose code is in the set.
    static int cloudTypeOf(int dataType);
    static QSet<int> dataTypesOfCloud(const QSet<int>& cloudTypes);

    // Drops the in-memory file list (the class keys stay for the session).
    void releaseCache();

private:
    friend class CiTunesBackupManager;
    bool unlockedKeys(QMap<quint32, QByteArray>* keys) const;
    ExtractResult extract(const BackupFileEntry& entry, const QString& targetPath, CIProgressCallback* progress,
                          BackupCrypto::Durability durability, BackupCrypto::KeptFiles* kept);
    // The key of one encrypted file; empty when the backup is not unlocked
    // or the key does not unwrap.
    QByteArray fileKey(const BackupFileInfo& info) const;
    bool manifestKeyUsable();
    bool readManifestInto(const QString& workFolder, CIProgressCallback* progress);
    // The backup folder, opened once for all the files extracted from it
    // (null when it cannot be opened).
    struct FolderHandle;
    std::shared_ptr<FolderHandle> backupFolder() const;
    // Makes sure a target folder is there, looking at the file system only
    // the first time the folder is met; *known tells it was met before.
    bool ensureTargetFolder(const QString& folder, bool* known);
    void forgetTargetFolder(const QString& folder);
    QString privateWorkRoot() const;
    // The scan's working folder, made private on first use.
    QString ensureWorkFolder();

    std::atomic<CiTunesBackupManager*> m_manager;
    // Cut when the reader goes, so that a password check still running finds it gone.
    std::shared_ptr<PasswordCheck::Link> m_link;
    Status m_status = Status::Empty;
    QString m_statusFile;
    QStringList m_absentPlists;
    QString m_path;
    QString m_deviceName;
    QString m_productType;
    QString m_productVersion;
    QString m_serial;
    QString m_udid;
    QDateTime m_date;
    bool m_encrypted = false;
    bool m_legacyManifest = false;
    QByteArray m_keyBagBlob;
    QByteArray m_manifestKey;
    mutable qint64 m_size = -1;

    mutable QMutex m_mutex;
    PasswordResult m_lastPassword = PasswordResult::None;
    // Without a manager the session keys stay with the object.
    QByteArray m_localVerifier;
    struct ClassKeys {
        QMap<quint32, QByteArray> keys;
        // The same keys ready to unwrap file keys: a few of each class, one
        // for each thread unwrapping at the same time (made on first use,
        // dropped whenever `keys` change, which `generation` counts). Under
        // poolLock, not the reader's lock: a scan takes one for every file.
        mutable std::map<quint32, std::vector<std::unique_ptr<BackupCrypto::KeyUnwrap>>> unwraps;
        quint64 generation = 0;
        mutable std::mutex poolLock;
        // Drops the unwrappers made from the keys before.
        void keysChanged()
        {
            std::lock_guard<std::mutex> lock(poolLock);
            unwraps.clear();
            ++generation;
        }
    };
    ClassKeys m_classKeys;
    std::unique_ptr<BackupManifest> m_manifest;
    QString m_tmpPath;
    mutable std::shared_ptr<FolderHandle> m_folder;
    QSet<QString> m_targetFolders;  // folders made or seen by extract()
    QStringList m_notePasswords;
    // What the last collection could not read, by kind, for the calls above.
    struct Unread {
        QMap<int, QStringList> damaged;
        QMap<int, QStringList> missing;
        QMap<int, QStringList> locked;
        QMap<int, QStringList> lostToFullDisk;
    };
    Unread m_unread;
    QString m_diskFullFolder;
};
