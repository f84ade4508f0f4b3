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

    // The column whose cells hold a button (a delete or download action):
    // the pointer shows a hand over it.
    void setActionColumn(int column);
    int actionColumn() const { return m_actionColumn; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_actionColumn = -1;
};
