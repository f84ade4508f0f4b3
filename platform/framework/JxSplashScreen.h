#pragma once
// Colours of the splash texts (the splash itself is a helper program).

#include <QString>

class QWidget;

class JxSplashScreen {
public:
    explicit JxSplashScreen(QWidget* parent = nullptr) { (void)parent; }
    QString MessageColor() const { return QStringLiteral("#E8EEF5"); }
    QString CopyRightColor() const { return QStringLiteral("#9FB3C8"); }
    QString VersionColor() const { return QStringLiteral("#FFFFFF"); }
};
