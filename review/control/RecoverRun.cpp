/*
 * Runs a recovery export as a job and publishes its progress and outcome. The setters only store
 * values; start() copies them into the work, so later changes count for the next run. The exporter
 * reports through RecoverProgress, which thins out the updates and passes on the job's checkpoint
 * answer, and the final Result is stored before ended() is emitted.
 */
#include "RecoverRun.h"

#include "Log.h"

#include <QDir>

namespace {
const char kTag[] = "frmRecoverReview";

// One factory shared by all runs; while it is empty, start() uses makeBackupExporter().
RecoverExporterFactory& exporterFactory()
{
    static RecoverExporterFactory factory;
    return factory;
}
} // namespace

RecoverProgress::RecoverProgress(JobControl& job, std::function<void(double)> reported)
    : m_job(job)
    , m_reported(std::move(reported))
{
}

void RecoverProgress::setRange(int max)
{
    m_range = max;
    m_job.setRange(max);
}

// With a range of 200 and steps of 1, totals 1 and 2 stay silent and 3 is reported, being 1.5%
// past the last report. The checkpoint is asked on every call, reported or not, so stopping
// doesn't depend on the step size.
bool RecoverProgress::advance(double step)
{
    m_total += step;
    // Only steps of more than one percent reach the screen.
    if (m_range != 0 && (m_total - m_reported_at) / m_range > 0.01) {
        m_reported_at = m_total;
        m_job.setProgress(qint64(m_total));
        if (m_reported)
            m_reported(m_total);
    }
    return m_job.checkpoint();
}

bool RecoverProgress::finish()
{
    // The last percent may have gone unreported, so the total is set to the full range.
    m_total = m_range;
    m_job.setProgress(m_range);
    return true;
}

void RecoverRun::setExporterFactory(RecoverExporterFactory factory)
{
    exporterFactory() = std::move(factory);
}

RecoverRun::RecoverRun(QObject* parent)
    : QObject(parent)
{
    connect(&m_job, &Job::progressChanged, this, [this](qint64 value, qint64 range) {
        // A new range is announced before the value that belongs to it. start() resets m_lastRange
        // to -1 so that a repeated range is announced again.
        if (range != m_lastRange) {
            m_lastRange = range;
            emit rangeChanged(int(range));
        }
        emit progressChanged(value);
    });
}

// Deleting the job stops its work without waiting; the work owns its
// exporter and holds the store through `keep` until it has returned.
RecoverRun::~RecoverRun() = default;

void RecoverRun::setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep)
{
    m_store = store;
    m_keepStore = std::move(keep);
    m_types = types;
}

void RecoverRun::setFromDFU(bool fromDFU)
{
    m_fromDFU = fromDFU;
}

void RecoverRun::setOutputPath(const QString& folder)
{
    m_folder = folder;
}

void RecoverRun::setExportContactForMirelle(bool on)
{
    m_mirelle = on;
}

bool RecoverRun::start()
{
    if (m_job.isRunning())
        return false;
    m_outcome = NotRun;
    m_error.clear();
    m_files = 0;
    m_bytes = 0;
    m_lastRange = -1;
    std::shared_ptr<RecoverExporter> exporter(exporterFactory() ? exporterFactory()() : makeBackupExporter());
    // Everything is captured by value because this object may be destroyed while the work runs.
    // The shared pointer keeps the lambda copyable, and mutable allows `keep` to be moved out.
    auto work = [exporter, store = m_store, keep = m_keepStore, types = m_types, folder = m_folder,
                 fromDFU = m_fromDFU, mirelle = m_mirelle](JobControl& job) mutable {
        // The store is let go of as soon as the export is over.
        const std::shared_ptr<void> holding = std::move(keep);
        Result result;
        result.outcome = Failed;
        if (!exporter || !store || folder.isEmpty()) {
            result.error = RecoverRun::tr("There is nothing to recover.");
            return result;
        }
        exporter->setFromDFU(fromDFU);
        exporter->setExportContactForMirelle(mirelle);
        RecoverProgress progress(job);
        const bool written = exporter->exportBackup(store, QDir(folder), &progress, types);
        result.files = exporter->filesWritten();
        result.bytes = exporter->bytesWritten();
        // A complete export counts as Written even if a stop was requested late. A requested stop
        // with an error text counts as Failed unless the exporter itself says it was stopped.
        if (written) {
            result.outcome = Written;
        } else if (exporter->wasStopped() || (job.stopRequested() && exporter->lastError().isEmpty())) {
            result.outcome = Stopped;
        } else {
            result.error = exporter->lastError();
            if (result.error.isEmpty())
                result.error = RecoverRun::tr("Not every item could be written.");
        }
        Log(kTag, result.outcome == Failed ? 2 : 1, "Recovery ended: %d, %d file(s), %lld bytes",
            int(result.outcome), result.files, static_cast<long long>(result.bytes));
        return result;
    };
    return m_job.start(std::move(work), [this](Result result) {
        m_outcome = result.outcome;
        m_error = result.error;
        m_files = result.files;
        m_bytes = result.bytes;
        emit ended();
    });
}
