// Linked into bench_uistall's copy of the program library (beside the
// tests' seams, so no message box waits for a user, no detached helper
// starts and no real device is reached): notes when the application object
// is made and when the main window first shows, and ends the program at its
// first event-loop turn with the main window shown.

#include "BenchFirstTurn.h"
#include "MainEntry.h"
#include "MainWindowBase.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

bool g_shownReported = false;

// Notes when the main window first shows.
class ShowFilter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (!g_shownReported && event->type() == QEvent::Show && qobject_cast<MainWindowBase*>(obj)) {
            g_shownReported = true;
            benchfirstturn::report("window-shown-ms", benchfirstturn::msSinceStart());
        }
        return false;
    }
};

void appMade()
{
    benchfirstturn::report("app-made-ms", benchfirstturn::msSinceStart());
    auto* filter = new ShowFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

bool mainWindowVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindowBase*>(w) && w->isVisible())
            return true;
    return false;
}

struct FirstTurnHook {
    FirstTurnHook()
    {
        mainentry::setBeforeExecHook([] {
            QTimer::singleShot(0, qApp, [] {
                if (mainWindowVisible())
                    benchfirstturn::report("first-turn-ms", benchfirstturn::msSinceStart());
                QCoreApplication::exit(0);
            });
        });
    }
};

FirstTurnHook g_firstTurnHook;

} // namespace

Q_COREAPP_STARTUP_FUNCTION(appMade)
