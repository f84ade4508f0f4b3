// Every place where the program runs work beside other work (jobs, one-answer
// work, worker threads, helper programs) is exercised by some test that passed
// when run once. A race that shows one time in twenty passes such a run
// nineteen times in twenty. Here each of those tests is run again and again,
// each time as a program of its own, while every core of the machine is kept
// busy, so the threads are preempted at places a quiet machine never shows.
//
// A row names the place, the test program and its narrowest functions that
// reach the place, and how often to run them: 20 or more, fewer only where
// the function repeats its own work many times inside (the row says so).

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Whatever a run prints, the tail of it is what tells why it failed.
constexpr int kOutputTail = 6000;
// One run of one test function; the slowest take seconds on a busy machine.
constexpr int kRunLimitMs = 240000;

#define KAL_BIN(name) {QStringLiteral(#name), QStringLiteral(KAL_BIN_##name)}

const QHash<QString, QString>& programs()
{
    static const QHash<QString, QString> paths {
        KAL_BIN(tst_job), KAL_BIN(tst_asynctask), KAL_BIN(tst_parallelkinds), KAL_BIN(tst_collectframework),
        KAL_BIN(tst_scanresults), KAL_BIN(tst_voicecollect), KAL_BIN(tst_carving), KAL_BIN(tst_repairunzip),
        KAL_BIN(tst_repairrestore), KAL_BIN(tst_repairrun), KAL_BIN(tst_repairdownload),
        KAL_BIN(tst_realdevices), KAL_BIN(tst_uistall_keyring), KAL_BIN(tst_uistall),
        KAL_BIN(tst_preventitunes), KAL_BIN(tst_icloudworker), KAL_BIN(tst_icloudsession),
        KAL_BIN(tst_icloudpage), KAL_BIN(tst_backupcontrol), KAL_BIN(tst_devicebackuprun),
        KAL_BIN(tst_reviewroad), KAL_BIN(tst_reviewsession), KAL_BIN(tst_threadloaddata),
        KAL_BIN(tst_thumbnails), KAL_BIN(tst_gridviews), KAL_BIN(tst_chatviews), KAL_BIN(tst_notepassword),
        KAL_BIN(tst_passwordcheck), KAL_BIN(tst_recoverflow), KAL_BIN(tst_restore),
        KAL_BIN(tst_plugindownload), KAL_BIN(tst_cachecleaner), KAL_BIN(tst_feedback_e2e),
        KAL_BIN(tst_mainentry), KAL_BIN(tst_secondstart), KAL_BIN(tst_reviewitems), KAL_BIN(tst_recoverparts),
        KAL_BIN(tst_mainwindowbase), KAL_BIN(tst_framework), KAL_BIN(tst_itemdata), KAL_BIN(tst_records),
    };
    return paths;
}

// One spinning thread per core, from its making until it goes: the runs of a
// row share the machine with them, as with a busy build beside the program.
class BusyCores {
public:
    explicit BusyCores(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                unsigned long spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    m_spins.store(++spins, std::memory_order_relaxed);
            });
    }
    ~BusyCores()
    {
        m_stop.store(true);
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop {false};
    std::atomic<unsigned long> m_spins {0};
    std::vector<std::thread> m_threads;
};

// Runs of one row at once, at most: the runs wait on timers, time-outs and
// each other's threads as much as they compute, so one per core keeps the
// row short; beside the spinning threads they crowd the machine further.
int runsAtOnce()
{
    return qMax(2, QThread::idealThreadCount());
}

// One run of the test program. The child keeps the environment ctest gave,
// except the marker of this program's private home: each run makes a home
// and temporary folder of its own, as a test started alone does. What it
// prints goes to a file, so that a run never waits on a full pipe while
// another is waited for.
struct Child {
    std::unique_ptr<QProcess> process;
    QString outputPath;
    QElapsedTimer clock;
};

Child startRun(const QString& program, const QStringList& functions, const QString& outputPath)
{
    Child child;
    child.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This program's private home sits in the temporary folder ctest gave;
    // the child's goes beside it, not inside this one's: nested, the paths
    // of the children's local sockets grow past what a socket address holds.
    const QString home = env.value(QStringLiteral("KAL_TEST_PRIVATE_HOME"));
    if (!home.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), QFileInfo(home).absolutePath());
    env.remove(QStringLiteral("KAL_TEST_PRIVATE_HOME"));
    child.process->setProcessEnvironment(env);
    child.process->setProcessChannelMode(QProcess::MergedChannels);
    child.process->setStandardOutputFile(outputPath);
    child.outputPath = outputPath;
    child.clock.start();
    child.process->start(program, functions);
    return child;
}

// Waits for the run to end (killing it past the limit); returns what tells
// why it failed, or nothing when it passed.
QByteArray finishRun(Child& child)
{
    QProcess& p = *child.process;
    QByteArray why;
    if (!p.waitForStarted(kRunLimitMs)) {
        why = "[did not start: " + p.errorString().toUtf8() + "]";
    } else if (!p.waitForFinished(qMax<qint64>(1, kRunLimitMs - child.clock.elapsed()))) {
        p.kill();
        p.waitForFinished(kRunLimitMs);
        why = "[did not end within " + QByteArray::number(kRunLimitMs / 1000) + " s]";
    } else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        why = "[exit status " + QByteArray::number(int(p.exitStatus())) + ", code "
              + QByteArray::number(p.exitCode()) + "]";
    }
    if (why.isEmpty())
        return why;
    QFile output(child.outputPath);
    output.open(QIODevice::ReadOnly);
    return output.readAll().right(kOutputTail) + "\n" + why;
}

} // namespace

class TstBeside : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void repeatedOnBusyCores_data();
    void repeatedOnBusyCores();

private:
    std::unique_ptr<BusyCores> m_busy;
};

void TstBeside::cleanup()
{
    // A failed row returns early; its spinning threads end here at the latest.
    m_busy.reset();
}

void TstBeside::repeatedOnBusyCores_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("functions");
    QTest::addColumn<int>("runs");

    auto row = [](const char* place, const char* program, const QStringList& functions, int runs) {
        QTest::newRow(place) << QString::fromLatin1(program) << functions << runs;
    };
    // Jobs and one-answer work: stop, pause, deletion without waiting, the
    // program's end waiting for what is left.
    row("Job", "tst_job",
        {"pauseHoldsAtCheckpointUntilResume", "stopEndsTheWorkAndItsAnswerStillArrives",
         "deletedJobNeverWaitsAndIsCounted", "questionIsAnsweredOrEndedByStop", "retireIsBoundedAndHandsNothingOver",
         "postedPiecesArriveInOrder"},
        30);
    row("Async::run", "tst_asynctask",
        {"stopIsSeenByTheWork", "releasedWorkIsNeverHeard", "deletedReceiverIsNeverCalled", "programEndWaitsForAll",
         "waitForLeavesNothingBehind"},
        30);
    // The review's end hands freed memory back on the pool, from any thread.
    row("heap hand-back", "tst_asynctask", {"heapHandBackJoinsRequests"}, 30);
    row("store let go on a worker", "tst_itemdata", {"aStoreLetGoHandsItsMemoryBack"}, 20);
    // The scan's worker threads, which share database copies, stored-file
    // lookups, the names and the stop.
    row("KindRunner", "tst_parallelkinds", {"severalThreadsCollectWhatOneDoes", "stopEndsEveryKind"}, 20);
    row("one database copy for the kinds", "tst_collectframework", {"kindsShareOneWorkingCopyPerDatabase"}, 20);
    // Ten scans inside each run.
    row("readers of one database copy (address book in its log)", "tst_parallelkinds",
        {"addressBookInItsLogReadByEveryKindAtOnce"}, 20);
    row("ContactNames", "tst_scanresults",
        {"phoneNumbersAndAddressesMatchContacts", "threadsAndSendersShowContactNames"}, 20);
    row("OrderedWork (photos)", "tst_collectframework",
        {"orderedWorkDoesEachItemOnceInOrder", "orderedWorkGoingAwayMidway"}, 20);
    // Every photo's key unwrapped by the photo workers together, from
    // unwrappers they take in turn.
    row("file keys unwrapped together (encrypted photos)", "tst_collectframework",
        {"encryptedPhotosOfEveryClassCheckedTogether"}, 20);
    // sms.db's message table read in parts on helper threads while the
    // handles and chats are read, its free pages carved meanwhile.
    row("messages read in parts", "tst_records",
        {"messagesReadInPartsAsInOneRead", "stopDuringMessagesEndsAtOnce"}, 20);
    row("message attachments' look-ahead", "tst_collectframework",
        {"attachmentFilesToldToEachKind", "manyAttachmentFilesKeepEachKindsOrder"}, 20);
    row("FileLookAhead (recordings)", "tst_voicecollect", {"recordingFilesAsStored", "voicemailAudioIsFoundByRowId"},
        20);
    row("carver", "tst_carving", {"deletedRecordIsFlaggedInAScan"}, 20);
    // The repair's jobs, their worker threads and the restore program.
    row("UnzipIpswfileThread", "tst_repairunzip",
        {"goodArchive:four workers", "cancel:cancel while a failed entry waits (two workers)"}, 20);
    row("firmware-restore program", "tst_repairrestore",
        {"simulatedRestore:from recovery", "simulatedRestore:program killed"}, 20);
    row("repair run (download, check, unpack, restore)", "tst_repairrun",
        {"downloadCheckUnpackRestore", "leavingDuringTheRestore"}, 20);
    row("ThreadDownload / FileCheckThread", "tst_repairdownload", {"download", "fileCheck", "helperCancel"}, 20);
    // The device layer: the library calls on Qt's pool, idevicebackup2.
    row("device layer on Qt's pool", "tst_realdevices", {"libraryCallsCountAsRunningWork"}, 20);
    row("idevicebackup2", "tst_realdevices", {"backupThroughProgramOnlyWhenComplete", "backupStopEndsProgram"}, 20);
    row("device backup run", "tst_devicebackuprun", {"leavingEndsTheRunAtOnce", "stopWhilePacking"}, 20);
    // Session-bus work: the keyring and the sleep inhibitor.
    row("keyring lookup", "tst_uistall_keyring", {"silentBusAnswersEveryCallerInTime"}, 20);
    row("sleep inhibitor", "tst_uistall", {"sleepInhibitorWithSilentBus"}, 20);
    row("ThreadPreventiTunes", "tst_preventitunes", {"warnsInUiThreadThenEnds", "shutdownWhileNotificationPending"},
        20);
    // The iCloud worker and the page's deleting.
    row("ThreadLoadiCloud", "tst_icloudworker", {"pauseHoldsAndStopEnds", "deletingARunningWorkerNeverWaits"}, 20);
    row("cloud session", "tst_icloudsession", {"oneWorkerAtATime", "releaseStopsAHangingWorker"}, 20);
    row("iCloud page's delete", "tst_icloudpage", {"deleteAsksFirst"}, 20);
    // The backup page's jobs and the opened copies' locks.
    row("backup pack/unpack/list jobs", "tst_backupcontrol",
        {"listReadThenScanned", "unpackingHandsOverOrStops", "packingWhenTheDiskIsFull"}, 20);
    row("opened-backup locks: killed opening", "tst_backupcontrol", {"startRemovesLeftoversOfKilledOpenings"}, 20);
    // Twenty rounds of two opening programs, one killed midway, inside.
    row("opened-backup locks: live and dead runs", "tst_backupcontrol", {"startRemovesDeadOpeningsOnly"}, 1);
    row("opened backup goes with its review", "tst_reviewroad", {"openedBackupGoesWithItsReview"}, 20);
    row("start-up clean", "tst_reviewroad", {"startRemovesWhatDeadRunsLeft"}, 20);
    // The review's jobs and its pieces of work off the interface thread.
    row("review opening", "tst_reviewsession", {"stopDuringTheLoading", "goesWhileOpeningOrLoading"}, 20);
    row("review loading", "tst_threadloaddata", {"stopEndsAPause", "pauseHoldsUntilTheLastResume"}, 20);
    row("thumbnails", "tst_thumbnails", {"loaderServesRows", "stopCancelsPending", "answerAfterStopIsDropped"}, 20);
    row("preview decrypted aside", "tst_gridviews", {"previewDecryptsOffTheInterfaceThread"}, 20);
    row("SMS attachment picture", "tst_chatviews", {"protectedMediaAreProtectedAgain"}, 20);
    row("notes password trial", "tst_notepassword", {"closingWaitsForRunningTest:wrong password, skip"}, 20);
    row("backup password check", "tst_passwordcheck", {"checkOutlivesItsReader"}, 20);
    row("recovery run", "tst_recoverflow",
        {"recovers:written, no recommendation data", "recovers:stopped: what was written is told, folder opened"},
        20);
    // The desktop's opener (xdg-open) judged by its end, the end of the
    // program ending it, and a second start bringing About forward.
    row("desktop opener", "tst_mainwindowbase",
        {"openerEnds:Online Help, opener exits 3", "openerEnds:Preferences' Open, opener exits 0",
         "openerEnds:Open Log Folder, no opener"},
        20);
    row("desktop opener at the program's end", "tst_framework", {"openerEndsWithTheProgram"}, 20);
    row("second start brings About forward", "tst_mainwindowbase", {"aboutIsFramedAndComesForward"}, 20);
    row("restore run", "tst_restore",
        {"restoreRuns:close confirmed waits for the end", "restoreRuns:device unplugged mid-way"}, 20);
    row("plugin download and check", "tst_plugindownload", {"stopWhileChecking", "deletedDuringTransfer"}, 20);
    // Helper programs and the whole program's start and end.
    row("cache cleaner", "tst_cachecleaner", {"programRunsWithoutDisplay"}, 20);
    row("cache cleaner handed the review's folders", "tst_reviewroad", {"exitHandsWorkingFolderToCleaner"}, 20);
    row("feedback sender", "tst_feedback_e2e", {"feedbackWithAttachmentsAndLog"}, 20);
    // The whole program in one process: splash, image plug-ins loaded aside,
    // recommendations, start-up clean, shutdown with Async::waitAll.
    row("splash, image plug-ins aside, program's end", "tst_mainentry", {}, 20);
    // The real program's early exits under a display server: thirty starts
    // beside a running first one, inside.
    row("second start", "tst_secondstart", {"secondStartEndsQuietly:same session"}, 1);
    // The searches and space counts off the interface thread.
    row("review search", "tst_reviewitems", {"backgroundSearchShowsWhatTheScreenWould"}, 20);
    row("space count before a recovery", "tst_recoverparts",
        {"closingStopsTheCount", "workerKeepsTheStoreItReads", "recoverWaitsForTheCount"}, 20);
}

void TstBeside::repeatedOnBusyCores()
{
    QFETCH(QString, program);
    QFETCH(QStringList, functions);
    QFETCH(int, runs);
    const QString path = programs().value(program);
    QVERIFY2(!path.isEmpty(), qPrintable(program + " is not among the programs this test was built with"));

    QElapsedTimer clock;
    clock.start();
    m_busy = std::make_unique<BusyCores>(QThread::idealThreadCount());
    QTemporaryDir outputs;
    QVERIFY(outputs.isValid());
    std::vector<Child> running;
    int failed = 0;
    int started = 0;
    QByteArray lastFailure;
    while (started < runs || !running.empty()) {
        while (started < runs && int(running.size()) < runsAtOnce()) {
            running.push_back(startRun(path, functions, outputs.filePath(QString::number(started))));
            ++started;
        }
        const QByteArray why = finishRun(running.front());
        running.erase(running.begin());
        if (!why.isEmpty()) {
            ++failed;
            lastFailure = why;
        }
    }
    m_busy.reset();
    qInfo("%s: %d runs in %.1f s", QTest::currentDataTag(), runs, clock.elapsed() / 1000.0);
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of %2 runs failed; the last said:\n%3")
                                          .arg(failed)
                                          .arg(runs)
                                          .arg(QString::fromLocal8Bit(lastFailure))));
}

QTEST_GUILESS_MAIN(TstBeside)
#include "tst_beside.moc"
