#include "CBackupExporter.h"

#include "CIProgressCallback.h"

struct CBackupExporter::Private {
    bool fromDFU = false;
    bool mirelle = false;
    QString error;
    bool stopped = false;
    int files = 0;
    qint64 bytes = 0;
};

CBackupExporter::CBackupExporter() : d(new Private) {}
CBackupExporter::~CBackupExporter() { delete d; }
void CBackupExporter::setFromDFU(bool fromDFU) { d->fromDFU = fromDFU; }
void CBackupExporter::setExportContactForMirelle(bool on) { d->mirelle = on; }

bool CBackupExporter::exportBackup(VqBackup* store, const QDir& folder, CIProgressCallback* callback,
                                   const QVector<int>& types)
{
    Q_UNUSED(store);
    Q_UNUSED(types);
    d->error.clear();
    d->stopped = false;
    d->files = 0;
    d->bytes = 0;
    if (callback)
        callback->setRange(1);
    // Writing is not built yet: say so rather than pretend to have written.
    d->error = QStringLiteral("Export to %1 is not available yet.").arg(folder.path());
    if (callback)
        callback->finish();
    return false;
}

QString CBackupExporter::lastError() const { return d->error; }
bool CBackupExporter::wasStopped() const { return d->stopped; }
int CBackupExporter::filesWritten() const { return d->files; }
qint64 CBackupExporter::bytesWritten() const { return d->bytes; }
