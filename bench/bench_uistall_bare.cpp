// The baseline of bench_uistall: a bare QApplication with a QMainWindow of
// the program's default size, shown, and its first event-loop turn.

#include "BenchFirstTurn.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char** argv)
{
    benchfirstturn::report("main-ms", benchfirstturn::msSinceStart());
    QApplication app(argc, argv);
    benchfirstturn::report("app-made-ms", benchfirstturn::msSinceStart());
    QMainWindow window;
    window.resize(1042, 708);
    window.show();
    benchfirstturn::report("window-shown-ms", benchfirstturn::msSinceStart());
    QTimer::singleShot(0, &app, [] {
        benchfirstturn::report("first-turn-ms", benchfirstturn::msSinceStart());
        QCoreApplication::exit(0);
    });
    return app.exec();
}
