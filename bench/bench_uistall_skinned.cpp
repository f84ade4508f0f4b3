// A reference for bench_uistall: the bare program's empty main window with
// the program's skin applied through the program's own skin loader (its
// style sheet parsed and the window polished by it), nothing else of the
// program done. Started with the program library preloaded, it shows what
// loading the program and drawing with its skin cost before any page of the
// program is built.

#include "BenchFirstTurnWindow.h"
#include "JxResourceMgr.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchfirstturn::report("app-made-ms", benchfirstturn::msSinceStart());
    if (!JxResourceMgr::instance()->setCurrentSkin(QStringLiteral("default")))
        return 1;  // no skin installed beside the program: nothing to measure
    return benchfirstturn::showWindowUntilFirstTurn(app);
}
