#pragma once
// The recovery start screen: the device, iTunes-backup and iCloud sources,
// the "More tools" page, the repair pages and the embedded backup and
// restore page, built from one generated form, with a tab bar chosen by the
// edition. Colours, icons, pictures and animations come from the skin's
// style sheet through the properties below.

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include "DeviceBackupFwd.h"
class CDevice;
class JxMessageBox;
class QDialog;
class QLabel;
class QMovie;
class QThread;
class frmHowto;
class frmLockdown;
struct _device_st;
class QProcess;
class QStackedWidget;
class QTableWidgetItem;

namespace Ui {
class frmRecoverStartup;
class FrmStartupTopVelmor;
class FrmStartupTopTorvik;
}

class frmRecoverStartup : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor colorLink READ colorLink WRITE setColorLink DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor warnTipColor READ warnTipColor WRITE setWarnTipColor DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconDevice READ iconDevice WRITE setIconDevice DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconBackupiPhone READ iconBackupiPhone WRITE setIconBackupiPhone DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconBackupiPhoneLock READ iconBackupiPhoneLock WRITE setIconBackupiPhoneLock DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconBackupiPad READ iconBackupiPad WRITE setIconBackupiPad DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconBackupiPadLock READ iconBackupiPadLock WRITE setIconBackupiPadLock DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconBackupiPod READ iconBackupiPod WRITE setIconBackupiPod DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconBackupiPodLock READ iconBackupiPodLock WRITE setIconBackupiPodLock DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconiCloudBackupiPhone READ iconiCloudBackupiPhone WRITE setIconiCloudBackupiPhone DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconiCloudBackupiPad READ iconiCloudBackupiPad WRITE setIconiCloudBackupiPad DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QIcon iconiCloudBackupiPod READ iconiCloudBackupiPod WRITE setIconiCloudBackupiPod DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString gifIndeterminate READ gifIndeterminate WRITE setGifIndeterminate DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString icloudVerifyMovie READ icloudVerifyMoviePath WRITE setIcloudVerifyMoviePath DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString icloudDownloadMovie READ icloudDownloadMoviePath WRITE setIcloudDownloadMoviePath DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString icloudRemoveImg READ icloudRemoveImgText WRITE setIcloudRemoveImgText DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor icloudDownloadedColor READ icloudDownloadedColor WRITE storeIcloudDownloadedColor DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor icloudDownloadPartColor READ icloudDownloadPartColor WRITE storeIcloudDownloadPartColor DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString analyzingDeviceGif READ analyzingDeviceGif WRITE setAnalyzingDeviceGif DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString stateDingGif READ stateDingGif WRITE setStateDingGif DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString stateSmallPicture READ stateSmallPicture WRITE setStateSmallPicture DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString stateBigPicture READ stateBigPicture WRITE setStateBigPicture DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString bigRepairingPicture READ bigRepairingPicture WRITE setBigRepairingPicture DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString bigDownloadingPicture READ bigDownloadingPicture WRITE setBigDownloadingPicture DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString deviceStatePicture READ deviceStatePicture WRITE setDeviceStatePicture DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QString deviceIcons READ deviceIcons WRITE setDeviceIcons DESIGNABLE true SCRIPTABLE true STORED true)

public:
    explicit frmRecoverStartup(QWidget* parent = nullptr);
    ~frmRecoverStartup() override;

    void setParentWindow(QWidget* window);
    QWidget* parentWindow() const { return m_pParentWindow; }
    void showJob(uint job);
    void showDevicePage();
    void showiTunesPage();
    void showiCloudPage();
    void showBackupRestorePage();
    void showMoreToolsPage();
    void enterRepair();
    void hideTabHolders();
    // Both ask the user first. While a device backup has to stop first they
    // answer false and the answer comes later by sgReadyToClose /
    // sgReadyToGoHome, once the backup has ended or after a bound; the
    // window keeps working meanwhile.
    bool canClose();
    bool confirmGoHome();
    void refreshAfterReturn(bool refresh);
    int currentJob() const { return m_nJob; }

    // Tab bar of the edition: the holder that carries it and its four tabs
    // (device, iTunes backup, iCloud, More tools).
    QFrame* tabHolder() const { return m_pTabHolder; }
    QList<QFrame*> tabs() const;
    void setSelectedTab(bool device, bool iTunes, bool iCloud, bool more);

    // Link-coloured texts of the device and iCloud pages.
    void updateLinkTexts();
    // The device scan prompt (device page and the scan page's start state),
    // in the label's font with the link colour.
    QString scanPromptRichText() const;
    // Row icons of the iTunes backup table (once all six icons are set).
    void refreshiTunesIcons();
    // The icon of a backup row: iCloud list or iTunes list, by device kind.
    QIcon backupIcon(bool iCloud, const QString& deviceType, bool encrypted) const;

    // Style properties.
    QColor colorLink() const { return m_colorLink; }
    void setColorLink(const QColor& color);
    QColor warnTipColor() const { return m_colorWarnTip; }
    void setWarnTipColor(const QColor& color);
    QIcon iconDevice() const { return m_iconDevice; }
    void setIconDevice(const QIcon& icon) { m_iconDevice = icon; }
    QIcon iconBackupiPhone() const { return m_iconBackupiPhone; }
    void setIconBackupiPhone(const QIcon& icon);
    QIcon iconBackupiPhoneLock() const { return m_iconBackupiPhoneLock; }
    void setIconBackupiPhoneLock(const QIcon& icon);
    QIcon iconBackupiPad() const { return m_iconBackupiPad; }
    void setIconBackupiPad(const QIcon& icon);
    QIcon iconBackupiPadLock() const { return m_iconBackupiPadLock; }
    void setIconBackupiPadLock(const QIcon& icon);
    QIcon iconBackupiPod() const { return m_iconBackupiPod; }
    void setIconBackupiPod(const QIcon& icon);
    QIcon iconBackupiPodLock() const { return m_iconBackupiPodLock; }
    void setIconBackupiPodLock(const QIcon& icon);
    QIcon iconiCloudBackupiPhone() const { return m_iconiCloudBackupiPhone; }
    void setIconiCloudBackupiPhone(const QIcon& icon) { m_iconiCloudBackupiPhone = icon; }
    QIcon iconiCloudBackupiPad() const { return m_iconiCloudBackupiPad; }
    void setIconiCloudBackupiPad(const QIcon& icon) { m_iconiCloudBackupiPad = icon; }
    QIcon iconiCloudBackupiPod() const { return m_iconiCloudBackupiPod; }
    void setIconiCloudBackupiPod(const QIcon& icon) { m_iconiCloudBackupiPod = icon; }

    QString gifIndeterminate() const { return m_strGifIndeterminate; }
    void setGifIndeterminate(const QString& path);
    float gifIndeterminateRatio() const { return m_fScaleIndeterminate; }
    QString icloudVerifyMoviePath() const { return m_strIcloudVerifyMovie; }
    void setIcloudVerifyMoviePath(const QString& path);
    QMovie* icloudVerifyMovie() const { return m_pIcloudVerifyMovie; }
    QString icloudDownloadMoviePath() const { return m_strIcloudDownloadMovie; }
    void setIcloudDownloadMoviePath(const QString& path);
    QMovie* icloudDownloadMovie() const { return m_pIcloudDownloadMovie; }
    QString icloudRemoveImgText() const { return m_strIcloudRemoveImg; }
    void setIcloudRemoveImgText(const QString& text);
    QPixmap icloudRemovePixmap(int i) const;
    QColor icloudDownloadedColor() const { return m_colorIcloudDownloaded; }
    void storeIcloudDownloadedColor(const QColor& color) { m_colorIcloudDownloaded = color; }
    QColor icloudDownloadPartColor() const { return m_colorIcloudDownloadPart; }
    void storeIcloudDownloadPartColor(const QColor& color) { m_colorIcloudDownloadPart = color; }
    QString analyzingDeviceGif() const { return m_strAnalyzingDeviceGif; }
    void setAnalyzingDeviceGif(const QString& path);
    QString stateDingGif() const { return m_strStateDingGif; }
    void setStateDingGif(const QString& path);
    QMovie* stateDingMovie() const { return m_pStateDingMovie; }
    QString stateSmallPicture() const { return m_strStateSmallPicture; }
    void setStateSmallPicture(const QString& text);
    QPixmap stateSmallPixmap(int i) const;
    QString stateBigPicture() const { return m_strStateBigPicture; }
    void setStateBigPicture(const QString& text) { m_strStateBigPicture = text; }
    QString bigRepairingPicture() const { return m_strBigRepairingPicture; }
    void setBigRepairingPicture(const QString& text) { m_strBigRepairingPicture = text; }
    QString bigDownloadingPicture() const { return m_strBigDownloadingPicture; }
    void setBigDownloadingPicture(const QString& text) { m_strBigDownloadingPicture = text; }
    QString deviceStatePicture() const { return m_strDeviceStatePicture; }
    void setDeviceStatePicture(const QString& text);
    QPixmap deviceStatePixmap(int i) const;
    QString deviceIcons() const { return m_strDeviceIcons; }
    void setDeviceIcons(const QString& text);
    QPixmap deviceIconPixmap(int i) const;

    // What the screen is busy with. Device status changes that arrive while
    // a step runs are kept as the pending status and acted on afterwards.
    enum class BusyStep { WaitingDFU, Injecting, DeviceBackup, PluginDownload, Rebooting };
    bool isBusyWith(BusyStep step) const;
    void setBusyWith(BusyStep step, bool busy);
    // The DeviceStatus held back while busy; -1 when none.
    int pendingDeviceStatus() const { return m_nPendingStatus; }
    // False while a source handed over is reviewed; refreshAfterReturn sets
    // it again.
    void setInFront(bool inFront) { m_bInFront = inFront; }

    // Repair and iCloud work that decides what leaving the screen asks.
    int repairStep() const { return m_nFixStep; }
    void setRepairStep(int step) { m_nFixStep = step; }
    void resetStandardRepairFailures() { m_nStandardFixFailCount = 0; }
    void setiCloudState(bool retrievingList, bool downloading, bool listLoaded);
    // The user agreed to stop the running work on the way out.
    bool userStopped() const { return m_bUserStopped; }
    // Working folders the repair unpacked into; the cache cleaner removes
    // them at exit.
    void addUnpackFolders(const QStringList& folders) { m_listUnzipFolders << folders; }
    QStringList unpackFolders() const { return m_listUnzipFolders; }

    // ---- frame and device source
    // Enables the tabs of a mode: 0 device, 1 iTunes, 2 iCloud, 3 all (the
    // More tools tab only then).
    void lockTabs(int mode);
    // Takes the device object's signals over and replays the current status.
    void connectDeviceSignals();
    // Runs the status slot of a DeviceStatus and clears the pending status.
    void dispatchDeviceStatus(int status);
    void updateDeviceLabel();
    void updateTrustTexts();
    int iOSMajorVersion() const;
    // The display type of the current device ("" without one).
    QString currentDeviceTypeName() const;
    // The device kinds that can enter the scanning mode.
    static bool isScanningModeType(const QString& type);
    // The ECID after "-devID" in a command line; empty when there is none or
    // it is not an unsigned decimal number.
    static QString wantedDeviceIdFromArguments(const QStringList& arguments);
    QString wantedDeviceId() const { return m_strWantedDeviceId; }
    bool isDeviceAwaited() const { return !m_bNoDeviceAwaited; }
    // Ends a worker thread before its owner goes: asks it to stop, waits up
    // to waitMs and deletes it; a thread that does not end is left alone
    // (leaked on purpose) and false is returned, so the caller keeps every
    // object it may still use alive as well.
    static bool releaseWorkerThread(QThread* thread, const std::function<void()>& requestStop, int waitMs);
    // The program that removes the working folders at exit.
    static QString cacheCleanerPath();
    // Writes the unpack-folder list to tmpFolder/cmd2.cfg and starts the
    // cache cleaner on it; false when the file could not be written.
    bool handOverToCacheCleaner(const QString& tmpFolder) const;
    // ---- end of frame and device source

    // ---- standard scan through a device backup
    // The bar value: the real percent spread over what the simulated start
    // left (base), truncated twice.
    static int scanProgressValue(double base, int percent);
    // The simulated start after this many 200 ms ticks; it approaches 20.
    static double simulatedProgressBase(int ticks);
    void setScanProgress(int percent);
    // Offers the iTunes tab after a backup that keeps failing.
    void askTryAnotherMode();
    // The notice of a full working volume naming the volume (a mount point,
    // a folder or a drive letter).
    static QString noSpaceText(const QString& place);
    // One failure notice at a time; a second text meanwhile is dropped.
    void showFailureBox(const QString& text);
    // Failed scans (Fail, Locked, NoLockDown) since the last finished one.
    int backupFailureCount() const { return m_nBackupFailCount; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Leaving (home or out) once the stopped device backup has ended.
    enum { LeaveNone, LeaveHome, LeaveClose };
    static constexpr int kBackupStopPollMs = 100;
    // Longer than the device layer's own stop grace, which normally ends it.
    static constexpr int kBackupStopBoundMs = 15000;
    void waitForBackupStop(int leave);
    void onBackupStopWaitTick();
    QTimer m_backupStopWait;
    QElapsedTimer m_backupStopClock;
    int m_leaveAfterBackup = LeaveNone;

    void startScanSimulation();
    void stopScanMovies(bool pause);
    // Common head of every end of a device backup: not busy any more, all
    // tabs usable, the scan page in the given state.
    void endDeviceBackup(int pageState);
    // Counts a failed scan; false once the user is offered another mode
    // instead of the failure's own notice.
    bool countBackupFailure();
    void showPasswordPrompt(bool wrongPassword);
    void showPasscodeTip();
    void dropPasswordPrompt();
    void dropPasscodeTip();

    int m_nSimTimerId = 0;
    double m_dSimBase = 0.0;
    int m_nSimCounter = 0;
    bool m_bRealProgress = false;
    int m_nBackupFailCount = 0;
    QString m_strBackupUdid; // the device of the last finished backup
    QMovie* m_pProgressMovie = nullptr;
    QMovie* m_pAnalyzingMovie = nullptr;

public:
    // ---- end of standard scan through a device backup

signals:
    void sgiPhone(const QString& path);
    void sgiTunes(unsigned int backup);
    void sgiTunes(const QString& strLocalPath);
    void sgiCloud(DeviceBackup* backup, bool bNeedAccessiOS8Server);
    void showBRBackup(const QString& strPath, QSet<int> types);
    void hidmainwindow(int nShowRight);
    void progressChanged(qint64 nSize, qint64 nTotalSize);
    void sgReadyToGoHome();
    void sgReadyToClose();

public slots:
    void onBackupFolderChange(const QString& folder);
    void onBtnHomeClicked();
    void onBtnHideMainClicked();
    void onBrHome();
    void onShowHeader();
    void slRestartSelf();

    // ---- frame and device source: slots
    void slDeviceList();
    void slDeviceOff();
    void slDeviceOnNormal();
    void slDeviceOnDFU();
    void slDeviceOnRecovery();
    void slDeviceOnRamdisk();
    void slDeviceOnOther();
    void slUnknownDropdownChanged(int index);
    void slUnknownNextClicked();
    void slMultiDeviceConnectedTip();
    void onRebooting(bool rebooting);
    void onSetCurrentDeviceTimeout();
    void onButtonNoConnectedClicked();
    void onBtMCClicked();
    // ---- end of frame and device source: slots

    // ---- hooks of the standard scan, scanning mode and repair pages
    // The device source routes to these; they stay empty until those pages
    // are built.
    void slBackupStart();
    void slBackupStop();
    void slBackupTestDone();
    void slBackupOK();
    void slBackupNoLockDown();
    void slBackupNoKey();
    void slBackupKeyError();
    void slBackupNoExe();
    void slBackupFail();
    void slBackupUserCancel();
    void slBackupDeviceDrop();
    void slBackupLocked();
    void slBackupNoSpace();
    void slBackupProgress(int percent);
    void startiPhone();
    void startiPhoneDependScanMod();
    void onBackToNormalMode();
    void slInjectResult(int result);
    void tryDFUStart();
    void slDownload();
    void slReboot();
    void onRestartDevice();
    // The library's answer to a Restart of the device pages.
    void onRestartAnswer(int result);
    void onDeviceOffInFix();
    void onDeviceOnNormalInFix();
    void onDeviceOnDFUInFix();
    void onDeviceOnRecoveryInFix();
    void onDeviceOnRamdiskInFix();
    void onDeviceOnOtherInFix();
    // ---- end of hooks

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- frame and device source: private
    void setupDevice();
    void wireDevicePage();
    void focusDeviceTab();
    void showiTunesLow();
    QString pluginPromptText() const;
    // The catalogue's type of the current device (repair pages); "" unknown.
    QString catalogueTypeOfCurrentDevice() const;
    // Hooks of the scanning mode, standard scan, iCloud source and repair pages.
    void onDfuArrivalWhileWaiting();
    void setScanPageState(int state);
    void setHowtoScanMode(bool scanMode);
    void pauseiCloudWork(bool pause);
    void stopiCloudWork();
    bool isiCloudWorkerRunning() const;
    void runExitScanningMode(_device_st* device);
    // Asks the library to restart the current device; false when it cannot.
    bool requestRestart();
    void stopRepairForHome();
    void releaseWorkers();
    bool isTopPage(QWidget* page) const;

    CDevice* m_pDevice = nullptr;
    bool m_bNoDeviceAwaited = false;   // no "-devID" device is awaited (any more)
    QString m_strWantedDeviceId;
    JxMessageBox* m_pTipBox = nullptr;  // the open several-devices notice
    JxMessageBox* m_pFailBox = nullptr; // the open failure notice of the standard scan
    QDialog* m_pPasswordDlg = nullptr;  // the device backup password prompt
    frmLockdown* m_pLockdown = nullptr; // the passcode tip of the standard scan
    // ---- end of frame and device source: private

    void setupTabBar();
    void retranslateTabBar();
    // Shows or hides the "Exit Scanning Mode" pop-up above its question link.
    void toggleHowtoPopup();
    frmHowto* m_pHowto = nullptr;
    // Texts of the iCloud sign-in state, table and repair tile that follow
    // the language.
    void updateLblVerify();
    void retranslateiCloudTable();
    void retranslateFixTexts();
    // Whether the iCloud download already knows its total size.
    bool isiCloudDownloadSizeKnown() const;
    int m_nVerifyState = 0; // iCloud sign-in state shown under the account fields
    void onMoreToolsTabClicked();
    // Splits a picture text at "*" and loads the parts when there are
    // exactly as many as the property needs; otherwise the pixmaps stay.
    static void loadPictureParts(const QString& text, QPixmap* pixmaps, int count);
    // Replaces an owned movie; the old one is taken off every label first.
    void replaceMovie(QMovie*& slot, const QString& path);

    Ui::frmRecoverStartup* ui = nullptr;

    // Repair members shared with the repair pages.
    int m_nFixStep = 0;
    int m_nStandardFixFailCount = 0;
    QProcess* m_pRestoreProcess = nullptr;
    QStringList m_listUnzipFolders;
    bool m_bUserStopped = false;

    // Busy steps that must not be disturbed by device status changes: a
    // status that arrives meanwhile is kept as the pending status.
    bool m_bWaitingDFU = false;        // the DFU guide waits for the device
    bool m_bInjecting = false;         // the scanning-mode plugin is injected
    bool m_bDeviceBackup = false;      // the standard scan backs the device up
    bool m_bPluginDownloading = false; // the scanning-mode plugin is downloaded
    bool m_bRebooting = false;         // the device is rebooted out of scanning mode
    bool m_bRestartRequested = false;  // a Restart of the device pages awaits its answer
    bool m_bAutoScan = false;          // scan right after the injection
    bool m_bMultiDevice = false;       // the last device list held several devices
    int m_nPendingStatus = -1;         // DeviceStatus kept while busy, -1 none
    int m_nPluginTryCount = 0;
    bool m_bInFront = true;            // no source handed to the main window
    QString m_strDeviceBackupPath;
    // iCloud state read by the exit checks; the iCloud source keeps it.
    bool m_bRetrievingList = false;
    bool m_bCloudDownloading = false;
    bool m_bCloudListLoaded = false;

    Ui::FrmStartupTopVelmor* m_pTopVelmor = nullptr;
    Ui::FrmStartupTopTorvik* m_pTopTorvik = nullptr;
    QFrame* m_pTabHolder = nullptr;
    QFrame* m_pTabiPhone = nullptr;
    QFrame* m_pTabiTunes = nullptr;
    QFrame* m_pTabiCloud = nullptr;
    QFrame* m_pTabMoreTools = nullptr;

    QWidget* m_pParentWindow = nullptr;
    int m_nJob = -1;

    QColor m_colorLink;
    QColor m_colorWarnTip;
    QIcon m_iconDevice;
    QIcon m_iconBackupiPhone, m_iconBackupiPhoneLock;
    QIcon m_iconBackupiPad, m_iconBackupiPadLock;
    QIcon m_iconBackupiPod, m_iconBackupiPodLock;
    QIcon m_iconiCloudBackupiPhone, m_iconiCloudBackupiPad, m_iconiCloudBackupiPod;
    QString m_strGifIndeterminate;
    QString m_strIcloudVerifyMovie;
    QString m_strIcloudDownloadMovie;
    QString m_strIcloudRemoveImg;
    QString m_strAnalyzingDeviceGif;
    QString m_strStateDingGif;
    QString m_strStateSmallPicture;
    QString m_strStateBigPicture;
    QString m_strBigRepairingPicture;
    QString m_strBigDownloadingPicture;
    QString m_strDeviceStatePicture;
    QString m_strDeviceIcons;
    // Ratios reported by the high-resolution rule for the animations.
    float m_fScaleIndeterminate = 1.0f;
    float m_fScaleIcloudVerify = 1.0f;
    float m_fScaleIcloudDownload = 1.0f;
    float m_fScaleAnalyzing = 1.0f;
    float m_fScaleStateDing = 1.0f;
    QMovie* m_pIcloudVerifyMovie = nullptr;
    QMovie* m_pIcloudDownloadMovie = nullptr;
    QMovie* m_pStateDingMovie = nullptr;
    QPixmap m_pixIcloudRemove[2];
    QColor m_colorIcloudDownloaded = QColor(Qt::green);
    QColor m_colorIcloudDownloadPart = QColor(Qt::yellow);
    QPixmap m_pixStateSmall[2];
    QPixmap m_pixDeviceState[4];
    QPixmap m_pixDeviceIcons[4];

    // ---- iTunes-backup source
    // The table of the backups found on this computer, the Start and Select
    // buttons, and the hand-over of the chosen backup through sgiTunes.
public:
    void retranslateiTunesTable();
    // False from a hand-over of a source until the screen is shown again.
    bool isInFront() const { return m_bInFront; }

public slots:
    void startiTunes();
    void slCellDoubleClicked(int row, int column);
    void slBackupChooseChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
    void slSelectiTunesbackup();

private:
    // Fills the table once and connects the page's buttons (the only place
    // they are connected, so one click is one hand-over).
    void setupiTunesSource();
    void filliTunesTable();
    void setiTunesRowIcons();
    void handOveriTunes(const QTableWidgetItem* item);
    // ---- end of iTunes-backup source
};
