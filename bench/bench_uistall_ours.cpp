// The program's side of bench_uistall: the program's own start-up
// (runMainEntry, as the launcher runs it) up to its first event-loop turn
// with the main window shown, then an ordinary end. Linked with the tests'
// seams, so no message box waits for a user, no detached helper starts and
// no real device is reached; the home folder is the fresh one it is given.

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

} // namespace

Q_COREAPP_STARTUP_FUNCTION(appMade)

int main(int argc, char** argv)
{
    benchfirstturn::report("main-ms", benchfirstturn::msSinceStart());
    mainentry::setBeforeExecHook([] {
        QTimer::singleShot(0, qApp, [] {
            if (mainWindowVisible())
                benchfirstturn::report("first-turn-ms", benchfirstturn::msSinceStart());
            QCoreApplication::exit(0);
        });
    });
    return runMainEntry(argc, argv);
}
