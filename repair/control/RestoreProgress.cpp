#include "RestoreProgress.h"

#include "ResourcePaths.h"

#include <QList>

namespace {
// The value a piece of output stands for, 0 to 80: the bar shows it plus 20,
// the 20 being what the unpacking already reached.
int pieceValue(const QByteArray& piece, int currentBar)
{
    if (piece.contains("Successful"))
        return 80;

    // Phases with a percentage: the first of these markers present decides,
    // whatever its position, at its last occurrence in the piece.
    struct Phase {
        const char* marker;
        int base;
        int span;
    };
    static const Phase phases[] = {
        {"op:0", 0, 5},
        {"op:13", 15, 45},
        {"op:14", 60, 10},
        {"op:18", 70, 9},
    };
    for (const Phase& p : phases) {
        const int at = piece.lastIndexOf(p.marker);
        if (at < 0)
            continue;
        const QList<QByteArray> fields = piece.mid(at).split(':');
        if (fields.size() < 3)
            return 0;
        bool ok = false;
        qint64 n = fields.at(2).split(' ').first().toLongLong(&ok, 10);
        if (!ok)
            n = 0;
        // The percentage comes from another program: keep the arithmetic
        // inside range whatever it printed.
        n = qBound<qint64>(-1000, n, 1000);
        return int(p.base + n * p.span / 100);
    }

    // Phase markers alone, each later one in this list overriding.
    int a = 0;
    if (piece.contains("op:5 "))
        a = 5;
    if (piece.contains("op:45"))
        a = 8;
    if (piece.contains("op:16"))
        a = currentBar >= 29 ? 11 : 9;
    if (piece.contains("op:33"))
        a = 12;
    if (piece.contains("op:51"))
        a = 13;
    return a;
}
} // namespace

namespace RestoreProgress {

int barAfter(const QByteArray& piece, int currentBar)
{
    // The bar only moves forward, and never past full.
    const int target = qMin(100, pieceValue(piece, currentBar) + 20);
    return qMax(currentBar, target);
}

QString programName()
{
    return QLatin1String(resourcepaths::kFirmwareRestoreProgram);
}

QString programPath()
{
    return resourcepaths::helperProgramPath(programName());
}

} // namespace RestoreProgress
