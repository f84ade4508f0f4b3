#pragma once
// Writes the marked items of a scan's results into a folder through the
// exporter, as a Job. RecoverProgress is the exporter's progress callback on
// the work's thread: it reports the progress in one-percent steps, holds at
// the job's checkpoint while paused and tells the exporter to stop once the
// job was stopped. What the export came to (written, stopped, failed and
// why) is kept for the screen to tell.

#include "CIProgressCallback.h"
#include "Job.h"
#include "RecoverExporter.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class VqBackup;

// The exporter's callback, made by the work for one export.
class RecoverProgress : public CIProgressCallback {
public:
    // reported: each progress value as it is reported (tests look at them).
    explicit RecoverProgress(JobControl& job, std::function<void(double)> reported = {});

    void setRange(int max) override;
    int range() const override { return m_range; }
    bool advance(double step) override;
    bool finish() override;

    // Holds the export at its next step until the owner resumes it (a test
    // holds it there the way a user's stop question does).
    void pauseHere() { m_job.pauseHere(); }

private:
    JobControl& m_job;
    std::function<void(double)> m_reported;
    int m_range = 0;
    double m_total = 0;
    double m_reported_at = 0;
};

class RecoverRun : public QObject {
    Q_OBJECT
public:
    enum Outcome { NotRun, Written, Stopped, Failed };

    explicit RecoverRun(QObject* parent = nullptr);
    ~RecoverRun() override;

    // keep: whoever owns the store, held by the work for as long as it may
    // read it, so a run its owner let go of never reads a freed store.
    void setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep = {});
    void setFromDFU(bool fromDFU);
    void setOutputPath(const QString& folder);
    void setExportContactForMirelle(bool on);

    // Starts the export; false when one runs already.
    bool start();
    void pause() { m_job.pause(); }
    void resume() { m_job.resume(); }
    void stop() { m_job.stop(); }
    bool isRunning() const { return m_job.isRunning(); }
    bool isPaused() const { return m_job.isPaused(); }
    bool isStopRequested() const { return m_job.isStopRequested(); }
    Job* job() { return &m_job; }

    // Valid once ended() came.
    Outcome outcome() const { return m_outcome; }
    QString errorText() const { return m_error; }
    int filesWritten() const { return m_files; }
    qint64 bytesWritten() const { return m_bytes; }
    QString outputPath() const { return m_folder; }

    // Test seam: exporters of runs started from now on come from factory
    // (an empty one goes back to the export library's).
    static void setExporterFactory(RecoverExporterFactory factory);

signals:
    void rangeChanged(int max);
    void progressChanged(qint64 value);
    // The export has returned and its outcome is set.
    void ended();

private:
    struct Result {
        Outcome outcome = NotRun;
        QString error;
        int files = 0;
        qint64 bytes = 0;
    };

    Job m_job;
    VqBackup* m_store = nullptr;
    std::shared_ptr<void> m_keepStore;
    QVector<int> m_types;
    QString m_folder;
    bool m_fromDFU = false;
    bool m_mirelle = false;

    Outcome m_outcome = NotRun;
    QString m_error;
    int m_files = 0;
    qint64 m_bytes = 0;
    // The range last told, so rangeChanged() comes once per change.
    qint64 m_lastRange = -1;
};
