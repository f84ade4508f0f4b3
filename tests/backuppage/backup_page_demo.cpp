// Not a test: the program's own window at its default size showing the
// backup and restore page, with a simulated device and local backups made
// for it, for looking at the page by hand (under Xvfb, say). Saves PNGs of
// the whole screen into <out>: the list of local backups (two of one
// device, one encrypted, one unreadable file), the delete question, the
// password dialogs, a backup that finds no room before it starts (the
// message and the failed page), its retry running out of room at 40 % (the
// same two), the retry after that finding the backup folder's volume full
// while it packs (the warning), its Retry once room is made finishing, and a
// backup copied into the
// folder while the list shows; the backup the retry made, opened (the
// review's header). Everything it writes goes below a temporary folder.
// Usage: backup_page_demo <out folder> [skin]
#include "BRBackupManage.h"
#include "BackupPasswordDialog.h"
#include "CDevice.h"
#include "DataTypeId.h"
#include "DlgDelete.h"
#include "FakeVolumes.h"
#include "Framework.h"
#include "FrmBackupRestore.h"
#include "JxResourceMgr.h"
#include "JxMessageBox.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "PreferenceData.h"
#include "SetBackupPasswordDialog.h"
#include "SimulatedDevices.h"
#include "frmRecoverStartup.h"
#include "../support/BackupPageUi.h"
#include "../support/DemoWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>

#include "../support/DeviceBackupFolder.h"
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// A device backup folder as the device layer writes it, packed into folder.
void pack(const QString& scratch, const QString& folder, const QString& name, const QString& type,
          const QString& serial, int kilobytes, const QString& password)
{
    const QString src = scratch + "/src";
    devicebackupfolder::make(src, name, type, serial, kilobytes);
    BRBackupManage m;
    if (!m.saveBackup(src, folder, {DT_Contact, DT_Note}, !password.isEmpty(), password))
        std::fprintf(stderr, "packing failed: %s\n", qPrintable(m.lastError()));
}

} // namespace

using demo::shoot;

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "backup_page_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;
    CDevice::setRealDevicesAllowed(false);

    const QString folder = home.filePath("Backups");
    QDir().mkpath(folder);
    PreferenceData::instance()->setBackupFolder(folder);
    JxSettings::instance()->setApplicationParam("BackupFolderChanged", "1");
    JxSettings::instance()->setApplicationParam("delDlgShowAgain", "1");
    pack(home.path(), folder, "Alex's iPhone", "iPhone13,4", "F2LXK0AAHG7F", 160, QString());
    pack(home.path(), folder, "Alex's iPhone", "iPhone13,4", "F2LXK0AAHG7F", 900, "secret 1");
    pack(home.path(), folder, "Alex's iPhone", "iPhone13,4", "F2LXK0AAHG7F", 40, QString());
    pack(home.path(), folder, "Kitchen iPad", "iPad8,1", "DMPXQ1ABCDEF", 300, QString());
    devicebackupfolder::write(folder + "/Old backup from 2019.data", QByteArray(48 * 1024, 'z'));

    // A local backup made aside, copied into the backup folder while the
    // list shows.
    const QString aside = home.filePath("aside");
    QDir().mkpath(aside);
    pack(home.path(), aside, "Casey\u2019s iPhone", "iPhone14,3", "G0NXR2ABCD12", 120, QString());
    const QStringList asideFiles = QDir(aside).entryList({"*.data"}, QDir::Files);

    SimulatedDevices* sim = SimulatedDevices::install();
    sim->setTiming(400, 4);
    CDevice::instance()->startMonitor(QString());
    DeviceInfo info;
    info.udid = "demo-phone";
    info.name = "Alex's iPhone";
    info.productType = "iPhone13,4";
    info.version = "16.4";
    info.serial = "F2LXK0AAHG7F";
    _device_st* phone = sim->addDevice(info);
    // The first backup finds no room before it starts (more than any disk
    // here holds).
    sim->setBackupSize(phone, qint64(5000) * 1000 * 1000 * 1000);

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    // The start screen makes the backup page on first need.
    FrmBackupRestore* page = window.mainWindow()->startScreen()->backupPage();
    const BackupPageUi form(*page);
    const BackupPageUi* ui = &form;
    std::printf("window %dx%d\n", window.width(), window.height());

    auto closeBoxes = [&window] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->accept();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window && w->isVisible() && qobject_cast<QDialog*>(w))
                static_cast<QDialog*>(w)->accept();
    };
    // One step every 300 ms: each waits for what the one before started.
    int step = 0;
    int waited = 0;
    // A step that holds the steps after it until cond is true (at most a minute).
    auto waitFor = [&](std::function<bool()> cond) -> std::function<void()> {
        return [&step, &waited, cond] {
            if (!cond() && ++waited < 200)
                --step;
            else
                waited = 0;
        };
    };
    auto openBox = [] {
        return qobject_cast<JxMessageBox*>(QApplication::activeModalWidget());
    };
    // The backup folder's volume with 10 bytes free: the packing finds no room.
    FakeVolumes fullFolder;
    fullFolder.add(folder, 10);
    QList<std::function<void()>> steps;
    steps << [&] { main->onShowMainWindow(0); }
          << [&] { main->startScreen()->showBackupRestorePage(); }
          << [&] { shoot(out + "/start-" + skin + ".png"); }
          << [&] { ui->btnRestore->click(); }
          << [&] {
                 QTableWidget* t = ui->tblLocalBackupList;
                 std::printf("page %dx%d, table viewport %d\n", page->width(), page->height(), t->viewport()->width());
                 for (int c = 0; c < t->columnCount(); ++c)
                     std::printf("  column %d width %d\n", c, t->columnWidth(c));
                 shoot(out + "/list-" + skin + ".png");
             }
          << [&] {
                 QTableWidget* t = ui->tblLocalBackupList;
                 for (int r = 0; r < t->rowCount(); ++r) {
                     if (t->item(r, 0)->text().contains("Encrypted")) {
                         t->selectRow(r);
                         page->deleteBackupRow(t->model()->index(r, 4));
                     }
                 }
             }
          << [&] { shoot(out + "/delete-question-" + skin + ".png"); }
          << [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* d = qobject_cast<DlgDelete*>(w))
                         d->reject();
                 QTableWidget* t = ui->tblLocalBackupList;
                 for (int r = 0; r < t->rowCount(); ++r) {
                     if (t->item(r, 0)->text().contains("Unreadable")) {
                         t->selectRow(r);
                         page->deleteBackupRow(t->model()->index(r, 4));
                     }
                 }
             }
          << [&] { shoot(out + "/delete-unreadable-" + skin + ".png"); }
          << [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* d = qobject_cast<DlgDelete*>(w))
                         d->reject();
                 auto* dlg = new SetBackupPasswordDialog(&window);
                 dlg->setAttribute(Qt::WA_DeleteOnClose);
                 dlg->open();
             }
          << [&] { shoot(out + "/open-password-" + skin + ".png"); }
          << [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* d = qobject_cast<SetBackupPasswordDialog*>(w))
                         d->reject();
                 auto* dlg = new BackupPasswordDialog(&window);
                 dlg->setAttribute(Qt::WA_DeleteOnClose);
                 dlg->open();
                 dlg->findChild<QLineEdit*>("ledPassword")->setText("   ");
                 dlg->findChild<QLineEdit*>("ledPasswordRepit")->setText("   ");
                 dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
             }
          << [&] { shoot(out + "/set-password-spaces-" + skin + ".png"); }
          << [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (auto* d = qobject_cast<BackupPasswordDialog*>(w))
                         d->reject();
                 ui->btnBack->click();
             }
          << [&] { ui->btnBackup->click(); }
          << [&] { ui->btnStartBackup->click(); }
          << [&] { ui->btnNext->click(); }
          << [] {} << [] {} << [] {}
          << [&] { shoot(out + "/no-space-before-start-" + skin + ".png"); }
          << [&] { closeBoxes(); }
          << [&] { shoot(out + "/failed-no-space-before-start-" + skin + ".png"); }
          << [&] {
                 // Room made: the retry runs, and the disk fills at 40 %.
                 sim->setBackupSize(phone, 64 * 1024);
                 sim->failNextBackup(BackupResult::NoSpace, 40);
                 ui->btnRetry->click();
             }
          << [] {} << [] {} << [] {} << [] {}
          << [&] { shoot(out + "/backing-up-" + skin + ".png"); }
          << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {}
          << [] {} << [] {} << [] {} << [] {} << [] {}
          << [&] { shoot(out + "/no-space-" + skin + ".png"); }
          << [&] { closeBoxes(); }
          << [&] { shoot(out + "/after-no-space-" + skin + ".png"); }
          << [&] {
                 sim->setTiming(60, 5);
                 os::setVolumeProvider(&fullFolder);
                 ui->btnRetry->click();
             }
          << waitFor([&] { return openBox() != nullptr; })
          << [] {}
          << [&] { shoot(out + "/no-room-data-file-" + skin + ".png"); }
          << [&] {
                 // Room made: Retry in the box, and the packing goes on.
                 os::setVolumeProvider(nullptr);
                 if (JxMessageBox* box = openBox())
                     box->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Retry)->click();
             }
          << waitFor([&] { return ui->stackedWidget_Backup->currentWidget()->objectName() == "pgDone"; })
          << [] {} << [] {}
          << [&] {
                 std::printf("after Retry: page %s\n",
                             qPrintable(ui->stackedWidget_Backup->currentWidget()->objectName()));
                 shoot(out + "/retry-done-" + skin + ".png");
             }
          << [&] { closeBoxes(); ui->btnRestore_2->click(); }
          << [&] { shoot(out + "/list-before-copy-" + skin + ".png"); }
          << [&] {
                 for (const QString& f : asideFiles)
                     QFile::copy(aside + "/" + f, folder + "/" + f);
             }
          << [] {} << [] {} << [] {} << [] {}
          << [&] {
                 std::printf("rows after the copy: %d\n", ui->tblLocalBackupList->rowCount());
                 shoot(out + "/list-after-copy-" + skin + ".png");
             }
          << [&] {
                 // The backup the retry made, opened: the review's header
                 // names the device and its model. (The backups packed at
                 // the start hold only the list's details, no scan's.)
                 closeBoxes();
                 ui->tblLocalBackupList->sortItems(2, Qt::DescendingOrder);
                 ui->tblLocalBackupList->setCurrentCell(0, 0);
                 ui->btnViewNow->click();
             }
          << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {}
          << [&] { shoot(out + "/review-of-new-backup-" + skin + ".png"); }
          << [&] { QApplication::quit(); };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (step < steps.size())
            steps.at(step++)();
    });
    tick.start(300);
    return QApplication::exec();
}
