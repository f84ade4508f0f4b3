/*
 * The setters store plain members that run() reads, so they belong before start(). run() passes
 * this object to the exporter, which calls back into setRange(), advance() and finish(). The
 * return value of advance() carries a stop to the exporter, and a pause blocks inside that same
 * call.
 */
#include "ThreadRecoverData.h"

#include "Log.h"

#include <QDir>

namespace {
const char kTag[] = "frmRecoverReview";
// A paused worker looks at its flags at least this often.
const unsigned long kPauseSliceMs = 1000;

RecoverExporterFactory& exporterFactory()
{
    static RecoverExporterFactory factory;
    return factory;
}
} // namespace

void ThreadRecoverData::setExporterFactory(RecoverExporterFactory factory)
{
    exporterFactory() = std::move(factory);
}

// The exporter is chosen here, once; run() reports a failure if the factory returned none.
ThreadRecoverData::ThreadRecoverData(QObject* parent)
    : QThread(parent)
    , m_exporter(exporterFactory() ? exporterFactory()() : makeBackupExporter())
{
}

ThreadRecoverData::~ThreadRecoverData()
{
    // Owners delete the thread only after it has ended (Async::retire());
    // this only guards against a thread deleted while it still runs.
    if (isRunning()) {
        // Also wakes a paused worker, so the wait below isn't held up by a pause.
        stop();
        wait();
    }
}

void ThreadRecoverData::setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep)
{
    m_store = store;
    m_keepStore = std::move(keep);
    m_types = types;
}

void ThreadRecoverData::setFromDFU(bool fromDFU)
{
    m_fromDFU = fromDFU;
}

void ThreadRecoverData::setOutputPath(const QString& folder)
{
    m_folder = folder;
}

void ThreadRecoverData::setExportContactForMirelle(bool on)
{
    m_mirelle = on;
}

void ThreadRecoverData::pause()
{
    m_paused = true;
}

void ThreadRecoverData::resume()
{
    // Changing the flag under the mutex keeps the wake from falling between the worker's test and
    // its wait, where it would be missed until the time slice ends.
    QMutexLocker lock(&m_pauseMutex);
    m_paused = false;
    m_pauseWake.wakeAll();
}

void ThreadRecoverData::stop()
{
    QMutexLocker lock(&m_pauseMutex);
    m_stop = true;
    m_pauseWake.wakeAll();
}

void ThreadRecoverData::setRange(int max)
{
    m_range = max;
    emit signalRangeChanged(max);
}

bool ThreadRecoverData::advance(double step)
{
    m_total += step;
    // A range of 0 would divide by zero, so nothing is reported then. With a range of 200 and
    // steps of 1, the totals 1 and 2 stay silent and 3 is emitted (0.015), then 6.
    const int range = m_range;
    // Only steps of more than one percent reach the screen.
    if (range != 0 && (m_total - m_reported) / range > 0.01) {
        m_reported = m_total;
        emit signalProgressChanged(m_total);
    }
    QMutexLocker lock(&m_pauseMutex);
    // A stop ends the wait even while the pause flag is still set.
    while (m_paused && !m_stop)
        m_pauseWake.wait(&m_pauseMutex, kPauseSliceMs);
    return !m_stop;
}

bool ThreadRecoverData::finish()
{
    m_total = m_range;
    emit signalFinished();
    return true;
}

void ThreadRecoverData::run()
{
    // Set first so that the early return below counts as a failure.
    m_outcome = Failed;
    m_error.clear();
    m_files = 0;
    m_bytes = 0;
    if (!m_exporter || !m_store || m_folder.isEmpty()) {
        m_error = tr("There is nothing to recover.");
        return;
    }
    m_exporter->setFromDFU(m_fromDFU);
    m_exporter->setExportContactForMirelle(m_mirelle);
    const bool written = m_exporter->exportBackup(m_store, QDir(m_folder), this, m_types);
    m_files = m_exporter->filesWritten();
    m_bytes = m_exporter->bytesWritten();
    if (written) {
        // A stop request doesn't matter once everything was written. If the export fell short, it
        // counts as stopped when the exporter says so, or when a stop was requested and no error
        // text exists; otherwise it failed.
        m_outcome = Written;
    } else if (m_exporter->wasStopped() || (m_stop && m_exporter->lastError().isEmpty())) {
        m_outcome = Stopped;
    } else {
        m_outcome = Failed;
        m_error = m_exporter->lastError();
        if (m_error.isEmpty())
            m_error = tr("Not every item could be written.");
    }
    Log(kTag, m_outcome == Failed ? 2 : 1, "Recovery ended: %d, %d file(s), %lld bytes", int(m_outcome), m_files,
        static_cast<long long>(m_bytes));
}
