#pragma once
// Item roles of the review's views.

#include <Qt>

enum ReviewItemRole {
    ItemIndexRole = Qt::UserRole + 1, // row index for VqData::at(index, true)
    ThumbnailRole = Qt::UserRole + 2, // address of the QImage of a thumbnail cell (qint64)
    SortValueRole = Qt::UserRole + 3, // a cell's sort value
    DeletedRole = Qt::UserRole + 4,   // the row is a deleted record
};
