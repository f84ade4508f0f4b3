#pragma once
// Writes the marked items of a scan's results into a folder through the
// exporter, on its own thread. It is the exporter's progress callback: it
// reports the progress in one-percent steps, holds while paused and tells
// the exporter to stop once stop() was called. What the export came to
// (written, stopped, failed and why) is kept for the screen to tell.

#include "CIProgressCallback.h"
#include "RecoverExporter.h"

#include <memory>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <atomic>

class VqBackup;

class ThreadRecoverData : public QThread, public CIProgressCallback {
    Q_OBJECT
public:
    enum Outcome { NotRun, Written, Stopped, Failed };

    explicit ThreadRecoverData(QObject* parent = nullptr);
    ~ThreadRecoverData() override;

    // keep: whoever owns the store, held for as long as the thread may read
    // it, so a thread an owner stopped waiting for never reads a freed store.
    void setSource(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep = {});
    void setFromDFU(bool fromDFU);
    void setOutputPath(const QString& folder);
    void setExportContactForMirelle(bool on);

    // Called from the user-interface thread; they take effect at the
    // exporter's next step.
    void pause();
    void resume();
    void stop();
    bool isPaused() const { return m_paused; }
    bool isStopRequested() const { return m_stop; }

    // CIProgressCallback, called by the exporter on this thread.
    void setRange(int max) override;
    int range() const override { return m_range; }
    bool advance(double step) override;
    bool finish() override;

    // Valid once the thread has finished.
    Outcome outcome() const { return m_outcome; }
    QString errorText() const { return m_error; }
    int filesWritten() const { return m_files; }
    qint64 bytesWritten() const { return m_bytes; }
    QString outputPath() const { return m_folder; }

    // Test seam: exporters of threads made from now on come from factory
    // (an empty one goes back to the export library's).
    static void setExporterFactory(RecoverExporterFactory factory);

signals:
    void signalRangeChanged(int max);
    void signalProgressChanged(double progress);
    void signalFinished();

protected:
    void run() override;

private:
    std::unique_ptr<RecoverExporter> m_exporter;
    VqBackup* m_store = nullptr;
    std::shared_ptr<void> m_keepStore;
    QVector<int> m_types;
    QString m_folder;
    bool m_fromDFU = false;
    bool m_mirelle = false;

    std::atomic<int> m_range{0};
    double m_total = 0;
    double m_reported = 0;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stop{false};
    // A paused worker sleeps on this until resumed or stopped.
    QMutex m_pauseMutex;
    QWaitCondition m_pauseWake;

    Outcome m_outcome = NotRun;
    QString m_error;
    int m_files = 0;
    qint64 m_bytes = 0;
};
