#pragma once
// Dialogs every screen opens the same way. Kept apart from UICommonUtils
// (appcore), which holds no widgets so console helpers and data tests can use
// it without a display.

#include <QString>

class QWidget;

class UICommonDialogs {
public:
    // Modal information box titled with the product name; blank okText /
    // cancelText keep the framework's texts. Returns the pressed standard
    // button. UI thread only.
    static int messageBox(QWidget* parent, const QString& text, int buttons = 0x400,
                          int defaultButton = 0x400, const QString& okText = QString(),
                          const QString& cancelText = QString());
};
