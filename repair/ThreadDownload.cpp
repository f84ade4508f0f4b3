#include "ThreadDownload.h"

ThreadDownload::ThreadDownload(QObject* parent)
    : QThread(parent)
{
}

ThreadDownload::~ThreadDownload()
{
    // Owners end a download with stop() and Async::retire() (a bounded
    // wait, after which a thread still running deletes itself); this only
    // guards a download deleted with its parent. stop() wakes a paused one.
    stop();
    if (isRunning())
        wait();
}

void ThreadDownload::startDownload(const QString& address, const QString& filePath, qint64 sizeLimit)
{
    m_address = address;
    m_filePath = filePath;
    m_sizeLimit = sizeLimit;
    m_stop = false;
    start(QThread::InheritPriority);
}

void ThreadDownload::stop()
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_pauseLock);
        m_stop = true;
    }
    m_pauseWake.wakeAll();
}

void ThreadDownload::setPaused(bool paused)
{
    {
        QMutexLocker lock(&m_pauseLock);
        m_paused = paused;
    }
    m_pauseWake.wakeAll();
}

void ThreadDownload::run()
{
    {
        // Asleep while paused, until resumed or stopped.
        QMutexLocker lock(&m_pauseLock);
        while (m_paused && !m_stop)
            m_pauseWake.wait(&m_pauseLock);
    }
    if (m_stop) {
        m_status = Stopped;
        return;
    }
    // The transfer itself comes with the repair subsystem.
    m_status = TransferError;
}
