#pragma once
// Wait dialog of the reboot out of scanning mode: asks the device library to
// reboot the device a moment after it is shown and closes on the library's
// answer (accepted on success). An answer that does not come within the time
// limit counts as a failure, and Close ends the wait at once (rejected), so
// the dialog can never stay up for good.

#include <QDialog>

class QLabel;
class QPushButton;
class ClockTimer;
struct _device_st;

class dlgExitDFU : public QDialog {
    Q_OBJECT
public:
    explicit dlgExitDFU(QWidget* parent = nullptr);
    ~dlgExitDFU() override;

    // The device to reboot; null lets the library choose.
    void setDevice(_device_st* device) { m_device = device; }
    // Longest wait for the library's answer after the request.
    static constexpr int kDefaultAnswerTimeoutMs = 60000;
    void setAnswerTimeout(int ms) { m_answerTimeoutMs = ms; }
    // Delay between showing the dialog and the reboot request.
    static constexpr int kRequestDelayMs = 1000;

public slots:
    void slReboot();
    void slRebootResult(int result);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void onAnswerTimeout();
    void onClose();
    // Ends the dialog a moment after the reboot's answer (and its box).
    void closeAfterAnswer(int result);

    QLabel* m_lblExitDFU = nullptr;
    QPushButton* m_btnClose = nullptr;
    _device_st* m_device = nullptr;
    ClockTimer* m_answerTimer = nullptr;  // on the program's clock
    int m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
    bool m_answered = false;
};
