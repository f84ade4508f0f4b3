// Not a test: the program's window at its default size on the road into
// scanning mode with a simulated old iPhone, for looking at it by hand
// (under Xvfb, say). Saves PNGs of the whole screen into <out>: first the
// Standard/Advanced choice as it opens and with Standard chosen, then
//   download: the DFU page asking for the plugin, then the plugin download
//             (a slow loopback server) with its Stop button and the question
//             Stop asks;
//   stopped:  three failed transfers (the other mode declined), then a
//             fourth, slow, that the user stops: the stop question and the
//             page after Yes, with no further question;
//   stall:    the plugin download from a server that trickles a byte a second
//             after a good start, and the question once it has stalled (the
//             stall window shortened to 6 seconds);
//   stall-after-leaving: three failed transfers (the other mode declined),
//             Back to Standard Mode and into the guide again, then the
//             trickling download with its waiting line and the stall's
//             question, which tells of the stall;
//   guide:    with the plugin in place, the three steps with their pictures,
//             the step-2 and step-3 countdowns (Back to Standard Mode usable),
//             and the mode choice after Back.
// Everything it writes goes below a temporary folder.
// Usage: scanning_mode_demo <out folder> <download|guide|stopped|stall|stall-after-leaving> [skin]
#include "BoxAnswers.h"
#include "CDevice.h"
#include "DeviceSourceFixture.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "ScanningModeGuide.h"
#include "dlgDownloadProgress.h"
#include "frmRecoverStartup.h"
#include "../support/DemoWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using demo::shoot;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: scanning_mode_demo <out folder> <download|guide|stopped|stall|stall-after-leaving> "
                     "[skin]\n");
        return 2;
    }
    QTemporaryDir home;
    const QString skin = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("default");
    demo::start(home, KAL_SOURCE_RESOURCES, argc, argv, skin);
    const QString out = QString::fromLocal8Bit(argv[1]);
    const bool guide = QString::fromLocal8Bit(argv[2]) == QLatin1String("guide");
    const bool stopped = QString::fromLocal8Bit(argv[2]) == QLatin1String("stopped");
    const bool stallAfterLeaving = QString::fromLocal8Bit(argv[2]) == QLatin1String("stall-after-leaving");
    const bool stall = stallAfterLeaving || QString::fromLocal8Bit(argv[2]) == QLatin1String("stall");
    QDir().mkpath(out);
    CDevice::setRealDevicesAllowed(false);

    // A plugin archive served slowly, so the download stays on screen.
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource slow;
    slow.body = QByteArray(8 * 1024 * 1024, 'p');
    slow.chunkDelayMs = 150;
    if (stall) {
        slow.chunkDelayMs = 0;
        slow.trickleAfter = 2 * 1024 * 1024;
        slow.trickleMs = 1000;
    }
    server.setResource("/plugin.zip", slow);
    LoopbackHttpServer::Resource broken;
    broken.status = 503;
    if (stopped || stallAfterLeaving)
        server.setResource("/plugin.zip", broken);

    SimulatedDevices* sim = freshDevices();
    sim->setTiming(300, 4);
    sim->setScanningModeSupported(true);
    ScanningPlugin plugin;
    plugin.url = server.url("/plugin.zip");
    plugin.size = slow.body.size();
    plugin.md5 = QCryptographicHash::hash(slow.body, QCryptographicHash::Md5);
    plugin.sha1 = QCryptographicHash::hash(slow.body, QCryptographicHash::Sha1);
    sim->setScanningPlugin(plugin);
    CDevice::instance()->startMonitor(QString());

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.move(0, 0);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverStartup* screen = main->startScreen();
    std::printf("window %dx%d\n", window.width(), window.height());
    if (guide) {
        const QString p = CDevice::instance()->firmwarePath(0);
        QDir().mkpath(p);
        QFile f(p + "/ramdisk.img");
        if (f.open(QIODevice::WriteOnly))
            f.write("plugin");
    }

    QList<std::function<void()>> steps;
    steps << [&] { main->onShowMainWindow(0); }
          << [&] { sim->addDevice(deviceInfo("OLD1", 4242, "iPhone 4", "6.1.3"), DeviceNormal); }
          << [] {} << [] {} << [] {} << [] {} << [] {}
          // The mode choice as it opens (Advanced chosen), then with Standard chosen.
          << [&] { shoot(out + "/mode-choice-advanced-" + skin + ".png"); }
          << [&] { QTest::mouseClick(child<QRadioButton>(*screen, "radioStandardMod"), Qt::LeftButton); }
          << [&] { shoot(out + "/mode-choice-standard-" + skin + ".png"); }
          << [&] {
                 child<QRadioButton>(*screen, "radioAdvanceMod")->setChecked(true);
                 child<QAbstractButton>(*screen, "btnScaniPhoneDependMod")->click();
             }
          << [&] { shoot(out + (guide ? "/guide-steps-" : "/download-prompt-") + skin + ".png"); };
    if (guide) {
        screen->scanningModeGuide()->setDurations(1500, 60000, 60000);
        steps << [&] { child<QAbstractButton>(*screen, "btnFromiPhoneDFUStep1Start")->click(); }
              << [] {}
              << [&] { shoot(out + "/guide-step2-countdown-" + skin + ".png"); }
              << [] {} << [] {} << [] {} << [] {} << [] {} << [] {}
              << [&] { shoot(out + "/guide-step3-countdown-" + skin + ".png"); }
              << [&] { emit child<QLabel>(*screen, "lblBackToNormalMode")->linkActivated("#"); }
              << [&] { shoot(out + "/guide-after-back-" + skin + ".png"); };
    } else if (stopped) {
        const auto clickInBox = [](const QString& label) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<JxMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
                    if (b->isVisible() && b->text().remove(QLatin1Char('&')) == label)
                        b->click();
            }
        };
        // Three failed transfers: Ok to both retry questions, No to the
        // other mode.
        steps << [&] {
                     BoxAnswers::pushAnswer(JxMessageBox::Ok);
                     BoxAnswers::pushAnswer(JxMessageBox::Ok);
                     BoxAnswers::pushAnswer(JxMessageBox::No);
                     child<QAbstractButton>(*screen, "btnFromiPhoneDFUPromptDownload")->click();
                 }
              << [] {} << [] {} << [] {} << [] {} << [] {} << [] {}
              << [&] { server.setResource("/plugin.zip", slow); }
              << [&] { child<QAbstractButton>(*screen, "btnFromiPhoneDFUPromptDownload")->click(); }
              << [] {} << [] {} << [] {} << [] {}
              << [&] {
                     for (QWidget* w : QApplication::topLevelWidgets())
                         if (auto* d = qobject_cast<dlgDownloadProgress*>(w); d && d->isVisible())
                             d->findChild<QAbstractButton*>("btnStop")->click();
                 }
              << [] {}
              << [&] { shoot(out + "/fourth-download-stop-question-" + skin + ".png"); }
              << [clickInBox] { clickInBox(QStringLiteral("Yes")); }
              << [] {} << [] {} << [] {}
              << [&] {
                     shoot(out + "/fourth-download-stopped-" + skin + ".png");
                     for (const JxMessageBox::Record& r : BoxAnswers::history())
                         std::printf("asked: %s\n", qPrintable(r.text));
                 };
    } else if (stall) {
        if (stallAfterLeaving) {
            // Three failed transfers, the other mode declined; then away from
            // the guide and back, with a server that now trickles.
            steps << [&] {
                         BoxAnswers::pushAnswer(JxMessageBox::Ok);
                         BoxAnswers::pushAnswer(JxMessageBox::Ok);
                         BoxAnswers::pushAnswer(JxMessageBox::No);
                         child<QAbstractButton>(*screen, "btnFromiPhoneDFUPromptDownload")->click();
                     }
                  << [] {} << [] {} << [] {} << [] {} << [] {} << [] {}
                  << [&] { emit child<QLabel>(*screen, "lblBackToNormalMode")->linkActivated("#"); }
                  << [] {}
                  << [&] {
                         server.setResource("/plugin.zip", slow);
                         child<QRadioButton>(*screen, "radioAdvanceMod")->setChecked(true);
                         child<QAbstractButton>(*screen, "btnScaniPhoneDependMod")->click();
                     }
                  << [] {};
        }
        steps << [&] {
            child<QAbstractButton>(*screen, "btnFromiPhoneDFUPromptDownload")->click();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<dlgDownloadProgress*>(w))
                    d->setStallWindow(stallAfterLeaving ? 15000 : 6000, 1024);
        };
        // After leaving, the waiting line is caught with a count of some
        // seconds (the window is longer).
        for (int i = 0; i < (stallAfterLeaving ? 36 : 8); ++i)
            steps << [] {};
        const QString tail = stallAfterLeaving ? "-after-leaving-" : "-";
        steps << [&, tail] { shoot(out + "/download-trickling" + tail + skin + ".png"); };
        for (int i = 0; i < 24; ++i)
            steps << [] {};
        steps << [&, tail] {
            shoot(out + "/download-stalled-question" + tail + skin + ".png");
            for (const JxMessageBox::Record& r : BoxAnswers::history())
                std::printf("asked: %s\n", qPrintable(r.text));
        };
    } else {
        steps << [&] { child<QAbstractButton>(*screen, "btnFromiPhoneDFUPromptDownload")->click(); }
              << [] {} << [] {} << [] {} << [] {}
              << [&] { shoot(out + "/download-running-" + skin + ".png"); }
              << [&] {
                     for (QWidget* w : QApplication::topLevelWidgets())
                         if (auto* d = qobject_cast<dlgDownloadProgress*>(w))
                             d->findChild<QAbstractButton*>("btnStop")->click();
                 }
              << [] {}
              << [&] { shoot(out + "/download-stop-question-" + skin + ".png"); };
    }
    const int rc = demo::runSteps(steps, 300);
    std::fflush(stdout);
    // The slow transfer may still run: the end of the program ends it.
    std::_Exit(rc);
}
