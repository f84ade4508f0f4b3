#include "ICloudTableWidgetItem.h"

#include "ICloudBackupRegistry.h"

namespace {

// The download state of the row an item belongs to; a row whose index has
// no entry (any more) counts as deleted.
int rowState(const QTableWidgetItem& item)
{
    bool ok = false;
    const int index = item.data(Qt::UserRole).toInt(&ok);
    const ICloudBackupEntry* entry = ok ? ICloudBackupRegistry::instance()->entry(index) : nullptr;
    return entry ? entry->state : 0;
}

} // namespace

ICloudTableWidgetItem::ICloudTableWidgetItem(const QString& text)
    : QTableWidgetItem(text, QTableWidgetItem::Type)
{
}

bool ICloudTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    switch (other.column()) {
    case 1:
        // The date column shows a formatted date whose text order is not the
        // time order: compare the backup times.
        return data(Qt::UserRole + 1).toLongLong() < other.data(Qt::UserRole + 1).toLongLong();
    case 3:
        return rowState(*this) < rowState(other);
    default:
        return QTableWidgetItem::operator<(other);
    }
}
