#pragma once
// The recovery start screen: the device, iTunes-backup and iCloud sources,
// the "More tools" page, the repair pages and the embedded backup and
// restore page, stacked in the screen's form, with a tab bar chosen by the
// edition. The device, iTunes and More tools pages are widgets with forms of
// their own (pages/DevicePageView, pages/ITunesPageView, extras'
// MoreToolsPageView) placed in the stack under their old names; the page
// classes under pages/ drive them (DevicePage with its DeviceScan and
// ScanningModeGuide, ITunesPage), and the guide into DFU mode is the
// widgetless DfuGuide (control/). Colours, icons, pictures and animations
// come from the skin's style sheet through the properties below and are kept
// in a StartupSkin. The screen stacks the pages, routes their signals and
// keeps the names its callers use.
//
// The pages a user does not see at first (iCloud, System Repair, Backup &
// Restore) are made, view and page class together, the first time they are
// shown or asked for: the window shows sooner. Their accessors make them;
// the screen's own bookkeeping (leave questions, skin, language) only
// touches the ones already made.

#include "RepairHost.h"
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
#include "ICloudDownloadDelegate.h"
#include "pages/StartupSkin.h"
class CDevice;
class DeviceHost;
class DevicePage;
class FrmBackupRestore;
class ICloudPageView;
class RepairView;
class ScanningModeGuide;
class DeviceScan;
class ICloudPage;
class ITunesPage;
class LeaveChecks;
class RepairPage;
class MoreToolsPageView;
class DeviceIpswUrlHelper;
class QMovie;
class QThread;
struct _device_st;
class QProcess;
class QStackedWidget;
class QTableWidgetItem;

namespace Ui {
class frmRecoverStartup;
class FrmStartupTopVelmor;
class FrmStartupTopTorvik;
}

class frmRecoverStartup : public QFrame, public ICloudActionOwner, public RepairHost {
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
    // Both ask the user first. While a device backup has to stop first they
    // answer false and the answer comes later by sgReadyToClose /
    // sgReadyToGoHome, once the backup has ended or after a bound; the
    // window keeps working meanwhile. `agreed`: the program is told to end;
    // nothing is asked and the close goes on as after a yes.
    bool canClose(bool agreed = false);
    bool confirmGoHome();
    void refreshAfterReturn(bool refresh);
    int currentJob() const { return m_nJob; }

    // Tab bar of the edition: the holder that carries it and its four tabs
    // (device, iTunes backup, iCloud, More tools).
    QFrame* tabHolder() const { return m_pTabHolder; }
    QList<QFrame*> tabs() const;

    // The device scan prompt (device page and the scan page's start state),
    // in the label's font with the link colour.
    QString scanPromptRichText() const;
    // The icon of a backup row: iCloud list or iTunes list, by device kind.
    QIcon backupIcon(bool iCloud, const QString& deviceType, bool encrypted) const;

    // What the skin set (its properties below), as the pages use it.
    float gifIndeterminateRatio() const { return m_skin.indeterminate.ratio; }
    QMovie* icloudVerifyMovie() const { return m_skin.icloudVerify.movie; }
    QMovie* icloudDownloadMovie() const { return m_skin.icloudDownload.movie; }
    QPixmap icloudRemovePixmap(int i) const override { return StartupSkin::part(m_skin.pixIcloudRemove, 2, i); }
    QColor icloudDownloadedColor() const override { return m_skin.colorIcloudDownloaded; }
    void storeIcloudDownloadedColor(const QColor& color) { m_skin.colorIcloudDownloaded = color; }
    QColor icloudDownloadPartColor() const override { return m_skin.colorIcloudDownloadPart; }
    void storeIcloudDownloadPartColor(const QColor& color) { m_skin.colorIcloudDownloadPart = color; }
    QMovie* stateDingMovie() const override { return m_skin.stateDing.movie; }
    QPixmap stateSmallPixmap(int i) const override { return StartupSkin::part(m_skin.pixStateSmall, 2, i); }
    QPixmap deviceStatePixmap(int i) const override { return StartupSkin::part(m_skin.pixDeviceState, 4, i); }
    QPixmap deviceIconPixmap(int i) const override { return StartupSkin::part(m_skin.pixDeviceIcons, 4, i); }
    const StartupSkin& skin() const { return m_skin; }

    // What the screen is busy with. Device status changes that arrive while
    // a step runs are kept as the pending status and acted on afterwards.
    enum class BusyStep { WaitingDFU, Injecting, DeviceBackup, PluginDownload, Rebooting };
    bool isBusyWith(BusyStep step) const;
    void setBusyWith(BusyStep step, bool busy);
    // The DeviceStatus held back while busy; -1 when none.
    int pendingDeviceStatus() const;
    // The road into scanning mode (plugin download, DFU guide, injection).
    ScanningModeGuide* scanningModeGuide() const;
    // The iTunes page (its table, Start and Select, the hand-over).
    ITunesPage* iTunesPage() const { return m_pITunesPage; }
    // False while a source handed over is reviewed; refreshAfterReturn sets
    // it again.
    void setInFront(bool inFront) { m_bInFront = inFront; }
    // False from a hand-over of a source until the screen is shown again.
    bool isInFront() const { return m_bInFront; }

    // Repair and iCloud work that decides what leaving the screen asks.
    void setRepairStep(int step);
    void resetStandardRepairFailures();
    void setiCloudState(bool retrievingList, bool downloading, bool listLoaded);
    // The user agreed to stop the running work on the way out.
    bool userStopped() const;
    // The firmware catalogue the repair pages load (makes the repair page).
    DeviceIpswUrlHelper* firmwareCatalogue() const;
    // The repair page, made on the first call.
    RepairPage* repairPage() const;
    // What the repair page asks of the screen (RepairHost).
    QWidget* repairHostWidget() override { return this; }
    CDevice* repairDevice() const override;
    bool repairUserStopped() const override;
    void setRepairUserStopped(bool stopped) override;
    void showRepairJob() override;
    void leaveRepairHome() override { onBtnHomeClicked(); }
    void leaveRepairToDevicePage() override;
    MoreToolsPageView* moreToolsView() const;
    // Whether the backup page is the one shown.
    bool isBackupPageCurrent() const;
    // The iCloud tab, made on the first call.
    ICloudPage* iCloudPage() const;
    // The embedded Backup & Restore page, made on the first call.
    FrmBackupRestore* backupPage() const;
    // A click in the iCloud table's action column: the row's operation runs
    // after the table's event handling.
    void invokeTableOperate(const QModelIndex& index, int operation) override;
    // Working folders the repair unpacked into; the cache cleaner removes
    // them at exit.
    void addUnpackFolders(const QStringList& folders);

    // ---- frame and device source
    // Enables the tabs of a mode: 0 device, 1 iTunes, 2 iCloud, 3 all (the
    // More tools tab only then).
    void lockTabs(int mode);
    // Runs the status slot of a DeviceStatus and clears the pending status.
    void dispatchDeviceStatus(int status);
    void updateTrustTexts();
    // The ECID after "-devID" in a command line; empty when there is none or
    // it is not an unsigned decimal number.
    static QString wantedDeviceIdFromArguments(const QStringList& arguments);
    QString wantedDeviceId() const;
    bool isDeviceAwaited() const;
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
    // The notice of a full working volume naming the volume (a mount point,
    // a folder or a drive letter).
    static QString noSpaceText(const QString& place);
    // Failed scans (Fail, Locked, NoLockDown) since the last finished one.
    int backupFailureCount() const;
    // ---- end of standard scan through a device backup

signals:
    void sgiPhone(const QString& path);
    void sgiTunes(unsigned int backup);
    void sgiTunes(const QString& strLocalPath);
    void sgiCloud(DeviceBackup* backup, bool bNeedAccessiOS8Server);
    void showBRBackup(const QString& strPath, QSet<int> types);
    void hidmainwindow(int nShowRight);
    void sgReadyToGoHome();
    void sgReadyToClose();

public slots:
    void onBackupFolderChange(const QString& folder);
    void onBtnHomeClicked();
    void onBrHome();

    // ---- device page: hand-overs to DevicePage
    void slMultiDeviceConnectedTip();

    // ---- iCloud page: hand-over to ICloudPage
    void oniCloudTableTriggerOperate(int row, int operation);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // The scan page's Start (the tests start it by name).
    void slBackupStart();

private:
    // The skin's properties (set and read through the style sheet and
    // property()); the values live in the skin.
    QColor colorLink() const { return m_skin.colorLink; }
    void setColorLink(const QColor& color);
    QColor warnTipColor() const { return m_skin.colorWarnTip; }
    void setWarnTipColor(const QColor& color);
    QIcon iconDevice() const { return m_skin.icons.device; }
    void setIconDevice(const QIcon& icon) { m_skin.icons.device = icon; }
    QIcon iconBackupiPhone() const { return m_skin.icons.iPhone; }
    void setIconBackupiPhone(const QIcon& icon) { setBackupIcon(m_skin.icons.iPhone, icon); }
    QIcon iconBackupiPhoneLock() const { return m_skin.icons.iPhoneLock; }
    void setIconBackupiPhoneLock(const QIcon& icon) { setBackupIcon(m_skin.icons.iPhoneLock, icon); }
    QIcon iconBackupiPad() const { return m_skin.icons.iPad; }
    void setIconBackupiPad(const QIcon& icon) { setBackupIcon(m_skin.icons.iPad, icon); }
    QIcon iconBackupiPadLock() const { return m_skin.icons.iPadLock; }
    void setIconBackupiPadLock(const QIcon& icon) { setBackupIcon(m_skin.icons.iPadLock, icon); }
    QIcon iconBackupiPod() const { return m_skin.icons.iPod; }
    void setIconBackupiPod(const QIcon& icon) { setBackupIcon(m_skin.icons.iPod, icon); }
    QIcon iconBackupiPodLock() const { return m_skin.icons.iPodLock; }
    void setIconBackupiPodLock(const QIcon& icon) { setBackupIcon(m_skin.icons.iPodLock, icon); }
    QIcon iconiCloudBackupiPhone() const { return m_skin.icons.cloudiPhone; }
    void setIconiCloudBackupiPhone(const QIcon& icon) { m_skin.icons.cloudiPhone = icon; }
    QIcon iconiCloudBackupiPad() const { return m_skin.icons.cloudiPad; }
    void setIconiCloudBackupiPad(const QIcon& icon) { m_skin.icons.cloudiPad = icon; }
    QIcon iconiCloudBackupiPod() const { return m_skin.icons.cloudiPod; }
    void setIconiCloudBackupiPod(const QIcon& icon) { m_skin.icons.cloudiPod = icon; }

    QString gifIndeterminate() const { return m_skin.indeterminate.path; }
    void setGifIndeterminate(const QString& path) { StartupSkin::setAnimation(m_skin.indeterminate, path, nullptr); }
    QString icloudVerifyMoviePath() const { return m_skin.icloudVerify.path; }
    void setIcloudVerifyMoviePath(const QString& path) { StartupSkin::setAnimation(m_skin.icloudVerify, path, this); }
    QString icloudDownloadMoviePath() const { return m_skin.icloudDownload.path; }
    void setIcloudDownloadMoviePath(const QString& path)
    {
        StartupSkin::setAnimation(m_skin.icloudDownload, path, this);
    }
    QString icloudRemoveImgText() const { return m_skin.icloudRemoveImg; }
    void setIcloudRemoveImgText(const QString& text)
    {
        setPictureParts(m_skin.icloudRemoveImg, text, m_skin.pixIcloudRemove, 2);
    }
    QString analyzingDeviceGif() const { return m_skin.analyzingDevice.path; }
    void setAnalyzingDeviceGif(const QString& path)
    {
        StartupSkin::setAnimation(m_skin.analyzingDevice, path, nullptr);
    }
    QString stateDingGif() const { return m_skin.stateDing.path; }
    void setStateDingGif(const QString& path) { StartupSkin::setAnimation(m_skin.stateDing, path, this); }
    QString stateSmallPicture() const { return m_skin.stateSmallPicture; }
    void setStateSmallPicture(const QString& text)
    {
        setPictureParts(m_skin.stateSmallPicture, text, m_skin.pixStateSmall, 2);
    }
    QString stateBigPicture() const { return m_skin.stateBigPicture; }
    void setStateBigPicture(const QString& text) { m_skin.stateBigPicture = text; }
    QString bigRepairingPicture() const { return m_skin.bigRepairingPicture; }
    void setBigRepairingPicture(const QString& text) { m_skin.bigRepairingPicture = text; }
    QString bigDownloadingPicture() const { return m_skin.bigDownloadingPicture; }
    void setBigDownloadingPicture(const QString& text) { m_skin.bigDownloadingPicture = text; }
    QString deviceStatePicture() const { return m_skin.deviceStatePicture; }
    void setDeviceStatePicture(const QString& text)
    {
        setPictureParts(m_skin.deviceStatePicture, text, m_skin.pixDeviceState, 4);
    }
    QString deviceIcons() const { return m_skin.deviceIcons; }
    void setDeviceIcons(const QString& text) { setPictureParts(m_skin.deviceIcons, text, m_skin.pixDeviceIcons, 4); }

    void hideTabHolders();
    void onShowHeader();
    void setSelectedTab(bool device, bool iTunes, bool iCloud, bool more);
    // Link-coloured texts of the device and iCloud pages.
    void updateLinkTexts();
    // Row icons of the iTunes backup table (once all six icons are set).
    void refreshiTunesIcons();
    void retranslateiTunesTable();
    // Brings the iTunes-too-old notice of the device page to the front, with
    // its Home; false (nothing changes) when that notice is not up.
    bool showiTunesLowNotice();
    // Takes the device object's signals over and replays the current status.
    void connectDeviceSignals();
    // The program that removes the working folders at exit.
    static QString cacheCleanerPath();
    QStringList unpackFolders() const;
    // The "More tools" page fills its rows from its product list (made on
    // the first call, once for the screen's lifetime).
    void fillMoreTools();
    void onBtnHideMainClicked();
    // Repair: the device page's way in, entering the job; the backup page's
    // backup and restore buttons.
    void onBtnFixiOSClicked();
    void onFixStart();
    void hideFixTip();
    void onBrBackup();
    void onBrRestore();
    void slRestartSelf();
    // The pages the screen makes and wires (from the constructor).
    void setupDevicePage();
    void setupITunesPage();
    void setupTabBar();
    // The close and go-home checks over the pages' leave questions.
    void setupLeaveChecks();
    void retranslateTabBar();
    void onMoreToolsTabClicked();
    // The repair tile's texts that follow the language.
    void retranslateFixTexts();
    // Wires the backup page's signals and the More tools page (once, from
    // the constructor).
    void setupFixConnections();
    // Each makes its page (view and page class) on first need, inserted in
    // the stack where the form used to hold it, and wires it.
    ICloudPage& iCloud();
    RepairPage& repair();
    FrmBackupRestore& backup();
    // The repair page's step as the screen leaves the job: set on the page
    // when made, else kept until it is.
    void leaveRepairJob();
    bool isTopPage(QWidget* page) const;
    // A new iTunes row icon shows once the skin has set all six.
    void setBackupIcon(QIcon& slot, const QIcon& icon);
    static void setPictureParts(QString& text, const QString& value, QPixmap* pixmaps, int count);

    Ui::frmRecoverStartup* ui = nullptr;
    StartupSkin m_skin;

    // The pages: each owns its state and its part of the form.
    DeviceHost* m_pDeviceHost = nullptr;
    DevicePage* m_pDevicePage = nullptr;
    DeviceScan* m_pDeviceScan = nullptr;
    ITunesPage* m_pITunesPage = nullptr;
    ICloudPage* m_pICloudPage = nullptr;
    LeaveChecks* m_pLeaveChecks = nullptr;
    RepairPage* m_pRepairPage = nullptr;
    // The pages made on first need; null until then.
    ICloudPageView* m_pICloudView = nullptr;
    RepairView* m_pRepairView = nullptr;
    FrmBackupRestore* m_pBackupPage = nullptr;
    // The screen left the repair job before the repair page was made.
    bool m_bRepairLeft = false;

    // The tab frame of the edition.
    Ui::FrmStartupTopVelmor* m_pTopVelmor = nullptr;
    Ui::FrmStartupTopTorvik* m_pTopTorvik = nullptr;
    QFrame* m_pTabHolder = nullptr;
    QFrame* m_pTabiPhone = nullptr;
    QFrame* m_pTabiTunes = nullptr;
    QFrame* m_pTabiCloud = nullptr;
    QFrame* m_pTabMoreTools = nullptr;

    QWidget* m_pParentWindow = nullptr;
    int m_nJob = -1;
    bool m_bInFront = true; // no source handed to the main window
};
