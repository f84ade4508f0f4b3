#pragma once
// The review of a device in scanning mode, read directly instead of through
// a backup: opening the device, the panel under the tree whose tip reboots
// the device into normal mode, the dialog told when such a device is lost,
// and what the scan's end says.

#include <QObject>

#include <functional>
#include <QPointer>

class CiPhoneBackup;
class QWidget;
class ThreadLoadData;
class dlgDisconnect;
class frmHowto;
class ReviewHost;
namespace Ui {
class frmRecoverReview;
}

class DirectScanMode : public QObject {
    Q_OBJECT
public:
    // Makes the panel and its tip (hidden) on the screen's form.
    DirectScanMode(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent);
    ~DirectScanMode() override;

    frmHowto* tip() const;
    dlgDisconnect* lostDialog() const;
    void setParentWindow(QWidget* window);

    // A direct scan that could not read the device says so; true when told
    // (or when the device windows tell).
    bool reportEnd(const ThreadLoadData* thread);
    // At exit, a device still in scanning mode is rebooted into normal mode:
    // a wait window opens (without waiting) and `done` runs once it has
    // closed, unless `context` is gone by then. False when no device has a
    // scanning mode to leave; nothing opens then and `done` is not called.
    static bool leaveScanningMode(QWidget* parent, QObject* context, std::function<void()> done);

    // A review starts (direct: a device in scanning mode is read).
    void reviewStarted(bool direct);
    void loadingEnded();
    void reviewStopped();
    // The reviewed device left, or a device arrived.
    void deviceOff();
    void deviceOn();
    // A reboot out of scanning mode runs: the device leaves and comes back
    // by itself, and nothing is told meanwhile.
    bool isRebooting() const { return m_bRebooting; }
    void setRebooting(bool on) { m_bRebooting = on; }
    // The lost-device dialog, made when first needed (hidden).
    void ensureLostDialog(QWidget* parent);
    void showLost();

private:
    void toggleTip();

    ReviewHost* m_pHost;
    Ui::frmRecoverReview* ui;
    QPointer<frmHowto> m_pHowto;
    // A child of the parent window, which may go first.
    QPointer<dlgDisconnect> m_pLostDlg;
    bool m_bRebooting = false;
};
