// Local backup files: packing a device backup folder, listing, opening with
// and without a password, unpacking, stopping, deleting, and refusing
// damaged or hostile files without writing outside the destination.
#include "BRBackupManage.h"
#include "BackupFileFormat.h"
#include "OsVolumes.h"
#include "TestClock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// Packs a small made-up device folder with BRBackupManage and checks what comes back when the file
// is listed, opened, stopped, deleted or altered. Most tests share the folder and the map of its
// contents that initTestCase builds, and take a fresh numbered folder for their output. Altered
// files are made by reading a packed one into a list of entries, changing the list and writing it
// out again. Failing disks, small mounted volumes and stated volumes stand in for storage trouble.
// For killed runs the program starts itself again as a child, which main recognises by its
// arguments.
struct Entry {
    QString name;
    QByteArray data;
    quint32 mode = 0;   // unix mode bits for the entry, 0 = none
};

// Writes the entries in the order given and under the names given, with no check of either, so
// that a test can put in a duplicate or a climbing path.
bool writeZip(const QString& path, const QList<Entry>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const Entry& e : entries) {
        QuaZipFile zf(&zip);
        QuaZipNewInfo ni(e.name);
        // Zip keeps the unix mode in the upper 16 bits of the external attributes; 0120777 there
        // marks the entry as a symbolic link.
        if (e.mode)
            ni.externalAttr = e.mode << 16;
        // The last two zeros are method and level: entries are stored, not deflated. A short write
        // counts as a failure.
        if (!zf.open(QIODevice::WriteOnly, ni, nullptr, 0, 0, 0) || zf.write(e.data) != e.data.size())
            return false;
        zf.close();
    }
    zip.close();
    // Asked only after close(), since that is what writes the archive's directory and may still
    // fail.
    return zip.getZipError() == 0;
}

// Gives the entries unpacked and in the archive's order, duplicates included. The mode is not read
// back and stays 0. A file that does not open as a zip gives an empty list, which callers check
// for.
QList<Entry> readZip(const QString& path)
{
    QList<Entry> out;
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return out;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile zf(&zip);
        zf.open(QIODevice::ReadOnly);
        out.append({zip.getCurrentFileName(), zf.readAll()});
    }
    return out;
}

// A plain file's manifest listing the given files (path, content).
QJsonObject plainManifest(const QString& id, const QMap<QString, QByteArray>& files)
{
    QJsonObject m;
    // The version that plain files carry; protected ones are written as 3.
    m["formatVersion"] = 2;
    m["id"] = id;
    m["deviceName"] = "Phone";
    QJsonArray list;
    // The map runs in key order, so the list is sorted by path whatever order the caller wrote.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QJsonObject f;
        f["path"] = it.key();
        f["size"] = double(it.value().size());
        // Size and digest describe the content passed in here, so an archive holding other bytes
        // under that path disagrees with its own list.
        f["sha256"] = QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex());
        list.append(f);
    }
    m["files"] = list;
    m["encrypted"] = false;
    return m;
}

// Gives the first match, which matters when a name occurs twice, or -1, which callers must check
// before using it as an index.
int indexOfEntry(const QList<Entry>& entries, const QString& name)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).name == name)
            return i;
    }
    return -1;
}

// Every byte of every file under root, for looking for plaintext.
QByteArray allBytesUnder(const QString& root)
{
    QByteArray all;
    // Hidden files are included because an opening in progress keeps its data under a name that
    // starts with a dot.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// toJson indents by default, so a manifest passed through here can differ in its bytes even where
// its values are unchanged.
QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(); }

// A failing check here marks the test as failed but returns only from this helper; the caller goes
// on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Lists files and folders relative to root. A root that does not exist gives the same empty list
// as an empty one, so an empty result proves that nothing was left, not that the folder was made.
QStringList treeOf(const QString& root)
{
    QStringList out;
    // Hidden and system entries are asked for so that dot-named leftovers and broken links show up
    // too.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A disk that fills up or fails after a number of bytes: packing's writes go
// here. A full disk is met for real: the bytes past the budget go to
// /dev/full, whose every write fails with ENOSPC.
struct FailingDisk {
    // Static because the manager is handed a plain function, which has no object to keep state in.
    // Each use must set all three fields anew.
    static qint64 budget;
    static int err;
    static int fullFd;
    // Has the contract of the system's write: the number of bytes taken, possibly fewer than
    // asked, or -1 with errno set.
    static qint64 write(int fd, const char* data, qint64 len)
    {
        if (budget <= 0) {
            // The system itself sets errno here, so fullFd must be open whenever err is ENOSPC.
            if (err == ENOSPC)
                return qint64(::write(fullFd, data, size_t(len)));
            errno = err;
            return -1;
        }
        // The write that crosses the limit is cut short instead of failing: with 600 KiB left and
        // 1 MiB asked, 600 KiB are written and reported, and the next call fails.
        const ssize_t n = ::write(fd, data, size_t(qMin(len, budget)));
        // Reduced by what was really written, so a short or failed write does not use up the
        // budget.
        if (n > 0)
            budget -= n;
        return qint64(n);
    }
};
qint64 FailingDisk::budget = 0;
int FailingDisk::err = 0;
int FailingDisk::fullFd = -1;

// A small memory file system of the test's own at dir, for a disk that is
// really full or really read-only (mounting needs root: the tests that use
// it skip without). Unmounted however the test ends.
struct SmallDisk {
    QString dir;
    bool mounted = false;
    // The folder is made first, as a mount needs an existing place. Without the rights to mount,
    // mounted stays false and the tests skip.
    explicit SmallDisk(const QString& at)
        : dir(QDir::cleanPath(at))
    {
        QDir().mkpath(dir);
        // One MiB is less than the 3 MiB file in the fixture, which does not shrink, so opening
        // the backup there has to run out of room.
        mounted = mount({"-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", dir});
    }
    ~SmallDisk()
    {
        // If the plain unmount is refused, for instance because something still uses it, the lazy
        // one detaches it so that the temporary folder can be removed.
        if (mounted && !run("umount", {dir}))
            run("umount", {"-l", dir});
    }
    // Remounting keeps the same file system, so the folder stays where it was and only writing to
    // it stops.
    bool makeReadOnly() { return mounted && mount({"-o", "remount,ro", dir}); }
    static bool mount(const QStringList& args) { return run("mount", args); }
    // True only for a program that started, ended by itself within two minutes and returned 0; a
    // program that is not installed gives false.
    static bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

// Volumes as a test states them: one volume, with a set free space.
struct StatedVolume : os::VolumeProvider {
    QString root;
    quint64 free = 0;
    QList<os::VolumeInfo> localVolumes() const override { return {}; }
    QString volumeRootOf(const QString&) const override { return root; }
    // Answers the same for whatever path is asked, so a figure from here in a message shows that
    // the free space was asked of the provider and not of the disk.
    bool availableBytes(const QString&, quint64* bytes) const override
    {
        *bytes = free;
        return true;
    }
    QString systemVolumeRoot() const override { return root; }
};

// A progress receiver that counts its calls and can ask for a stop at a chosen one. The manager
// pointer is needed only by a test that reads countAtCheckSpace.
struct Stopper {
    int stopAtCall = -1;   // -1: never
    int calls = 0;
    bool sawCheckSpace = false;
    int countAtCheckSpace = -1;
    BRBackupManage* manager = nullptr;
    // Returning true asks the run to stop.
    static bool cb(void* owner, int progress, bool checkSpace)
    {
        auto* s = static_cast<Stopper*>(owner);
        // Progress outside 0 to 1000 stops the run, so that the test expecting it to succeed
        // fails.
        if (progress < 0 || progress > 1000)
            return true;
        if (checkSpace) {
            s->sawCheckSpace = true;
            // Calls back into the manager in the middle of its own run, so this also shows that
            // the manager can be asked for its count from a progress report.
            s->countAtCheckSpace = s->manager ? s->manager->getBackupCount() : -1;
        }
        // The count is compared before it is raised: 0 stops at the first call and 3 at the
        // fourth, leaving calls at 4. As calls starts at 0, -1 does not match.
        return s->calls++ == s->stopAtCall;
    }
};

} // namespace

class TestBackupFiles : public QObject {
    Q_OBJECT
private:
    // Holds everything the tests write and is removed with the test object.
    QTemporaryDir m_tmp;
    QString m_src;
    // What the device folder holds, by relative path. It is both the source of the files and the
    // measure for what an opening must give back; the link is left out of it on purpose.
    QMap<QString, QByteArray> m_files;

    // The running number gives each call a folder of its own, so no test meets the files of
    // another even when they ask for the same name.
    QString newDir(const QString& name)
    {
        const QString p = m_tmp.filePath(name + QString::number(m_seq++));
        QDir().mkpath(p);
        return p;
    }
    int m_seq = 0;

    // A packed backup of the fixture in a fresh folder.
    QString makeBackup(bool encrypt, const QString& password)
    {
        BRBackupManage mgr;
        const QString save = newDir("save");
        // Returns an empty string on failure, which callers check, since the reason is lost with
        // the local manager.
        if (!mgr.saveBackup(m_src, save, {3, 4}, encrypt, password))
            return QString();
        // The file stays on disk after the manager that packed it is gone.
        return mgr.getBackupInfo(0)->filePath;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_src = m_tmp.filePath("device");
        // The second Device Name lies inside a nested dictionary: a reader that takes any matching
        // key, and not the top level's, would give the wrong name.
        m_files["Info.plist"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>Device Name</key><string>Ann's iPhone</string>"
            "<key>Product Type</key><string>iPhone10,3</string>"
            "<key>Product Version</key><string>14.2</string>"
            "<key>Serial Number</key><string>F2LX1234</string>"
            "<key>Applications</key><dict><key>Device Name</key><string>not this</string></dict>"
            "</dict></plist>\n";
        // A single repeated byte, so deflating it pays; packListOpen expects this file to be
        // deflated.
        m_files["Manifest.db"] = QByteArray(300000, 'm');
        // A JPEG's opening bytes under a name without an ending, so the content and not the name
        // has to show that it is a photo.
        QByteArray jpg("\xFF\xD8\xFF\xE0", 4);
        for (int i = 0; i < 200000; ++i)
            jpg.append(char((i * 7919) & 0xFF));
        m_files["ab/ab12cd34"] = jpg;
        m_files["photo.jpg"] = jpg.mid(0, 5000);
        QByteArray big;
        // Digests of 16 bytes each, 196608 of them, make exactly 3 MiB that deflating cannot
        // shrink, and come out the same on each run.
        for (int i = 0; i < 3 * 1024 * 1024 / 16; ++i)
            big.append(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Md5));
        m_files["cd/deep/er/cd9999"] = big;
        // A file of no length has no pieces to pack, and must still be listed and made again on
        // opening.
        m_files["empty"] = QByteArray();
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            writeFile(QDir(m_src).filePath(it.key()), it.value());
        // A link inside the device backup is never followed nor packed.
        writeFile(m_tmp.filePath("outside.txt"), "outside");
        // The link is in the folder but not in m_files, so if it were packed, the counts and trees
        // compared later would differ.
        QVERIFY(QFile::link(m_tmp.filePath("outside.txt"), QDir(m_src).filePath("link.txt")));
    }

    void packListOpen_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << false << QString();
        // Blanks at both ends and inside: they belong to the password, which the test later shows
        // by trying it without the outer ones.
        QTest::newRow("password") << true << QString(" pass word ");
    }
    // One backup followed through its whole life: packed, listed by the manager that made it,
    // listed afresh by another, looked into as a bare zip, then opened with a wrong password and
    // with the right one.
    void packListOpen()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, password);
        const QString save = newDir("save");
        BRBackupManage mgr;
        Stopper st;
        // Lets the receiver ask the manager for its count during the run.
        st.manager = &mgr;
        mgr.setFunProgress(&st, &Stopper::cb);
        QVERIFY2(mgr.saveBackup(m_src, save, {3, 7}, encrypt, password), qPrintable(mgr.lastError()));
        QVERIFY(st.sawCheckSpace);
        QCOMPARE(st.countAtCheckSpace, 1);   // the run's record is listed before the space check
        QCOMPARE(mgr.getBackupCount(), 1);
        QCOMPARE(mgr.getBackupInfo(0)->fileSize, QFileInfo(mgr.getBackupInfo(0)->filePath).size());
        // An index past the end or below zero gives null, not a failure.
        QVERIFY(!mgr.getBackupInfo(1));
        QVERIFY(!mgr.getBackupInfo(-1));
        const QStringList saved = treeOf(save);
        // A single entry also means that no partial file is left beside the finished one.
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved.first().endsWith(".data"));

        // Listed again from its folder by a fresh manager.
        BRBackupManage reader;
        // The folder has to be made known before loadBackups, which reads the known folders.
        reader.appendbackupPrePath(save);
        QVERIFY(reader.loadBackups());
        QCOMPARE(reader.getBackupCount(), 1);
        const BRBackupInfo* info = reader.getBackupInfo(0);
        QCOMPARE(info->id, mgr.getBackupInfo(0)->id);
        QCOMPARE(info->deviceName, QString("Ann's iPhone"));
        QCOMPARE(info->productType, QString("iPhone10,3"));
        QCOMPARE(info->encrypted, encrypt);
        // With a password the list of backups learns only what it shows of
        // the device; the rest waits for the password.
        if (encrypt) {
            QVERIFY(info->iOSVersion.isEmpty());
            QVERIFY(info->serialNumber.isEmpty());
            QVERIFY(info->dataTypes.isEmpty());
            QVERIFY(info->files.isEmpty());
        } else {
            QCOMPARE(info->iOSVersion, QString("14.2"));
            QCOMPARE(info->serialNumber, QString("F2LX1234"));
            QCOMPARE(info->dataTypes, (QSet<int>{3, 7}));
            QVERIFY(!info->files.contains("link.txt"));
            // Six files: the empty one counts and the link does not.
            QCOMPARE(info->files.size(), m_files.size());
        }
        qint64 total = 0;
        for (const QByteArray& b : m_files)
            total += b.size();
        // The sum of the contents, which even a protected file tells before its password; fileSize
        // is what the packed file itself takes on disk.
        QCOMPARE(info->size, total);
        QVERIFY(reader.loadBackups());   // a second load lists nothing twice
        QCOMPARE(reader.getBackupCount(), 1);

        // The manifest keeps no password and no unsalted digest of it; with
        // a password nothing in the file, names included, tells the serial
        // number, the iOS version or which files the backup holds.
        const QList<Entry> entries = readZip(info->filePath);
        QVERIFY(!entries.isEmpty());
        const int manifestAt = indexOfEntry(entries, "manifest.json");
        QVERIFY(manifestAt >= 0);
        const QByteArray manifest = entries.at(manifestAt).data;
        if (encrypt) {
            // Searched for with its outer blanks, exactly as it was given to the manager.
            QVERIFY(!manifest.contains(password.toUtf8()));
            QVERIFY(!manifest.contains(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex()));
            for (const Entry& e : entries)
                QVERIFY(!e.data.contains(m_files["Info.plist"].mid(60, 40)));
            // The raw file is searched and not only its entries, because entry names stand in the
            // zip's own headers.
            QFile raw(info->filePath);
            QVERIFY(raw.open(QIODevice::ReadOnly));
            const QByteArray bytes = raw.readAll();
            for (const char* secret : {"F2LX1234", "Manifest.db", "ab12cd34", "cd/deep/er", "photo.jpg", "Info.plist"})
                QVERIFY2(!bytes.contains(secret), secret);
            // Only the manifest is searched for this one: four characters could turn up by chance
            // in more than 3 MiB of ciphertext.
            QVERIFY(!manifest.contains("14.2"));
            // Name and model are what a list of backups may show without the password.
            QVERIFY(manifest.contains("Ann's iPhone"));
            QVERIFY(manifest.contains("iPhone10,3"));
        } else {
            // Media stored as is, other files deflated.
            QuaZip zip(info->filePath);
            QVERIFY(zip.open(QuaZip::mdUnzip));
            QVERIFY(zip.setCurrentFile("data/ab/ab12cd34"));
            QuaZipFileInfo64 zi;
            QVERIFY(zip.getCurrentFileInfo(&zi));
            // Method 0 is stored and 8 below is deflated.
            QCOMPARE(int(zi.method), 0);
            QVERIFY(zip.setCurrentFile("data/Manifest.db"));
            QVERIFY(zip.getCurrentFileInfo(&zi));
            QCOMPARE(int(zi.method), 8);
        }

        if (encrypt) {
            const QString dest = newDir("wrong") + "/out";
            // The right password without its outer blanks must fail, so trimming anywhere on the
            // way would be noticed.
            QVERIFY(!reader.unZipBackup(info, dest, "pass word"));
            QVERIFY(reader.lastError().contains("password", Qt::CaseInsensitive));
            QVERIFY(treeOf(dest).isEmpty());
        }
        const QString dest = newDir("open") + "/out";
        Stopper ust;
        reader.setFunProgress(&ust, &Stopper::cb);
        BRBackupInfo opened;
        // The last argument receives the complete record, which for a protected file is known only
        // once the password has opened it.
        QVERIFY2(reader.unZipBackup(info, dest, password, &opened), qPrintable(reader.lastError()));
        QVERIFY(ust.calls > 0);
        // Opened, the file tells everything it holds.
        QCOMPARE(opened.iOSVersion, QString("14.2"));
        QCOMPARE(opened.serialNumber, QString("F2LX1234"));
        QCOMPARE(opened.dataTypes, (QSet<int>{3, 7}));
        QCOMPARE(opened.files.size(), m_files.size());
        QCOMPARE(opened.filePath, info->filePath);
        QStringList expected = m_files.keys();
        // Folders are listed by treeOf but are no keys of the map, so they are added by hand and
        // the whole is sorted again.
        expected << "ab" << "cd" << "cd/deep" << "cd/deep/er";
        expected.sort();
        // Equality of the whole tree also shows that neither the link nor a temporary file came
        // along.
        QCOMPARE(treeOf(dest), expected);
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            QFile f(QDir(dest).filePath(it.key()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == it.value(), qPrintable(it.key()));
        }
    }

    // A write that fails says why: no room (with the folder, the room
    // needed and free), no permission, the disk's error; never that
    // encryption failed. The half-written file goes.
    void failedWriteNamesItsCause_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<int>("err");
        // Values streamed into a row must have their column's exact type, hence the casts to
        // qint64 and int in the rows below.
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("words");
        // Each failure is run for both kinds of file, as a protected one goes through encryption
        // before the same write.
        for (bool encrypt : {false, true}) {
            const char* kind = encrypt ? "password" : "plain";
            QTest::newRow(qPrintable(QString("%1, disk full midway").arg(kind)))
                << encrypt << int(ENOSPC) << qint64(600 * 1024) << "not enough free space|needs about|is free";
            QTest::newRow(qPrintable(QString("%1, disk full at once").arg(kind)))
                << encrypt << int(ENOSPC) << qint64(0) << "not enough free space|needs about|is free";
            QTest::newRow(qPrintable(QString("%1, no permission").arg(kind)))
                << encrypt << int(EACCES) << qint64(100 * 1024) << "permission denied";
            // The budgets all lie below the 3 MiB that cannot be compressed, so the failure is met
            // whether or not the rest of the fixture is deflated.
            QTest::newRow(qPrintable(QString("%1, input/output error").arg(kind)))
                << encrypt << int(EIO) << qint64(2 * 1024 * 1024) << "input/output error";
        }
    }
    void failedWriteNamesItsCause()
    {
        QFETCH(bool, encrypt);
        QFETCH(int, err);
        QFETCH(qint64, budget);
        QFETCH(QString, words);
        FailingDisk::fullFd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        // Skipped before the write function is replaced, so nothing has to be put back.
        if (FailingDisk::fullFd < 0)
            QSKIP("/dev/full is not available here");
        // Budget and error are set before the function is installed, since they still hold what
        // the row before left.
        FailingDisk::budget = budget;
        FailingDisk::err = err;
        BRBackupManage::setWriteFunctionForTests(&FailingDisk::write);
        BRBackupManage mgr;
        const QString save = newDir("full");
        const bool ok = mgr.saveBackup(m_src, save, {}, encrypt, encrypt ? "pw" : QString());
        // Put back before the first check: a failing check returns at once, and later tests would
        // go on writing to the failing disk.
        BRBackupManage::setWriteFunctionForTests(nullptr);
        ::close(FailingDisk::fullFd);
        FailingDisk::fullFd = -1;
        QVERIFY(!ok);
        const QString error = mgr.lastError();
        // The parts between the bars must all appear, in whatever order.
        for (const QString& word : words.split('|'))
            QVERIFY2(error.contains(word, Qt::CaseInsensitive), qPrintable(error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(save)), qPrintable(error));
        // A failed write inside the encrypting path must not be told as a failure of encryption.
        QVERIFY2(!error.contains("encrypt", Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(treeOf(save), QStringList());
        // The record listed at the start of the run is taken out again.
        QCOMPARE(mgr.getBackupCount(), 0);
    }

    // Opening onto a disk that fills up says so: the destination, its
    // volume, about how much the opening needs (the whole backup, as what
    // was written is removed again) and what is free then. The free space
    // is what the volumes service says, whoever stands in for it.
    void openingOntoFullDiskSaysTheRoom_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<bool>("statedVolume");
        QTest::newRow("plain") << false << false;
        QTest::newRow("password") << true << false;
        QTest::newRow("password, volume as the volumes service states it") << true << true;
    }
    void openingOntoFullDiskSaysTheRoom()
    {
        QFETCH(bool, encrypt);
        QFETCH(bool, statedVolume);
        const QString password = encrypt ? QString("pw") : QString();
        // Packed to the ordinary disk, so that only the opening meets the small one.
        const QString file = makeBackup(encrypt, password);
        QVERIFY(!file.isEmpty());
        SmallDisk disk(newDir("small"));
        if (!disk.mounted)
            QSKIP("a small file system cannot be mounted here (needs root)");
        // Declared before the guard below, so the guard runs first and the provider is taken away
        // while this object still exists.
        StatedVolume stated;
        stated.root = "/stated/volume";
        stated.free = 12345;
        if (statedVolume)
            os::setVolumeProvider(&stated);
        // Needed on each way out, as a failing check returns early and the service would be left
        // pointing at a local object.
        auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });

        BRBackupManage reader;
        QVERIFY(reader.loadBackupFromZipFile(file));
        const BRBackupInfo* info = reader.getBackupInfo(0);
        // Neither folder exists yet on the small disk, so the volume has to be worked out for a
        // path that is still to be made.
        const QString dest = disk.dir + "/open/out";
        QVERIFY(!reader.unZipBackup(info, dest, password));
        const QString said = reader.lastError();
        const QString volume = statedVolume ? stated.root : disk.dir;
        // Read after the failed opening, it can match the message only because what was written
        // has been removed again.
        const qint64 free = statedVolume ? qint64(stated.free) : QStorageInfo(disk.dir).bytesAvailable();
        // Guards the test itself: with a fixture smaller than the disk, no shortage would arise.
        QVERIFY(info->size > 1024 * 1024);
        QVERIFY2(said.contains("not enough free space"), qPrintable(said));
        QVERIFY2(said.contains("\"" + QDir::toNativeSeparators(dest) + "\""), qPrintable(said));
        QVERIFY2(said.contains("volume \"" + QDir::toNativeSeparators(volume) + "\""), qPrintable(said));
        // The whole backup's size is named, not just the part that did not fit.
        QVERIFY2(said.contains("needs about " + backupfile::sizeText(info->size)), qPrintable(said));
        QVERIFY2(said.contains(backupfile::sizeText(free) + " is free"), qPrintable(said));
        QCOMPARE(treeOf(dest), QStringList());
    }

    // A folder that cannot be made is said to be so, with the reason: for
    // the folder a backup is opened into and the one it is packed into.
    void folderThatCannotBeMadeSaysWhy_data()
    {
        QTest::addColumn<bool>("opening");
        QTest::addColumn<bool>("readOnlyDisk");
        QTest::addColumn<QString>("why");
        // Both directions are crossed with both causes, four rows in all.
        for (bool opening : {true, false}) {
            const char* run = opening ? "opening" : "packing";
            QTest::newRow(qPrintable(QString("%1, read-only disk").arg(run))) << opening << true << "read-only";
            QTest::newRow(qPrintable(QString("%1, a file in the way").arg(run))) << opening << false << "not a folder";
        }
    }
    void folderThatCannotBeMadeSaysWhy()
    {
        QFETCH(bool, opening);
        QFETCH(bool, readOnlyDisk);
        QFETCH(QString, why);
        const QString file = opening ? makeBackup(false, QString()) : QString();
        // Reads as: when opening, the backup must have been made. Packing rows need none.
        QVERIFY(!opening || !file.isEmpty());
        // Mounted only for the rows that need it, and unmounted when the test function returns.
        std::unique_ptr<SmallDisk> disk;
        QString folder;
        if (readOnlyDisk) {
            disk = std::make_unique<SmallDisk>(newDir("readonly"));
            if (!disk->makeReadOnly())
                QSKIP("a read-only file system cannot be mounted here (needs root)");
            folder = disk->dir + "/new/out";
        } else {
            const QString base = newDir("blocked");
            writeFile(base + "/blocker", "a file");
            // The parent is a plain file, so making the folder fails for root as well, unlike a
            // lack of permission.
            folder = base + "/blocker/out";
        }
        BRBackupManage mgr;
        // Starts as true, so that the check below can pass only on a false returned by the call.
        bool ok = true;
        if (opening) {
            QVERIFY(mgr.loadBackupFromZipFile(file));
            ok = mgr.unZipBackup(mgr.getBackupInfo(0), folder, QString());
        } else {
            ok = mgr.saveBackup(m_src, folder, {}, false, QString());
        }
        QVERIFY(!ok);
        const QString said = mgr.lastError();
        QVERIFY2(said.contains("\"" + QDir::toNativeSeparators(folder) + "\" could not be made"), qPrintable(said));
        QVERIFY2(said.contains(why), qPrintable(said));
        // The folder being absent is only the consequence; the message must name the cause.
        QVERIFY2(!said.contains("does not exist"), qPrintable(said));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Two packings of the same device in the same second each end with a
    // file of their own, neither one replacing the other.
    void twoPackingsInOneSecond()
    {
        TestClock clock;   // time stands still: both runs stamp the same second
        const QString save = newDir("same");
        // Two managers, so the runs share nothing of each other's lists and must keep their names
        // apart through the folder itself.
        BRBackupManage a;
        BRBackupManage b;
        bool okA = false;
        bool okB = false;
        QThread* ta = QThread::create([&] { okA = a.saveBackup(m_src, save, {}, false, QString()); });
        // One plain and one with a password, so the files can be told apart afterwards.
        QThread* tb = QThread::create([&] { okB = b.saveBackup(m_src, save, {}, true, "pw"); });
        ta->start();
        tb->start();
        // Both threads are waited for before anything is checked, since they write to local
        // variables of this function.
        QVERIFY(ta->wait(120000));
        QVERIFY(tb->wait(120000));
        delete ta;
        delete tb;
        QVERIFY2(okA, qPrintable(a.lastError()));
        QVERIFY2(okB, qPrintable(b.lastError()));
        const QString pathA = a.backups().last().filePath;
        const QString pathB = b.backups().last().filePath;
        QVERIFY(pathA != pathB);
        QCOMPARE(treeOf(save).size(), 2);
        QVERIFY(QFileInfo::exists(pathA) && QFileInfo::exists(pathB));
        BRBackupManage reader;
        QVERIFY(reader.loadBackupFromZipFile(pathA));
        QVERIFY(reader.loadBackupFromZipFile(pathB));
        // Records keep the order in which the files were loaded, so index 0 belongs to the first
        // run.
        QVERIFY(!reader.getBackupInfo(0)->encrypted);
        QVERIFY(reader.getBackupInfo(1)->encrypted);
    }

    // Blank-only texts are refused like an empty one, although blanks within a password count.
    void passwordRule_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QString("    ");
        QTest::newRow("tab and space") << QString("\t ");
        QTest::newRow("too long") << QString(257, 'a');
    }
    void passwordRule()
    {
        QFETCH(QString, password);
        QVERIFY(!BRBackupManage::isPasswordAcceptable(password));
        BRBackupManage mgr;
        const QString save = newDir("save");
        // The rule holds in the packing itself and not only in the question asked before, so a
        // caller that does not ask is refused too.
        QVERIFY(!mgr.saveBackup(m_src, save, {1}, true, password));
        QVERIFY(!mgr.lastError().isEmpty());
        QCOMPARE(mgr.getBackupCount(), 0);
        // Refused before anything is left in the folder, not even a partial file.
        QVERIFY(treeOf(save).isEmpty());

        // The same text never opens an encrypted backup either.
        const QString file = makeBackup(true, "good one");
        QVERIFY(!file.isEmpty());
        BRBackupManage reader;
        QVERIFY(reader.loadBackupFromZipFile(file));
        const QString dest = newDir("out");
        // A real password protects this file, so the unfit ones must end in an error message and
        // an untouched destination.
        QVERIFY(!reader.unZipBackup(reader.getBackupInfo(0), dest, password));
        QVERIFY(!reader.lastError().isEmpty());
        QVERIFY(treeOf(dest).isEmpty());
    }

    void stopLeavesNothing_data()
    {
        QTest::addColumn<bool>("packing");
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<int>("stopAtCall");
        // Call 0 is the first report of the run, and 3 the fourth.
        QTest::newRow("pack, at the space check") << true << false << 0;
        QTest::newRow("pack, midway") << true << false << 3;
        QTest::newRow("pack encrypted, midway") << true << true << 3;
        QTest::newRow("unpack, first step") << false << false << 0;
        QTest::newRow("unpack, midway") << false << false << 3;
        QTest::newRow("unpack encrypted, midway") << false << true << 3;
    }
    // Stops a run from its progress report and checks that the disk and the list are as they were
    // before it.
    void stopLeavesNothing()
    {
        QFETCH(bool, packing);
        QFETCH(bool, encrypt);
        QFETCH(int, stopAtCall);
        const QString pw = encrypt ? "secret" : QString();
        Stopper st;
        st.stopAtCall = stopAtCall;
        if (packing) {
            BRBackupManage mgr;
            mgr.setFunProgress(&st, &Stopper::cb);
            const QString save = newDir("save");
            QVERIFY(!mgr.saveBackup(m_src, save, {1}, encrypt, pw));
            // Exactly one more than the index: the stop is obeyed at once, with no further report
            // after it.
            QCOMPARE(st.calls, stopAtCall + 1);
            QVERIFY(!mgr.lastError().isEmpty());
            // A stopped packing takes its record out of the list, whereas a stopped opening below
            // keeps the listed backup.
            QCOMPARE(mgr.getBackupCount(), 0);
            QVERIFY(treeOf(save).isEmpty());
        } else {
            const QString file = makeBackup(encrypt, pw);
            QVERIFY(!file.isEmpty());
            BRBackupManage mgr;
            QVERIFY(mgr.loadBackupFromZipFile(file));
            mgr.setFunProgress(&st, &Stopper::cb);
            // This folder exists beforehand, so an empty tree means that its contents were cleared
            // and not that it is absent.
            const QString dest = newDir("out");
            QVERIFY(!mgr.unZipBackup(mgr.getBackupInfo(0), dest, pw));
            QCOMPARE(st.calls, stopAtCall + 1);
            QVERIFY(!mgr.lastError().isEmpty());
            QVERIFY(treeOf(dest).isEmpty());
            QCOMPARE(mgr.getBackupCount(), 1);
        }
    }

    // Two backups of one device with different data types, so that the record left after a
    // deletion can be recognised.
    void removeBackup()
    {
        BRBackupManage mgr;
        const QString save = newDir("save");
        QVERIFY(mgr.saveBackup(m_src, save, {1}, false, QString()));
        QVERIFY(mgr.saveBackup(m_src, save, {2}, false, QString()));
        QCOMPARE(mgr.getBackupCount(), 2);
        const QString first = mgr.getBackupInfo(0)->filePath;
        const QString second = mgr.getBackupInfo(1)->filePath;
        QVERIFY(first != second);
        // With two records the last index is 1, so 2 is just past the end and must remove nothing.
        QVERIFY(!mgr.removeBackup(2));
        QVERIFY(mgr.removeBackup(0));
        // Deleting takes away the file as well as the record.
        QVERIFY(!QFileInfo::exists(first));
        QCOMPARE(mgr.getBackupCount(), 1);
        QCOMPARE(mgr.getBackupInfo(0)->filePath, second);   // later records move down
        QCOMPARE(mgr.getBackupInfo(0)->dataTypes, QSet<int>{2});
        QVERIFY(mgr.removeBackup(0));
        QCOMPARE(mgr.getBackupCount(), 0);
        QVERIFY(treeOf(save).isEmpty());
    }

    // Every file of the known folders is tried; the unreadable ones are named,
    // links are not followed.
    void loadNamesUnreadable()
    {
        const QString folder = newDir("list");
        QVERIFY(QFile::copy(makeBackup(false, QString()), folder + "/good.data"));
        writeFile(folder + "/bad.data", "not a backup at all");
        // The link leads to a perfectly good backup, so being a link is the one reason for it not
        // to be listed.
        QVERIFY(QFile::link(makeBackup(false, QString()), folder + "/linked.data"));
        BRBackupManage mgr;
        mgr.appendbackupPrePath(folder);
        // One unreadable file makes the result false, yet the good one is listed all the same.
        QVERIFY(!mgr.loadBackups());
        QVERIFY(mgr.lastError().contains("bad.data"));
        QVERIFY(!mgr.lastError().contains("good.data"));
        QCOMPARE(mgr.getBackupCount(), 1);
        QCOMPARE(QFileInfo(mgr.getBackupInfo(0)->filePath).fileName(), QString("good.data"));
        // Naming the link directly does not get round the rule either.
        QVERIFY(!mgr.loadBackupFromZipFile(folder + "/linked.data"));
        QCOMPARE(mgr.getBackupCount(), 1);
        // Each record knows what its file takes on disk, not only what it holds.
        QCOMPARE(mgr.getBackupInfo(0)->fileSize, QFileInfo(folder + "/good.data").size());

        // The unreadable file is kept in a list of its own (once, however
        // often the folder is read), and only such a file is deleted through it.
        QCOMPARE(mgr.unreadableFiles(), QStringList{folder + "/bad.data"});
        QVERIFY(!mgr.loadBackups());
        QCOMPARE(mgr.unreadableFiles(), QStringList{folder + "/bad.data"});
        // A readable backup is not in that list, so its path is refused and its file stays.
        QVERIFY(!mgr.removeUnreadableFile(folder + "/good.data"));
        QVERIFY(QFileInfo::exists(folder + "/good.data"));
        QVERIFY(mgr.removeUnreadableFile(folder + "/bad.data"));
        QVERIFY(!QFileInfo::exists(folder + "/bad.data"));
        QVERIFY(mgr.unreadableFiles().isEmpty());
        // Once deleted, the path has left the list, and asking again is refused.
        QVERIFY(!mgr.removeUnreadableFile(folder + "/bad.data"));
        QCOMPARE(mgr.getBackupCount(), 1);
    }

    // The list is read from one thread while a worker loads and packs.
    void readWhileWorkerWrites()
    {
        const QString folder = newDir("list");
        QVERIFY(QFile::copy(makeBackup(false, QString()), folder + "/one.data"));
        QVERIFY(QFile::copy(makeBackup(false, QString()), folder + "/two.data"));
        BRBackupManage mgr;
        mgr.appendbackupPrePath(folder);
        bool saved = false;
        // The worker loads two files and then packs a third, so the list grows from 0 to 3 under
        // the reader.
        QScopedPointer<QThread> worker(QThread::create([&] {
            mgr.loadBackups();
            saved = mgr.saveBackup(m_src, folder, {5}, false, QString());
        }));
        worker->start();
        // Checked after the worker ended, so a failure never leaves it running.
        bool consistent = true;
        int reads = 0;
        // At least one round is made even if the worker has ended before the loop is reached.
        while (!worker->isFinished() || reads == 0) {
            // A record seen before it was filled in would show up here with an empty path or id.
            for (const BRBackupInfo& r : mgr.backups())
                consistent = consistent && !r.filePath.isEmpty() && !r.id.isEmpty();
            const int n = mgr.getBackupCount();
            // From none to the two loaded and the one being packed; -1 must stay null while the
            // list changes.
            consistent = consistent && n >= 0 && n <= 3 && !mgr.getBackupInfo(-1);
            ++reads;
        }
        QVERIFY(worker->wait());
        QVERIFY(consistent);
        QVERIFY2(saved, qPrintable(mgr.lastError()));
        QCOMPARE(mgr.getBackupCount(), 3);
        // The packed record comes after the two loaded ones, and the type 5 shows that it is the
        // worker's.
        QCOMPARE(mgr.getBackupInfo(2)->dataTypes, QSet<int>{5});
    }

    void hostileId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("keptAsIs");
        // Letters, digits, dash, underscore and single dots inside a name pass unchanged.
        QTest::newRow("plain") << QString("a1b2-c3_d4.e5") << true;
        QTest::newRow("climbing") << QString("../../etc") << false;
        QTest::newRow("dot dot") << QString("..") << false;
        QTest::newRow("two parts") << QString("a/b") << false;
        QTest::newRow("absolute") << QString("/etc") << false;
        QTest::newRow("backslash") << QString("a\\b") << false;
        QTest::newRow("empty") << QString() << false;
    }
    // The id comes from the file's own manifest, so it is not to be used in a path before it has
    // been checked.
    void hostileId()
    {
        QFETCH(QString, id);
        QFETCH(bool, keptAsIs);
        const QString file = newDir("in") + "/x.data";
        QVERIFY(writeZip(file, {{"manifest.json", json(plainManifest(id, {{"a.txt", "hello"}}))}, {"data/a.txt", "hello"}}));
        BRBackupManage mgr;
        QVERIFY2(mgr.loadBackupFromZipFile(file), qPrintable(mgr.lastError()));
        const QString name = mgr.getBackupInfo(0)->id;
        // The text as the file gives it is kept beside the name made from it.
        QCOMPARE(mgr.getBackupInfo(0)->rawId, id);
        if (keptAsIs) {
            QCOMPARE(name, id);
        } else {
            // An id that could climb, split a path or be empty is replaced by a name of 64
            // characters without dots or separators.
            QCOMPARE(name.size(), 64);
            QVERIFY(!name.contains('/') && !name.contains('.') && !name.contains('\\'));
        }
    }

    void hostileFiles_data()
    {
        QTest::addColumn<QString>("kind");
        // False where the load itself must refuse the file; true where it may be listed and only
        // opening it fails.
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("errorWord");
        QTest::newRow("not a zip") << "notzip" << false << "damaged";
        QTest::newRow("no manifest") << "nomanifest" << false << "damaged";
        QTest::newRow("bad iterations") << "iterations" << false << "damaged";
        QTest::newRow("traversal ../x") << "../x" << true << "unsafe";
        QTest::newRow("traversal data/../x") << "data/../x" << true << "unsafe";
        QTest::newRow("traversal deep") << "data/a/../../../x" << true << "unsafe";
        QTest::newRow("absolute") << "/x" << true << "unsafe";
        QTest::newRow("absolute under data") << "data//x" << true << "unsafe";
        QTest::newRow("drive letter") << "data/C:/x" << true << "unsafe";
        QTest::newRow("backslash") << "data/..\\x" << true << "unsafe";
        QTest::newRow("over-long name") << "long" << true << "unsafe";
        QTest::newRow("link entry") << "link" << true << "plain file";
        QTest::newRow("wrong verifier") << "verifier" << true << "password";
        QTest::newRow("truncated payload") << "truncate" << true << "damaged";
        QTest::newRow("tag tampered") << "tag" << true << "damaged";
        QTest::newRow("entries swapped") << "swap" << true << "damaged";
        QTest::newRow("stored photo altered") << "altered" << true << "damaged";
    }
    // Each kind spoils one thing in an otherwise complete file. The file and the destination lie
    // in one sandbox folder, so that whatever is written beside the destination can be found
    // afterwards.
    void hostileFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, loads);
        QFETCH(QString, errorWord);
        const QString sandbox = newDir("sandbox");
        const QString file = sandbox + "/in/h.data";
        QDir().mkpath(sandbox + "/in");
        const QString pw = "right pw";
        // Stays null for the plain files, and is set only where the backup was packed with a
        // password.
        QString usePw;

        if (kind == "notzip") {
            writeFile(file, QByteArray(4096, 'z'));
        } else if (kind == "nomanifest") {
            QVERIFY(writeZip(file, {{"data/a.txt", "a"}}));
        } else if (kind == "iterations" || kind == "verifier" || kind == "truncate" || kind == "tag"
                   || kind == "swap") {
            QList<Entry> entries = readZip(makeBackup(true, pw));
            // The changes below reach entries 0 to 2 and the last but one, so there must be enough
            // of them.
            QVERIFY(entries.size() > 3);
            QCOMPARE(entries[0].name, QString("manifest.json"));
            if (kind == "iterations" || kind == "verifier") {
                QJsonObject m = QJsonDocument::fromJson(entries[0].data).object();
                QJsonObject kdf = m["kdf"].toObject();
                // Not a count that packing gives: it has to be refused at load, before a key is
                // derived with it.
                if (kind == "iterations")
                    kdf["iterations"] = 1;
                if (kind == "verifier") {
                    // Decoded, changed by one bit and encoded again, so the verifier keeps its
                    // length and form and only its value is wrong.
                    QByteArray v = QByteArray::fromHex(kdf["verifier"].toString().toLatin1());
                    v[0] = char(v[0] ^ 1);
                    kdf["verifier"] = QString::fromLatin1(v.toHex());
                }
                // toObject gave a copy, so the change counts only once it is put back.
                m["kdf"] = kdf;
                entries[0].data = json(m);
            }
            Entry& last = entries[entries.size() - 2];   // the last file; the sealed list follows it
            if (kind == "truncate")
                last.data.chop(10);
            if (kind == "tag")
                last.data[last.data.size() - 1] = char(last.data.at(last.data.size() - 1) ^ 0x40);
            // Both pieces are whole and sealed with the right key; only their places are
            // exchanged, so a piece must be tied to its entry to be refused.
            if (kind == "swap")
                std::swap(entries[1].data, entries[2].data);
            QVERIFY(writeZip(file, entries));
            usePw = pw;
        } else if (kind == "altered") {
            // A photo is stored as is: one flipped bit in its middle is caught by its checksum.
            QFile packed(makeBackup(false, QString()));
            QVERIFY(packed.open(QIODevice::ReadOnly));
            QByteArray raw = packed.readAll();
            // The photo's bytes can be found in the raw file only because photos are stored
            // without deflating.
            const int at = raw.indexOf(m_files["ab/ab12cd34"].mid(100000, 64));
            QVERIFY(at > 0);
            // Flipping a bit in place keeps the length, so the zip's offsets still hold.
            raw[at] = char(raw.at(at) ^ 0x01);
            writeFile(file, raw);
        } else {
            // For the path kinds, the kind is itself the entry's name.
            QString name = kind;
            Entry e{name, "escaped"};
            if (kind == "long")
                e.name = "data/" + QString(300, 'n');
            // For a link the entry's content is its target. If it were made on disk, it would lead
            // out of the destination.
            if (kind == "link") {
                e.name = "data/link";
                e.data = "/etc/passwd";
                e.mode = 0120777;
            }
            // The listed file comes first and is in order, so a reader that writes as it goes
            // would leave a.txt behind before it meets the bad entry.
            QVERIFY(writeZip(file, {{"manifest.json", json(plainManifest("id1", {{"a.txt", "fine"}}))},
                                    {"data/a.txt", "fine"}, e}));
        }

        BRBackupManage mgr;
        const bool loaded = mgr.loadBackupFromZipFile(file);
        QCOMPARE(loaded, loads);
        if (!loaded) {
            // At load there is no opening to test, so the row ends here with nothing listed.
            QVERIFY(mgr.lastError().contains(errorWord, Qt::CaseInsensitive));
            QCOMPARE(mgr.getBackupCount(), 0);
            return;
        }
        // Two levels deep, so a climbing entry would land inside the sandbox and be seen.
        const QString dest = sandbox + "/out/deeper";
        QVERIFY(!mgr.unZipBackup(mgr.getBackupInfo(0), dest, usePw));
        QVERIFY2(mgr.lastError().contains(errorWord, Qt::CaseInsensitive), qPrintable(mgr.lastError()));
        // Nothing written anywhere: the sandbox holds the file and the empty destination only.
        QStringList tree = treeOf(sandbox);
        // Whether these two folders were made or not is left open; removing them from the list
        // allows both.
        tree.removeAll("out");
        tree.removeAll("out/deeper");
        QCOMPARE(tree, QStringList({"in", "in/h.data"}));
        // Looks one level above the sandbox too, in case an entry climbed further than expected.
        QVERIFY(!QFileInfo::exists(m_tmp.filePath("x")));
    }

    // A file that lost an entry, gained one, or holds another content than
    // it lists never opens as complete: it names the file, writes nothing.
    void entriesMatchTheList_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::addColumn<QString>("change");
        // Parts between bars must all appear in the message: the kind of trouble and the file or
        // entry concerned.
        QTest::addColumn<QString>("errorWords");
        QTest::newRow("plain, a file missing") << false << "remove" << "incomplete|photo.jpg";
        QTest::newRow("password, a file missing") << true << "remove" << "incomplete|photo.jpg";
        QTest::newRow("password, the sealed list missing") << true << "remove list" << "incomplete";
        QTest::newRow("plain, same size, other bytes") << false << "replace" << "damaged|photo.jpg";
        QTest::newRow("plain, cut short") << false << "cut" << "damaged|photo.jpg";
        QTest::newRow("plain, an entry not listed") << false << "add" << "does not name|data/extra";
        QTest::newRow("password, an entry not listed") << true << "add" << "does not name|sealed/99";
        // An entry under a name the file already holds is read by no one:
        // the file is refused whatever the name.
        QTest::newRow("plain, a second manifest.json") << false << "add manifest" << "more than once|manifest.json";
        QTest::newRow("password, a second manifest.json") << true << "add manifest" << "more than once|manifest.json";
        QTest::newRow("plain, an added sealed/manifest") << false << "add sealed manifest" << "sealed/manifest";
        QTest::newRow("password, a second sealed/manifest")
            << true << "add sealed manifest" << "more than once|sealed/manifest";
        QTest::newRow("plain, a file's entry twice") << false << "twice" << "more than once|data/photo.jpg";
        QTest::newRow("password, a file's entry twice") << true << "twice" << "more than once|sealed/";
    }
    // Packs the fixture, changes the list of entries in one way, and writes it out again as a zip
    // that is sound in itself, so that only the comparison with the manifest can show the change.
    void entriesMatchTheList()
    {
        QFETCH(bool, encrypt);
        QFETCH(QString, change);
        QFETCH(QString, errorWords);
        const QString pw = encrypt ? "right pw" : QString();
        BRBackupManage packer;
        const QString save = newDir("save");
        QVERIFY(packer.saveBackup(m_src, save, {3}, encrypt, pw));
        const QString packed = packer.getBackupInfo(0)->filePath;
        // Taken from the manager that packed the file, because one that merely listed a protected
        // file would have no file names.
        const int photo = packer.getBackupInfo(0)->files.indexOf("photo.jpg");
        QVERIFY(photo >= 0);
        // A protected file's entries are named by their place in the list: the photo at place 5,
        // say, is sealed/5.
        const QString photoEntry = encrypt ? "sealed/" + QString::number(photo) : QString("data/photo.jpg");
        QList<Entry> entries = readZip(packed);
        const int at = indexOfEntry(entries, photoEntry);
        QVERIFY(at >= 0);
        if (change == "remove")
            entries.removeAt(at);
        else if (change == "remove list")
            entries.removeAt(indexOfEntry(entries, "sealed/manifest"));
        else if (change == "replace")
            entries[at].data.fill('x');
        else if (change == "cut")
            entries[at].data.chop(1);
        else if (change == "add")
            entries.append({encrypt ? "sealed/99" : "data/extra", entries.at(at).data});
        else if (change == "twice")
            entries.append(entries.at(at));
        else if (change == "add manifest") {
            // The second manifest differs from the first, so it would matter which of the two a
            // reader picked.
            QJsonObject m = QJsonDocument::fromJson(entries.at(indexOfEntry(entries, "manifest.json")).data).object();
            m["deviceName"] = "Mallory's iPhone";
            entries.append({"manifest.json", QJsonDocument(m).toJson(QJsonDocument::Compact)});
        } else if (change == "add sealed manifest") {
            // A plain file has no sealed list, so a small stand-alone one is added there, while a
            // protected file gets an exact copy of its own.
            const int list = indexOfEntry(entries, "sealed/manifest");
            entries.append({"sealed/manifest", list >= 0 ? entries.at(list).data : QByteArray("{}")});
        }
        const QString file = newDir("in") + "/changed.data";
        QVERIFY(writeZip(file, entries));

        BRBackupManage mgr;
        // Loading succeeds for all these changes; it is the opening that must compare the entries
        // with the list.
        QVERIFY2(mgr.loadBackupFromZipFile(file), qPrintable(mgr.lastError()));
        const QString dest = newDir("out") + "/dest";
        QVERIFY(!mgr.unZipBackup(mgr.getBackupInfo(0), dest, pw));
        for (const QString& word : errorWords.split('|'))
            QVERIFY2(mgr.lastError().contains(word, Qt::CaseInsensitive), qPrintable(mgr.lastError()));
        // Entries that are in order must not be written either, as the file is refused as a whole.
        QVERIFY(treeOf(dest).isEmpty());
    }

    // The readable manifest of a file with a password cannot be changed:
    // not to drop the password, not even the device's name.
    void manifestIsBound_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("password");
        // Without a password, to see whether the changed flag alone would let the file open as a
        // plain one.
        QTest::newRow("encrypted set to false, no password") << "encrypted" << QString();
        QTest::newRow("encrypted set to false, the password") << "encrypted" << QString("right pw");
        QTest::newRow("device name, the password") << "deviceName" << QString("right pw");
        QTest::newRow("formatting only, the password") << "spaces" << QString("right pw");
    }
    // Changes the manifest and leaves all the sealed entries as they were, then expects the
    // opening to fail even with the right password.
    void manifestIsBound()
    {
        QFETCH(QString, field);
        QFETCH(QString, password);
        QList<Entry> entries = readZip(makeBackup(true, "right pw"));
        const int at = indexOfEntry(entries, "manifest.json");
        QVERIFY(at >= 0);
        QJsonObject m = QJsonDocument::fromJson(entries[at].data).object();
        if (field == "encrypted")
            m["encrypted"] = false;
        else if (field == "deviceName")
            m["deviceName"] = "Bob's iPhone";
        // In the formatting row no value is changed, only the blanks between them, so the manifest
        // is bound by its exact bytes and not by what they mean.
        entries[at].data = QJsonDocument(m).toJson(field == "spaces" ? QJsonDocument::Indented : QJsonDocument::Compact);
        const QString file = newDir("in") + "/edited.data";
        QVERIFY(writeZip(file, entries));
        BRBackupManage mgr;
        const QString dest = newDir("out") + "/dest";
        // A refusal at load is as good as one at opening, so the first is not counted as a
        // failure.
        if (mgr.loadBackupFromZipFile(file)) {
            QVERIFY(!mgr.unZipBackup(mgr.getBackupInfo(0), dest, password));
            QVERIFY(!mgr.lastError().isEmpty());
        }
        // Ciphertext never passes for the backup's files.
        QVERIFY(treeOf(dest).isEmpty());
    }

    // A sealed file's bytes reach the disk only once their tag proves them,
    // under a temporary name until the whole file is proven.
    void tagCheckedBeforeWriting_data()
    {
        QTest::addColumn<bool>("firstChunk");
        QTest::newRow("first chunk's tag altered") << true;
        QTest::newRow("last chunk's tag altered") << false;
    }
    // Alters one tag of the 3 MiB file and watches the destination from the progress reports,
    // since what matters is what lies on disk during the opening and not only after it.
    void tagCheckedBeforeWriting()
    {
        QFETCH(bool, firstChunk);
        const QString pw = "right pw";
        BRBackupManage packer;
        QVERIFY(packer.saveBackup(m_src, newDir("save"), {3}, true, pw));
        const QString bigName = "cd/deep/er/cd9999";
        const int big = packer.getBackupInfo(0)->files.indexOf(bigName);
        QVERIFY(big >= 0);
        QList<Entry> entries = readZip(packer.getBackupInfo(0)->filePath);
        const int at = indexOfEntry(entries, "sealed/" + QString::number(big));
        QVERIFY(at >= 0);
        // A reference, so the change below goes straight into the list that is written out.
        QByteArray& data = entries[at].data;
        const QByteArray& plain = m_files[bigName];
        QCOMPARE(plain.size(), 3 * 1024 * 1024);
        // salt | (1 MiB | tag) ... | (the rest | tag): these bytes do not
        // shrink, so their deflated stream is a little over 3 MiB.
        QVERIFY(data.size() > 16 + 3 * (1024 * 1024 + 16));
        // After 16 bytes of salt and a first piece of 1048576, the first tag begins at 1048592;
        // the last tag is the final 16 bytes.
        const int tagAt = firstChunk ? 16 + 1024 * 1024 : data.size() - 16;
        // Byte 3 lies within the 16 of the tag, so the ciphertext itself stays right and only its
        // proof is wrong.
        data[tagAt + 3] = char(data.at(tagAt + 3) ^ 0x20);
        const QString file = newDir("in") + "/tag.data";
        QVERIFY(writeZip(file, entries));

        BRBackupManage mgr;
        QVERIFY(mgr.loadBackupFromZipFile(file));
        const QString dest = newDir("out") + "/dest";
        struct Watch {
            QString dest;
            QString realName;
            QByteArray firstBytes;
            // Searching for the content makes sense only here: with the last tag altered, earlier
            // pieces are proven and may rightly lie in the temporary file.
            bool firstChunk = false;
            int reports = 0;
            bool realNameSeen = false;
            bool unprovenSeen = false;
            static bool cb(void* owner, int, bool)
            {
                auto* w = static_cast<Watch*>(owner);
                ++w->reports;
                // Once true it stays true, since the file may be gone again by the next report.
                w->realNameSeen = w->realNameSeen || QFileInfo::exists(w->realName);
                // With the first tag altered, none of the file's bytes are proven.
                if (w->firstChunk)
                    w->unprovenSeen = w->unprovenSeen || allBytesUnder(w->dest).contains(w->firstBytes);
                // Never asks to stop, so the run ends through the altered tag alone.
                return false;
            }
        } watch;
        watch.dest = dest;
        watch.realName = dest + "/" + bigName;
        // The first 64 bytes are four digests, which no other file of the fixture contains.
        watch.firstBytes = plain.mid(0, 64);
        watch.firstChunk = firstChunk;
        mgr.setFunProgress(&watch, &Watch::cb);
        QVERIFY(!mgr.unZipBackup(mgr.getBackupInfo(0), dest, pw));
        QVERIFY2(mgr.lastError().contains("damaged"), qPrintable(mgr.lastError()));
        // Without a single report, the two checks below would pass with nothing having been
        // watched.
        QVERIFY(watch.reports > 0);
        QVERIFY(!watch.realNameSeen);
        QVERIFY(!watch.unprovenSeen);
        QVERIFY(treeOf(dest).isEmpty());
    }

    // A packing run killed outright leaves its partial file; the next
    // listing of the folder removes it, but never one a live run holds.
    void killedPackingLeavesNothing()
    {
        const QString save = newDir("save");
        // A separate process is needed, because a thread of this one could not be killed without
        // its clean-up or the test going with it.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program, whose main turns to packChild on seeing the first argument.
        child.start(QCoreApplication::applicationFilePath(), {"--pack-child", m_src, save});
        QVERIFY(child.waitForStarted(30000));
        QByteArray said;
        // Output may arrive in pieces, so it is gathered until the word is complete. From then on
        // the child holds its partial file open.
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("packing"), 60000);
        const QStringList during = treeOf(save);
        QCOMPARE(during.size(), 1);
        QVERIFY2(during.first().startsWith('.') && during.first().endsWith(".partial"), qPrintable(during.first()));

        // Its owner lives: listing leaves it alone.
        BRBackupManage lister;
        lister.appendbackupPrePath(save);
        QVERIFY(lister.loadBackups());
        QCOMPARE(treeOf(save), during);
        // The call gives the number of files it removed.
        QCOMPARE(BRBackupManage::removeStalePartials(save), 0);

        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the child had no chance to remove anything itself.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(treeOf(save), during);   // the kill itself removes nothing
        // It has the ending of a partial file but not the full form of the name, so it must
        // survive the listing.
        writeFile(save + "/.notours.partial", "kept");   // not a name packing gives
        QVERIFY(lister.loadBackups());
        QCOMPARE(treeOf(save), QStringList{".notours.partial"});
        // A partial file is not taken for a backup at any point.
        QCOMPARE(lister.getBackupCount(), 0);
    }

    // An opening killed midway leaves its file under a temporary name; the
    // clean-up at the next start removes it, and never the file of an
    // opening that still runs.
    void killedOpeningLeftoverRemoved_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("plain") << false;
        QTest::newRow("password") << true;
    }
    void killedOpeningLeftoverRemoved()
    {
        QFETCH(bool, encrypt);
        // Without encryption the password given here plays no part, as the child is then started
        // with an empty one.
        const QString packed = makeBackup(encrypt, "pw");
        QVERIFY(!packed.isEmpty());
        const QString work = newDir("work");
        // One level below the folder handed to the clean-up, so the clean-up has to look into
        // subfolders.
        const QString dest = work + "/someid";
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The empty password is passed as an argument of its own: main counts five, and would not
        // recognise the child with four.
        child.start(QCoreApplication::applicationFilePath(), {"--unpack-child", packed, dest, encrypt ? "pw" : ""});
        QVERIFY(child.waitForStarted(30000));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("unpacking"), 60000);
        // Goes by the start of the name alone, so it counts the test's own look-alike file further
        // down as well.
        auto leftovers = [&] {
            QStringList out;
            for (const QString& name : treeOf(dest)) {
                if (QFileInfo(name).fileName().startsWith(".unpacking-"))
                    out << name;
            }
            return out;
        };
        QCOMPARE(leftovers().size(), 1);
        // Returns how many were removed: none as long as the child lives, and one once it has been
        // killed.
        QCOMPARE(BRBackupManage::removeStaleUnpacking(work), 0);   // its owner runs
        QCOMPARE(leftovers().size(), 1);

        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(leftovers().size(), 1);   // the kill itself removes nothing
        writeFile(dest + "/.unpacking-notours", "kept");   // not a name opening gives
        // The look-alike shares the beginning of the name but is not counted or removed.
        QCOMPARE(BRBackupManage::removeStaleUnpacking(work), 1);
        QCOMPARE(leftovers(), QStringList{".unpacking-notours"});
    }

    // With a password the file's pieces are deflated before they are
    // sealed, as a plain file's are: for databases and text, a protected
    // file is about as small as a plain one.
    void protectedFileAboutAsSmallAsPlain()
    {
        const QString src = newDir("texts");
        QByteArray db;
        // Rows with a fixed frame and changing numbers, much like a database's pages, which
        // deflate well but not to nothing.
        for (int i = 0; i < 40000; ++i)
            db += QByteArray("\x0d\x00\x00") + QByteArray::number(i * 7919 % 100003) + "|+15550" + QByteArray::number(i % 977)
                + "|Message number " + QByteArray::number(i) + " about the meeting|" + char(i & 0x7f);
        writeFile(src + "/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28", db);
        QByteArray text;
        for (int i = 0; i < 20000; ++i)
            text += "Note " + QByteArray::number(i) + ": buy milk, call Ann, the report is due on Friday.\n";
        writeFile(src + "/ca/ca3bc0a5ad4d3b1c9e3dfc2d68b4f3c7ad3d1a2b", text);
        writeFile(src + "/Info.plist", m_files["Info.plist"]);
        BRBackupManage plainPacker;
        BRBackupManage sealedPacker;
        QVERIFY(plainPacker.saveBackup(src, newDir("sp"), {}, false, QString()));
        QVERIFY(sealedPacker.saveBackup(src, newDir("ss"), {}, true, "pw"));
        const qint64 plainSize = QFileInfo(plainPacker.backups().last().filePath).size();
        const qint64 sealedSize = QFileInfo(sealedPacker.backups().last().filePath).size();
        // Makes sure that the data does shrink, to under a quarter, as otherwise the comparison of
        // the two sizes would say nothing about deflating.
        QVERIFY2(plainSize * 4 < db.size() + text.size(), qPrintable(QString::number(plainSize)));
        qInfo("%lld bytes with a password, %lld without", sealedSize, plainSize);
        // Allows a fifth more than the plain file, in whole numbers: for 500000 bytes without a
        // password, up to 600000 with one.
        QVERIFY2(sealedSize * 10 <= plainSize * 12,
                 qPrintable(QString("%1 with a password, %2 without").arg(sealedSize).arg(plainSize)));
        // And it opens to the same bytes.
        BRBackupManage mgr;
        // A small file proves little unless it can be opened again, hence the way back with both
        // contents compared.
        QVERIFY(mgr.loadBackupFromZipFile(sealedPacker.backups().last().filePath));
        const QString dest = newDir("out") + "/dest";
        QVERIFY2(mgr.unZipBackup(mgr.getBackupInfo(0), dest, "pw"), qPrintable(mgr.lastError()));
        QFile a(dest + "/3d/3d0d7e5fb2ce288813306e4d4636395e047a3d28");
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), db);
        QFile b(dest + "/ca/ca3bc0a5ad4d3b1c9e3dfc2d68b4f3c7ad3d1a2b");
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), text);
    }

    // A protected file of the earlier version of the format (pieces sealed
    // as they are, not deflated), made by the program before this change,
    // still opens to the same bytes.
    void sealedFormat2StillOpens()
    {
        // The folder comes from the build as a string literal, which the compiler joins with the
        // file's name.
        const QString fixture = QStringLiteral(KAL_FIXTURES "/sealed-format2.data");
        QVERIFY(QFileInfo(fixture).isFile());
        BRBackupManage mgr;
        QVERIFY2(mgr.loadBackupFromZipFile(fixture), qPrintable(mgr.lastError()));
        // The name is readable before the password is given, in this version as well.
        QCOMPARE(mgr.getBackupInfo(0)->deviceName, QString("Old Phone"));
        const QString dest = newDir("out") + "/dest";
        BRBackupInfo opened;
        QVERIFY2(mgr.unZipBackup(mgr.getBackupInfo(0), dest, "fixture pw", &opened), qPrintable(mgr.lastError()));
        QCOMPARE(opened.serialNumber, QString("OLD123"));
        // In the order treeOf sorts: capitals come before small letters, and a folder before what
        // it holds.
        QStringList want = {"Info.plist", "ab", "ab/ab01", "empty", "notes.txt"};
        QCOMPARE(treeOf(dest), want);
        QFile notes(dest + "/notes.txt");
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QByteArray expected;
        // The text is built by rule, so the expected content need not be kept beside the fixture.
        for (int i = 0; i < 300; ++i)
            expected += "line " + QByteArray::number(i) + " of the old notes\n";
        QCOMPARE(notes.readAll(), expected);
    }

    // A new protected file says it is of the newer version: a reader of the
    // earlier one refuses it instead of misreading it. Plain files keep the
    // earlier version (they did not change); one claiming the newer is refused.
    void newerSealedFormatMarked()
    {
        QList<Entry> entries = readZip(makeBackup(true, "pw"));
        const QJsonObject m = QJsonDocument::fromJson(entries.at(indexOfEntry(entries, "manifest.json")).data).object();
        // With a password the version is 3; the plain file checked below still says 2.
        QCOMPARE(m.value("formatVersion").toInt(), 3);
        QList<Entry> plain = readZip(makeBackup(false, QString()));
        const int at = indexOfEntry(plain, "manifest.json");
        QJsonObject pm = QJsonDocument::fromJson(plain.at(at).data).object();
        QCOMPARE(pm.value("formatVersion").toInt(), 2);
        // Only the number is changed and the content stays sound, so the refusal rests on the
        // version alone.
        pm["formatVersion"] = 3;
        plain[at].data = QJsonDocument(pm).toJson(QJsonDocument::Compact);
        const QString file = newDir("in") + "/v3plain.data";
        QVERIFY(writeZip(file, plain));
        BRBackupManage mgr;
        QVERIFY(!mgr.loadBackupFromZipFile(file));
    }

    // Info-ZIP's unzip and zip: the manifest comes out readable, and a file
    // unzipped and zipped again with zip's defaults (which add folder
    // entries) still opens.
    void infoZipRoundTrip_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("plain") << false;
        QTest::newRow("password") << true;
    }
    void infoZipRoundTrip()
    {
        QFETCH(bool, encrypt);
        // Both tools are looked up first, so a machine without them skips the test and does not
        // fail it.
        const QString zipTool = QStandardPaths::findExecutable("zip");
        const QString unzipTool = QStandardPaths::findExecutable("unzip");
        if (zipTool.isEmpty() || unzipTool.isEmpty())
            QSKIP("Info-ZIP's zip and unzip are not installed");
        const QString pw = encrypt ? "right pw" : QString();
        const QString packed = makeBackup(encrypt, pw);
        QVERIFY(!packed.isEmpty());
        const QString tree = newDir("unzipped");
        QCOMPARE(QProcess::execute(unzipTool, {"-q", packed, "-d", tree}), 0);
        const QFileInfo manifest(tree + "/manifest.json");
        QVERIFY(manifest.isFile());
        // unzip sets the permissions from the attributes stored in the entry, so these must allow
        // the owner and others to read.
        QVERIFY(manifest.permissions() & QFile::ReadOwner);
        QVERIFY(manifest.permissions() & QFile::ReadOther);
        QFile readBack(manifest.filePath());
        QVERIFY(readBack.open(QIODevice::ReadOnly));

        const QString again = newDir("rezipped") + "/again.data";
        QProcess zip;
        // Zipped from within the folder, so the entries get relative names such as manifest.json,
        // as in the packed file.
        zip.setWorkingDirectory(tree);
        zip.start(zipTool, {"-r", "-q", again, "."});
        QVERIFY(zip.waitForFinished(60000));
        QCOMPARE(zip.exitCode(), 0);
        QVERIFY(indexOfEntry(readZip(again), encrypt ? "sealed/" : "data/") >= 0);   // a folder entry

        BRBackupManage mgr;
        QVERIFY2(mgr.loadBackupFromZipFile(again), qPrintable(mgr.lastError()));
        const QString dest = newDir("out") + "/dest";
        // The new archive was put together by another program, so the reader cannot count on the
        // entry order or compression that packing itself uses.
        QVERIFY2(mgr.unZipBackup(mgr.getBackupInfo(0), dest, pw), qPrintable(mgr.lastError()));
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            QFile f(QDir(dest).filePath(it.key()));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == it.value(), qPrintable(it.key()));
        }
    }

    // A folder entry elsewhere than under the file's own prefixes is refused.
    void strayFolderEntry()
    {
        // The folder entry has no content and a climbing name. Folder entries under data/ are
        // accepted, as the round trip shows, so it is the place that must be refused here.
        const QString file = newDir("in") + "/folder.data";
        QVERIFY(writeZip(file, {{"manifest.json", json(plainManifest("id1", {{"a.txt", "fine"}}))},
                                {"data/a.txt", "fine"}, {"../up/", QByteArray()}}));
        BRBackupManage mgr;
        QVERIFY(mgr.loadBackupFromZipFile(file));
        const QString dest = newDir("out") + "/dest";
        // Refused as a whole, although a.txt is listed and in order.
        QVERIFY(!mgr.unZipBackup(mgr.getBackupInfo(0), dest, QString()));
        QVERIFY2(mgr.lastError().contains("unsafe"), qPrintable(mgr.lastError()));
        QVERIFY(treeOf(dest).isEmpty());
    }

    // A file of the earlier format is refused with a message that says so.
    void olderFormatRefused()
    {
        QJsonObject m;
        m["formatVersion"] = 1;
        m["id"] = "old";
        // The files are bare names here, without size or digest, so there is nothing to compare
        // the entries with.
        m["files"] = QJsonArray{"a.txt"};
        m["encrypted"] = false;
        const QString file = newDir("in") + "/old.data";
        QVERIFY(writeZip(file, {{"manifest.json", json(m)}, {"data/a.txt", "old"}}));
        BRBackupManage mgr;
        QVERIFY(!mgr.loadBackupFromZipFile(file));
        QVERIFY2(mgr.lastError().contains("earlier version"), qPrintable(mgr.lastError()));
        // Tells an old file from a damaged one without reading the message's words.
        QVERIFY(mgr.lastWasEarlierFormat());

        // Listed among the unreadable files, known as such; a damaged one is not.
        writeFile(QFileInfo(file).absolutePath() + "/junk.data", "not a backup");
        // The folder now holds the old file and the junk, and no readable backup, so the load
        // gives false with two files to name.
        mgr.appendbackupPrePath(QFileInfo(file).absolutePath());
        QVERIFY(!mgr.loadBackups());
        QCOMPARE(mgr.unreadableFiles().size(), 2);
        QVERIFY(mgr.isEarlierFormat(file));
        QVERIFY(!mgr.isEarlierFormat(QFileInfo(file).absolutePath() + "/junk.data"));
        QVERIFY(!mgr.loadBackupFromZipFile(QFileInfo(file).absolutePath() + "/junk.data"));
        // The answer goes with the latest load, so the junk file clears what the old one had set.
        QVERIFY(!mgr.lastWasEarlierFormat());
        QVERIFY(mgr.removeUnreadableFile(file));
        // Deleting the file also forgets what was known about its path.
        QVERIFY(!mgr.isEarlierFormat(file));
    }
};

// The child of killedPackingLeavesNothing: packs, says so once the first
// bytes are written, and waits there to be killed.
static int packChild(const QString& src, const QString& save)
{
    // A local struct with a static function, because the manager takes a plain function pointer
    // and a lambda's captures would not fit one.
    struct Hold {
        static bool cb(void*, int, bool checkSpace)
        {
            // Reports before the space check come before the file exists.
            static bool written = false;
            // Reports before the space check pass, and so does the check itself, which sets the
            // flag. The first ordinary report after it goes on to the waiting below.
            if (checkSpace || !written) {
                written = written || checkSpace;
                return false;
            }
            fputs("packing\n", stdout);
            // Standard output to a pipe is held back in a buffer, so without this the parent would
            // not see the word while the child sleeps.
            fflush(stdout);
            for (int i = 0; i < 1200; ++i)   // two minutes at most, then stop
                QThread::msleep(100);
            // Reached only if the parent did not kill the child; the run then stops and cleans up,
            // and the process does not stay behind.
            return true;
        }
    };
    BRBackupManage mgr;
    mgr.setFunProgress(nullptr, &Hold::cb);
    mgr.saveBackup(src, save, {}, false, QString());
    // Not a success code, as a child that gets this far was not killed as intended.
    return 3;
}

// The child of killedOpeningLeftoverRemoved: opens a backup, says so once
// the first bytes are written, and waits there to be killed.
static int unpackChild(const QString& file, const QString& dest, const QString& password)
{
    struct Hold {
        // Holds at the very first report, unlike the packing child, which first waits for the
        // space check to go by.
        static bool cb(void*, int, bool)
        {
            fputs("unpacking\n", stdout);
            fflush(stdout);
            for (int i = 0; i < 1200; ++i)   // two minutes at most, then stop
                QThread::msleep(100);
            return true;
        }
    };
    BRBackupManage mgr;
    // A code of its own, so a backup that cannot be read is told apart from a child that was not
    // killed.
    if (!mgr.loadBackupFromZipFile(file))
        return 2;
    // Set after the load, so that a report can come only from the opening.
    mgr.setFunProgress(nullptr, &Hold::cb);
    mgr.unZipBackup(mgr.getBackupInfo(0), dest, password);
    return 3;
}

// Written out in place of the usual test macro, because the child runs must branch off before the
// test object is made.
int main(int argc, char** argv)
{

    // Five counts the program's name, the switch, the file, the destination and the password,
    // which may be empty.
    if (argc == 5 && qstrcmp(argv[1], "--unpack-child") == 0)
        return unpackChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && qstrcmp(argv[1], "--pack-child") == 0)
        return packChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    TestBackupFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_backuprestore_files.moc"
