// Files the user keeps, written as a batch: complete or absent under their
// real names whatever fails (a write cut short by the file size limit, a
// name that cannot be given, a stop), and the batch made durable by one
// sync pass when committed. Working copies, written under their real names,
// are removed again when stopped.

#include "BackupCrypto.h"
#include "BackupFixture.h"
#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace BackupFixture;

Q_DECLARE_METATYPE(CiTunesBackup::ExtractResult)

namespace {

const QString kPassword = QStringLiteral("kept files");
constexpr int kBig = 3 * 1024 * 1024 + 123;  // several 1 MiB chunks

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 13 + seed);
    return b;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every file under a folder, relative to it.
QStringList filesUnder(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Lowers the largest file this process may write: a write past it fails
// part-way (EFBIG), as on a disk that fills up. Restored when it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the test
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

class StopAt : public CIProgressCallback
{
public:
    explicit StopAt(int call) : m_stopAt(call) {}
    void setRange(int) override {}
    int range() const override { return 0; }
    bool advance(double) override { return ++m_calls < m_stopAt; }
    bool finish() override { return true; }

private:
    int m_stopAt;
    int m_calls = 0;
};

// Runs `atStop` on the call that stops the write (to look at what is on
// the disk at that moment).
class StopAfter : public CIProgressCallback
{
public:
    StopAfter(int call, std::function<void()> atStop) : m_stopAt(call), m_atStop(std::move(atStop)) {}
    void setRange(int) override {}
    int range() const override { return 0; }
    bool advance(double) override
    {
        if (++m_calls < m_stopAt)
            return true;
        m_atStop();
        return false;
    }
    bool finish() override { return true; }

private:
    int m_stopAt;
    std::function<void()> m_atStop;
    int m_calls = 0;
};

} // namespace

class TstKeptFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void batchIsNamedOnlyWhenCommitted_data();
    void batchIsNamedOnlyWhenCommitted();
    void writeCutShortLeavesNoHalfFile_data();
    void writeCutShortLeavesNoHalfFile();
    void nameThatCannotBeGivenIsReported_data();
    void nameThatCannotBeGivenIsReported();
    void stoppedOrDiscardedBatchLeavesNothing_data();
    void stoppedOrDiscardedBatchLeavesNothing();
    void stoppedWorkingCopyLeavesNothing_data();
    void stoppedWorkingCopyLeavesNothing();

private:
    // A backup of three files (a small one, a big one, an empty one),
    // loaded and unlocked.
    bool open(bool encrypted);
    const BackupFileEntry* entry(const QString& relativePath) const;
    QString target(const QString& relativePath) const;

    QTemporaryDir* m_dir = nullptr;
    std::unique_ptr<CiTunesBackup> m_backup;
    QMap<QString, QByteArray> m_content;
};

void TstKeptFiles::init()
{
    m_dir = new QTemporaryDir;
    SetLogfile2(m_dir->filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    CiTunesBackupManager::releaseInstance();
}

void TstKeptFiles::cleanup()
{
    m_backup.reset();
    CiTunesBackupManager::releaseInstance();
    kal_log::closeLog();
    delete m_dir;
    m_dir = nullptr;
    m_content.clear();
}

bool TstKeptFiles::open(bool encrypted)
{
    Options o;
    o.encrypted = encrypted;
    o.password = kPassword;
    m_content = {
        {QStringLiteral("Library/Notes/small.txt"), pattern(100, 1)},
        {QStringLiteral("Media/DCIM/100APPLE/IMG_0001.MOV"), pattern(kBig, 2)},
        {QStringLiteral("Library/empty"), QByteArray()},
    };
    for (auto it = m_content.cbegin(); it != m_content.cend(); ++it)
        o.files << File(QStringLiteral("HomeDomain"), it.key(), it.value());
    const Result r = write(m_dir->filePath(QStringLiteral("root")), o);
    if (!r.ok)
        return false;
    m_backup.reset(new CiTunesBackup);
    if (!m_backup->parseFromPath(r.path))
        return false;
    m_backup->setTmpPathForRecovery(m_dir->filePath(QStringLiteral("work")));
    if (encrypted && m_backup->checkPassword(kPassword) != CiTunesBackup::PasswordResult::Ok)
        return false;
    return m_backup->loadManifest() && m_backup->manifest()->count() >= 3;
}

const BackupFileEntry* TstKeptFiles::entry(const QString& relativePath) const
{
    return m_backup->manifest()->find(QStringLiteral("HomeDomain"), relativePath);
}

QString TstKeptFiles::target(const QString& relativePath) const
{
    return m_dir->filePath(QStringLiteral("kept/") + relativePath);
}

void TstKeptFiles::batchIsNamedOnlyWhenCommitted_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstKeptFiles::batchIsNamedOnlyWhenCommitted()
{
    QFETCH(bool, encrypted);
    QVERIFY(open(encrypted));
    // An older, longer copy under one of the names stays until the commit.
    const QString small = QStringLiteral("Library/Notes/small.txt");
    const QByteArray older(5000, 'o');
    QVERIFY(writeBytes(target(small), older));

    BackupCrypto::KeptFiles kept;
    for (auto it = m_content.cbegin(); it != m_content.cend(); ++it) {
        const BackupFileEntry* e = entry(it.key());
        QVERIFY(e);
        QCOMPARE(m_backup->extractFile(*e, target(it.key()), kept), CiTunesBackup::ExtractResult::Ok);
    }
    QCOMPARE(kept.pending(), m_content.size());
    for (auto it = m_content.cbegin(); it != m_content.cend(); ++it) {
        if (it.key() == small)
            QCOMPARE(readFile(target(it.key())), older);
        else
            QVERIFY2(!QFileInfo::exists(target(it.key())), qPrintable(it.key()));
    }

    QVERIFY(kept.commit());
    QVERIFY(kept.failed().isEmpty());
    QCOMPARE(kept.pending(), 0);
    QCOMPARE(kept.syncedFileSystems(), 1);  // one pass for the whole batch
    QStringList expected = m_content.keys();
    expected.sort();
    QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), expected);  // no temporary left
    for (auto it = m_content.cbegin(); it != m_content.cend(); ++it)
        QCOMPARE(readFile(target(it.key())), it.value());
    // Kept files get the usual permissions of a new file, not a private mode.
    QVERIFY(QFileInfo(target(small)).permission(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // A second batch over the same names replaces them as a whole.
    BackupCrypto::KeptFiles again;
    QCOMPARE(m_backup->extractFile(*entry(small), target(small), again), CiTunesBackup::ExtractResult::Ok);
    QVERIFY(again.commit());
    QCOMPARE(readFile(target(small)), m_content.value(small));
    QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), expected);
}

void TstKeptFiles::writeCutShortLeavesNoHalfFile_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("olderCopy");
    for (bool encrypted : {false, true})
        for (const char* mode : {"batch", "synced", "scratch"})
            for (bool older : {false, true})
                QTest::addRow("%s, %s%s", encrypted ? "encrypted" : "plain", mode, older ? ", older copy" : "")
                    << encrypted << QString::fromLatin1(mode) << older;
}

void TstKeptFiles::writeCutShortLeavesNoHalfFile()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, mode);
    QFETCH(bool, olderCopy);
    QVERIFY(open(encrypted));
    const QString big = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.MOV");
    const QString small = QStringLiteral("Library/Notes/small.txt");
    const QByteArray older(2000, 'o');
    if (olderCopy)
        QVERIFY(writeBytes(target(big), older));

    BackupCrypto::KeptFiles kept;
    auto extract = [&](const QString& relativePath) {
        const BackupFileEntry* e = entry(relativePath);
        if (mode == QLatin1String("batch"))
            return m_backup->extractFile(*e, target(relativePath), kept);
        return m_backup->extractFile(*e, target(relativePath), nullptr,
                                     mode == QLatin1String("synced") ? BackupCrypto::Durability::Synced
                                                                     : BackupCrypto::Durability::Scratch);
    };
    QCOMPARE(extract(small), CiTunesBackup::ExtractResult::Ok);
    {
        // The big file's writes fail after its first chunk.
        FileSizeLimit limit(1024 * 1024 + 4096);
        QVERIFY(limit.ok());
        QCOMPARE(extract(big), CiTunesBackup::ExtractResult::WriteError);
    }
    if (mode == QLatin1String("batch")) {
        QCOMPARE(kept.pending(), 1);  // the failed file never joined the batch
        QVERIFY(kept.commit());
    }
    // Under its real name: the older copy untouched, or nothing at all.
    if (olderCopy)
        QCOMPARE(readFile(target(big)), older);
    else
        QVERIFY(!QFileInfo::exists(target(big)));
    // And no piece of it under another name; the file before it is whole.
    QStringList expected = {small};
    if (olderCopy)
        expected << big;
    expected.sort();
    QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), expected);
    QCOMPARE(readFile(target(small)), m_content.value(small));
}

void TstKeptFiles::nameThatCannotBeGivenIsReported_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("plain") << false;
    QTest::newRow("encrypted") << true;
}

void TstKeptFiles::nameThatCannotBeGivenIsReported()
{
    QFETCH(bool, encrypted);
    QVERIFY(open(encrypted));
    const QString big = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.MOV");
    const QString small = QStringLiteral("Library/Notes/small.txt");
    BackupCrypto::KeptFiles kept;
    QCOMPARE(m_backup->extractFile(*entry(big), target(big), kept), CiTunesBackup::ExtractResult::Ok);
    QCOMPARE(m_backup->extractFile(*entry(small), target(small), kept), CiTunesBackup::ExtractResult::Ok);
    // A folder with content takes the big file's name before the commit:
    // the file cannot be named, the rest of the batch still is.
    QVERIFY(writeBytes(target(big) + QStringLiteral("/inside"), "x"));
    QVERIFY(!kept.commit());
    QCOMPARE(kept.failed(), QStringList{target(big)});
    QCOMPARE(readFile(target(small)), m_content.value(small));
    QVERIFY(QFileInfo(target(big)).isDir());
    QStringList expected = {small, big + QStringLiteral("/inside")};
    expected.sort();
    QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), expected);
}

void TstKeptFiles::stoppedOrDiscardedBatchLeavesNothing_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("discard");  // else the batch just goes out of scope
    for (bool encrypted : {false, true})
        for (bool discard : {false, true})
            QTest::addRow("%s, %s", encrypted ? "encrypted" : "plain", discard ? "discarded" : "dropped")
                << encrypted << discard;
}

void TstKeptFiles::stoppedOrDiscardedBatchLeavesNothing()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, discard);
    QVERIFY(open(encrypted));
    const QString big = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.MOV");
    const QString small = QStringLiteral("Library/Notes/small.txt");
    {
        BackupCrypto::KeptFiles kept;
        QCOMPARE(m_backup->extractFile(*entry(small), target(small), kept), CiTunesBackup::ExtractResult::Ok);
        StopAt stop(2);
        QCOMPARE(m_backup->extractFile(*entry(big), target(big), kept, &stop), CiTunesBackup::ExtractResult::Cancelled);
        QCOMPARE(kept.pending(), 1);
        if (discard) {
            kept.discard();
            QCOMPARE(kept.pending(), 0);
            QVERIFY(kept.commit());  // nothing left to make durable
            QCOMPARE(kept.syncedFileSystems(), 0);
        }
    }
    QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), QStringList());
}

void TstKeptFiles::stoppedWorkingCopyLeavesNothing_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("replaced");  // another copy took the name while it was written
    for (bool encrypted : {false, true})
        for (bool replaced : {false, true})
            QTest::addRow("%s%s", encrypted ? "encrypted" : "plain", replaced ? ", name taken over" : "")
                << encrypted << replaced;
}

void TstKeptFiles::stoppedWorkingCopyLeavesNothing()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, replaced);
    QVERIFY(open(encrypted));
    const QString big = QStringLiteral("Media/DCIM/100APPLE/IMG_0001.MOV");
    const QString small = QStringLiteral("Library/Notes/small.txt");
    const QByteArray other = pattern(5000, 9);
    using Durability = BackupCrypto::Durability;
    QCOMPARE(m_backup->extractFile(*entry(small), target(small), nullptr, Durability::Scratch),
             CiTunesBackup::ExtractResult::Ok);
    qint64 sizeWhenStopped = -1;
    QStringList filesWhenStopped;
    StopAfter stop(2, [&] {
        sizeWhenStopped = QFileInfo(target(big)).size();
        filesWhenStopped = filesUnder(m_dir->filePath(QStringLiteral("kept")));
        if (replaced) {
            // As a second writer does it: a complete file renamed over the name.
            QVERIFY(writeBytes(target(big) + QStringLiteral(".other"), other));
            QVERIFY(std::rename(QFile::encodeName(target(big) + QStringLiteral(".other")).constData(),
                                QFile::encodeName(target(big)).constData())
                    == 0);
        }
    });
    QCOMPARE(m_backup->extractFile(*entry(big), target(big), &stop, Durability::Scratch),
             CiTunesBackup::ExtractResult::Cancelled);
    // A new working copy is written under its own name, no other...
    QCOMPARE(filesWhenStopped, QStringList({small, big}));
    QVERIFY(sizeWhenStopped > 0 && sizeWhenStopped < kBig);
    // ...and removed when stopped, unless the name is someone else's by then.
    if (replaced) {
        QCOMPARE(readFile(target(big)), other);
        QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), QStringList({small, big}));
    } else {
        QCOMPARE(filesUnder(m_dir->filePath(QStringLiteral("kept"))), QStringList({small}));
    }
    QCOMPARE(readFile(target(small)), m_content.value(small));
    // Written again, it is whole.
    QCOMPARE(m_backup->extractFile(*entry(big), target(big), nullptr, Durability::Scratch),
             CiTunesBackup::ExtractResult::Ok);
    QCOMPARE(readFile(target(big)), m_content.value(big));
}

QTEST_GUILESS_MAIN(TstKeptFiles)
#include "tst_keptfiles.moc"
