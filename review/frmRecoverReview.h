#pragma once
// The review screen: the main window hands it a source and starts the
// review. It opens the source (asking an encrypted backup's password), loads
// it in the background with the loading bar, shows the category tree with
// counts per kind and the overview, and goes back home on request. While the
// connected device is reviewed it follows the device: unplugging stops the
// loading and offers to go back and scan again.

#include <QFrame>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QMenu>
#include <QModelIndex>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QVector>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "DeviceBackupFwd.h"
#include "JxMessageBox.h"
#include "ReviewDialogs.h"
#include "ReviewHost.h"
#include "ReviewItemViews.h"
#include "ReviewSession.h"
#include "dlgDisconnect.h"
class CheckBoxHeaderView;
class CiTunesBackup;
class DlgStartRecover;
class DlgiTunesBacupPassword;
class FrmDataInvalidTip;
class QImage;
class QListWidgetItem;
class QThread;
class ThreadLoadThumbnail;
class VqAbstractItem;
class VqData;
class VqFileItem;
class VqFileItemDelegate;
class VqTableDelegate;
class VqTableModel;
class VqTableSortModel;
class CiPhoneBackup;
class frmHowto;
class dlgNotePassword;
class NotesPasswordFlow;
class ReviewDeviceWatch;
class DirectScanMode;
class ReviewChecks;
class ReviewColumns;
class ReviewSearch;
class QTreeWidgetItem;
class ReviewLoadingBar;
class ThreadLoadData;
class VqBackup;
class dlgRestoreProgress;
namespace Ui {
class frmRecoverReview;
}

class frmRecoverReview : public QFrame, public ReviewHost {
    Q_OBJECT
    // Pictures of the thumbnail grid, set by the skin.
    Q_PROPERTY(QString itemBackground READ itemBackground WRITE setItemBackground)
    Q_PROPERTY(QString detailInfoTipPicture READ detailInfoTipPicture WRITE setDetailInfoTipPicture)
    // The thumbnail grid's cell size, its padding ("top,right,bottom,left",
    // as in style sheets) and the correction of the viewport's width the
    // cells are laid out in, set by the skin.
    Q_PROPERTY(int defaultItemWidth READ defaultItemWidth WRITE setDefaultItemWidth)
    Q_PROPERTY(int defaultItemHeight READ defaultItemHeight WRITE setDefaultItemHeight)
    Q_PROPERTY(QString defaultItemPadding READ defaultItemPadding WRITE setDefaultItemPadding)
    Q_PROPERTY(int viewportCorrect READ viewportCorrect WRITE setViewportCorrect)
    // Two animations the skin names, kept with the picture's pixel ratio
    // (a "@2x" twin is taken on high-resolution screens).
    Q_PROPERTY(QString gifScan READ gifScan WRITE setGifScan)
    Q_PROPERTY(QString progressPasswordGif READ progressPasswordGif WRITE setProgressPasswordGif)
    // Loading animation and category-tree pictures ("%1" in each pattern),
    // set by the skin (review/kinds).
    Q_PROPERTY(QString gifScanIcon READ gifScanIcon WRITE setGifScanIcon)
    Q_PROPERTY(QString treeNodeIcon READ treeNodeIcon WRITE setTreeNodeIcon)
    Q_PROPERTY(int treeFirstColumnWidth READ treeFirstColumnWidth WRITE setTreeFirstColumnWidth)
    // Point size of the tree's overview and group rows; 0: one more than the
    // rows' own font.
    Q_PROPERTY(int treeGrouTextFontSize READ treeGrouTextFontSize WRITE setTreeGrouTextFontSize)
    // The overview's device picture ("%1": "iphone", "ipad" or "ipod").
    Q_PROPERTY(QString deviceTypePixture READ deviceTypePixture WRITE setDeviceTypePixture)
public:
    // What is reviewed: the session's kinds of source.
    using SourceKind = ReviewSession::SourceKind;
    static constexpr SourceKind NoSource = ReviewSession::NoSource;
    static constexpr SourceKind DeviceSource = ReviewSession::DeviceSource;
    static constexpr SourceKind BackupPathSource = ReviewSession::BackupPathSource;
    static constexpr SourceKind BackupIndexSource = ReviewSession::BackupIndexSource;
    static constexpr SourceKind CloudSource = ReviewSession::CloudSource;

    explicit frmRecoverReview(QWidget* parent = nullptr);
    // Stops a loading thread that still runs and lets it end alone (the
    // program is ending; the reader stops within one step).
    ~frmRecoverReview() override;

    void setDeviceSource(const QString& path);
    void setBackupPathSource(const QString& path, bool restoreMode, QSet<int> types);
    void setBackupIndexSource(int index);
    void setCloudSource(DeviceBackup* backup, bool fromTable);
    // Has the session open the source and starts loading it; true when it
    // started at once (a device in scanning mode). False (after telling the
    // user why) leaves nothing behind, except while a backup is opened in
    // the background or its password is asked (isAskingPassword()): the
    // review then starts, or not, once it was opened and answered, and
    // sgStartAnswered tells which (a refusal or a cancelled password leaves
    // nothing behind either).
    bool startReview();
    // The start is not answered yet: the source is being opened, or its
    // password asked.
    bool isAskingPassword() const { return m_session->isStarting(); }
    // May the program close / the start panel come back? True at once when
    // nothing needs asking. Otherwise the question opens without waiting and
    // the answer is false; on Yes the review is left (and a device in
    // scanning mode brought back to normal mode first) and sgReadyToClose /
    // sgReadyToGoHome asks again. The next confirmExit() after
    // sgReadyToClose answers true once. `agreed`: the yes is given already
    // (the program is told to end): nothing is asked, the review is left
    // as after a yes, and the answer is true unless the device has to leave
    // scanning mode first (then sgReadyToClose follows).
    bool confirmExit(bool agreed = false);
    bool confirmGoHome();
    // A go-home or exit question is open, or the device is being brought
    // out of scanning mode for the exit.
    bool isAskingToLeave() const { return m_leave.asking || m_leave.exitingScanningMode; }
    void setParentWindow(QWidget* window);
    // Review screens alive now (the last one to go shuts the device layer down).
    static int liveScreens();
    // Writes `folders` (those that exist), one a line, into the list `listName`
    // of the private temporary folder and starts the cache cleaner on it,
    // which removes them once the program has gone. False when nothing was
    // handed over.
    static bool handOverFolders(const QStringList& folders, const QString& listName);
    // Asks the backup's password (the remembered one is tried first) without
    // waiting; `answered` gets true with the password when the backup was
    // unlocked, false when the user gave up.
    void askBackupPassword(CiTunesBackup* backup, std::function<void(bool, const QString&)> answered);

    QString itemBackground() const { return m_skin.itemBackground; }
    void setItemBackground(const QString& v) { m_skin.itemBackground = v; }
    QString detailInfoTipPicture() const { return m_skin.detailInfoTip; }
    // The picture of a photo tile's detail button: without it the button has
    // no size and the details pop-up (date taken, place) cannot be opened.
    void setDetailInfoTipPicture(const QString& v);
    int defaultItemWidth() const;
    void setDefaultItemWidth(int width);
    int defaultItemHeight() const;
    void setDefaultItemHeight(int height);
    QString defaultItemPadding() const { return m_skin.itemPadding; }
    void setDefaultItemPadding(const QString& padding);
    int viewportCorrect() const;
    void setViewportCorrect(int value);
    QString gifScan() const { return m_skin.gifScan; }
    void setGifScan(const QString& path);
    qreal gifScanRatio() const { return m_skin.gifScanRatio; }
    QString progressPasswordGif() const { return m_skin.progressPasswordGif; }
    void setProgressPasswordGif(const QString& path);
    qreal progressPasswordGifRatio() const { return m_skin.progressPasswordGifRatio; }

    // ---- kinds shown, restore-mode buttons, tree and loading pictures (review/kinds)
    QString gifScanIcon() const { return m_skin.gifScanIcon; }
    void setGifScanIcon(const QString& pattern) { m_skin.gifScanIcon = pattern; }
    QString treeNodeIcon() const { return m_skin.treeNodeIcon; }
    // Also sizes the tree's icon column to the pictures.
    void setTreeNodeIcon(const QString& pattern);
    int treeFirstColumnWidth() const { return m_skin.treeFirstColumnWidth; }
    void setTreeFirstColumnWidth(int width);
    int treeGrouTextFontSize() const { return m_skin.treeGroupTextFontSize; }
    // Also resizes the headings of a tree already built.
    void setTreeGrouTextFontSize(int pointSize);
    QString deviceTypePixture() const { return m_skin.deviceTypePicture; }
    // Also shows the picture of the device already reviewed.
    void setDeviceTypePixture(const QString& pattern);
    // Data kinds the review shows; empty: every kind.
    QSet<int> viewTypes() const { return m_viewTypes; }

    SourceKind sourceKind() const { return m_session->sourceKind(); }
    QString sourcePath() const { return m_session->sourcePath(); }
    bool restoreMode() const { return m_session->restoreMode(); }

    // ---- state, for the main window and the tests
    // A review is shown (loading or loaded) and not being left.
    bool isReviewActive() const override { return m_bActive; }
    bool isLoading() const;
    // The scan shown was stopped before it ended (its counts are partial).
    bool isScanStopped() const { return m_session->isScanStopped(); }
    // A stopped thread is still being waited for.
    bool isLeaving() const override { return m_bLeaving; }
    VqBackup* resultStore() const { return m_session->results(); }
    ThreadLoadData* loadingThread() const { return m_session->loading(); }
    ReviewLoadingBar* loadingBar() const { return m_pBar; }
    // The scan's working folder (made on the first review, then reused).
    QString workingFolder() const { return m_session->workingFolder(); }

    // ---- conversation views (review/chats)
    // Attachments are read only from the backup folder being reviewed and
    // the working folder.
    void chatViewsFollowScan(const QString& backupFolder);
    // Empties both views; before the records they show are deleted.
    void chatViewsReset();

    // The tree row of a kind (0..19), the overview row (-1); null when none.
    QTreeWidgetItem* categoryItem(int id) const;
    // The box telling that the reviewed device left or came back; null until
    // first needed.
    JxMessageBox* disconnectBox() const;
    // Told instead when a device in scanning mode is lost in a direct scan.
    dlgDisconnect* disconnectDialog() const;
    // The scanning-mode tip of a direct scan (review/scanning).
    frmHowto* scanningModeTip() const;

    // Hand-overs between the screen's areas (each defined in its area's file).
    // Recovery of the marked items to a folder on the PC: asks the folder,
    // shows the progress, tells the outcome and offers the recommendation,
    // each without waiting.
    void startRecover() override;
    // From startRecover() until its last message or offer was closed.
    bool isRecovering() const;
    // Restore of the marked contacts and notes to the connected device: the
    // notice about other kinds, then the progress, each without waiting.
    void startRestoreToDevice() override;
    // From startRestoreToDevice() until its progress dialog closed.
    bool isRestoring() const;

    // ---- recovery to a folder on the PC (review/recover)
    // Folder name of a scan's results: the device name, else its product
    // type, made safe as a file name.
    static QString outputNamePrefix(VqBackup* store);
    // The name without blanks at either end, path separators, characters no
    // file system takes and control characters; "Unknown" when nothing
    // usable is left.
    static QString sanitizeFileName(const QString& name);
private:
    void runRecover(VqBackup* store, const QVector<int>& types);
    void recoverEnded(int outcome, const QString& error, int files, qint64 bytes, const QString& folder);
    void offerAfterRecover(const QString& folder);
    void offerRecommendation();
    void endRecover();
    void runRestore(const QSet<int>& restoreSet);
public:

signals:
    void sgBackHome();
    // The user said yes to leaving: the review has been left (see
    // confirmGoHome / confirmExit).
    void sgReadyToGoHome();
    void sgReadyToClose();
    // The password asked by startReview() was answered: the review started,
    // or (started false) the user gave up.
    void sgStartAnswered(bool started);
    // A restore-mode review hears the device list itself (true) or no
    // longer (false): the outer window's mark that keeps the backup page's
    // several-devices warning back.
    void sgWatchesDeviceList(bool watching);

public slots:
    // The Back button: asks (unless the user said not to), stops the
    // loading, cleans the working folder and goes home.
    void onBackHome();

    // The reviewed device left (watched only while the connected device is
    // reviewed): the loading stops and the user is asked to re-scan.
    void slDeviceOff();
    // A reboot out of scanning mode runs: the device leaves and comes back.
    void slHowtoRebooting(bool bRebooting);

protected:
    // A language change retranslates the form and every text the review set.
    void changeEvent(QEvent* event) override;

private slots:
    void onThreadLoadDataFinished();
    void onNeedNotePassword(CiTunesBackup* backup, const QString& password);
    void onLoadingTick();
    void onLeftChanged();

public:
    // Tells the user something over the parent window.
    void information(const QString& text) override;
    ReviewSession* session() const override { return m_session; }
    void setWatchesDeviceList(bool watching) override { emit sgWatchesDeviceList(watching); }

private:
    // The session's answers while the review starts: the source opened (the
    // review is shown from now on), refused (the user is told why), its
    // password asked (the dialog; the session checks the answer).
    void beginReview();
    // A new source is chosen while one is opened: that one is given up.
    void dropPendingStart();
    void onSourceRefused(const QString& text);
    void onPasswordNeeded(CiTunesBackup* reader);
    // The screen's part of starting: its pages, tree and loading bar.
    void showReviewStarting(bool directScan);

    // Constructor parts: the tree's columns, the overview table's columns and size.
    void setupCategoryTree();
    void setupOverviewTable();
    void buildCategoryTree();
    void updateCategoryTree(bool keepChecks);
    void updateOverviewTable();
    void updateDeviceHeader();
    QString modeTitle() const;
    void retranslateTexts();
    void showTitleArea();
    // Says, until the next scan, that the scan was stopped and its counts
    // are partial.
    void showScanStopped(bool stopped);
    // Tells how loading ended when something went wrong; true when told.
    bool reportEndOfLoading();

    void pollStoppedThread();
    void onReviewStop();
    // At exit: the working folder, the decrypted iTunes copies, the device
    // layer's device backups and WhatsApp cache, for the cache cleaner.
    QStringList cacheFolders() const;

    // ---- kinds shown, restore-mode buttons, tree and loading pictures (review/kinds)
    // Recover to a folder outside restore mode; restore to the PC or the
    // device in it; the deleted-items box that fits the mode.
    void updateRestoreModeButtons();
    // The tree picture of a kind id, or of "ipad", "ipod", "iphone".
    QIcon treeIcon(const QString& name) const;
    // The device's picture for the tree's top row, readable when selected.
    QIcon deviceTreeIcon(const QString& kindName) const;
    static QString deviceKindName(const QString& productType);
    // The font of the overview row and the group rows, by the skin's size.
    QFont headingFont() const;
    void applyHeadingFonts();
    // The overview's picture of the device kind reviewed.
    void updateDevicePicture();
    // The loading animation of this review's source and the scale to draw it at.
    QString scanAnimationFile(qreal* scale) const;
    // Once a day, after a scan that found only a few deleted items: the
    // other ways of scanning are suggested.
    void suggestOtherWays();
    QSet<int> m_viewTypes;

    // ---- direct scan of a device in scanning mode (review/scanning)
    // A direct scan that could not read the device says so; true when told
    // (or when the device windows tell).
    bool reportDirectScanEnd();
    // At exit, a device still in scanning mode is rebooted into normal mode
    // (a wait window, not waited for, runs until the device answers). False
    // when nothing was to be done; else `done` runs once the window closed.
    bool leaveScanningMode(QWidget* parent, std::function<void()> done);
    // What a yes to the exit question does: the review is left; true when
    // the close may go on now, false when sgReadyToClose follows once the
    // device is out of scanning mode.
    bool leaveForExit(bool directScan);
    // The go-home / exit question over the parent window, with the answer
    // Enter gives (Escape says No); `onYes` runs on Yes. Nothing runs on No,
    // or when the question was asked in an earlier review.
    void askToLeave(const QString& text, int defaultAnswer, std::function<void()> onYes);
    void onDeviceInfoUpdate();
    // The direct-scan mode: its panel, tip and lost-device dialog.
    DirectScanMode* m_pDirectScan = nullptr;

    Ui::frmRecoverReview* ui = nullptr;
    QWidget* m_pParentWindow = nullptr;
    // Pictures and sizes the skin sets through the properties: the grid's
    // item background and detail tip, the loading animation and the tree's
    // pictures ("%1" in each pattern) and the tree's icon column; the
    // default pictures of file rows are kept by the item views.
    struct Skin {
        QString itemBackground;
        QString detailInfoTip;
        QString gifScanIcon;
        QString treeNodeIcon;
        int treeFirstColumnWidth = 0;
        int treeGroupTextFontSize = 0;
        QString deviceTypePicture;
        // As the grid's delegate was given it (the constructor's value
        // until the skin sets one).
        QString itemPadding;
        QString gifScan;
        qreal gifScanRatio = 1;
        QString progressPasswordGif;
        qreal progressPasswordGifRatio = 1;
    };
    Skin m_skin;

    ReviewLoadingBar* m_pBar = nullptr;
    // What is reviewed: the source, its opening and password, the working
    // folder, the loading and its results (review/control).
    ReviewSession* m_session = nullptr;
    bool m_bActive = false;
    bool m_bLeaving = false;
    bool m_bGoHomeAfterStop = false;
    // The go-home and exit questions: one at a time; which review they were
    // asked in (a review started later ignores the answer); the exit's
    // wait for the device to leave scanning mode; and a close the user has
    // already agreed to.
    struct LeaveState {
        bool asking = false;
        bool exitingScanningMode = false;
        bool closeAgreed = false;
        quint64 review = 0;
    };
    LeaveState m_leave;

    // Following the reviewed device (review/devicewatch).
    ReviewDeviceWatch* m_pDevices = nullptr;
    // The recovery's folder dialog, the restore progress and the backup
    // password dialog (review/recover/ReviewDialogs).
    ReviewDialogs m_dialogs;

    // ---- item views of a category, search, filters, checks and the
    // context menu (review/items/)
    Q_PROPERTY(int defaultThumbnailWidth READ defaultThumbnailWidth WRITE setDefaultThumbnailWidth)
    Q_PROPERTY(int defaultThumbnailHeight READ defaultThumbnailHeight WRITE setDefaultThumbnailHeight)
    Q_PROPERTY(QString defaultPhotoImg READ defaultPhotoImg WRITE setDefaultPhotoImg)
    Q_PROPERTY(QString defaultVideo READ defaultVideo WRITE setDefaultVideo)
    Q_PROPERTY(QString defaultAudio READ defaultAudio WRITE setDefaultAudio)
    Q_PROPERTY(QString defaultOther READ defaultOther WRITE setDefaultOther)
    Q_PROPERTY(QString defaultDocImg READ defaultDocImg WRITE setDefaultDocImg)
    Q_PROPERTY(QString defaultExcelImg READ defaultExcelImg WRITE setDefaultExcelImg)
    Q_PROPERTY(QString defaultPDFImg READ defaultPDFImg WRITE setDefaultPDFImg)
    Q_PROPERTY(QString defaultFolderImg READ defaultFolderImg WRITE setDefaultFolderImg)
    Q_PROPERTY(QString defaultVCFImg READ defaultVCFImg WRITE setDefaultVCFImg)
public:
    int defaultThumbnailWidth() const { return m_pItemViews->thumbnailWidth(); }
    void setDefaultThumbnailWidth(int v) { m_pItemViews->setThumbnailSize(v, m_pItemViews->thumbnailHeight()); }
    int defaultThumbnailHeight() const { return m_pItemViews->thumbnailHeight(); }
    void setDefaultThumbnailHeight(int v) { m_pItemViews->setThumbnailSize(m_pItemViews->thumbnailWidth(), v); }
    QString defaultPhotoImg() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultPhotoImg")); }
    void setDefaultPhotoImg(const QString& v) { setDefaultPicture(QStringLiteral("defaultPhotoImg"), v); }
    QString defaultVideo() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultVideo")); }
    void setDefaultVideo(const QString& v) { setDefaultPicture(QStringLiteral("defaultVideo"), v); }
    QString defaultAudio() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultAudio")); }
    void setDefaultAudio(const QString& v) { setDefaultPicture(QStringLiteral("defaultAudio"), v); }
    QString defaultOther() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultOther")); }
    void setDefaultOther(const QString& v) { setDefaultPicture(QStringLiteral("defaultOther"), v); }
    QString defaultDocImg() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultDocImg")); }
    void setDefaultDocImg(const QString& v) { setDefaultPicture(QStringLiteral("defaultDocImg"), v); }
    QString defaultExcelImg() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultExcelImg")); }
    void setDefaultExcelImg(const QString& v) { setDefaultPicture(QStringLiteral("defaultExcelImg"), v); }
    QString defaultPDFImg() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultPDFImg")); }
    void setDefaultPDFImg(const QString& v) { setDefaultPicture(QStringLiteral("defaultPDFImg"), v); }
    QString defaultFolderImg() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultFolderImg")); }
    void setDefaultFolderImg(const QString& v) { setDefaultPicture(QStringLiteral("defaultFolderImg"), v); }
    QString defaultVCFImg() const { return m_pItemViews->defaultPicture(QStringLiteral("defaultVCFImg")); }
    void setDefaultVCFImg(const QString& v) { setDefaultPicture(QStringLiteral("defaultVCFImg"), v); }

    // The kind shown on the right (-1: the overview) and its rows.
    int currentType() const override { return m_nCurrentType; }
    VqData* currentItemData() const override { return m_pCurrentData; }
    VqTableModel* tableModel() const override { return m_pTableModel; }
    VqTableSortModel* sortModel() const override { return m_pSortModel; }
    VqFileItemDelegate* fileItemDelegate() const { return m_pItemViews->fileDelegate(); }
    ThreadLoadThumbnail* thumbnailLoader() const { return m_pItemViews->loader(); }
    int thumbnailGeneration() const { return m_pItemViews->generation(); }
    QMenu* recordContextMenu() const;
    // Loading has ended and the review is still shown.
    bool isLoadingFinished() const override;
    // The default picture of a file row, by its type and name (owned by the screen).
    QImage* defaultThumbnail(VqFileItem* item) { return m_pItemViews->defaultThumbnail(item); }
    // A media file of the scan may be read only inside these folders.
    QStringList mediaRoots() const { return m_pItemViews->mediaRoots(); }
    // A search of a folder with at least this many rows runs in the
    // background; the typed text waits meanwhile (default 5,000).
    void setSearchInBackgroundFrom(int rows);
    bool isSearchPending() const;
    // The current kind is being put on the page: its boxes change by code.
    bool isShowingCategory() const override { return m_bShowingCategory; }
    // A device in scanning mode is read directly, not through a backup.
    bool isDirectScan() const { return m_session->isDirectScan(); }

    void showCurrentCategory() override;
    void applyColumnWidths();
    void updateTopCounters() override;
    void placeDataInvalidTip();
    void fillShowByCombo();
    void updateCheckAllState();
    // recount false: the sums of the last call are used again (a filter
    // changes which rows show, not what is found or checked).
    void updateStatusLine(bool recount = true) override;

public slots:
    void onLoadSubItems(int nIndexInVqData);
    void onBackToDisplayFolder();
    void onDetailShow();
    void onDetailHide();
    void onListIconSelectedChanged();
    void onTableSelectedChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onTableSorting(int logicalIndex, Qt::SortOrder order);
    void slotUpdateThumbnail(int pos, QImage* im, int nThreadFlagID);


private:
    // Constructor part: delegates, header, connections of the item views.
    void setupItemViews();
    // A review starts: fresh models over no rows, media folders of the scan.
    void startItemViews();
    // Loading ended: checks become editable, the current kind is shown again.
    void itemViewsLoadingEnded();
    // The review ends: thumbnail loaders are stopped, models dropped.
    void stopItemViews();
    // Stopped thumbnail loaders or a search still read rows of the result store.
    bool itemViewsBusy() const { return m_pItemViews->isBusy(); }
    // The screen goes: searches and thumbnail loaders get a bounded time to
    // end; what still runs keeps the result store alive.
    void waitForItemViews();
    void showSelectedCategory(QTreeWidgetItem* row);
    void fillIconList();
    void fillTable();
    void setDefaultPicture(const QString& key, const QString& path) { m_pItemViews->setDefaultPicture(key, path); }
    void rememberColumnWidth(int logicalIndex, int oldSize, int newSize);

    int m_nCurrentType = -1;
    VqData* m_pCurrentData = nullptr;
    QTreeWidgetItem* m_pCurrentRow = nullptr;
    VqTableModel* m_pTableModel = nullptr;
    VqTableSortModel* m_pSortModel = nullptr;
    // Header, delegates, thumbnail grid and its loaders, media folders and
    // the search thread (review/items/ReviewItemViews).
    ReviewItemViews* m_pItemViews = nullptr;
    // Column widths of the table (review/items/ReviewColumns).
    ReviewColumns* m_pColumns = nullptr;
    bool m_bShowingCategory = false;
    // Search and filters (review/items/ReviewSearch).
    ReviewSearch* m_pSearch = nullptr;
    // Check states, status line and context menu (review/items/ReviewChecks).
    ReviewChecks* m_pChecks = nullptr;

    // ---- the detail pane (review/detail/)
public slots:
    // Shows the record of the table's current row in the view of its kind.
    void onCurrentItemChanged(const QModelIndex& current, const QModelIndex& previous);

private:
    // Empties every detail view (before the records they show are deleted).
    void detailViewsReset();

    // ---- restore to a device
public:
    // The restore progress dialog while it runs; it holds back the
    // multiple-devices warning until the restore is over.
    dlgRestoreProgress* restoreDialog() const override;

private:
    // ---- locked notes (review/notepw: NotesPasswordFlow owns the flow)
    // The loading animation of the notes-password dialog, and its row icons:
    // locked, unlocked, deleted and locked, deleted and unlocked, separated by "*".
    Q_PROPERTY(QString progressGif READ progressGif WRITE setProgressGif)
    Q_PROPERTY(QString itemIcons READ itemIcons WRITE setItemIcons)
public:
    QString progressGif() const;
    void setProgressGif(const QString& v);
    QString itemIcons() const;
    void setItemIcons(const QString& v);
    // The notes-password dialog while it is open; null otherwise.
    dlgNotePassword* notePasswordDialog() const;
    // The worker trying the remembered notes passwords while it runs; null otherwise.
    QThread* notePasswordTrial() const;

    // ---- what the screen's parts (the device watch, the checks) use of it
    // Ends the review: disconnects and stops the thread, then polls until it
    // ended, drops the results, cleans the working folder and, with
    // goHome, tells the main window.
    void leaveReview(bool goHome) override;
    // The review ends or its device left: the flow answers the loading
    // thread's open question once and closes its dialog.
    void closeNotePasswordDialog() override;
    // A search still running for the kind shown is given up; its text is
    // kept by the kind.
    void dropPendingSearch() override;
    // The result store as shared with the work that reads it.
    std::shared_ptr<VqBackup> sharedResultStore() const { return m_session->sharedResults(); }
    // Where the review's dialogs open: the main window, else its own window.
    QWidget* dialogParent() const override { return m_pParentWindow ? m_pParentWindow : window(); }
    DirectScanMode* directScanMode() const override { return m_pDirectScan; }
    ReviewItemViews* itemViews() const override { return m_pItemViews; }
    QTreeWidgetItem* currentCategoryRow() const override { return m_pCurrentRow; }
    // The kinds a restore-mode backup was opened for (empty: every kind).
    QSet<int> handedOverKinds() const { return m_session->handedOverKinds(); }

private:
    NotesPasswordFlow* m_pNotes = nullptr;
};
