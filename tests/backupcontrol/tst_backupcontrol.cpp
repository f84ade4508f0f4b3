// The backup page's controller on its own, with real local backup files and
// no widget: what the list holds after reading and scanning, which opening
// asks for a password and which does not, unpacking handed over or stopped,
// packing when the disk is full, deleting.

#include "BRBackupManage.h"
#include "BackupController.h"
#include "BackupWork.h"
#include "OpenedCopy.h"
#include "TestClock.h"
#include "DeviceBackupProgress.h"
#include "DataTypeId.h"
#include "FakeVolumes.h"
#include "Job.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/DeviceBackupFolder.h"

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Waits are long: the suite runs on loaded machines and under sanitizers.
constexpr int kLong = 60000;

// A device backup folder as the device layer writes it.
QString deviceFolder(const QString& root, const QString& name, int kilobytes)
{
    const QString src = root + "/src-" + name;
    devicebackupfolder::make(src, name, QString(), "SN-" + name, kilobytes);
    return src;
}
} // namespace

class TstBackupControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void listReadThenScanned();
    void openingAsksOnlyWhatItMust_data();
    void openingAsksOnlyWhatItMust();
    void unpackingHandsOverOrStops();
    void packingWhenTheDiskIsFull_data();
    void packingWhenTheDiskIsFull();
    void deletingKeepsTheRest();
    void deviceProgressCreepsOnTheClock();
    void startRemovesLeftoversOfKilledOpenings();
    void wrongPasswordKeepsTheEarlierOpening();
    void startRemovesDeadOpeningsOnly();

private:
    QString pack(const QString& name, const QString& password = QString(), int kilobytes = 8);

    QTemporaryDir m_dir;
    QString m_folder;
};

void TstBackupControl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString home = m_dir.filePath("home");
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
    SetLogfile2(m_dir.filePath("test.log").toLocal8Bit().constData(), 0x500000);
}

void TstBackupControl::init()
{
    m_folder = m_dir.filePath(QString("backups-%1").arg(QTest::currentTestFunction()));
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
}

void TstBackupControl::cleanupTestCase()
{
    kal_log::closeLog();
}

// A killed opening leaves its file under a temporary name in the working
// folder; the next start removes it, but not one an opening (of another
// copy of the program) still holds.
void TstBackupControl::startRemovesLeftoversOfKilledOpenings()
{
    const QString work = PreferenceData::instance()->tmpFolder() + "/tmp/Backup";
    QVERIFY(work.startsWith(m_dir.path()));
    const QString stale = work + "/0123abcd/.unpacking-00112233aabb-4";
    const QString held = work + "/4567ef/.unpacking-ffeeddccbbaa-0";
    devicebackupfolder::write(stale, QByteArray(200000, 's'));
    devicebackupfolder::write(held, QByteArray(100, 'h'));
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

    BackupController c(m_folder);
    QSignalSpy read(&c, &BackupController::listRead);
    QVERIFY(read.wait(kLong));
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(held));
    QVERIFY(QFileInfo(work + "/0123abcd").isDir());   // the folder itself is the review's
}

QString TstBackupControl::pack(const QString& name, const QString& password, int kilobytes)
{
    BRBackupManage m;
    if (!m.saveBackup(deviceFolder(m_dir.path(), name, kilobytes), m_folder, {DT_Contact, DT_Note},
                      !password.isEmpty(), password))
        return QString();
    return m.backups().last().filePath;
}

void TstBackupControl::listReadThenScanned()
{
    QVERIFY(!pack("Anna").isEmpty());
    devicebackupfolder::write(m_folder + "/broken.data", QByteArray(3000, 'z'));
    BackupController c(m_folder);
    QSignalSpy read(&c, &BackupController::listRead);
    QVERIFY(!c.listLoaded());
    // Nothing is scanned while the list is being read.
    QVERIFY(!c.scanFolder(m_folder));
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, kLong);
    QVERIFY(c.listLoaded());
    QCOMPARE(c.manager()->backups().size(), 1);
    QCOMPARE(c.manager()->unreadableFiles().size(), 1);

    // Files added later: one backup, one damaged; the known ones are not read again.
    const QString later = pack("Ben");
    QVERIFY(!later.isEmpty());
    devicebackupfolder::write(m_folder + "/later.data", QByteArray(2000, 'y'));
    QSignalSpy scanned(&c, &BackupController::folderScanned);
    QVERIFY(c.scanFolder(m_folder));
    QVERIFY(c.listJobPending());
    QTRY_COMPARE_WITH_TIMEOUT(scanned.count(), 1, kLong);
    QVERIFY(!c.listJobPending());
    QCOMPARE(scanned.first().at(0).toStringList(), QStringList{QFileInfo(later).absoluteFilePath()});
    QCOMPARE(scanned.first().at(1).toStringList(), QStringList{QFileInfo(m_folder + "/later.data").absoluteFilePath()});
    QCOMPARE(c.listedCount(), 2);
    QVERIFY(c.haveNewest());
    QCOMPARE(c.newestName(), QString("Ben"));
    QCOMPARE(c.newestSize(), QFileInfo(later).size());
    QVERIFY(c.indexOfPath(later) >= 0);
}

void TstBackupControl::openingAsksOnlyWhatItMust_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QString();
    QTest::newRow("password") << QString("open sesame 1");
}

void TstBackupControl::openingAsksOnlyWhatItMust()
{
    QFETCH(QString, password);
    const QString path = pack("Cleo", password);
    QVERIFY(!path.isEmpty());
    BackupController c(m_folder);
    QTRY_VERIFY_WITH_TIMEOUT(c.listLoaded(), kLong);
    const int index = c.indexOfPath(path);
    QVERIFY(index >= 0);
    QSignalSpy asked(&c, &BackupController::passwordNeeded);
    QSignalSpy approved(&c, &BackupController::openApproved);

    c.open(index);
    if (password.isEmpty()) {
        // No password: opened at once, nothing asked.
        QCOMPARE(approved.count(), 1);
        QCOMPARE(approved.first().at(1).toString(), QString());
        QCOMPARE(asked.count(), 0);
        return;
    }
    QCOMPARE(approved.count(), 0);
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.takeFirst(), (QList<QVariant>{path, false}));

    // A wrong password asks again, saying so.
    c.checkPassword(path, "wrong one", true);
    QVERIFY(c.passwordCheckRunning());
    QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, kLong);
    QCOMPARE(asked.takeFirst(), (QList<QVariant>{path, true}));
    QCOMPARE(approved.count(), 0);

    c.checkPassword(path, password, true);
    QTRY_COMPARE_WITH_TIMEOUT(approved.count(), 1, kLong);
    QCOMPARE(approved.first(), (QList<QVariant>{index, password}));

    // Kept for this run: the next opening asks nothing.
    c.open(index);
    QTRY_COMPARE_WITH_TIMEOUT(approved.count(), 2, kLong);
    QCOMPARE(asked.count(), 0);
}

void TstBackupControl::unpackingHandsOverOrStops()
{
    const QString path = pack("Dora", "pass 2", 4096);
    QVERIFY(!path.isEmpty());
    BackupController c(m_folder);
    QTRY_VERIFY_WITH_TIMEOUT(c.listLoaded(), kLong);
    const int index = c.indexOfPath(path);
    QSignalSpy finished(&c, &BackupController::unpackFinished);

    // Handed over: the device backup's folder, the details the password kept.
    c.unpack(index, "pass 2");
    QCOMPARE(c.state(), int(BackupController::Unpacking));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
    QVERIFY(finished.first().at(0).toBool());
    const QString view = finished.first().at(2).toString();
    QVERIFY(QFileInfo(view + "/Info.plist").isFile());
    QVERIFY(QDir::cleanPath(view).startsWith(QDir::cleanPath(PreferenceData::instance()->tmpFolder())));
    QCOMPARE(c.state(), int(BackupController::Idle));
    QString version, serial;
    QVERIFY(c.openedDetails(path, &version, &serial));
    QCOMPARE(serial, QString("SN-Dora"));

    // Stopped while held at its first report: nothing handed over.
    std::atomic<bool> hold{true};
    c.setUnpackReportHook([&hold](JobControl& job) {
        if (hold.exchange(false))
            job.pauseHere();
    });
    c.unpack(index, "pass 2");
    QTRY_VERIFY_WITH_TIMEOUT(c.unpackJob()->isPaused(), kLong);
    c.stopUnpacking();
    QVERIFY(c.unpackStopped());
    QTRY_VERIFY_WITH_TIMEOUT(!c.isUnpacking(), kLong);
    QVERIFY(!c.lastUnpackOk());
    QCOMPARE(c.state(), int(BackupController::Idle));
    QCOMPARE(finished.count(), 1);

    // A wrong password fails with the reason.
    c.setUnpackReportHook(nullptr);
    c.unpack(index, "not it");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kLong);
    QVERIFY(!finished.last().at(0).toBool());
    QVERIFY(!finished.last().at(1).toString().isEmpty());
}

void TstBackupControl::packingWhenTheDiskIsFull_data()
{
    QTest::addColumn<bool>("room");
    QTest::newRow("room made") << true;
    QTest::newRow("given up") << false;
}

void TstBackupControl::packingWhenTheDiskIsFull()
{
    QFETCH(bool, room);
    FakeVolumes vols;
    vols.add(m_folder, 10);
    os::setVolumeProvider(&vols);
    auto restore = qScopeGuard([] { os::setVolumeProvider(nullptr); });
    BackupController c(m_folder);
    QSignalSpy need(&c, &BackupController::roomNeeded);
    QSignalSpy done(&c, &BackupController::packFinished);
    // Asked for before the list is read: it starts after.
    c.setState(BackupController::Packing);
    BackupWork::PackInput in;
    in.source = deviceFolder(m_dir.path(), "Eve", 64);
    in.saveFolder = m_folder;
    in.tempFolder = m_dir.filePath("tmp");
    in.types = {DT_Contact, DT_Note};
    c.requestPacking(in);
    QTRY_COMPARE_WITH_TIMEOUT(need.count(), 1, kLong);
    QVERIFY(need.first().at(0).toLongLong() > 10);
    // Held until answered.
    QVERIFY(c.isPacking());
    QCOMPARE(done.count(), 0);
    c.answerRoom(room);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kLong);
    QCOMPARE(done.first().at(0).toBool(), room);
    // Given up: no half file left.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).size(), room ? 1 : 0);
}

void TstBackupControl::deletingKeepsTheRest()
{
    const QString a = pack("Finn");
    const QString b = pack("Gus");
    devicebackupfolder::write(m_folder + "/broken.data", QByteArray(3000, 'z'));
    BackupController c(m_folder);
    QTRY_VERIFY_WITH_TIMEOUT(c.listLoaded(), kLong);
    c.refreshSnapshot();
    QCOMPARE(c.listedCount(), 2);
    QString error;
    QCOMPARE(c.remove(a, &error), 0);
    QVERIFY(!QFileInfo::exists(a));
    QCOMPARE(c.listedCount(), 1);
    QCOMPARE(c.indexOfPath(b), 0);
    // An unreadable file is no record.
    QCOMPARE(c.remove(m_folder + "/broken.data", &error), -1);
    QVERIFY(!QFileInfo::exists(m_folder + "/broken.data"));
    // Something the list does not hold is refused, with a reason.
    QCOMPARE(c.remove(m_folder + "/nothing.data", &error), -2);
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo::exists(b));
}

void TstBackupControl::deviceProgressCreepsOnTheClock()
{
    TestClock clock;
    DeviceBackupProgress p;
    int steps = 0;
    connect(&p, &DeviceBackupProgress::due, &p, [&] {
        if (p.step())
            ++steps;
    });
    p.restart();
    QVERIFY(p.isCreeping());
    QCOMPARE(p.valueFor(0), 0);
    clock.advance(199);
    QCOMPARE(steps, 0);
    clock.advance(1);
    QCOMPARE(steps, 1);
    // Twenty steps: half of the first fifth.
    clock.advance(19 * 200);
    QCOMPARE(steps, 20);
    QCOMPARE(p.valueFor(0), 10);
    // The device's own progress fills the rest on top of it.
    QCOMPARE(p.valueFor(50), 55);
    QCOMPARE(p.valueFor(100), 100);

    // Held (a question is open): nothing moves.
    p.hold();
    clock.advance(2000);
    QCOMPARE(steps, 20);
    p.resume();
    // However long the device is silent, creeping stays below a fifth.
    clock.advance(1000 * 200);
    QCOMPARE(steps, 1020);
    QCOMPARE(p.valueFor(0), 19);

    // The device reports: creeping ends at its next step, the bar keeps its base.
    p.deviceReported();
    clock.advance(400);
    QVERIFY(!p.isCreeping());
    QCOMPARE(steps, 1020);
    QCOMPARE(p.valueFor(0), 19);
    // After the device's password was taken, it creeps again from there.
    p.creepAgain();
    clock.advance(200);
    QCOMPARE(steps, 1021);
    // A new run starts from nothing.
    p.restart();
    QCOMPARE(p.valueFor(0), 0);
    p.reset();
    QVERIFY(!p.isCreeping());
}

static QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A second opening of the same backup with a wrong password is refused
// before anything is cleared: the first opening's tree stays whole.
void TstBackupControl::wrongPasswordKeepsTheEarlierOpening()
{
    const QString path = pack("Edda", "right one 3");
    QVERIFY(!path.isEmpty());
    BackupController c(m_folder);
    QTRY_VERIFY_WITH_TIMEOUT(c.listLoaded(), kLong);
    const int index = c.indexOfPath(path);
    QSignalSpy finished(&c, &BackupController::unpackFinished);
    c.unpack(index, "right one 3");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kLong);
    QVERIFY(finished.first().at(0).toBool());
    const QString view = finished.first().at(2).toString();
    QVERIFY(QFileInfo(view + "/Info.plist").isFile());
    const QByteArray before = readAll(view + "/ab/ab01");
    QVERIFY(!before.isEmpty());

    c.unpack(index, "wrong one 3");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kLong);
    QVERIFY(!finished.last().at(0).toBool());
    QCOMPARE(finished.last().at(1).toString(), QString("The password is incorrect."));
    QVERIFY(QFileInfo(view + "/Info.plist").isFile());
    QCOMPARE(readAll(view + "/ab/ab01"), before);
    OpenedCopy::releaseUnclaimed();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(view), kLong);
}

namespace {
// Files under `folder`, hidden ones included.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// This test program again, opening a backup as the page does (see main).
void startOpening(QProcess& p, const QString& mode, const QString& file, const QString& dest, const QString& password)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KAL_OPENING_CHILD", mode);
    env.insert("KAL_OPENING_FILE", file);
    env.insert("KAL_OPENING_DEST", dest);
    env.insert("KAL_OPENING_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList());
}

bool said(QProcess& p, const QByteArray& word)
{
    QByteArray heard;
    return QTest::qWaitFor([&] {
               heard += p.readAllStandardOutput();
               return heard.contains(word) || p.state() == QProcess::NotRunning;
           }, kLong)
        && heard.contains(word);
}
} // namespace

// At a start, the tree of an opening killed midway goes whole (its
// decrypted files too), and so does the tree of a run that ended without
// cleaning; a tree another live process holds (opened and read, or being
// opened) stays. Repeated: the start-up and the holders run side by side.
void TstBackupControl::startRemovesDeadOpeningsOnly()
{
    const QString sealed = pack("Fenna", "pass 4", 2048);
    const QString plain = pack("Gert", QString(), 16);
    QVERIFY(!sealed.isEmpty() && !plain.isEmpty());
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir tmp;
        const QString work = tmp.filePath("tmp/Backup");
        const QString live = work + "/live";
        const QString killed = work + "/killed";
        QProcess holder;
        startOpening(holder, "live", plain, live, QString());
        QProcess victim;
        startOpening(victim, "killed", sealed, killed, "pass 4");
        QVERIFY(said(holder, "ready"));
        QVERIFY(said(victim, "midway"));
        victim.kill();
        QVERIFY(victim.waitForFinished(kLong));
        // What the killed one left: its lock, decrypted files, a temporary one.
        QVERIFY(QFileInfo(killed + "/Info.plist").isFile());
        QVERIFY(QFileInfo(work + "/.killed.lock").isFile());
        // A tree whose run left no lock at all.
        devicebackupfolder::write(work + "/lockless/Manifest.plist", "<plist/>");

        QCOMPARE(OpenedCopy::removeDead(work), 2);
        QVERIFY(!QFileInfo::exists(killed));
        QVERIFY(!QFileInfo::exists(work + "/lockless"));
        QVERIFY(!QFileInfo::exists(work + "/.killed.lock"));
        QVERIFY(QFileInfo(live + "/Info.plist").isFile());

        // The holder ends without cleaning, as a killed run would: the next
        // start takes its tree.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(kLong));
        QCOMPARE(holder.exitCode(), 0);
        QCOMPARE(OpenedCopy::removeDead(work), 1);
        QCOMPARE(filesUnder(work), QStringList());
    }
}

// The part of a child process: opens KAL_OPENING_FILE into
// KAL_OPENING_DEST as the page does. "live": opens all of it, says "ready"
// and holds it until its input ends. "killed": says "midway" once decrypted
// files were written and stays there until it is killed.
static int openingChild(const QByteArray& mode)
{
    BRBackupManage m;
    if (!m.loadBackupFromZipFile(qEnvironmentVariable("KAL_OPENING_FILE")))
        return 3;
    BackupWork::UnpackInput in;
    in.info = m.backups().last();
    in.destFolder = qEnvironmentVariable("KAL_OPENING_DEST");
    in.password = qEnvironmentVariable("KAL_OPENING_PASSWORD");
    const QString dest = in.destFolder;
    if (mode == "killed")
        in.onReport = [dest](JobControl&) {
            if (!QFileInfo(dest + "/Info.plist").isFile())
                return;
            fputs("midway\n", stdout);
            fflush(stdout);
            for (;;)
                QThread::sleep(1);
        };
    Job job;
    bool ok = false;
    job.start([in](JobControl& j) { return BackupWork::unpack(j, in); },
              [&ok](const BackupWork::UnpackOutcome& out) {
                  ok = out.ok;
                  QCoreApplication::quit();
              });
    QCoreApplication::exec();
    if (!ok)
        return 4;
    fputs("ready\n", stdout);
    fflush(stdout);
    char buf[64];
    while (fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return 0;
}

int main(int argc, char** argv)
{
    const QByteArray mode = qgetenv("KAL_OPENING_CHILD");
    QCoreApplication app(argc, argv);
    if (!mode.isEmpty())
        return openingChild(mode);
    TstBackupControl t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_backupcontrol.moc"
