// Not a test: the program's window at its default size with each field
// whose placeholder must read as a hint, empty: the password and its
// confirmation of an encrypted backup, the password View Now asks for (each
// dialog over the window), and the iCloud sign-in. The review's Search
// field is in review_window_demo's pictures.
// Usage: placeholders_demo <out folder> [skin]
#include "BackupPasswordDialog.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "SetBackupPasswordDialog.h"
#include "frmRecoverStartup.h"
#include "../support/DemoWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>

using demo::shoot;

int main(int argc, char** argv)
{
    QTemporaryDir home;
    QString skin;
    const QString out = demo::begin(home, "placeholders_demo", KAL_SOURCE_RESOURCES, argc, argv, &skin);
    if (out.isEmpty())
        return 2;
    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverStartup* screen = main->startScreen();
    QPointer<QDialog> dialog;
    const auto over = [&](QDialog* d) {
        dialog = d;
        d->adjustSize();
        d->move(window.geometry().center() - d->rect().center());
        d->show();
    };

    QList<std::function<void()>> steps;
    steps << [&] { main->onShowMainWindow(0); } << [] {}
          << [&] { over(new BackupPasswordDialog(&window)); } << [] {}
          << [&] { shoot(out + "/placeholder-backup-password-" + skin + ".png"); }
          << [&] { delete dialog; }
          << [&] { over(new SetBackupPasswordDialog(&window)); } << [] {}
          << [&] { shoot(out + "/placeholder-view-now-password-" + skin + ".png"); }
          << [&] { delete dialog; }
          << [&] { screen->showiCloudPage(); } << [] {} << [] {}
          << [&] { shoot(out + "/placeholder-icloud-" + skin + ".png"); };
    return demo::runSteps(steps, 300);
}
