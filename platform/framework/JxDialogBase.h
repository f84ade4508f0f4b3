#pragma once
// Base of every dialog: a modal dialog whose exec() returns the code given
// to done() (1 accepted). The derived constructor builds its form, then calls
// postCreateDerivedDialog() to let the base finish the frame.
//
// The base draws the frame itself, as the outer window does: the window has
// no system decoration; a title bar ("jxDialogTitleBar" with the title
// "jxDialogTitleText" and the close button "jxDialogTitleClose") goes on top
// of the form and a thin border of the skin's frameColor goes round it. So a
// dialog looks the same on every desktop and in both skins, and the skin's
// rules reach it through those names.

#include <QColor>
#include <QDialog>

class QMenuBar;

class JxDialogBase : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QColor frameColor READ frameColor WRITE setFrameColor)
public:
    explicit JxDialogBase(QWidget* parent = nullptr, Qt::WindowFlags flags = {}, bool frameless = false);
    ~JxDialogBase() override;

    void postCreateDerivedDialog(bool closable, bool resizable, QMenuBar* menuBar);
    int exec() override;

    // The drawn title bar; null before postCreateDerivedDialog() or when the
    // form's outer layout is not a vertical box (the system frame stays then).
    QWidget* titleBar() const { return m_titleBar; }

    QColor frameColor() const { return m_frameColor; }
    void setFrameColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* m_titleBar = nullptr;
    QColor m_frameColor;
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
