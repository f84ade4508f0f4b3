#pragma once
// The standard scan's view on the device page: the scan page shows what the
// session's StandardScan (sources/control) reports — the start, the progress
// (its simulated start ticks on the page's own timer), each way the backup
// ends with its answer (password prompt, trust page, passcode tip, notice,
// offer of another mode) — and says by handOver which backup (or device)
// the review is to read.

#include <QObject>
#include <QPointer>
#include <QString>

#include "StandardScan.h"

class CDevice;
class DevicePage;
class DevicePageHost;
class DevicePageView;
class JxMessageBox;
class QDialog;
class QMovie;
class StartupSkin;
class frmLockdown;
namespace Ui {
class DevicePageForm;
}

class DeviceScan : public QObject {
    Q_OBJECT
public:
    DeviceScan(DevicePageView& view, DevicePageHost& host, DevicePage& page, const StartupSkin& skin, QObject* parent);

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
signals:
    // The finished backup's folder (empty: a device in scanning mode is read
    // directly) goes to the review.
    void handOver(const QString& path);

protected:
    // The ticks of the simulated start.
    void timerEvent(QTimerEvent* event) override;

private:
    // A tick of the simulated start; false for any other timer.
    bool onTimer(int timerId);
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
    DevicePageHost& m_host;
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
