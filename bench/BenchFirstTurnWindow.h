#pragma once
// The window side shared by bench_uistall's bare programs: a QMainWindow of
// the program's default size, shown, and the first event-loop turn reported
// before the program ends.

#include "BenchFirstTurn.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

namespace benchfirstturn {

inline int showWindowUntilFirstTurn(QApplication& app)
{
    QMainWindow window;
    window.resize(1042, 708);
    window.show();
    report("window-shown-ms", msSinceStart());
    QTimer::singleShot(0, &app, [] {
        report("first-turn-ms", msSinceStart());
        QCoreApplication::exit(0);
    });
    return app.exec();
}

} // namespace benchfirstturn
