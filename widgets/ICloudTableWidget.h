#pragma once
// The iCloud backup list of the start screen (and of the backup and restore
// page). For now a plain styled table; the iCloud source gives it its rows,
// download states and delete marks.

#include "CustomTableWidget.h"

class ICloudTableWidget : public CustomTableWidget {
    Q_OBJECT
public:
    explicit ICloudTableWidget(QWidget* parent = nullptr);
    ~ICloudTableWidget() override;
};
