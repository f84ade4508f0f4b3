// Not a test: the program's window at its default size in the states of the
// review's life a user meets around a restore and a direct scan, for looking
// at them by hand (under Xvfb, say). Saves PNGs of the screen into <out>:
//   life-restore-refused-<skin>: a restore to the device the device refuses
//     part way (not a trust or passcode matter);
//   life-restore-again-<skin>: the same records restored a second time;
//   life-gohome-<skin>: the go-home question while the scan loads;
//   life-scanning-<skin>: a direct scan of a device in scanning mode, with
//     "Exit Scanning Mode" under the tree.
// Everything it writes goes below a temporary folder.
// Usage: review_life_demo <out folder> [skin]
#include "BackupFixture.h"
#include "CDevice.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "NotePasswordCache.h"
#include "RecordFixture.h"
#include "SimulatedDevices.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "VqData.h"
#include "dlgRestoreProgress.h"
#include "frmRecoverReview.h"
#include "../support/DemoWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

// One step: waits until `ready` holds, then does `act`.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

int runWhenReady(const QList<Step>& steps, int ms)
{
    int at = 0;
    int settle = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (at >= steps.size()) {
            QCoreApplication::quit();
            return;
        }
        if (!steps[at].ready())
            return;
        // A few ticks more for the screen to be painted.
        if (++settle < 4)
            return;
        settle = 0;
        steps[at++].act();
    });
    timer.start(ms);
    return QCoreApplication::exec();
}

void markContactsAndNotes(VqBackup* store)
{
    for (int t = 0; t < DT_Count; ++t)
        if (VqData* data = store->getVqData(t))
            data->resetRecover(false);
    for (int t : {DT_Contact, DT_Note})
        if (VqData* data = store->getVqData(t))
            for (int i = 0; i < data->count(1); ++i)
                data->setRecover(data->at(i, true), true);
}

bool onPage(dlgRestoreProgress* dlg, const char* page)
{
    return dlg && dlg->isVisible()
        && dlg->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName()
        == QLatin1String(page);
}

bool failed(dlgRestoreProgress* dlg)
{
    return dlg && dlg->isVisible() && !dlg->findChild<QToolButton*>(QStringLiteral("btnRetry"))->isHidden();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "review_life_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;
    FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI));
    JxSettings::instance()->setApplicationParam(QStringLiteral("Recover/Goback"), true);
    JxSettings::instance()->setApplicationParam(QStringLiteral("typeOverflowDlgDontShow"), 1);

    // The local backup restored, and what a device in scanning mode holds.
    BackupFixture::Options o;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    o.udid = QStringLiteral("life-source");
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result local = BackupFixture::write(home.filePath(QStringLiteral("local")), o);
    BackupFixture::Options d;
    d.files = RecordFixture::files(RecordFixture::Generation::Old);
    d.udid = QStringLiteral("life-scanning");
    NotePasswordCache::instance()->add(d.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result deviceFiles = BackupFixture::write(home.filePath(QStringLiteral("device")), d);
    if (!local.ok || !deviceFiles.ok) {
        std::fprintf(stderr, "fixture not written\n");
        return 1;
    }

    CDevice::setRealDevicesAllowed(false);
    SimulatedDevices* sim = SimulatedDevices::install();
    sim->setRestoreStepMs(20);
    CDevice::instance()->startMonitor(QString());
    DeviceInfo info;
    info.udid = QStringLiteral("life-target");
    info.name = QStringLiteral("Casey's iPhone");
    info.productType = QStringLiteral("iPhone9,1");
    info.version = QStringLiteral("15.1");
    _device_st* phone = sim->addDevice(info);

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverReview* review = main->reviewScreen();
    auto loaded = [review] { return review->isReviewActive() && review->isLoadingFinished(); };
    auto dialog = [review] { return review->restoreDialog(); };
    // The window as the user sees it, with what is open over it, wherever
    // going home has placed it.
    auto shoot = [&](const char* name) {
        const QString path = out + QStringLiteral("/life-%1-%2.png").arg(QLatin1String(name), skin);
        QGuiApplication::primaryScreen()->grabWindow(0).copy(window.frameGeometry()).save(path);
        std::printf("saved %s\n", qPrintable(path));
    };
    auto closeDialog = [&] {
        if (dlgRestoreProgress* dlg = dialog())
            dlg->close();
    };
    auto home_ = [&] { review->onBackHome(); };
    auto idle = [&] { return !review->isReviewActive() && !review->isLeaving() && !review->isRestoring(); };

    QList<Step> steps;
    steps << Step{[] { return true; }, [&] { main->onShowMainWindow(2); }}
          << Step{[] { return true; }, [&] { main->onShowBRBackup(local.path, {DT_Contact, DT_Note}); }}
          // A restore the device refuses at its third record.
          << Step{loaded, [&] {
                 markContactsAndNotes(review->resultStore());
                 sim->failNextRestore(RecordWriteResult::Fail, 3);
                 review->startRestoreToDevice();
             }}
          << Step{[&] { return failed(dialog()); }, [&] { shoot("restore-refused"); }}
          // Retry writes the rest; then the same records once more.
          << Step{[] { return true; }, [&] { dialog()->findChild<QToolButton*>(QStringLiteral("btnRetry"))->click(); }}
          << Step{[&] { return onPage(dialog(), "pgSucceed"); }, [&] { shoot("restore-retried"); }}
          << Step{[] { return true; }, [&] { dialog()->findChild<QPushButton*>(QStringLiteral("btnOk"))->click(); }}
          << Step{[&] { return !review->isRestoring(); }, [&] { review->startRestoreToDevice(); }}
          << Step{[&] { return onPage(dialog(), "pgSucceed"); }, [&] { shoot("restore-again"); }}
          << Step{[] { return true; }, closeDialog}
          << Step{[&] { return !review->isRestoring(); }, home_}
          // The go-home question while a scan loads (held at its start).
          << Step{idle, [&] {
                 sim->removeDevice(phone);
                 // Held once the backup was opened.
                 auto* hold = new QObject(review);
                 QObject::connect(review, &frmRecoverReview::sgStartAnswered, hold, [review, hold] {
                     if (ThreadLoadData* thread = review->loadingThread())
                         QObject::connect(thread, &ThreadLoadData::signalRangeChanged, thread,
                                          [thread] { thread->pause(); }, Qt::DirectConnection);
                     hold->deleteLater();
                 });
                 main->onShowBRBackup(local.path, {});
             }}
          << Step{[&] { return review->loadingThread() && review->loadingThread()->isPaused(); },
                  [&] { main->onTitleButtonClicked(); }}
          << Step{[&] { return review->isAskingToLeave(); }, [&] { shoot("gohome"); }}
          << Step{[] { return true; }, [&] {
                 // Enter: the default answer keeps the scan.
                 if (QWidget* box = QApplication::activeModalWidget())
                     QTest::keyClick(box, Qt::Key_Return);
             }}
          << Step{[&] { return !review->isAskingToLeave(); }, [&] {
                 review->loadingThread()->resume();
             }}
          << Step{loaded, home_}
          // A direct scan of a device in scanning mode.
          << Step{idle, [&] {
                 DeviceInfo s;
                 s.udid = QStringLiteral("life-scanning");
                 s.name = QStringLiteral("Casey's iPhone 4");
                 s.productType = QStringLiteral("iPhone3,1");
                 s.version = QStringLiteral("7.1.2");
                 _device_st* scanning = sim->addDevice(s, DeviceRamdisk);
                 sim->setScanningModeFolder(scanning, deviceFiles.path, 0);
             }}
          << Step{[] { return CDevice::instance()->currentDevice() != nullptr; }, [&] { main->slStartiPhone(QString()); }}
          << Step{loaded, [&] { shoot("scanning"); }};
    const int rc = runWhenReady(steps, 150);
    std::fflush(stdout);
    std::_Exit(rc);
}
