#pragma once
// The column widths of the review's table: each kind starts from its shares
// of the table (the columns of long texts shortened first when not all
// fits beside the detail pane), and a width the user dragged is kept for
// the kind while the review lasts.

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

class ReviewHost;
namespace Ui {
class frmRecoverReview;
}

class ReviewColumns : public QObject {
    Q_OBJECT
public:
    ReviewColumns(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent);

    // Sets the widths of the kind shown.
    void apply();
    // A column's section was resized.
    void remember(int logicalIndex, int oldSize, int newSize);

private:
    ReviewHost* m_pHost;
    Ui::frmRecoverReview* ui;
    // Each kind's starting shares of the table; "*" marks the columns of
    // long texts.
    QStringList m_templates;
    // Widths the user gave the columns of a kind, kept for the review.
    QHash<int, QVector<int>> m_userWidths;
    bool m_bApplying = false;
};
