#pragma once
// What the System Repair screenshot programs share (they are not tests): the
// start ("<program> <out folder> [skin]"), a simulated iPhone 7 in recovery
// mode, the program's window on the repair job with its buttons and
// pictures, and the run of stages that each wait for their moment.

#include "CDevice.h"
#include "DlgExtendMsgBox.h"
#include "Framework.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "MainWindow.h"
#include "MainWindowBase.h"
#include "RepairPage.h"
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

namespace repairdemo {

template <typename T>
T* find(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

inline QWidget* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<JxMessageBox*>(w) || qobject_cast<DlgExtendMsgBox*>(w)))
            return w;
    return nullptr;
}

inline void clickIn(QWidget* box, const QString& text)
{
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) {
            b->click();
            return;
        }
    std::fprintf(stderr, "no button %s\n", qPrintable(text));
}

// Call first in main. Returns the output folder (made), or "" after
// printing the usage (the program then ends with 2).
inline QString begin(const char* program, int argc, char** argv, QString* skin)
{
    static int count;
    count = argc;
    Framework::init(2, count, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out folder> [skin]\n", program);
        return QString();
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    *skin = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("default");
    QDir().mkpath(out);
    JxResourceMgr::instance()->setCurrentSkin(*skin);
    JxSettings::instance()->setValue(SettingKeys::NetworkNoticeShown, 1);
    return out;
}

// The simulated devices with one iPhone 7 in recovery mode.
inline SimulatedDevices* recoveryIphone7()
{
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
    return sim;
}

// Each stage waits for its condition, then acts; a pause follows so the
// screen has settled before the next picture.
struct Stage {
    std::function<bool()> ready;
    std::function<void()> act;
};

// The program's window, shown, and what the stages use of it.
class Window
{
public:
    Window(const QString& out, const QString& skin) : m_out(out), m_skin(skin)
    {
        m_window.loadDefaultWindowPos(0, 0, false);
        m_window.show();
        main = m_window.mainWindow();
        screen = main->startScreen();
        // The repair job's own buttons (the embedded backup page has some of
        // the same names), on the repair page the screen makes on first need.
        screen->repairPage();
        job = find<QWidget>(screen, "pageFixiOStoNormal");
    }

    void shot(const QString& name)
    {
        const QRect r = m_window.frameGeometry();
        const QString path = QStringLiteral("%1/%2-%3.png").arg(m_out, name, m_skin);
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path);
        std::printf("saved %s (%dx%d)\n", qPrintable(path), r.width(), r.height());
    }
    void click(const char* name)
    {
        if (auto* b = find<QAbstractButton>(job, name))
            b->click();
        else
            std::fprintf(stderr, "no button %s\n", name);
    }
    int step() const { return screen->repairPage()->fixStep(); }

    // Runs the stages on the event loop; 1 when one never became ready.
    int run(QList<Stage> stages)
    {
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

    MainWindow* main = nullptr;
    frmRecoverStartup* screen = nullptr;
    QWidget* job = nullptr;

private:
    QString m_out;
    QString m_skin;
    MainWindowBase m_window;
};

} // namespace repairdemo
