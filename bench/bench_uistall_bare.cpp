// The baseline of bench_uistall: a bare QApplication with a QMainWindow of
// the program's default size, shown, and its first event-loop turn.

#include "BenchFirstTurnWindow.h"

int main(int argc, char** argv)
{
    benchfirstturn::report("main-ms", benchfirstturn::msSinceStart());
    QApplication app(argc, argv);
    benchfirstturn::report("app-made-ms", benchfirstturn::msSinceStart());
    return benchfirstturn::showWindowUntilFirstTurn(app);
}
