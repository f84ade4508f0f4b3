// Not a test: the program's own window at its default size, with the skin,
// on System Repair, for looking by hand (under Xvfb) at what the user sees
// when a firmware server trickles (one byte a second after a good start):
// a simulated iPhone 7 in recovery mode and a server on 127.0.0.1. The
// stall window is shortened to 8 seconds so the demo does not wait a
// minute. Saves PNGs into <out>: the download while it trickles, the
// question after the stall, and the page once it is answered Cancel.
// Usage: repair_stall_demo <out folder> [skin]   (run with a private HOME)
#include "../support/RepairDemo.h"
#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "LoopbackHttpServer.h"
#include "MainWindow.h"
#include "RepairPage.h"
#include "RepairRun.h"
#include "frmRecoverStartup.h"

#include <QApplication>

using namespace repairdemo;

int main(int argc, char** argv)
{
    QString skin;
    const QString out = repairdemo::begin("repair_stall_demo", argc, argv, &skin);
    if (out.isEmpty())
        return 2;

    LoopbackHttpServer server;
    LoopbackHttpServer::Resource trickle;
    trickle.generatedSize = 8 * 1024 * 1024;
    trickle.trickleAfter = 3 * 1024 * 1024;
    trickle.trickleMs = 1000;
    const QString path = QStringLiteral("/fw/iPhone_4.7_15.8.3_19H386_Restore.ipsw");
    server.setResource(path, trickle);
    const QString url = server.url(path);
    DeviceIpswUrlHelper::resetCatalogue();
    DeviceIpswUrlHelper::parseCatalogue(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><devices><device name=\"iPhone\">"
                       "<type name=\"iPhone 7\"><typekey name=\"iPhone9,1\">"
                       "<model name=\"A1660\" version=\"15.8.3\" url=\"%1\" hash=\"%2\" idfcode=\"D10AP\" "
                       "size=\"8388608\"/></typekey></type></device></devices>")
            .arg(url, QString(40, QLatin1Char('7'))));

    repairdemo::recoveryIphone7();

    repairdemo::Window window(out, skin);
    MainWindow* main = window.main;
    frmRecoverStartup* screen = window.screen;
    auto shot = [&](const QString& name) { window.shot(name); };
    auto click = [&](const char* name) { window.click(name); };
    auto step = [&] { return window.step(); };

    qint64 received = 0;
    QList<Stage> stages;
    stages << Stage{[&] { return CDevice::instance()->currentDeviceStatus() == DeviceRecovery; }, [&] {
                        main->onShowMainWindow(0);
                        screen->showJob(1);
                        click("btnStart");
                        click("btnConfirm");
                    }};
    stages << Stage{[&] { return step() == 7 && !openDialog(); }, [&] {
                        RepairRun* run = screen->repairPage()->run();
                        run->setDownloadStallMs(8000);
                        QObject::connect(run, &RepairRun::downloadBytes, run,
                                         [&received](qint64 bytes, qint64) { received = bytes; });
                        click("btnRepair");
                    }};
    // Once the download has told of the good start, the trickle is under way.
    stages << Stage{[&] { return received > 3 * 1024 * 1024; },
                    [&] { shot(QStringLiteral("download-trickling")); }};
    stages << Stage{[&] { return step() == 9 && openDialog() != nullptr; }, [&] {
                        shot(QStringLiteral("download-stalled"));
                        clickIn(openDialog(), QStringLiteral("Cancel"));
                    }};
    stages << Stage{[&] { return !openDialog(); }, [&] { shot(QStringLiteral("download-stalled-cancelled")); }};

    return window.run(stages);
}
