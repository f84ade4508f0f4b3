#pragma once
// Counts, on its own thread, the bytes a recovery of a store's marked items
// would write (CBackupExporter::requiredBytes), so the folder dialog opens at
// once on a large scan. The store must not change while the count runs.
// The figure is handed over by the queued signal counted(); a count given
// up with stop() reports nothing. Created without a parent: it deletes
// itself once its thread has ended.

#include <QThread>
#include <QVector>

#include <atomic>

class VqBackup;

class RequiredSpaceCount : public QThread {
    Q_OBJECT
public:
    RequiredSpaceCount(VqBackup* store, const QVector<int>& kinds);
    ~RequiredSpaceCount() override;

    // Any thread: the count ends at its next item or message.
    void stop() { m_stop.store(true); }
    bool isStopping() const { return m_stop.load(); }

signals:
    void counted(qint64 bytes);

protected:
    void run() override;

private:
    VqBackup* const m_store;
    const QVector<int> m_kinds;
    std::atomic<bool> m_stop{false};
};
