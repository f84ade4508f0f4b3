#pragma once
// The device page of the start screen: follows the connected device's
// status with the pages of the device stack, keeps a status that arrives
// while a step must not be disturbed, waits for a device named with
// "-devID", warns about several devices, keeps the device texts current,
// restarts a device out of a boot mode, and holds the hooks of the
// scanning mode and the repair pages. The standard scan through a device
// backup is its DeviceScan.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CDevice;
class DeviceScan;
class ScanningModeGuide;
class JxMessageBox;
class QFrame;
class QProcess;
class QWidget;
class frmHowto;
class frmRecoverStartup;
struct _device_st;
namespace Ui {
class DevicePageForm;
}

class DevicePage : public QObject {
    Q_OBJECT
public:
    // Takes the device object over, gives it its working folders and reads
    // the awaited "-devID" device.
    DevicePage(Ui::DevicePageForm* ui, frmRecoverStartup& screen);
    // The standard scan the page runs, and the scanning mode's exit pop-up.
    void setup(DeviceScan* scan);
    // Starts the device monitor (unless the installed iTunes is too old).
    void startMonitor();
    CDevice* device() const { return m_pDevice; }

    static bool isScanningModeType(const QString& type);
    static QString wantedDeviceIdFromArguments(const QStringList& arguments);
    QString wantedDeviceId() const { return m_strWantedDeviceId; }
    bool isDeviceAwaited() const { return !m_bNoDeviceAwaited; }
    // Waits for the "-devID" device for a while, then takes any.
    void awaitWantedDevice();

    // Busy steps that must not be disturbed by device status changes: a
    // status that arrives meanwhile is kept as the pending status.
    bool isWaitingDFU() const { return m_bWaitingDFU; }
    bool isInjecting() const { return m_bInjecting; }
    bool isDeviceBackup() const { return m_bDeviceBackup; }
    bool isPluginDownloading() const { return m_bPluginDownloading; }
    bool isRebooting() const { return m_bRebooting; }
    void setWaitingDFU(bool busy) { m_bWaitingDFU = busy; }
    void setInjecting(bool busy) { m_bInjecting = busy; }
    void setDeviceBackup(bool busy) { m_bDeviceBackup = busy; }
    void setPluginDownloading(bool busy) { m_bPluginDownloading = busy; }
    void setRebooting(bool busy) { m_bRebooting = busy; }
    int pendingDeviceStatus() const { return m_nPendingStatus; }
    void clearPendingStatus() { m_nPendingStatus = -1; }
    void setAutoScan(bool autoScan) { m_bAutoScan = autoScan; }
    bool isAutoScan() const { return m_bAutoScan; }
    // Failed plugin transfers since the screen was made or the device left.
    int& pluginTryCount() { return m_nPluginTryCount; }
    // The plugin prompt's text and button, by whether the plugin can be had.
    void updateDownloadPrompt();
    void hideHowto();
    ScanningModeGuide* scanningModeGuide() const { return m_pGuide; }
    // The user agreed to stop the running work on the way out.
    bool userStopped() const { return m_bUserStopped; }
    void setUserStopped(bool stopped) { m_bUserStopped = stopped; }

    void connectDeviceSignals();
    void disconnectDevice();
    void wireDevicePage();
    void dispatchDeviceStatus(int status);
    void updateDeviceLabel();
    void updateTrustTexts();
    int iOSMajorVersion() const;
    QString currentDeviceTypeName() const;
    QString pluginPromptText() const;
    void focusDeviceTab();
    // Whether several devices make the current one ambiguous.
    bool hasSeveralDevices() const;

    // The scanning mode's exit pop-up above its question link.
    void setHowtoParentWindow(QWidget* window);
    void toggleHowtoPopup();
    void setHowtoScanMode(bool scanMode);

    // Status slots.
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

    // Restarting the device.
    void slReboot();
    void onRestartDevice();
    void onRestartAnswer(int result);
    // Brings a device held in a scanning or boot mode back to normal with
    // the wait dialog, without waiting; `done` runs once it has closed.
    void runExitScanningMode(_device_st* device, std::function<void()> done);

    // The scanning mode's road (ScanningModeGuide) and the repair pages.
    void slInjectResult(int result);
    void tryDFUStart();
    void slDownload();
    void onDfuArrivalWhileWaiting();
    // The catalogue's device type for a device that reports none.
    QString catalogueTypeOfCurrentDevice() const;
    // Worker threads of the device page, released before the working
    // folders are handed over.
    void releaseWorkers();

private:
    void showiTunesLow();
    void setupDevice();
    bool requestRestart();
    QWidget* dialogParent() const;

    Ui::DevicePageForm* ui;
    frmRecoverStartup& m_screen;
    DeviceScan* m_pScan = nullptr;
    frmHowto* m_pHowto = nullptr;
    ScanningModeGuide* m_pGuide = nullptr;

    CDevice* m_pDevice = nullptr;
    bool m_bNoDeviceAwaited = false;   // no "-devID" device is awaited (any more)
    QString m_strWantedDeviceId;
    QPointer<JxMessageBox> m_pTipBox;  // the open several-devices notice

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
    bool m_bUserStopped = false;
};
