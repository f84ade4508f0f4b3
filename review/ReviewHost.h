#pragma once
// What the review's concern classes (the item views, search, checks and
// columns, the device watch, the scanning mode) ask of the screen they
// serve. They get their widgets, the session and this, never the screen
// itself; the screen implements it.

class DirectScanMode;
class QTreeWidgetItem;
class QWidget;
class QString;
class ReviewItemViews;
class ReviewSession;
class VqData;
class VqTableModel;
class VqTableSortModel;
class dlgRestoreProgress;

class ReviewHost {
public:
    virtual ~ReviewHost() = default;

    // What is reviewed: source, loading and results.
    virtual ReviewSession* session() const = 0;
    // A review is shown (loading or loaded) and not being left.
    virtual bool isReviewActive() const = 0;
    // A stopped loading is still being waited for.
    virtual bool isLeaving() const = 0;
    // Loading has ended and the review is still shown.
    virtual bool isLoadingFinished() const = 0;

    // ---- the kind shown on the right (-1: the overview) and its rows
    virtual int currentType() const = 0;
    virtual VqData* currentItemData() const = 0;
    virtual QTreeWidgetItem* currentCategoryRow() const = 0;
    virtual VqTableModel* tableModel() const = 0;
    virtual VqTableSortModel* sortModel() const = 0;
    virtual ReviewItemViews* itemViews() const = 0;
    // The current kind is being put on the page: its boxes change by code.
    virtual bool isShowingCategory() const = 0;
    virtual void showCurrentCategory() = 0;
    virtual void updateTopCounters() = 0;
    // recount false: the sums of the last call are used again.
    virtual void updateStatusLine(bool recount = true) = 0;
    // A search still running for the kind shown is given up.
    virtual void dropPendingSearch() = 0;

    // ---- hand-overs
    virtual void startRecover() = 0;
    virtual void startRestoreToDevice() = 0;
    // The restore progress dialog while it runs; null otherwise.
    virtual dlgRestoreProgress* restoreDialog() const = 0;
    // Ends the review (see frmRecoverReview::leaveReview).
    virtual void leaveReview(bool goHome) = 0;
    // The notes-password question of the loading is answered and closed.
    virtual void closeNotePasswordDialog() = 0;
    virtual DirectScanMode* directScanMode() const = 0;
    // A restore-mode review hears the device list itself, or no longer.
    virtual void setWatchesDeviceList(bool watching) = 0;

    // ---- telling the user
    // One message at a time over the parent window, none waited for.
    virtual void information(const QString& text) = 0;
    // Where the review's dialogs open.
    virtual QWidget* dialogParent() const = 0;
};
