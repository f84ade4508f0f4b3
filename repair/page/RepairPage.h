#pragma once
// The System Repair page: drives the step pages of RepairView (the start
// screen stacks it as "pageFixiOStoNormal"), the device information boxes
// fed by the firmware catalogue and the recovery-mode and DFU guides, and
// shows the run. The run itself (download, unpacking, restore program, and
// what each outcome leads to) is RepairRun's: the page forwards the clicks,
// shows what the run says and asks the user what the run wants asked. What
// it needs of the screen around it comes through RepairHost.
//
// Nothing here waits: questions are asked with callbacks and their answers
// go back to the run.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "RepairRun.h"

class DeviceIpswUrlHelper;
class FileDownloadHelper;
class JxMessageBox;
class QLabel;
class QMovie;
class QProcess;
class ClockTimer;
class QWidget;
class UnzipIpswfileThread;
class RepairHost;
class RepairView;
namespace Ui {
class RepairPageForm;
}

class RepairPage : public QObject, private RepairRun::Context {
    Q_OBJECT
public:
    // The steps are RepairSteps::Step (repair_control).
    using FixStep = RepairSteps::Step;

    RepairPage(RepairView& view, RepairHost& host, QObject* parent);
    ~RepairPage() override;

    // Wires the pages and sets their first state; once, from the screen.
    void setupFixConnections();
    // The repair job's name (the edition's) in the start page's text.
    void showModuleName(const QString& module);
    // Enters the job on its start page.
    void onFixStart();
    void hideFixTip();
    // Stops the download or the unpacking; the result arrives later.
    void onBtnCancelClicked();
    // The user leaves while work runs: stop it all, show nothing later.
    void stopForHome();
    // Stops the workers before the screen goes (without waiting for them).
    void releaseWorkers();
    // What leaving asks while the page is shown: closing the program, and
    // going home (only the run's own page asks that).
    RepairSteps::LeaveQuestion closeQuestion() const { return m_run->closeQuestion(); }
    RepairSteps::LeaveQuestion homeQuestion() const;

    RepairRun* run() const { return m_run; }
    int fixStep() const { return m_run->step(); }
    void setFixStep(int step) { m_run->setStep(step); }
    int fixError() const { return m_run->error(); }
    bool isAdvancedMode() const { return m_run->isAdvancedMode(); }
    int standardFailCount() const { return m_run->standardFailCount(); }
    int hashMismatchCount() const { return m_run->hashMismatchCount(); }
    void resetStandardFailCount() { m_run->resetStandardFailCount(); }
    QProcess* restoreProcess() const { return m_run->restoreProcess(); }
    QStringList unpackFolders() const { return m_run->unpackFolders(); }
    void addUnpackFolders(const QStringList& folders) { m_run->addUnpackFolders(folders); }
    DeviceIpswUrlHelper* catalogue() const { return m_run->catalogue(); }
    FileDownloadHelper* downloadHelper() const { return m_run->download(); }
    UnzipIpswfileThread* unzipThread() const { return m_run->unpacking(); }
    QString firmwareFolder() const { return m_run->choice().folder; }
    QString firmwareFile() const { return m_run->choice().file; }
    QString selectedFirmware() const { return m_run->choice().selected; }

    // The restore program; tests point it at a stand-in.
    static void setRestoreProgram(const QString& path) { RepairRun::setRestoreProgram(path); }
    static QString restoreProgram() { return RepairRun::restoreProgram(); }
    static QString firmwareFolderFor(const QString& root, const QString& device, const QString& type,
                                     const QString& typekey, const QString& model)
    {
        return RepairRun::firmwareFolderFor(root, device, type, typekey, model);
    }
    static QString safeComponent(const QString& text) { return RepairRun::safeComponent(text); }

    // ---- device status (connected by the screen's device wiring)
    void onDeviceOffInFix();
    void onDeviceOnNormalInFix();
    void onDeviceOnDFUInFix();
    void onDeviceOnRecoveryInFix();
    void onDeviceOnRamdiskInFix();
    void onDeviceOnOtherInFix();
    void onDeviceChange(RepairSteps::DeviceChange change);

    void showFixStep(int step);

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

    // RepairRun::Context
    CDevice* runDevice() const override;
    bool runStopped() const override;
    void setRunStopped(bool stopped) override;

    // ---- steps and navigation
    void routeFixByDeviceStatus();
    void setDeviceStatePicture(int status);
    void disableFixNavigation();
    void enableFixNavigation();
    void showFixFailure();
    void preselectDeviceInfo();
    void showDeviceInfoStep();
    void onBtnStartClicked();
    void onBtnBackClicked();
    void onBtnConfirmClicked();
    void onBtnAdvanceClicked();
    void onBtnStandardClicked();
    void onBtnRecovertFromDeviceClicked();
    void onBtnDeviceANumberClicked();
    void onBtnDeviceChangeClicked();
    void onCurrentWidgetChanged(int index);

    // ---- device information boxes
    void initFixDeviceInfo();
    void onDeviceNameChanged(int index);
    void onDeviceTypeChanged(int index);
    void onDeviceANumberChanged(int index);

    // ---- DFU guide countdown
    void onTryDFU2Start();
    void showCountDown(QWidget* frame);
    void onHideCountDown_Fix(bool delay = true);
    void onTryDFUFailed_Fix();

    // ---- hidden tools
    void onTestWidget();
    void onTestDownload();

    // ---- the run, as the run reports it
    void onBtnRepairClicked();
    void onBtnSelectClicked();
    void onBtnRedownloadClicked();
    void onBtnReRepairClicked();
    void onBtnTryAdvancedClicked();
    void onBtnPauseClicked();
    void wireRun();
    void showDownloadStarted();
    void showDownloadDone();
    void showDownloadFailed(int error);
    void showUnpackingStarted();
    void showRepaired();
    void ask(RepairRun::Question question, const QStringList& args);
    void follow(RepairRun::Lead where);
    void setDownloadDetail(qint64 received, qint64 total);
    void showBusyMark(QLabel* label);
    void applyStateTexts();
    void updateFirmwareNote();
    // What the failed page says after a failed repair, by the run's advice.
    QString repairFailedHint() const;
    void hideRepairAgainButtons();
    void setRunText(RunText text);
    QWidget* dialogParent() const;
    QString productName() const;

    Ui::RepairPageForm* ui; // the form of the view it drives
    RepairHost& m_host;
    RepairRun* m_run = nullptr;

    // The recovery-mode and DFU guides' countdown picture and its timers.
    struct Countdown {
        QLabel* label = nullptr;
        QMovie* movie = nullptr;
        int step = 0;
        ClockTimer* timer = nullptr;
        ClockTimer* dfuFailTimer = nullptr;
    } m_countdown;

    RunText m_runText = TextWorking;
    bool m_bRetryRoute = false; // the erasing mode was reached from a failed repair
    QPointer<JxMessageBox> m_checkBox; // the hidden catalogue check's "working" box
};
