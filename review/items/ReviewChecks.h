#pragma once
// The check states of the review, kept in step between the category tree,
// the table header, the rows, the thumbnail grid and folders; the status
// line that sums what is found and checked; the context menu of the rows;
// and the hand-over of the marked rows to recovery or restore. It reads the
// screen's item views (the screen lets it) and owns only its own state.

#include <QList>
#include <QObject>
#include <QPointer>

class QMenu;
class QModelIndex;
class QPoint;
class QTreeWidgetItem;
class VqAbstractItem;
class ReviewHost;
namespace Ui {
class frmRecoverReview;
}

class ReviewChecks : public QObject {
    Q_OBJECT
public:
    ReviewChecks(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent);

    QMenu* contextMenu() const;
    // Check states of the tree and the rows are being set by code: their
    // change signals are no user choice.
    bool isSyncing() const { return m_bSyncing; }
    void setSyncing(bool on) { m_bSyncing = on; }
    // The item views start again: no sums, no menu, no root being spread.
    void reset();
    // Sums must be made again on the next status line.
    void forgetSums() { m_statusSums[0] = -1; }

    void onCheckAllChanged(int state);
    void onLeftItemChanged(QTreeWidgetItem* item, int column);
    void onTableItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onListItemChanged();
    void onRecordContextMenu(const QPoint& pos);
    void onCMRecoverChecked();
    void onCMRecoverHighlighted();
    void onCMCheckHighlighted();
    void onCMUncheckHighlighted();
    void onCMCheckAll();
    void onCMUncheckAll();
    void onRecover();
    void onRestore();
    void updateCheckAllState();
    // recount false: the sums of the last call are used again (a filter
    // changes which rows show, not what is found or checked).
    void updateStatusLine(bool recount = true);

    // Checks or unchecks every row of a kind's folder, whatever its filters
    // hide; unchecking brings the filters back.
    void setKindChecked(int id, bool on);
    // The tree rows of the kinds that have rows and show.
    QList<QTreeWidgetItem*> enabledKindRows() const;

private:
    void setCheckHighlighted(bool on);
    void setCheckAllHere(bool on);
    void setRootFromKinds();
    QList<VqAbstractItem*> highlightedRows() const;
    void askToWaitForLoading(bool restore);

    ReviewHost* m_pHost;
    Ui::frmRecoverReview* ui;
    bool m_bSyncing = false;
    // The overview row's state is being spread to the kinds.
    bool m_bPropagatingRoot = false;
    qint64 m_statusSums[4] = {-1, 0, 0, 0};  // total size, count, checked size, count
    QPointer<QMenu> m_pContextMenu;
};
