#pragma once
// Follows the connected device while it is reviewed: when it leaves, the
// loading stops (what was read stays) and, once the thread has ended, the
// user is asked to go back and scan again; a device that arrives is told
// as well. In restore mode a second attached device is warned about.

#include <QObject>
#include <QPointer>

class JxMessageBox;
class QWidget;
class ReviewHost;

class ReviewDeviceWatch : public QObject {
    Q_OBJECT
public:
    // Boxes it shows open over `screen`.
    ReviewDeviceWatch(ReviewHost* host, QWidget* screen);
    ~ReviewDeviceWatch() override;

    // The box telling that the device left or came back; null until first needed.
    JxMessageBox* disconnectBox() const;
    // Device events are heard (the restore mode also hears the device list)
    // or no longer.
    void watch(bool on, bool restoreMode);
    // The review has stopped: nothing pending is told, the box is hidden.
    void reviewStopped();

    void deviceOff();
    void deviceOn();
    // The disconnect box closed; Ok ends the review.
    void messageFinished(int result);
    void deviceList();
    void showMultipleDevicesMessage();

private:
    void pollDeviceOffStop();
    void showDeviceOff();
    // Makes the disconnect box and the lost-device dialog when first
    // needed; hides both.
    void ensureWindows();

    ReviewHost* m_pHost;
    QWidget* m_pScreen;
    bool m_bWatching = false;
    // The device list is heard (a restore-mode review).
    bool m_bWatchingList = false;
    // The device left while loading; its message waits for the thread's end.
    bool m_bDeviceOffPending = false;
    bool m_bMultDevicePending = false;
    // Children of the parent window, which may go first.
    QPointer<JxMessageBox> m_pDisconnectBox;
    QPointer<JxMessageBox> m_pMultDeviceBox;
};
