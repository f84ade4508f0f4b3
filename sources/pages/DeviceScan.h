#pragma once
// The standard scan's view on the device page: the scan page shows what the
// session's StandardScan (sources/control) reports — the start, the progress
// (its simulated start ticks on the screen's timer), each way the backup
// ends with its answer (password prompt, trust page, passcode tip, notice,
// offer of another mode) — and hands the finished backup to the main window.

#include <QObject>
#include <QPointer>
#include <QString>

#include "StandardScan.h"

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

    static int scanProgressValue(double base, int percent) { return StandardScan::scanProgressValue(base, percent); }
    static double simulatedProgressBase(int ticks) { return StandardScan::simulatedProgressBase(ticks); }
    static QString noSpaceText(const QString& place);
    // The bar's value (the progress, its simulated floor included).
    void setScanBarValue(int value);
    void setScanPageState(int state);
    QString scanPromptRichText() const;
    void askTryAnotherMode();
    void showFailureBox(const QString& text);
    int backupFailureCount() const { return m_scan.failureCount(); }

    // What the device page needs of the scan when the device goes or
    // another comes.
    void clearBackupPath() { m_scan.forgetBackup(); }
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
    // A tick of the simulated start (the timer runs on the screen); false
    // for any other timer.
    bool onTimer(int timerId);

private:
    void onStarted();
    void onPasswordAccepted();
    void onEnded(StandardScan::End end);
    void startScanSimulation();
    void stopScanMovies(bool pause);
    void showTrustOrPasscodeTip();
    void showPasswordPrompt(bool wrongPassword);
    void showPasscodeTip();
    void dropPasswordPrompt();
    void dropPasscodeTip();

    Ui::DevicePageForm* ui;
    frmRecoverStartup& m_screen;
    DevicePage& m_page;
    const StartupSkin& m_skin;
    StandardScan& m_scan;

    int m_nSimTimerId = 0;
    QMovie* m_pProgressMovie = nullptr;
    QMovie* m_pAnalyzingMovie = nullptr;
    QPointer<JxMessageBox> m_pFailBox; // the open failure notice
    QDialog* m_pPasswordDlg = nullptr;  // the device backup password prompt
    frmLockdown* m_pLockdown = nullptr; // the passcode tip
};
