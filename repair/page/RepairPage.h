#pragma once
// The System Repair job: drives the step pages of RepairView (the start
// screen stacks it as "pageFixiOStoNormal") with the step machine that picks
// them, the device information boxes fed by the firmware catalogue, the
// recovery-mode and DFU guides, and the run itself: firmware download
// (checked, resumable), unpacking and the restore program with its
// progress. What it needs of the screen around it comes through RepairHost.
//
// Nothing here waits: questions are asked with callbacks, the download and
// the unpacking run as Jobs and the restore program is a separate process;
// each result comes back as a signal, and a result from an object the page
// has already let go of is dropped.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "FirmwareChoice.h"
#include "RepairSteps.h"

class DeviceIpswUrlHelper;
class FileDownloadHelper;
class FirmwareCatalogueCheck;
class QLabel;
class QMovie;
class QProcess;
class QTimer;
class ClockTimer;
class QWidget;
class UnzipIpswfileThread;
class RepairHost;
class RepairView;
struct _device_st;
namespace Ui {
class RepairPageForm;
}

class RepairPage : public QObject {
    Q_OBJECT
public:
    // The steps are RepairSteps::Step (repair_control).
    using FixStep = RepairSteps::Step;
    enum FixErrorCode {
        NoError = 0,
        NetworkError = 1,
        DownloadError = 2,
        HashError = 3,
        MismatchError = 4,
        RepairError = 5,
        UserStop = 6,
    };

    RepairPage(RepairView& view, RepairHost& host, QObject* parent);
    ~RepairPage() override;

    // Wires the pages and sets their first state; once, from the screen.
    void setupFixConnections();
    // Enters the job on its start page.
    void onFixStart();
    void hideFixTip();
    // Stops the download or the unpacking; the result arrives later.
    void onBtnCancelClicked();
    // The user leaves while work runs: stop it all, show nothing later.
    void stopForHome();
    // Stops the workers before the screen goes (bounded waits).
    void releaseWorkers();

    int fixStep() const { return m_nFixStep; }
    void setFixStep(int step) { m_nFixStep = step; }
    int fixError() const { return m_nFixError; }
    bool isAdvancedMode() const { return m_bAdvancedMode; }
    int standardFailCount() const { return m_nStandardFailCount; }
    int hashMismatchCount() const { return m_nHashMismatchCount; }
    void resetStandardFailCount() { m_nStandardFailCount = 0; }
    QProcess* restoreProcess() const { return m_pRestoreProcess; }
    QStringList unpackFolders() const { return m_lstUnzipFolders; }
    void addUnpackFolders(const QStringList& folders) { m_lstUnzipFolders << folders; }
    DeviceIpswUrlHelper* catalogue() const { return m_pIpswUrlHelper; }
    FileDownloadHelper* downloadHelper() const { return m_pFileDownloadHelper; }
    UnzipIpswfileThread* unzipThread() const { return m_pIpswUnzipThread; }
    QString firmwareFolder() const { return m_choice.folder; }
    QString firmwareFile() const { return m_choice.file; }
    QString selectedFirmware() const { return m_choice.selected; }

    // The restore program; tests point it at a stand-in.
    static void setRestoreProgram(const QString& path);
    static QString restoreProgram();
    // Tests shorten the time the restore program has to start.
    void setRestoreStartTimeoutMs(int ms) { m_timeouts.restoreStartMs = ms; }
    // Tests shorten the download's stall timeout.
    void setDownloadStallMs(int ms) { m_timeouts.downloadStallMs = ms; }
    // The firmware folder of a choice: every name is made a plain folder
    // name, so catalogue texts never lead outside "<unzip>/ipsw".
    static QString firmwareFolderFor(const QString& root, const QString& device, const QString& type,
                                     const QString& typekey, const QString& model);
    // A text fit to be one path component ("_" for what is not).
    static QString safeComponent(const QString& text);

    // ---- device status (connected by the screen's device wiring)
    void onDeviceOffInFix();
    void onDeviceOnNormalInFix();
    void onDeviceOnDFUInFix();
    void onDeviceOnRecoveryInFix();
    void onDeviceOnRamdiskInFix();
    void onDeviceOnOtherInFix();
    void onDeviceChange(RepairSteps::DeviceChange change);

    // ---- step helpers
    void showFixStep(int step);
    void routeFixByDeviceStatus();
    void setDeviceStatePicture(int status);
    void disableFixNavigation();
    void showFixFailure();
    void preselectDeviceInfo();

    // ---- slots of the step pages
    void onBtnStartClicked();
    void onBtnBackClicked();
    void onBtnConfirmClicked();
    void onBtnAdvanceClicked();
    void onBtnStandardClicked();
    void onBtnToDFUClicked();
    void onBtnToRecoveryClicked();
    void onBtnDeviceNoConnected2Clicked();
    void onBtnRecovertFromDeviceClicked();
    void onBtnDeviceANumberClicked();
    void onBtnDeviceChangeClicked();
    void onTryDFU2Start();
    void onHideCountDown_Fix(bool delay = true);
    void onTryDFUFailed_Fix();
    void onDeviceNameChanged(int index);
    void onDeviceTypeChanged(int index);
    void onDeviceANumberChanged(int index);
    void onDeviceVersionChanged(int index);
    void onCurrentWidgetChanged(int index);
    void onTestWidget();
    void onTestDownload();

    // ---- the run
    void onBtnRepairClicked();
    void onBtnSelectClicked();
    void onBtnRedownloadClicked();
    void onBtnReRepairClicked();
    void onBtnPauseClicked();
    void startFirmwareDownload();
    void onDownloadProgress(int nProgress);
    void onDownloadSucceed(int state);
    void startFirmwareUnzip();
    void onUnZipTimerTimeout();
    void onUnzipFinished(int nFinishedError);
    void startRestoreProgram(const QString& unpackFolder);
    void onWorkStdout();
    void setProgressWithStdout(const QByteArray& ba);
    void onRepairFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the run rows and the line under the bar say; the form's own texts
    // come back with a language change, so they are set again from this.
    enum RunText {
        TextWorking = 0,   // downloading, unpacking or restoring
        TextPaused,
        TextStopped,
        TextNetworkFailed,
        TextChecksumFailed,
        TextDownloadFailed,
        TextRepairFailed,  // unpacking or restoring failed; Retry erases
    };
    void applyStateTexts();
    void setRunText(RunText text);
    // The file the user chose with Select: an archive goes on to Repair.
    void useSelectedFirmware(const QString& path);
    void askAboutChecksum();
    void initFixDeviceInfo();
    void showDeviceInfoStep();
    void showCountDown(QWidget* frame);
    void showBusyMark(QLabel* label);
    void restoreFailed();
    void askRetry(const QString& text, int buttons, int defaultButton, int escapeButton, bool advancedOffer);
    void appendRepairLog(const QByteArray& bytes);
    void setDownloadDetail(qint64 received, qint64 total);
    void forgetDownload(FileDownloadHelper* helper);
    void forgetUnzip(UnzipIpswfileThread* thread);
    void startProcess(const QString& unpackFolder);
    QWidget* dialogParent() const;
    QString productName() const;

    Ui::RepairPageForm* ui; // the form of the view it drives
    RepairHost& m_host;

    int m_nFixStep = 0;
    bool m_bAdvancedMode = false;
    int m_nFixError = 0;
    int m_nStandardFailCount = 0;
    FirmwareChoice m_choice;

    DeviceIpswUrlHelper* m_pIpswUrlHelper = nullptr;
    FileDownloadHelper* m_pFileDownloadHelper = nullptr;
    UnzipIpswfileThread* m_pIpswUnzipThread = nullptr;
    QTimer* m_pUnzipTimer = nullptr;
    QProcess* m_pRestoreProcess = nullptr;
    ClockTimer* m_pRestoreStartTimer = nullptr;
    QStringList m_lstUnzipFolders;
    FirmwareCatalogueCheck* m_pCatalogueCheck = nullptr;

    // The recovery-mode and DFU guides' countdown picture and its timers.
    struct Countdown {
        QLabel* label = nullptr;
        QMovie* movie = nullptr;
        int step = 0;
        ClockTimer* timer = nullptr;
        ClockTimer* dfuFailTimer = nullptr;
    } m_countdown;

    bool m_bQuestionOpen = false; // a disconnect question during the download
    RunText m_runText = TextWorking;
    bool m_bOwnFirmware = false;  // the run uses a file chosen with Select
    bool m_bRetryRoute = false;   // the erasing mode was reached from a failed repair
    // Downloads of one catalogue entry (address and SHA-1) in a row whose
    // file did not match its SHA-1: a second one means the same download
    // will not do, so a file of the user's is offered instead.
    int m_nHashMismatchCount = 0;
    QString m_strMismatchKey;
    // Tests shorten them.
    struct Timeouts {
        int restoreStartMs = 5000;
        int downloadStallMs = 12000;
    } m_timeouts;
};
