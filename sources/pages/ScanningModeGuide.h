#pragma once
// The road into scanning mode on the device page: downloading the plugin
// (dlgDownloadProgress), the three-step guide into DFU mode with its
// countdowns and time-out, the injection with its wait dialog (dlgInject),
// and what happens when the device shows up in scanning mode. The busy flags
// the status slots look at (waiting for DFU, injecting, plugin download,
// auto-scan) and the plugin try counter stay on the DevicePage.
//
// Nothing here waits: the dialogs are opened and answer by signal, every
// timer is a member that is stopped when its step ends, so a countdown or
// time-out of an earlier run can never act on a later one.

#include "Clock.h"
#include "DfuGuide.h"
#include "dlgDownloadProgress.h"
#include "dlgInject.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class DevicePage;
class QLabel;
class QMovie;
class DevicePageHost;
class DevicePageView;
namespace Ui {
class DevicePageForm;
}

class ScanningModeGuide : public QObject {
    Q_OBJECT
public:
    ScanningModeGuide(DevicePageView& view, DevicePageHost& host, DevicePage& page);
    ~ScanningModeGuide() override;

    // The plugin download (the DFU page's Download button).
    void slDownload();
    // `stall` is the stall sentence of the last transfer, empty when it did
    // not stall.
    void askTryOtherScanMode(const QString& stall = QString());
    // Whether the plugin can be had at all; the prompt says so when not.
    void updateDownloadPrompt();

    // The guide.
    void tryDFUStart();
    void showCountdown(const QRect& rect);
    void tryDFUFailed();
    // "Back to Standard Mode" while the guide counts down or waits: the
    // guide ends without a failure, the device layer stops waiting for DFU.
    void cancelGuide();
    // A DFU status while the guide waits for one.
    void onDfuArrival();
    void startInject();
    void slInjectResult(int result);
    void clearAutoScan();
    // The device arrived in scanning mode: the guide is over.
    void onScanningModeArrival();

    // Durations of the step-2 and step-3 countdowns, the wait after them,
    // and how long the auto-scan mark outlives the injection dialog; tests
    // shorten them.
    void setDurations(int step2Ms, int step3Ms, int failMs, int autoScanMs = kAutoScanMs);
    // How long the "entered DFU mode" notice stays.
    void setEnteredMs(int ms) { m_enteredMs = ms; }
    static constexpr int kStep2Ms = DfuGuide::kStep2Ms;
    static constexpr int kStep3Ms = DfuGuide::kStep3Ms;
    static constexpr int kFailMs = DfuGuide::kFailMs;
    static constexpr int kAutoScanMs = 1000;
    // Free space the firmware folder needs for the plugin at least.
    static constexpr qint64 kPluginSpace = 52428800;

    int countdownStep() const { return m_nCountdownStep; }
    QLabel* countdownLabel() const { return m_pCountdownLabel; }
    dlgInject* injectDialog() const { return m_pInjectDlg; }
    dlgDownloadProgress* downloadDialog() const { return m_pDownloadDlg; }
    bool isAutoScan() const;
    // No countdown or time-out of the guide is pending.
    bool timersIdle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* dialogParent() const;
    void stopGuideTimers();
    void onGuidePhase(DfuGuide::Phase phase);
    // Where the countdown of step 2 or 3 goes.
    QRect countdownArea(int step) const;
    void hideCountdownLabel();
    void enableSteps(bool step1, bool step2, bool step3);
    void onDownloadFinished(int result);
    void onEnteredClosed();
    void onInjectClosed();

    Ui::DevicePageForm* ui;
    DevicePageHost& m_host;
    DevicePage& m_page;

    int m_autoScanMs = kAutoScanMs;
    int m_enteredMs = dlgInject::kEnteredMs;

    int m_nCountdownStep = 0;
    QLabel* m_pCountdownLabel = nullptr;
    QMovie* m_pCountdownMovie = nullptr;
    // The steps, countdowns and time-out of the guide (no widgets; on the
    // program's clock, so tests move it on without waiting).
    DfuGuide m_dfu;
    ClockTimer m_autoScanTimer;   // clears the auto-scan mark after the injection
    int m_lastInjectResult = 0;
    bool m_bInjectRunning = false;      // an injection of this guide awaits its result
    bool m_bUnlockWithAutoScan = false; // free the tabs when the auto-scan mark ends

    QPointer<dlgDownloadProgress> m_pDownloadDlg;
    QPointer<dlgInject> m_pEnteredDlg;
    QPointer<dlgInject> m_pInjectDlg;
};
