// The user-interface thread's first turn: the time from the start of a
// process until its event loop first runs with the main window shown, for
// the program (bench_uistall_ours: the program's start-up up to its event
// loop) beside a bare QApplication + QMainWindow program (bench_uistall_bare)
// on the same machine, in rounds of whole processes alternating ours, bare,
// bare, ours, ... Each process starts in a fresh home folder of its own (made
// and removed outside the timing). The clock starts just before the process
// is started, so loading the program's libraries counts too; the process
// itself reads the same system-wide monotonic clock at its first turn and
// prints the difference.
//
// A third process, the bare program with the program's library loaded
// before it starts (LD_PRELOAD, nothing of it called), shows the floor: what
// loading the program's code and the libraries it needs costs by itself.
// A fourth (bench_uistall_skinned, the library preloaded too) adds the
// program's skin to that bare window: the floor of any start-up that draws
// with the program's look, before a page of it is built.
//
// Prints what it compares, the medians, their ratio, the goal (ours at most
// 1.5 times the bare program's) and "met" or "MISSED", and exits 0 either
// way: a benchmark decides nothing, a noisy machine shows in the load
// printed beside the figures.
//
//   bench_uistall [rounds]        (default 7; QT_QPA_PLATFORM=offscreen
//                                  unless a display is wanted)

#include "BenchFirstTurn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kGoalRatio = 1.5;
constexpr int kRunTimeoutMs = 60000;

struct Sample {
    double firstTurnMs = -1;
    double appMadeMs = -1;
    double windowShownMs = -1;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printLoad(const char* when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
}

// One whole process in a fresh home; false (with the reason on stderr) when
// it did not report its first turn.
bool runOnce(const QString& program, Sample* out, const QString& preload = QString())
{
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "bench_uistall: no temporary folder\n");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    if (!preload.isEmpty())
        env.insert(QStringLiteral("LD_PRELOAD"), preload);
    QProcess proc;
    proc.setProgram(program);
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    env.insert(QLatin1String(benchfirstturn::kStartVariable), QString::number(benchfirstturn::monotonicNs()));
    proc.setProcessEnvironment(env);
    proc.start();
    if (!proc.waitForFinished(kRunTimeoutMs)) {
        std::fprintf(stderr, "bench_uistall: %s did not end in %d ms\n", qPrintable(program), kRunTimeoutMs);
        proc.kill();
        proc.waitForFinished(5000);
        return false;
    }
    const QString text = QString::fromLocal8Bit(proc.readAllStandardOutput());
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.size() != 2)
            continue;
        if (w[0] == QLatin1String("first-turn-ms"))
            out->firstTurnMs = w[1].toDouble();
        else if (w[0] == QLatin1String("app-made-ms"))
            out->appMadeMs = w[1].toDouble();
        else if (w[0] == QLatin1String("window-shown-ms"))
            out->windowShownMs = w[1].toDouble();
    }
    if (out->firstTurnMs < 0) {
        std::fprintf(stderr, "bench_uistall: %s reported no first turn (exit %d)\n%s", qPrintable(program),
                     proc.exitCode(), proc.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 7;
    if (argc > 1)
        rounds = std::max(1, std::atoi(argv[1]));
    const QString dir = QCoreApplication::applicationDirPath();
    const QString ours = dir + QStringLiteral("/bench_uistall_ours");
    const QString bare = dir + QStringLiteral("/bench_uistall_bare");
    const QString skinned = dir + QStringLiteral("/bench_uistall_skinned");
    const QString programLibrary = dir + QStringLiteral("/libbench_uistall_program.so");
    const bool floorKnown = QFileInfo(programLibrary).isFile();
    const bool skinnedKnown = floorKnown && QFileInfo(skinned).isExecutable();
    for (const QString& p : {ours, bare}) {
        if (!QFileInfo(p).isExecutable()) {
            std::printf("bench_uistall: %s is missing; nothing measured\n", qPrintable(p));
            return 0;
        }
    }

    std::printf("First turn of the user-interface thread (process start until the event loop first runs with the\n"
                "main window shown): the program's start-up beside a bare QApplication + QMainWindow program,\n"
                "%d rounds of whole processes, alternating, each in a fresh home folder\n",
                rounds);
    printLoad("at the start");
    std::vector<Sample> oursRuns, bareRuns, floorRuns, skinnedRuns;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so neither always follows the other.
        const bool oursFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool isOurs = (side == 0) == oursFirst;
            Sample s;
            if (runOnce(isOurs ? ours : bare, &s))
                (isOurs ? oursRuns : bareRuns).push_back(s);
        }
        Sample s;
        if (floorKnown && runOnce(bare, &s, programLibrary))
            floorRuns.push_back(s);
        Sample k;
        if (skinnedKnown && runOnce(skinned, &k, programLibrary))
            skinnedRuns.push_back(k);
    }
    printLoad("at the end");
    if (oursRuns.empty() || bareRuns.empty()) {
        std::printf("goal: ours <= %.1fx bare: MISSED (a side never reported its first turn)\n", kGoalRatio);
        return 0;
    }
    auto pick = [](const std::vector<Sample>& v, double Sample::*m) {
        std::vector<double> out;
        for (const Sample& s : v)
            if (s.*m >= 0)
                out.push_back(s.*m);
        return median(out);
    };
    const double oursMs = pick(oursRuns, &Sample::firstTurnMs);
    const double bareMs = pick(bareRuns, &Sample::firstTurnMs);
    std::printf("%-30s %10s %12s %14s  runs\n", "", "first turn", "app object", "window shown");
    std::printf("%-30s %7.1f ms %9.1f ms %11.1f ms  %zu\n", "ours (program start-up):", oursMs,
                pick(oursRuns, &Sample::appMadeMs), pick(oursRuns, &Sample::windowShownMs), oursRuns.size());
    std::printf("%-30s %7.1f ms %9.1f ms %11.1f ms  %zu\n", "bare QApplication+QMainWindow:", bareMs,
                pick(bareRuns, &Sample::appMadeMs), pick(bareRuns, &Sample::windowShownMs), bareRuns.size());
    if (!floorRuns.empty())
        std::printf("%-30s %7.1f ms %9.1f ms %11.1f ms  %zu\n", "bare, program library loaded:",
                    pick(floorRuns, &Sample::firstTurnMs), pick(floorRuns, &Sample::appMadeMs),
                    pick(floorRuns, &Sample::windowShownMs), floorRuns.size());
    if (!skinnedRuns.empty())
        std::printf("%-30s %7.1f ms %9.1f ms %11.1f ms  %zu\n", "  ... and the program's skin:",
                    pick(skinnedRuns, &Sample::firstTurnMs), pick(skinnedRuns, &Sample::appMadeMs),
                    pick(skinnedRuns, &Sample::windowShownMs), skinnedRuns.size());
    std::printf("all first turns, ours:");
    for (const Sample& s : oursRuns)
        std::printf(" %.1f", s.firstTurnMs);
    std::printf("\nall first turns, bare:");
    for (const Sample& s : bareRuns)
        std::printf(" %.1f", s.firstTurnMs);
    const double ratio = bareMs > 0 ? oursMs / bareMs : 0.0;
    if (!floorRuns.empty() && bareMs > 0)
        std::printf("\nfloor (library loading alone) / bare: %.2f",
                    pick(floorRuns, &Sample::firstTurnMs) / bareMs);
    if (!skinnedRuns.empty() && bareMs > 0)
        std::printf("\nfloor with the program's skin / bare: %.2f", pick(skinnedRuns, &Sample::firstTurnMs) / bareMs);
    std::printf("\nratio ours/bare (medians): %.2f\n", ratio);
    std::printf("goal: ours <= %.1fx bare: %s\n", kGoalRatio, ratio > 0 && ratio <= kGoalRatio ? "met" : "MISSED");
    return 0;
}
