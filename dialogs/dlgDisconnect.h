#pragma once
// Told when a device in scanning mode was unplugged during a direct scan:
// what the device's screen may show now and how it gets back to normal mode.
// It has no buttons; the user closes it.

#include "JxDialogBase.h"

class QLabel;

class dlgDisconnect : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgDisconnect(QWidget* parent = nullptr);
    ~dlgDisconnect() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_lblPromptTitle = nullptr;
    QLabel* m_lblDetailLeft = nullptr;
    QLabel* m_lblDetailRight = nullptr;
    QLabel* m_lblTips = nullptr;
    QLabel* m_lblTipsText = nullptr;
};
