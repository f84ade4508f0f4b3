#pragma once
// The iCloud backup list of the start screen (and the local backup list of the
// backup and restore page). It keeps track of the row under the mouse so that
// the action column's delegate can show a row's button instead of its status,
// and shows a pointing hand over the action column.

#include "CustomTable.h"

class ICloudTableWidget : public CustomTableWidget {
    Q_OBJECT
public:
    explicit ICloudTableWidget(QWidget* parent = nullptr);
    ~ICloudTableWidget() override;

    // The column whose cells hold a button (a delete or download action):
    // the pointer shows a hand over it, and its cells are repainted as the
    // mouse moves. 3 unless set.
    void setActionColumn(int column);
    int actionColumn() const { return m_actionColumn; }

    // The row under the mouse, -1 when none.
    int hoveredRow() const { return m_hoveredRow; }
    // Takes the hovered row from the cursor's position over the viewport.
    void updateHoveredRow();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void repaintActionCell(int row);

    int m_hoveredRow = -1;
    int m_actionColumn = 3;
};
