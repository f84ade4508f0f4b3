#pragma once
// Base of every dialog: a modal dialog whose exec() returns the code given
// to done() (1 accepted). The derived constructor builds its form, then calls
// postCreateDerivedDialog() to let the base finish the frame.

#include <QDialog>

class QMenuBar;

class JxDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit JxDialogBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {}, bool frameless = false);
    ~JxDialogBase() override;

    void postCreateDerivedDialog(bool closable, bool resizable, QMenuBar* menuBar);
    int exec() override;
};

// Waiting animation: a spinning arc drawn while the widget is visible.
class JxWaitingBar : public QWidget {
    Q_OBJECT
public:
    explicit JxWaitingBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};
