#pragma once
// A cell of the iCloud backup table: the date column sorts by the backup time
// under Qt::UserRole + 1 (not by its text), the state column by the row's
// download state in the registry (index under Qt::UserRole).

#include <QTableWidgetItem>

class ICloudTableWidgetItem : public QTableWidgetItem {
public:
    explicit ICloudTableWidgetItem(const QString& text);
    bool operator<(const QTableWidgetItem& other) const override;
};
