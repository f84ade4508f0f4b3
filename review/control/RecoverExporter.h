#pragma once
// What the recovery thread needs of an exporter. The program uses the export
// library's CBackupExporter behind it; tests put an exporter of their own in
// its place through RecoverRun::setExporterFactory.

#include <QDir>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class CIProgressCallback;
class VqBackup;

class RecoverExporter {
public:
    virtual ~RecoverExporter() = default;
    virtual void setFromDFU(bool fromDFU) = 0;
    virtual void setExportContactForMirelle(bool on) = 0;
    // True only when everything marked was written.
    virtual bool exportBackup(VqBackup* store, const QDir& folder, CIProgressCallback* callback,
                              const QVector<int>& types) = 0;
    virtual QString lastError() const = 0;
    virtual bool wasStopped() const = 0;
    virtual int filesWritten() const = 0;
    virtual qint64 bytesWritten() const = 0;
};

using RecoverExporterFactory = std::function<std::unique_ptr<RecoverExporter>()>;

// The exporter of the export library.
std::unique_ptr<RecoverExporter> makeBackupExporter();
