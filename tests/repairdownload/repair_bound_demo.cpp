// Not a test: the program's own window at its default size, with the skin,
// on System Repair, for looking by hand (under Xvfb) at what the user sees
// when a firmware server sends more than the catalogue's size for the file:
// a simulated iPhone 7 in recovery mode and a server on 127.0.0.1 whose
// answer never ends. Saves PNGs into <out>: the question after the failed
// download, and the page once it is answered Cancel.
// Usage: repair_bound_demo <out folder> [skin]   (run with a private HOME)
#include "../support/RepairDemo.h"
#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "DlgExtendMsgBox.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "RepairPage.h"
#include "ScriptedHttpServer.h"
#include "SimulatedDevices.h"
#include "frmRecoverStartup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace repairdemo;

int main(int argc, char** argv)
{
    QString skin;
    const QString out = repairdemo::begin("repair_bound_demo", argc, argv, &skin);
    if (out.isEmpty())
        return 2;

    // An answer of unknown length that never ends, slowly enough to see.
    ScriptedHttpServer server([](QTcpSocket* socket, int, const QByteArray&) {
        socket->write(ScriptedHttpServer::head(200, "Transfer-Encoding: chunked\r\n"));
        ScriptedHttpServer::sendBody(socket, 0, -1, true, 20);
    });
    const QString url = server.url(QStringLiteral("/fw/iPhone_4.7_15.8.3_19H386_Restore.ipsw"));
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

    QList<Stage> stages;
    stages << Stage{[&] { return CDevice::instance()->currentDeviceStatus() == DeviceRecovery; }, [&] {
                        main->onShowMainWindow(0);
                        screen->showJob(1);
                        click("btnStart");
                        click("btnConfirm");
                    }};
    stages << Stage{[&] { return step() == 7 && !openDialog(); }, [&] { click("btnRepair"); }};
    stages << Stage{[&] { return step() == 9 && openDialog() != nullptr; }, [&] {
                        shot(QStringLiteral("download-too-large"));
                        clickIn(openDialog(), QStringLiteral("Cancel"));
                    }};
    stages << Stage{[&] { return !openDialog(); }, [&] { shot(QStringLiteral("download-too-large-cancelled")); }};

    return window.run(stages);
}
