/*
 * Puts the export library's CBackupExporter behind the RecoverExporter interface by passing each
 * call straight on to an exporter held by value, so the error, stop state and counts are those of
 * the last export made through the same object.
 */
#include "RecoverExporter.h"

#include "CBackupExporter.h"

namespace {

class BackupExporter : public RecoverExporter {
public:
    void setFromDFU(bool fromDFU) override { m_exporter.setFromDFU(fromDFU); }
    void setExportContactForMirelle(bool on) override { m_exporter.setExportContactForMirelle(on); }
    bool exportBackup(VqBackup* store, const QDir& folder, CIProgressCallback* callback,
                      const QVector<int>& types) override
    {
        return m_exporter.exportBackup(store, folder, callback, types);
    }
    QString lastError() const override { return m_exporter.lastError(); }
    bool wasStopped() const override { return m_exporter.wasStopped(); }
    int filesWritten() const override { return m_exporter.filesWritten(); }
    qint64 bytesWritten() const override { return m_exporter.bytesWritten(); }

private:
    CBackupExporter m_exporter;
};

} // namespace

// Each call gives a new exporter, so no settings or counts carry over between runs.
std::unique_ptr<RecoverExporter> makeBackupExporter()
{
    return std::make_unique<BackupExporter>();
}
