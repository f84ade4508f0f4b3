#include "BoxAnswers.h"
#include "CBackupExporter.h"
#include "CCommonUtils.h"
#include "DlgStartRecover.h"
#include "JxFileDialog.h"
#include "JxFolderOpener.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "LargeMessageStore.h"
#include "OsVolumes.h"
#include "PreferenceData.h"
#include "StandInExporter.h"
#include "RecoverRun.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqRecords.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>

// The recovery's parts on their own: the worker's progress, pause and stop
// over a stand-in exporter, and the folder dialog's checks.
class TstRecoverParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void advanceReportsWholePercents_data();
    void advanceReportsWholePercents();
    void finishEndsWithoutProgress();
    void pausedWorkerWaitsForTheAnswer_data();
    void pausedWorkerWaitsForTheAnswer();
    void workerKeepsTheStoreItReads();
    void folderDialogChecks_data();
    void folderDialogChecks();
    void browsingKeepsTheChosenFolder_data();
    void browsingKeepsTheChosenFolder();
    void openWithoutFileManagerSaysWhere();
    void requiredSpaceIsCountedAfterOpening();
    void recoverWaitsForTheCount_data();
    void recoverWaitsForTheCount();
    void closingStopsTheCount_data();
    void closingStopsTheCount();

private:
    QTemporaryDir m_tmp;
    StandInPlan m_plan;
};

// Under the sanitizers every allocation records its whole stack: the large
// stores shrink so that a count still takes a noticeable while, not minutes.
#ifdef KAL_SANITIZED
constexpr int kSanitizerScale = 10;
#else
constexpr int kSanitizerScale = 1;
#endif

namespace {
// A volume that never answers (a vanished network share).
class SilentVolumes : public os::VolumeProvider {
public:
    QList<os::VolumeInfo> localVolumes() const override { return {}; }
    QString volumeRootOf(const QString&) const override { return QString(); }
    bool availableBytes(const QString&, quint64* bytes) const override
    {
        *bytes = 0;
        return false;
    }
    QString systemVolumeRoot() const override { return QString(); }
};

// A store with `count` marked photos of `size` bytes each.
VqBackup* markedStore(int count, qint64 size)
{
    auto* store = new VqBackup;
    VqData* data = store->createVqData(DT_CameraRoll);
    for (int i = 0; i < count; ++i) {
        auto* item = new VqFileItem({QStringLiteral("IMG_%1.JPG").arg(i)}, VqFileItem::Photo, QString(), size);
        data->addItem(item);
        data->setRecover(item, true);
    }
    data->fillDataOver();
    return store;
}

// A note whose body is read as from a slow disk, counting the reads.
class SlowNote : public VqNoteItem {
public:
    SlowNote(int index, std::atomic<int>* read)
        : VqNoteItem({QStringLiteral("Note %1").arg(index), QStringLiteral("2020-01-01"), QStringLiteral("2020-01-02"),
                      QString(), QStringLiteral("Body of note %1").arg(index)})
        , m_read(read)
    {
    }
    bool flag(int bit) const override
    {
        // Whether it is locked is the first thing looked at when it is
        // written out (or counted).
        if (bit == ItemLocked && QThread::currentThread() != qApp->thread()) {
            m_read->fetch_add(1);
            QThread::msleep(20);
        }
        return VqNoteItem::flag(bit);
    }

private:
    std::atomic<int>* m_read;
};

VqBackup* slowNoteStore(int count, std::atomic<int>* read)
{
    auto* store = new VqBackup;
    VqData* data = store->createVqData(DT_Note);
    QVector<VqAbstractItem*> rows;
    for (int i = 0; i < count; ++i)
        rows.append(new SlowNote(i, read));
    data->addItems(rows);
    data->fillDataOver();
    for (VqAbstractItem* row : rows)
        data->setRecover(row, true);
    return store;
}

QStringList boxTexts()
{
    QStringList texts;
    for (const JxMessageBox::Record& r : BoxAnswers::history())
        texts << r.text;
    return texts;
}
} // namespace

void TstRecoverParts::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    JxSettings::instance()->setFileName(m_tmp.filePath(QStringLiteral("settings.ini")));
    RecoverRun::setExporterFactory([this] { return std::make_unique<StandInExporter>(&m_plan); });
}

void TstRecoverParts::init()
{
    BoxAnswers::clearHistory();
    m_plan = StandInPlan();
}

void TstRecoverParts::cleanup()
{
    os::setVolumeProvider(nullptr);
}

void TstRecoverParts::advanceReportsWholePercents_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<QList<double>>("steps");
    QTest::addColumn<QList<double>>("reported");
    QTest::newRow("no range: never") << 0 << QList<double>{5, 5, 5} << QList<double>{};
    QTest::newRow("exactly one percent is not enough, the next step carries both")
        << 100 << QList<double>{1, 1, 1.5, 0.5} << QList<double>{2, 3.5};
    QTest::newRow("one large step") << 1000 << QList<double>{600} << QList<double>{600};
    QTest::newRow("many small steps") << 10000 << QVector<double>(250, 1).toList() << QList<double>{101, 202};
}

void TstRecoverParts::advanceReportsWholePercents()
{
    QFETCH(int, range);
    QFETCH(QList<double>, steps);
    QFETCH(QList<double>, reported);
    // The callback over a job's control, driven here the way the exporter
    // drives it on the work's thread.
    auto run = std::make_shared<JobDetail::Run>();
    JobControl control(run);
    QList<double> got;
    RecoverProgress progress(control, [&got](double value) { got << value; });
    progress.setRange(range);
    QCOMPARE(progress.range(), range);
    QCOMPARE(run->range.load(), qint64(range));
    for (double step : steps)
        QVERIFY(progress.advance(step));
    QCOMPARE(got, reported);
    run->stop = true;
    QVERIFY(!progress.advance(0));
}

void TstRecoverParts::finishEndsWithoutProgress()
{
    auto run = std::make_shared<JobDetail::Run>();
    JobControl control(run);
    QList<double> got;
    RecoverProgress progress(control, [&got](double value) { got << value; });
    progress.setRange(50);
    progress.advance(10);
    QCOMPARE(got.size(), 1);
    QVERIFY(progress.finish());
    // The bar is full at the end, but no step is reported for it.
    QCOMPARE(run->value.load(), qint64(50));
    QCOMPARE(got.size(), 1);
}

void TstRecoverParts::pausedWorkerWaitsForTheAnswer_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("files");
    QTest::newRow("resumed: everything is written") << false << int(RecoverRun::Written) << 5;
    QTest::newRow("stopped: what came before stays") << true << int(RecoverRun::Stopped) << 1;
}

void TstRecoverParts::pausedWorkerWaitsForTheAnswer()
{
    QFETCH(bool, stop);
    QFETCH(int, outcome);
    QFETCH(int, files);
    QScopedPointer<VqBackup> store(markedStore(5, 10));
    QTemporaryDir out(m_tmp.filePath(QStringLiteral("out-XXXXXX")));
    RecoverRun run;
    QSignalSpy ended(&run, &RecoverRun::ended);
    run.setSource(store.data(), {DT_CameraRoll});
    run.setOutputPath(out.path());
    run.setFromDFU(true);
    run.setExportContactForMirelle(true);
    // Held as soon as the exporter knows its range, as a stop question does.
    m_plan.afterRange = [](CIProgressCallback* cb) { static_cast<RecoverProgress*>(cb)->pauseHere(); };
    QVERIFY(run.start());
    QTRY_VERIFY(QFileInfo::exists(out.filePath(QStringLiteral("Camera Roll/0.txt"))) || !ended.isEmpty());
    QVERIFY(run.isPaused());
    // One file written, then the worker holds at its step (the pause was
    // set on the worker before its first file, so it holds at the next).
    QVERIFY(run.isRunning());
    QCOMPARE(QDir(out.filePath(QStringLiteral("Camera Roll"))).entryList(QDir::Files).size(), 1);
    if (stop)
        run.stop();
    run.resume();
    QTRY_COMPARE(ended.size(), 1);
    QVERIFY(!run.isRunning());
    QCOMPARE(int(run.outcome()), outcome);
    QCOMPARE(run.filesWritten(), files);
    QCOMPARE(QDir(out.filePath(QStringLiteral("Camera Roll"))).entryList(QDir::Files).size(), files);
    QCOMPARE(m_plan.types, QVector<int>{DT_CameraRoll});
    QVERIFY(m_plan.fromDFU);
    QVERIFY(m_plan.mirelle);
}

void TstRecoverParts::workerKeepsTheStoreItReads()
{
    // The screen may go (and drop its store) while a recovery it let go of
    // still runs: the work holds the store until it is done.
    std::shared_ptr<VqBackup> store(markedStore(5, 10));
    std::weak_ptr<VqBackup> watch = store;
    QTemporaryDir out(m_tmp.filePath(QStringLiteral("out-XXXXXX")));
    auto run = std::make_unique<RecoverRun>();
    run->setSource(store.get(), {DT_CameraRoll}, store);
    run->setOutputPath(out.path());
    RecoverRun* raw = run.get();
    QSignalSpy ended(raw, &RecoverRun::ended);
    m_plan.afterRange = [](CIProgressCallback* cb) { static_cast<RecoverProgress*>(cb)->pauseHere(); };
    QVERIFY(raw->start());
    QTRY_VERIFY(raw->isPaused() || !ended.isEmpty());
    QVERIFY(raw->isPaused());
    store.reset();  // the screen's own reference goes
    QVERIFY(!watch.expired());
    raw->resume();
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(int(raw->outcome()), int(RecoverRun::Written));
    QCOMPARE(raw->filesWritten(), 5);
    run.reset();
    QVERIFY(watch.expired());
}

void TstRecoverParts::folderDialogChecks_data()
{
    QTest::addColumn<QString>("folder");   // below the temporary folder; "" empty; "<file>/..." under a file
    QTest::addColumn<qint64>("required");
    QTest::addColumn<bool>("volumeAnswers");
    QTest::addColumn<QString>("message");  // "" accepted
    QTest::addColumn<bool>("spaceShown");
    const QString huge = QStringLiteral("\"%1\" has not enough space to save the recovered files, please select another disk.");
    QTest::newRow("nested folder not made yet, room enough") << "a/b/c" << qint64(1) << true << "" << true;
    QTest::newRow("nested folder not made yet, too little room") << "a/b/d" << (qint64(1) << 60) << true << huge << true;
    QTest::newRow("volume does not answer") << "e/f" << qint64(1) << false
                                            << "The target disk is not exist, please select another disk." << false;
    QTest::newRow("volume does not answer, nothing to write") << "g" << qint64(0) << false << "" << false;
    QTest::newRow("no folder") << "" << qint64(1) << true
                               << "Output directory is empty. Please choose the output directory." << false;
    QTest::newRow("folder below a file") << "<file>/x" << qint64(1) << true
                                         << "The folder \"%1\" cannot be created. Please choose another one." << true;
}

void TstRecoverParts::folderDialogChecks()
{
    QFETCH(QString, folder);
    QFETCH(qint64, required);
    QFETCH(bool, volumeAnswers);
    QFETCH(QString, message);
    QFETCH(bool, spaceShown);
    QTemporaryDir base(m_tmp.filePath(QStringLiteral("dlg-XXXXXX")));
    QFile file(base.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QString path;
    if (!folder.isEmpty())
        path = base.filePath(QString(folder).replace(QLatin1String("<file>"), QLatin1String("file")));
    PreferenceData::instance()->setOutputFolder(path);
    SilentVolumes silent;
    if (!volumeAnswers)
        os::setVolumeProvider(&silent);
    QScopedPointer<VqBackup> store(markedStore(1, required));

    DlgStartRecover dlg(nullptr, DlgStartRecover::ModeRecover);
    dlg.setRequiredSize(store.data());
    QTRY_VERIFY(dlg.requiredSizeKnown());
    QCOMPARE(dlg.requiredSize(), quint64(required));
    QCOMPARE(dlg.findChild<QLineEdit*>("editOutputFolder")->text(), QDir::toNativeSeparators(path));
    QCOMPARE(dlg.findChild<QLabel*>("lblSizeInfo")->text().startsWith("Require Space: "), true);
    // The free space of a folder still to be made is that of its volume.
    const QString space = dlg.findChild<QLabel*>("lblSpaceInfo")->text();
    QCOMPARE(space.startsWith("Free Disk Space: "), spaceShown);
    dlg.findChild<QPushButton*>("btnDlgRecover")->click();
    if (message.isEmpty()) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(boxTexts().isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    } else {
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        const QString root = QDir::toNativeSeparators(QStorageInfo(base.path()).rootPath());
        if (message.contains("%1"))
            message = message.arg(message.startsWith("\"%1\" has") ? root : QDir::toNativeSeparators(path));
        QCOMPARE(boxTexts(), QStringList{message});
    }
}

void TstRecoverParts::browsingKeepsTheChosenFolder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("writable");
    QTest::newRow("recovery") << int(DlgStartRecover::ModeRecover) << true;
    QTest::newRow("restore to the computer") << int(DlgStartRecover::ModeRestore) << true;
    QTest::newRow("backup folder, no store") << int(DlgStartRecover::ModeBackup) << true;
    QTest::newRow("not writable") << int(DlgStartRecover::ModeRecover) << false;
}

void TstRecoverParts::browsingKeepsTheChosenFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, writable);
    PreferenceData* prefs = PreferenceData::instance();
    const QString before = m_tmp.filePath(QStringLiteral("before"));
    prefs->setOutputFolder(before);
    prefs->setBackupFolder(before);
    JxSettings::instance()->removeApplicationParam(QStringLiteral("BackupFolderChanged"));
    QTemporaryDir chosen(m_tmp.filePath(QStringLiteral("chosen-XXXXXX")));
    // A path that is no folder cannot take files (root ignores permissions).
    const QString picked = writable ? chosen.path() : chosen.filePath(QStringLiteral("missing"));

    DlgStartRecover dlg(nullptr, mode);
    dlg.setRequiredSize(nullptr);
    QVERIFY(dlg.findChild<QLabel*>("lblSizeInfo")->text().isEmpty());
    QVERIFY(dlg.findChild<QLabel*>("lblSpaceInfo")->text().isEmpty());
    JxFileDialog::pushChosenPath(picked);
    dlg.findChild<QToolButton*>("btnOutputFolderBrowse")->click();
    // The chooser's answer (the queued path) arrives as a posted call.
    QCoreApplication::sendPostedEvents();
    const QString edit = dlg.findChild<QLineEdit*>("editOutputFolder")->text();
    if (!writable) {
        QCOMPARE(edit, QDir::toNativeSeparators(before));
        QCOMPARE(boxTexts(), QStringList{QString("\"%1\" is not writable. Please select another one.").arg(picked)});
        QCOMPARE(prefs->outputFolder(), before);
        return;
    }
    QCOMPARE(edit, QDir::toNativeSeparators(picked));
    QVERIFY(dlg.findChild<QLabel*>("lblSpaceInfo")->text().startsWith("Free Disk Space: "));
    const bool backup = mode == DlgStartRecover::ModeBackup;
    QCOMPARE(prefs->backupFolder(), backup ? picked : before);
    QCOMPARE(prefs->outputFolder(), backup ? before : picked);
    QCOMPARE(JxSettings::instance()->applicationParam("BackupFolderChanged").toString(), backup ? "1" : "");
    // Nothing to write: the space check passes.
    dlg.findChild<QPushButton*>("btnDlgRecover")->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
}

// "Open" makes the folder and hands it to the desktop; without a file
// manager the box names it, and the dialog stays as it was.
void TstRecoverParts::openWithoutFileManagerSaysWhere()
{
    const QString folder = m_tmp.filePath(QStringLiteral("open/me"));
    PreferenceData::instance()->setOutputFolder(folder);
    QList<QUrl> asked;
    JxFolderOpener::setOpener([&asked](const QUrl& url) {
        asked << url;
        return false;
    });
    auto restore = qScopeGuard([] { JxFolderOpener::setOpener({}); });
    DlgStartRecover dlg(nullptr, DlgStartRecover::ModeRecover);
    dlg.show();
    dlg.findChild<QToolButton*>("btnOutputFolderOpen")->click();
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(asked, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QCOMPARE(boxTexts(), QStringList{JxFolderOpener::failureText(folder)});
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
}

void TstRecoverParts::requiredSpaceIsCountedAfterOpening()
{
    PreferenceData::instance()->setOutputFolder(m_tmp.filePath(QStringLiteral("counted")));
    QScopedPointer<VqBackup> store(largeMessageStore(20000 / kSanitizerScale, 400, 1000));
    const QVector<int> kinds{DT_Message, DT_Contact};
    const qint64 expected = CBackupExporter::requiredBytes(store.data(), kinds);
    QVERIFY(expected > 0);

    DlgStartRecover dlg(nullptr, DlgStartRecover::ModeRecover);
    dlg.show();
    dlg.setRequiredSize(store.data(), kinds);
    // Nothing has been counted on this thread: the figure comes by an event.
    auto* size = dlg.findChild<QLabel*>("lblSizeInfo");
    QCOMPARE(size->text(), QString::fromUtf8("Require Space: counting\u2026"));
    QVERIFY(!dlg.requiredSizeKnown());
    QVERIFY(dlg.findChild<QLabel*>("lblSpaceInfo")->text().startsWith("Free Disk Space: "));
    QTRY_VERIFY_WITH_TIMEOUT(dlg.requiredSizeKnown(), 60000);
    QCOMPARE(dlg.requiredSize(), quint64(expected));
    QCOMPARE(size->text(), "Require Space: " + CCommonUtils::fileSizeToString(expected, 'f', 2));
    QVERIFY(dlg.isVisible());
    QVERIFY(boxTexts().isEmpty());

    // Asked again (another choice of kinds): counting again, then the new figure.
    dlg.setRequiredSize(store.data(), {DT_Contact});
    QCOMPARE(size->text(), QString::fromUtf8("Require Space: counting\u2026"));
    QTRY_VERIFY_WITH_TIMEOUT(dlg.requiredSizeKnown(), 60000);
    QCOMPARE(dlg.requiredSize(), quint64(CBackupExporter::requiredBytes(store.data(), {DT_Contact})));
}

void TstRecoverParts::recoverWaitsForTheCount_data()
{
    QTest::addColumn<qint64>("required");
    QTest::addColumn<QString>("message");  // "" accepted
    QTest::newRow("room enough") << qint64(1) << "";
    QTest::newRow("too little room") << (qint64(1) << 60)
                                     << "\"%1\" has not enough space to save the recovered files, please select another disk.";
}

void TstRecoverParts::recoverWaitsForTheCount()
{
    QFETCH(qint64, required);
    QFETCH(QString, message);
    QTemporaryDir base(m_tmp.filePath(QStringLiteral("wait-XXXXXX")));
    PreferenceData::instance()->setOutputFolder(base.filePath(QStringLiteral("out")));
    QScopedPointer<VqBackup> store(markedStore(1, required));

    DlgStartRecover dlg(nullptr, DlgStartRecover::ModeRecover);
    dlg.show();
    dlg.setRequiredSize(store.data());
    auto* recover = dlg.findChild<QPushButton*>("btnDlgRecover");
    // Clicked before the figure has arrived (no event has been handled since
    // the count started): nothing is decided yet, and a second click is not
    // taken.
    QVERIFY(!dlg.requiredSizeKnown());
    recover->click();
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(boxTexts().isEmpty());
    QVERIFY(!recover->isEnabled());
    QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("out"))));
    // The figure arrives and the click is answered against it.
    if (message.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(dlg.result(), int(QDialog::Accepted), 30000);
        QVERIFY(boxTexts().isEmpty());
        QVERIFY(QFileInfo(base.filePath(QStringLiteral("out"))).isDir());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(boxTexts().size(), 1, 30000);
        const QString root = QDir::toNativeSeparators(QStorageInfo(base.path()).rootPath());
        QCOMPARE(boxTexts(), QStringList{message.arg(root)});
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(dlg.isVisible());
        // The user may choose again.
        QVERIFY(recover->isEnabled());
    }
    QCOMPARE(dlg.requiredSize(), quint64(required));
}

void TstRecoverParts::closingStopsTheCount_data()
{
    QTest::addColumn<bool>("viaCancel");  // the Cancel button, or the dialog destroyed while open
    QTest::newRow("cancel") << true;
    QTest::newRow("destroyed while counting") << false;
}

void TstRecoverParts::closingStopsTheCount()
{
    QFETCH(bool, viaCancel);
    PreferenceData::instance()->setOutputFolder(m_tmp.filePath(QStringLiteral("closed")));
    // Notes read as from a slow disk: a count over all of them takes far
    // longer than any closing, so one that ends early was stopped.
    constexpr int kNotes = 500;
    std::atomic<int> read{0};
    QScopedPointer<VqBackup> store(slowNoteStore(kNotes, &read));
    auto keep = std::make_shared<int>(0);
    const std::weak_ptr<int> countHoldsStore = keep;

    auto* dlg = new DlgStartRecover(nullptr, DlgStartRecover::ModeRecover);
    dlg->show();
    dlg->setRequiredSize(store.data(), {DT_Note}, std::move(keep));
    QVERIFY(!dlg->requiredSizeKnown());
    // The count is under way before the dialog closes.
    QTRY_VERIFY_WITH_TIMEOUT(read.load() > 0, 30000);
    QVERIFY(!countHoldsStore.expired());
    if (viaCancel) {
        dlg->findChild<QPushButton*>("btnDlgCancel")->click();
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        QVERIFY(!dlg->isVisible());
    }
    delete dlg;
    // Once the dialog is gone the count has ended and let go of the store...
    QVERIFY(countHoldsStore.expired());
    const int readWhenGone = read.load();
    // ...having been stopped where it was rather than run to the end.
    QVERIFY2(readWhenGone < kNotes, qPrintable(QStringLiteral("%1 of %2 notes read").arg(readWhenGone).arg(kNotes)));
    // Nothing of the stopped count arrives later, and the store is still
    // whole for the caller.
    QCoreApplication::processEvents();
    QCOMPARE(read.load(), readWhenGone);
    QCOMPARE(store->getVqData(DT_Note)->recoverItemsWithFolders().size(), kNotes);
    QVERIFY(boxTexts().isEmpty());
}

QTEST_MAIN(TstRecoverParts)
#include "tst_recoverparts.moc"
