// Not a test: the program's own window at its default size showing the
// backup and restore page, with a simulated device and local backups made
// for it, for looking at the page by hand (under Xvfb, say). Saves PNGs of
// the whole screen into <out>: the list of local backups (two of one
// device, one encrypted, one unreadable file), the delete question, the
// password dialogs, a backup running, the no-space message and the failed
// run after it. Everything it writes goes below a temporary folder.
// Usage: backup_page_demo <out folder> [skin]
#include "BRBackupManage.h"
#include "BackupPasswordDialog.h"
#include "CDevice.h"
#include "DataTypeId.h"
#include "DlgDelete.h"
#include "Framework.h"
#include "FrmBackupRestore.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "PreferenceData.h"
#include "SetBackupPasswordDialog.h"
#include "SimulatedDevices.h"
#include "frmRecoverStartup.h"
#include "ui_FrmBackupRestore.h"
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

#include <cerrno>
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

    SimulatedDevices* sim = SimulatedDevices::install();
    sim->setTiming(400, 4);
    // BACKUP_DEMO_PACK_DISK_FULL set: the device backup succeeds and the
    // packing after it meets a full disk (every write fails with ENOSPC);
    // the shots are named "pack-full-*" then.
    const bool packDiskFull = qEnvironmentVariableIsSet("BACKUP_DEMO_PACK_DISK_FULL");
    if (packDiskFull)
        BRBackupManage::setWriteFunctionForTests([](int, const char*, qint64) -> qint64 {
            errno = ENOSPC;
            return -1;
        });
    else
        sim->failNextBackup(BackupResult::NoSpace, 24);
    CDevice::instance()->startMonitor(QString());
    DeviceInfo info;
    info.udid = "demo-phone";
    info.name = "Alex's iPhone";
    info.productType = "iPhone13,4";
    info.version = "16.4";
    info.serial = "F2LXK0AAHG7F";
    sim->addDevice(info);

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    FrmBackupRestore* page = window.findChild<FrmBackupRestore*>();
    Ui::FrmBackupRestore* ui = page->form();
    std::printf("window %dx%d\n", window.width(), window.height());

    // One step every 300 ms: each waits for what the one before started.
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
          << [] {} << [] {} << [] {} << [] {}
          << [&] { shoot(out + "/backing-up-" + skin + ".png"); }
          << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {} << [] {};
    // A device backup that succeeds runs to its end before the packing.
    for (int i = 0; packDiskFull && i < 40; ++i)
        steps << [] {};
    steps << [&] { shoot(out + (packDiskFull ? "/pack-full-" : "/no-space-") + skin + ".png"); }
          << [&] {
                 if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                     box->accept();
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (w != &window && w->isVisible() && qobject_cast<QDialog*>(w))
                         static_cast<QDialog*>(w)->accept();
             }
          << [&] { shoot(out + (packDiskFull ? "/pack-full-after-" : "/after-no-space-") + skin + ".png"); }
          << [&] { ui->btnBack->click(); }
          << [&] {
                 std::printf("after Back: page %s\n", qPrintable(ui->stackedWidget->currentWidget()->objectName()));
                 QApplication::quit();
             };
    int step = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (step < steps.size())
            steps.at(step++)();
    });
    tick.start(300);
    return QApplication::exec();
}
