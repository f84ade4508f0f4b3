#pragma once
// The standard scan of the device page: the device layer backs the
// connected device up into its working folder, the scan page shows the
// progress (simulated until the device layer reports its own), every way a
// backup can end gets its answer (password prompt, trust page, passcode tip,
// notice, offer of another mode), and a finished backup is handed to the
// main window as "<backup folder>/<UDID>".

#include <QObject>
#include <QPointer>
#include <QString>

class CDevice;
class DevicePage;
class JxMessageBox;
class QDialog;
class QMovie;
class StartupSkin;
class frmLockdown;
class frmRecoverStartup;
namespace Ui {
class DevicePageForm;
}

class DeviceScan : public QObject {
    Q_OBJECT
public:
    DeviceScan(Ui::DevicePageForm* ui, frmRecoverStartup& screen, DevicePage& page, const StartupSkin& skin);

    static int scanProgressValue(double base, int percent);
    static double simulatedProgressBase(int ticks);
    static QString noSpaceText(const QString& place);
    void setScanProgress(int percent);
    void setScanPageState(int state);
    QString scanPromptRichText() const;
    void askTryAnotherMode();
    void showFailureBox(const QString& text);
    int backupFailureCount() const { return m_nBackupFailCount; }

    // What the device page needs of the scan when the device goes or
    // another comes.
    void clearBackupPath() { m_strDeviceBackupPath.clear(); }
    void rejectPasswordPrompt();
    void hidePasscodeTip();
    void acceptFailureBox();
    // The prompt and tip go before the screen does.
    void dropPrompts();

    void startiPhone();
    void startiPhoneDependScanMod();
    void onBackToNormalMode();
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
    // A tick of the simulated start (the timer runs on the screen); false
    // for any other timer.
    bool onTimer(int timerId);

private:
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

    Ui::DevicePageForm* ui;
    frmRecoverStartup& m_screen;
    DevicePage& m_page;
    const StartupSkin& m_skin;
    CDevice* m_pDevice = nullptr;

    int m_nSimTimerId = 0;
    double m_dSimBase = 0.0;
    int m_nSimCounter = 0;
    bool m_bRealProgress = false;
    int m_nBackupFailCount = 0;
    QString m_strBackupUdid; // the device of the last finished backup
    QString m_strDeviceBackupPath;
    QMovie* m_pProgressMovie = nullptr;
    QMovie* m_pAnalyzingMovie = nullptr;
    QPointer<JxMessageBox> m_pFailBox; // the open failure notice
    QDialog* m_pPasswordDlg = nullptr;  // the device backup password prompt
    frmLockdown* m_pLockdown = nullptr; // the passcode tip
};
