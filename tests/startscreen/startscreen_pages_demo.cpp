// Not a test: the program's window at its default size on the pages of the
// start screen, for looking at them by hand (under Xvfb, say). Saves PNGs
// of the whole screen into <out>: the device page waiting for a device, the
// device page with a device in normal mode, the iTunes page (no backups), the
// iCloud sign-in, the More tools page, and the "Manually connect" dialog
// over the page of a device that is connected but not recognised.
// Everything it writes goes below a temporary folder.
// Usage: startscreen_pages_demo <out folder> [skin]
#include "CDevice.h"
#include "DeviceSourceFixture.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "frmRecoverStartup.h"
#include "../support/DemoWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using demo::shoot;

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "startscreen_pages_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;
    CDevice::setRealDevicesAllowed(false);
    SimulatedDevices* sim = freshDevices();
    sim->setTiming(100, 4);
    CDevice::instance()->startMonitor(QString());

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverStartup* screen = main->startScreen();

    QList<std::function<void()>> steps;
    steps << [&] { main->onShowMainWindow(0); } << [] {} << [] {}
          << [&] { shoot(out + "/pages-device-connect-" + skin + ".png"); }
          << [&] { sim->addDevice(deviceInfo("NEW1", 4343, "iPhone 11", "14.3"), DeviceNormal); }
          << [] {} << [] {} << [] {} << [] {}
          << [&] { shoot(out + "/pages-device-normal-" + skin + ".png"); }
          << [&] { screen->showiTunesPage(); } << [] {}
          << [&] { shoot(out + "/pages-itunes-" + skin + ".png"); }
          << [&] { screen->showiCloudPage(); } << [] {}
          << [&] { shoot(out + "/pages-icloud-" + skin + ".png"); }
          << [&] { screen->showMoreToolsPage(); } << [] {} << [] {}
          << [&] { shoot(out + "/pages-moretools-" + skin + ".png"); }
          << [&] {
                 screen->showJob(0);
                 auto* pages = screen->findChild<QStackedWidget*>("stackedFromiPhone");
                 pages->setCurrentWidget(screen->findChild<QWidget*>("pageFromiPhoneNotConnect"));
             }
          << [] {} << [&] { screen->findChild<QPushButton*>("btMC")->click(); } << [] {} << [] {}
          << [&] { shoot(out + "/pages-manual-connect-" + skin + ".png"); };
    const int rc = demo::runSteps(steps, 300);
    std::fflush(stdout);
    std::_Exit(rc);
}
