#pragma once
// The device page of the start screen: shows what its DeviceSession
// (sources/control) decides about the attached devices — the page of the
// device stack for the current device's status, the several-devices notice,
// the device texts — asks the questions of a restart, and holds the hooks of
// the scanning mode and the repair pages. The standard scan through a device
// backup is its DeviceScan. The session owns the state; the accessors here
// forward to it for the screen, the scanning-mode guide and the tests.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "DeviceSession.h"
#include "RepairSteps.h"

#include <functional>

class CDevice;
class DeviceScan;
class ScanningModeGuide;
class DevicePageHost;
class DevicePageView;
class JxMessageBox;
class QFrame;
class QProcess;
class QWidget;
class frmHowto;
struct _device_st;
namespace Ui {
class DevicePageForm;
}

class DevicePage : public QObject {
    Q_OBJECT
public:
    // Takes the device object over, gives it its working folders and reads
    // the awaited "-devID" device.
    DevicePage(DevicePageView& view, DevicePageHost& host, QObject* parent);
    // The standard scan the page runs, and the scanning mode's exit pop-up.
    void setup(DeviceScan* scan);
    // Starts the device monitor (unless the installed iTunes is too old).
    void startMonitor();
    CDevice* device() const { return m_session->device(); }
    DeviceSession& session() const { return *m_session; }

    static bool isScanningModeType(const QString& type) { return DeviceSession::isScanningModeType(type); }
    static QString wantedDeviceIdFromArguments(const QStringList& arguments)
    {
        return DeviceSession::wantedDeviceIdFromArguments(arguments);
    }
    QString wantedDeviceId() const { return m_session->wantedDeviceId(); }
    bool isDeviceAwaited() const { return m_session->isDeviceAwaited(); }
    // Waits for the "-devID" device for a while, then takes any.
    void awaitWantedDevice() { m_session->awaitWantedDevice(); }

    // Busy steps that must not be disturbed by device status changes: a
    // status that arrives meanwhile is kept as the pending status.
    bool isWaitingDFU() const { return m_session->isBusy(DeviceSession::Busy::WaitingDFU); }
    bool isInjecting() const { return m_session->isBusy(DeviceSession::Busy::Injecting); }
    bool isDeviceBackup() const { return m_session->isBusy(DeviceSession::Busy::DeviceBackup); }
    bool isPluginDownloading() const { return m_session->isBusy(DeviceSession::Busy::PluginDownload); }
    bool isRebooting() const { return m_session->isBusy(DeviceSession::Busy::Rebooting); }
    void setWaitingDFU(bool busy) { m_session->setBusy(DeviceSession::Busy::WaitingDFU, busy); }
    void setInjecting(bool busy) { m_session->setBusy(DeviceSession::Busy::Injecting, busy); }
    void setDeviceBackup(bool busy) { m_session->setBusy(DeviceSession::Busy::DeviceBackup, busy); }
    void setPluginDownloading(bool busy) { m_session->setBusy(DeviceSession::Busy::PluginDownload, busy); }
    void setRebooting(bool busy) { m_session->setBusy(DeviceSession::Busy::Rebooting, busy); }
    int pendingDeviceStatus() const { return m_session->pendingStatus(); }
    void clearPendingStatus() { m_session->clearPendingStatus(); }
    void setAutoScan(bool autoScan) { m_session->setAutoScan(autoScan); }
    bool isAutoScan() const { return m_session->isAutoScan(); }
    // Failed plugin transfers since the screen was made or the device left.
    int& pluginTryCount() { return m_session->pluginTryCount(); }
    // The plugin prompt's text and button, by whether the plugin can be had.
    void updateDownloadPrompt();
    void hideHowto();
    ScanningModeGuide* scanningModeGuide() const { return m_pGuide; }
    // The user agreed to stop the running work on the way out.
    bool userStopped() const { return m_session->userStopped(); }
    void setUserStopped(bool stopped) { m_session->setUserStopped(stopped); }

    // ---- what the screen asks of the page's view
    // The program's main window: the scanning mode's exit pop-up opens over
    // it, and the scan modes' descriptions and prompt take its style.
    void setMainWindow(QWidget* window);
    // The link-coloured texts, and the address of the iTunes download.
    void showLinkTexts(const QString& linkColour, const QString& iTunesDownloadUrl);
    // The repair job's name on the page's way into it.
    void showRepairName(const QString& name);
    // The texts that follow the language.
    void retranslate();
    // The iTunes-too-old notice is up; its Home is shown with it in front of
    // another job, and hidden on the device tab.
    bool showsiTunesLowNotice() const;
    void showiTunesLowHome(bool shown);

    // What going home asks: the standard scan's progress on screen stops.
    DeviceSession::LeaveQuestion homeQuestion() const;
    // Holds the scan's progress animations while its question is open.
    void pauseScanProgress(bool paused);

    void connectDeviceSignals();
    void disconnectDevice();
    void wireDevicePage();
    void dispatchDeviceStatus(int status) { m_session->dispatch(status); }
    void updateDeviceLabel();
    void updateTrustTexts();
    int iOSMajorVersion() const { return m_session->iOSMajorVersion(); }
    QString currentDeviceTypeName() const { return m_session->currentDeviceTypeName(); }
    QString pluginPromptText() const;
    void focusDeviceTab();
    // Whether several devices make the current one ambiguous.
    bool hasSeveralDevices() const { return m_session->hasSeveralDevices(); }

    // The scanning mode's exit pop-up above its question link.
    void setHowtoParentWindow(QWidget* window);
    void toggleHowtoPopup();
    void setHowtoScanMode(bool scanMode);

    // What the session says to show.
    void showView(DeviceSession::View view);
    void onDeviceLeft();
    void onDeviceListChanged(int count);
    // The device list, as if the device layer had reported it.
    void slDeviceList();
    // The status "off", as if the device layer had reported it.
    void slDeviceOff() { m_session->onDeviceOff(); }
    void slUnknownDropdownChanged(int index);
    void slUnknownNextClicked();
    void slMultiDeviceConnectedTip();
    void onRebooting(bool rebooting) { m_session->setRebooting(rebooting); }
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
    QString catalogueTypeOfCurrentDevice() const { return m_session->catalogueTypeOfCurrentDevice(); }
    // Worker threads of the device page, released before the working
    // folders are handed over.
    void releaseWorkers();

signals:
    // A status of the current device, after the page has acted on it (the
    // repair pages follow it).
    void deviceStatusSeen(RepairSteps::DeviceChange change);
    // The user asks for the start panel, the repair job, or a restart of
    // the program (after installing a newer iTunes).
    void homeRequested();
    void repairRequested();
    void restartProgramRequested();

protected:
    // The scanning mode's question link opens its pop-up.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view's first state and looks, and its buttons' signals.
    void setupView();
    void showiTunesLow();
    void showNormal(DeviceSession::View view);
    void showBootModeOfScanningModeDevice(QWidget* prompt);
    void showDfuOrRecovery(DeviceSession::View view);
    void showScanningMode();
    bool requestRestart();
    QWidget* dialogParent() const;

    Ui::DevicePageForm* ui;
    DevicePageView& m_view;
    DevicePageHost& m_host;
    DeviceSession* m_session = nullptr;
    DeviceScan* m_pScan = nullptr;
    frmHowto* m_pHowto = nullptr;
    ScanningModeGuide* m_pGuide = nullptr;
    QPointer<JxMessageBox> m_pTipBox;  // the open several-devices notice
};
