#pragma once
// The "Exit Scanning Mode" pop-up of the device pages: a short explanation
// and a button that reboots a device held in scanning mode back into normal
// mode. It hides itself after a while unless the pointer rests on it, and it
// tells its owner while the reboot runs (sgRebooting), so that device status
// changes meanwhile are held back.

#include <QFrame>

class QLabel;
class QPushButton;
class QTimer;

class frmHowto : public QFrame {
    Q_OBJECT
public:
    explicit frmHowto(QWidget* parent = nullptr);
    ~frmHowto() override;

    // The window the wait dialog of the reboot belongs to.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }
    // The device is in scanning mode; only then does Exit act.
    void setScanMode(bool scanMode) { m_scanMode = scanMode; }
    bool scanMode() const { return m_scanMode; }
    // While busy the Exit button stays disabled.
    void setBusy(bool busy);
    void setExitDisabled(bool disabled);

public slots:
    void show();
    void hide();
    void onExitDFU();

signals:
    void sgRebooting(bool bRebooting);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_lblHowtoExit = nullptr;
    QLabel* m_lblHowtoExitStep1 = nullptr;
    QPushButton* m_btnExit = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QTimer* m_hideTimer = nullptr;
    QWidget* m_parentWindow = nullptr;
    bool m_scanMode = false;
    bool m_busy = false;
};
