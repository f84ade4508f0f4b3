// Not a test: the program's own window at its default size, with the skin,
// on System Repair, for looking at the repair pages by hand (under Xvfb).
// A simulated iPhone 7 in recovery mode and a firmware served slowly on
// 127.0.0.1 whose SHA-1 is not the catalogue's. Saves PNGs of the screen
// (dialogs included) into <out>: the device information on its first visit,
// the message of a firmware folder without room for the download, each file
// Select refuses, the download, the stopped download, both checksum
// failures, a selected firmware at work, its failed repair (the page), the
// page's Retry failing again, "Try Advanced Mode" and the erasing mode it
// leads to with its device information and Back, and a download an earlier
// run finished.
// Usage: repair_window_demo <out folder> [skin]   (run with a private HOME)
#include "../support/RepairDemo.h"
#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "DlgExtendMsgBox.h"
#include "FakeVolumes.h"
#include "Framework.h"
#include "JxFileDialog.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "PreferenceData.h"
#include "RepairPage.h"
#include "SimulatedDevices.h"
#include "frmRecoverStartup.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QByteArray plist(const QString& type, const QString& version)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>ProductVersion</key><string>%2</string>"
                          "<key>SupportedProductTypes</key><array><string>%1</string></array>"
                          "</dict></plist>\n")
        .arg(type, version)
        .toUtf8();
}

bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& e : entries) {
        QuaZipFile f(&zip);
        f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first));
        f.write(e.second);
        f.close();
    }
    zip.close();
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray image(int bytes)
{
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(out.data()), bytes / 4);
    return out;
}

} // namespace

using namespace repairdemo;

int main(int argc, char** argv)
{
    QString skin;
    const QString out = repairdemo::begin("repair_window_demo", argc, argv, &skin);
    if (out.isEmpty())
        return 2;

    // The files the user picks with Select.
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString good = d + QStringLiteral("/iPhone_4.7_15.8.3_19H386_Restore.ipsw");
    writeZip(good, {{QStringLiteral("Restore.plist"), plist(QStringLiteral("iPhone9,1"), QStringLiteral("15.8.3"))},
                    {QStringLiteral("058-1234-567.dmg"), image(24 << 20)}});
    QFile page(d + QStringLiteral("/page.ipsw"));
    page.open(QIODevice::WriteOnly);
    page.write("<html>a web page saved as .ipsw</html>");
    page.close();
    writeZip(d + QStringLiteral("/photos.zip"), {{QStringLiteral("IMG_0001.JPG"), image(4096)}});
    writeZip(d + QStringLiteral("/iPhone_5.5_15.8.3.ipsw"),
             {{QStringLiteral("Restore.plist"), plist(QStringLiteral("iPhone10,2"), QStringLiteral("15.8.3"))}});
    writeZip(d + QStringLiteral("/iPhone_4.7_15.8.2.ipsw"),
             {{QStringLiteral("Restore.plist"), plist(QStringLiteral("iPhone9,1"), QStringLiteral("15.8.2"))}});
    const QStringList refused{d + QStringLiteral("/page.ipsw"), d + QStringLiteral("/photos.zip"),
                              d + QStringLiteral("/iPhone_5.5_15.8.3.ipsw"),
                              d + QStringLiteral("/iPhone_4.7_15.8.2.ipsw")};
    const QStringList refusedNames{"select-not-a-zip", "select-no-firmware", "select-other-device",
                                   "select-other-version"};

    // The served firmware is slow, and not what the catalogue's SHA-1 says.
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource fw;
    fw.body = readAll(good);
    fw.chunkDelayMs = 60;
    server.setResource(QStringLiteral("/fw/iPhone_4.7_15.8.3_19H386_Restore.ipsw"), fw);
    const QString url = server.url(QStringLiteral("/fw/iPhone_4.7_15.8.3_19H386_Restore.ipsw"));
    DeviceIpswUrlHelper::resetCatalogue();
    DeviceIpswUrlHelper::parseCatalogue(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices><device name=\"iPhone\">"
                       "<type name=\"iPhone 7\"><typekey name=\"iPhone9,1\">"
                       "<model name=\"A1660\" version=\"15.8.3\" url=\"%1\" hash=\"%2\" idfcode=\"D10AP\"/>"
                       "</typekey></type></device></devices>")
            .arg(url, QString(40, QLatin1Char('7'))));

    SimulatedDevices* sim = repairdemo::recoveryIphone7();
    sim->setFirmwareRestoreStepMs(120);
    sim->failNextFirmwareRestore(60);

    repairdemo::Window window(out, skin);
    MainWindow* main = window.main;
    frmRecoverStartup* screen = window.screen;
    QWidget* job = window.job;
    auto shot = [&](const QString& name) { window.shot(name); };
    auto click = [&](const char* name) { window.click(name); };
    auto step = [&] { return window.step(); };

    QList<Stage> stages;
    stages << Stage{[&] { return CDevice::instance()->currentDeviceStatus() == DeviceRecovery; }, [&] {
                        main->onShowMainWindow(0);
                        screen->showJob(1);
                        click("btnStart");
                        click("btnConfirm");
                    }};
    // The unzip folder's volume has 1 GiB free: no room for the download.
    FakeVolumes full;
    full.add(QDir::cleanPath(PreferenceData::instance()->tmpUnzipPath()), quint64(1) << 30);
    stages << Stage{[&] { return step() == 7 && !openDialog(); }, [&] {
                        shot(QStringLiteral("device-info-first-visit"));
                        os::setVolumeProvider(&full);
                        click("btnRepair");
                    }};
    stages << Stage{[&] { return openDialog() != nullptr; }, [&] {
                        shot(QStringLiteral("no-room-for-download"));
                        clickIn(openDialog(), QStringLiteral("Cancel"));
                        os::setVolumeProvider(nullptr);
                    }};
    for (int i = 0; i < refused.size(); ++i) {
        stages << Stage{[&] { return step() == 7 && !openDialog(); }, [&, i] {
                            JxFileDialog::pushChosenPath(refused.at(i));
                            click("btnSelect");
                        }};
        stages << Stage{[&] { return openDialog() != nullptr; }, [&, i] {
                            shot(refusedNames.at(i));
                            clickIn(openDialog(), QStringLiteral("OK"));
                        }};
    }
    stages << Stage{[&] { return step() == 7 && !openDialog(); },
                    [&] { shot(QStringLiteral("device-info-after-refusals")); }};
    stages << Stage{[&] { return step() == 7 && !openDialog(); }, [&] { click("btnRepair"); }};
    stages << Stage{[&] { return find<QProgressBar>(find<QWidget>(screen, "pageFixing"), "progressBar")->value() >= 3; }, [&] {
                        shot(QStringLiteral("downloading"));
                        click("btnStop");
                    }};
    stages << Stage{[&] { return step() == 9; }, [&] {
                        shot(QStringLiteral("stopped"));
                        click("btnReDownload");
                    }};
    stages << Stage{[&] { return openDialog() != nullptr; }, [&] {
                        shot(QStringLiteral("checksum-mismatch"));
                        clickIn(openDialog(), QStringLiteral("Re-Download"));
                    }};
    stages << Stage{[&] { return step() == 9 && openDialog() != nullptr; }, [&] {
                        shot(QStringLiteral("checksum-mismatch-again"));
                        JxFileDialog::pushChosenPath(good);
                        clickIn(openDialog(), QStringLiteral("Select"));
                    }};
    stages << Stage{[&] { return step() == 11 && find<QProgressBar>(find<QWidget>(screen, "pageFixing"), "progressBar")->value() > 30; },
                    [&] { shot(QStringLiteral("firmware-selected")); }};
    // The restore fails: the failed page. Its Retry runs the same repair
    // again, which fails again; then "Try Advanced Mode".
    stages << Stage{[&] { return step() == 13 && !openDialog() && find<QWidget>(job, "btnReRepair")->isVisible(); },
                    [&] {
                        shot(QStringLiteral("repair-failed-page"));
                        sim->failNextFirmwareRestore(40);
                        click("btnReRepair");
                    }};
    stages << Stage{[&] { return step() == 13 && !openDialog() && find<QWidget>(job, "btnReRepair")->isVisible(); },
                    [&] {
                        shot(QStringLiteral("repair-failed-after-retry"));
                        click("btnTryAdvanced");
                    }};
    stages << Stage{[&] { return step() == 2 && !openDialog(); }, [&] {
                        shot(QStringLiteral("erasing-mode-after-try-advanced"));
                        click("btnConfirm_2");
                    }};
    stages << Stage{[&] { return step() == 7; }, [&] {
                        shot(QStringLiteral("erasing-mode-device-info"));
                        click("btnBack");
                    }};
    stages << Stage{[&] { return step() == 2; }, [&] {
                        shot(QStringLiteral("erasing-mode-after-back"));
                        click("btnBack");
                    }};
    // A firmware download an earlier run finished: the device information
    // says Repair uses it (the chosen file is forgotten with the version).
    stages << Stage{[&] { return step() == 2; }, [&] {
                        shot(QStringLiteral("standard-mode-after-back"));
                        const QString folder = RepairPage::firmwareFolderFor(
                            PreferenceData::instance()->tmpUnzipPath(), QStringLiteral("iPhone"),
                            QStringLiteral("iPhone 7"), QStringLiteral("iPhone9,1"), QStringLiteral("A1660"));
                        QDir().mkpath(folder);
                        QFile::copy(good, folder + QStringLiteral("/iPhone_4.7_15.8.3_19H386_Restore.ipsw"));
                        click("btnConfirm");
                        auto* version = find<QComboBox>(job, "cbbFWversion");
                        version->setCurrentIndex(-1);
                        version->setCurrentIndex(0);
                    }};
    stages << Stage{[&] { return step() == 7; }, [&] { shot(QStringLiteral("device-info-downloaded")); }};

    return window.run(stages);
}
