#include "ThreadDownload.h"

ThreadDownload::ThreadDownload(QObject* parent)
    : QThread(parent)
{
}

ThreadDownload::~ThreadDownload()
{
    stop();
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
    if (isRunning())
        m_stop = true;
}

void ThreadDownload::setPaused(bool paused)
{
    m_paused = paused;
}

void ThreadDownload::run()
{
    while (m_paused && !m_stop)
        QThread::sleep(1);
    if (m_stop) {
        m_status = Stopped;
        return;
    }
    // The transfer itself comes with the repair subsystem.
    m_status = TransferError;
}
