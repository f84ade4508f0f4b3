#pragma once
// An exporter that does what the export library does, in small: it writes
// one file per marked item of the asked kinds (name and size of the item),
// reports one step per file, stops when the callback says so and can be told
// to fail after some files the way a full disk fails.

#include "CIProgressCallback.h"
#include "RecoverExporter.h"
#include "VqAbstractItem.h"
#include "VqBackup.h"
#include "VqData.h"

#include <QFile>

#include <functional>

struct StandInPlan {
    int failAfter = -1;   // files written before the failure; -1 never fails
    QVector<int> types;   // what the last export was asked for
    bool fromDFU = false;
    bool mirelle = false;
    int exports = 0;
    // Runs once the range is known, on the worker (a test holds it there
    // the way a user's stop question does).
    std::function<void(CIProgressCallback*)> afterRange;
};

class StandInExporter : public RecoverExporter {
public:
    explicit StandInExporter(StandInPlan* plan) : m_plan(plan) {}

    void setFromDFU(bool on) override { m_plan->fromDFU = on; }
    void setExportContactForMirelle(bool on) override { m_plan->mirelle = on; }

    bool exportBackup(VqBackup* store, const QDir& folder, CIProgressCallback* cb, const QVector<int>& types) override
    {
        ++m_plan->exports;
        m_plan->types = types;
        QList<QPair<int, VqAbstractItem*>> items;
        for (int type : types)
            if (VqData* data = store->getVqData(type))
                for (VqAbstractItem* item : data->recoverItems())
                    items.append({type, item});
        cb->setRange(items.size());
        if (m_plan->afterRange)
            m_plan->afterRange(cb);
        bool ok = true;
        for (int i = 0; i < items.size(); ++i) {
            if (i == m_plan->failAfter) {
                m_error = QStringLiteral("No space left on device");
                ok = false;
                break;
            }
            const QString kind = VqBackup::dataTypeName(items[i].first);
            if (!folder.mkpath(kind)) {
                m_error = QStringLiteral("Cannot create %1").arg(kind);
                ok = false;
                break;
            }
            QFile file(folder.filePath(QStringLiteral("%1/%2.txt").arg(kind).arg(i)));
            const QByteArray bytes = items[i].second->value(0).toUtf8() + '\n';
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                m_error = file.errorString();
                ok = false;
                break;
            }
            ++m_files;
            m_bytes += bytes.size();
            if (!cb->advance(1)) {
                m_stopped = true;
                ok = false;
                break;
            }
        }
        cb->finish();
        return ok;
    }
    QString lastError() const override { return m_error; }
    bool wasStopped() const override { return m_stopped; }
    int filesWritten() const override { return m_files; }
    qint64 bytesWritten() const override { return m_bytes; }

private:
    StandInPlan* m_plan;
    QString m_error;
    bool m_stopped = false;
    int m_files = 0;
    qint64 m_bytes = 0;
};
