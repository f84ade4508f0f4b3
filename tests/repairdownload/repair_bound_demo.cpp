// Not a test: the program's own window at its default size, with the skin,
// on System Repair, for looking by hand (under Xvfb) at what the user sees
// when a firmware server sends more than the catalogue's size for the file:
// a simulated iPhone 7 in recovery mode and a server on 127.0.0.1 whose
// answer never ends. Saves PNGs into <out>: the question after the failed
// download, and the page once it is answered Cancel.
// Usage: repair_bound_demo <out folder> [skin]   (run with a private HOME)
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

namespace {

template <typename T>
T* find(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

QWidget* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<JxMessageBox*>(w) || qobject_cast<DlgExtendMsgBox*>(w)))
            return w;
    return nullptr;
}

void clickIn(QWidget* box, const QString& text)
{
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) {
            b->click();
            return;
        }
    std::fprintf(stderr, "no button %s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv)
{
    int count = argc;
    Framework::init(2, count, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: repair_bound_demo <out folder> [skin]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString skin = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("default");
    QDir().mkpath(out);
    JxResourceMgr::instance()->setCurrentSkin(skin);
    JxSettings::instance()->setApplicationParam(QStringLiteral("needShowNetworkConnectDLg"), 1);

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

    SimulatedDevices* sim = SimulatedDevices::install();
    sim->setTiming(50, 5);
    CDevice::instance()->setEnabledAutoCurrentDevice(true);
    DeviceInfo info;
    info.udid = QStringLiteral("00008030-001A2B3C4D5E6F70");
    info.name = QStringLiteral("Anna's iPhone");
    info.productType = QStringLiteral("iPhone9,1");
    info.productCode = QStringLiteral("D10AP");
    info.version = QStringLiteral("15.8.3");
    info.ecid = 1311768467463790320ULL;
    sim->addDevice(info, DeviceRecovery);

    MainWindowBase window;
    window.loadDefaultWindowPos(0, 0, false);
    window.show();
    MainWindow* main = window.mainWindow();
    frmRecoverStartup* screen = main->startScreen();

    auto shot = [&](const QString& name) {
        const QRect r = window.frameGeometry();
        const QString path = QStringLiteral("%1/%2-%3.png").arg(out, name, skin);
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
        std::printf("saved %s (%dx%d)\n", qPrintable(path), r.width(), r.height());
    };
    QWidget* job = find<QWidget>(screen, "pageFixiOStoNormal");
    auto click = [&](const char* name) {
        if (auto* b = find<QAbstractButton>(job, name))
            b->click();
        else
            std::fprintf(stderr, "no button %s\n", name);
    };
    auto step = [&] { return screen->repairPage()->fixStep(); };

    struct Stage {
        std::function<bool()> ready;
        std::function<void()> act;
    };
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

    QTimer tick;
    int settle = 0;
    int waited = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (settle > 0) {
            --settle;
            return;
        }
        if (stages.isEmpty()) {
            QApplication::quit();
            return;
        }
        if (++waited > 1200) { // two minutes for one stage
            std::fprintf(stderr, "a stage never became ready (%d left, step %d)\n", int(stages.size()), step());
            shot(QStringLiteral("stuck"));
            QApplication::exit(1);
            return;
        }
        if (!stages.first().ready())
            return;
        waited = 0;
        const Stage s = stages.takeFirst();
        s.act();
        settle = 6;
    });
    tick.start(100);
    return QApplication::exec();
}
