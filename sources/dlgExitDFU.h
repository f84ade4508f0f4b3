#pragma once
// Wait dialog of the reboot out of scanning mode: asks the device library to
// reboot the device a moment after it is shown and closes on the library's
// answer (accepted on success). It has no button: the answer closes it.

#include <QDialog>

class QLabel;
struct _device_st;

class dlgExitDFU : public QDialog {
    Q_OBJECT
public:
    explicit dlgExitDFU(QWidget* parent = nullptr);
    ~dlgExitDFU() override;

    // The device to reboot; null lets the library choose.
    void setDevice(_device_st* device) { m_device = device; }

public slots:
    void slReboot();
    void slRebootResult(int result);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_lblExitDFU = nullptr;
    _device_st* m_device = nullptr;
};
