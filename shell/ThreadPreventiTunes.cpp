#include "ThreadPreventiTunes.h"

#include "Clock.h"
#include "Log.h"
#include "OsProcesses.h"

ThreadPreventiTunes* ThreadPreventiTunes::s_instance = nullptr;

namespace {
// A stopped look ends within one snapshot of the processes.
constexpr int kEndWaitMs = 3000;
constexpr int kLookPauseMs = 300;
}

ThreadPreventiTunes::ThreadPreventiTunes(QObject* parent)
    : QObject(parent)
    , m_pause(new ClockTimer(this))
{
    m_pause->setSingleShot(true);
    m_pause->setInterval(kLookPauseMs);
    connect(m_pause, &ClockTimer::timeout, this, &ThreadPreventiTunes::look);
}

ThreadPreventiTunes::~ThreadPreventiTunes() = default;

ThreadPreventiTunes* ThreadPreventiTunes::instance(QObject* parent)
{
    if (!s_instance)
        s_instance = new ThreadPreventiTunes(parent);
    return s_instance;
}

void ThreadPreventiTunes::releaseInstance()
{
    ThreadPreventiTunes* t = s_instance;
    if (!t)
        return;
    s_instance = nullptr;
    t->disconnect();
    t->m_pause->stop();
    if (!t->m_look.retire(kEndWaitMs))
        Log("PreventiTunes", 1, "The iTunes watcher has not ended yet; it ends alone");
    delete t;
}

void ThreadPreventiTunes::start()
{
    if (m_started)
        return;
    m_started = true;
    look();
}

void ThreadPreventiTunes::warningAnswered()
{
    if (!m_held)
        return;
    m_held = false;
    m_look.answer(true);
}

void ThreadPreventiTunes::askOwner()
{
    // Runs on the owner's thread while the look holds.
    m_held = false;
    emit iTunesFound();
    if (!m_held)
        m_look.answer(true);
}

void ThreadPreventiTunes::look()
{
    os::ProcessProvider* procs = os::processes();
    m_look.start(
        [procs, self = this](JobControl& job) {
            static const QString kITunes = QStringLiteral("iTunes.exe");
            static const QString kHelper = QStringLiteral("iTunesHelper.exe");
            QList<os::ProcessEntry> list;
            if (!procs->snapshot(&list))
                return;
            for (const os::ProcessEntry& p : qAsConst(list)) {
                const bool isITunes = p.name.compare(kITunes, Qt::CaseInsensitive) == 0;
                const bool isHelper = p.name.compare(kHelper, Qt::CaseInsensitive) == 0;
                if (!isITunes && !isHelper)
                    continue;
                // The user is told before iTunes goes; a stop (the program
                // ending) ends the question and iTunes goes all the same.
                // `self` is reached only on the owner's thread, and only
                // while the Job (a member of it) still owns this look.
                if (isITunes && !job.stopRequested())
                    job.ask([self] { self->askOwner(); });
                procs->terminate(p.pid);
            }
        },
        [this] { m_pause->start(); });
}
