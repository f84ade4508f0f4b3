#pragma once
// What the screenshot programs share (they are not tests): a private home
// folder for the run, the framework set up with the source tree's skins and
// a settings file of its own, and a picture of the program's window at its
// default size.

#include "Framework.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace demo {

// Call first in main, before the application object exists.
inline void start(const QTemporaryDir& home, const char* resources, int argc, char** argv, const QString& skin)
{
    qputenv("KALDERON_RESOURCES", resources);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
    static int count;
    count = argc;
    Framework::init(2, count, argv);
    JxResourceMgr::instance()->setCurrentSkin(skin);
    JxSettings::instance()->setFileName(home.filePath("settings.ini"));
}

// The start every screenshot program shares: "<program> <out folder> [skin]".
// Sets up as start() does and returns the output folder (made), or "" after
// printing the usage when none was given (the program then ends with 2).
inline QString begin(const QTemporaryDir& home, const char* program, const char* resources, int argc, char** argv,
                     QString* skin = nullptr)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out folder> [skin]\n", program);
        return QString();
    }
    const QString chosen = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("default");
    if (skin)
        *skin = chosen;
    start(home, resources, argc, argv, chosen);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    return out;
}

// Runs `steps` one per tick of `ms` on the program's event loop, then ends
// it; returns what the loop returned.
inline int runSteps(const QList<std::function<void()>>& steps, int ms)
{
    int at = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (at < steps.size())
            steps[at++]();
        else
            QCoreApplication::quit();
    });
    timer.start(ms);
    return QCoreApplication::exec();
}

inline void shoot(const QString& path)
{
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1042, 708).save(path);
    std::printf("saved %s\n", qPrintable(path));
}

} // namespace demo
