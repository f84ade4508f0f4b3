#include "ThreadPreventiTunes.h"

#include "AsyncTask.h"
#include "Log.h"
#include "OsProcesses.h"

#include <QMetaObject>

ThreadPreventiTunes* ThreadPreventiTunes::s_instance = nullptr;

namespace {
// A stopped watcher ends within one look at the processes.
constexpr int kEndWaitMs = 3000;
}

ThreadPreventiTunes::ThreadPreventiTunes(QObject* parent) : QThread(parent) {}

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
    t->stop();
    if (!Async::retire(t, kEndWaitMs))
        Log("PreventiTunes", 1, "The iTunes watcher has not ended yet; it ends alone");
}

void ThreadPreventiTunes::stop()
{
    {
        QMutexLocker lock(&m_sleepLock);
        m_stop.storeRelease(1);
    }
    m_sleepWake.wakeAll();
    // A watcher blocked on its notification would otherwise wait for an event
    // loop that has already ended.
    m_handled.release();
}

void ThreadPreventiTunes::notifyAndWait()
{
    // The call runs in the object's own (UI) thread; the connected slot runs
    // right there, and the watcher goes on only after it has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_stop.loadAcquire())
                emit iTunesFound();
            m_handled.release();
        },
        Qt::QueuedConnection);
    m_handled.acquire();
}

void ThreadPreventiTunes::run()
{
    static const QString kITunes = QStringLiteral("iTunes.exe");
    static const QString kHelper = QStringLiteral("iTunesHelper.exe");
    os::ProcessProvider* procs = os::processes();
    while (!m_stop.loadAcquire()) {
        QList<os::ProcessEntry> list;
        if (procs->snapshot(&list)) {
            for (const os::ProcessEntry& p : qAsConst(list)) {
                const bool isITunes = p.name.compare(kITunes, Qt::CaseInsensitive) == 0;
                const bool isHelper = p.name.compare(kHelper, Qt::CaseInsensitive) == 0;
                if (!isITunes && !isHelper)
                    continue;
                if (isITunes && !m_stop.loadAcquire())
                    notifyAndWait();
                procs->terminate(p.pid);
            }
        }
        QMutexLocker lock(&m_sleepLock);
        if (!m_stop.loadAcquire())
            m_sleepWake.wait(&m_sleepLock, 300);
    }
}
