/*
 * Gives dialogs a self-drawn frame and provides a spinning wait indicator. A derived dialog builds
 * its layout first; postCreateDerivedDialog() then removes the system frame and puts a title bar
 * on top of that layout. The bar follows the dialog's title through an event filter and moves the
 * window on a drag, while paintEvent() draws the border in the margin left free. The indicator is
 * separate and runs its timer only between show and hide.
 */
#include "JxDialogBase.h"

#include "JxProductInfo.h"
#include "JxResourceMgr.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Width of the drawn border round a dialog.
const int kFrameWidth = 1;

// The dialog's own title bar: the window title, a close button, and a drag
// anywhere on it moves the dialog.
class JxDialogTitleBar : public QFrame {
public:
    JxDialogTitleBar(QDialog* dialog, bool closable)
        : QFrame(dialog)
        , m_dialog(dialog)
    {
        setObjectName(QStringLiteral("jxDialogTitleBar"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 2, 0);
        row->setSpacing(4);
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("jxDialogTitleText"));
        m_title->setTextFormat(Qt::PlainText);
        row->addWidget(m_title, 1);
        if (closable) {
            auto* close = new QToolButton(this);
            close->setObjectName(QStringLiteral("jxDialogTitleClose"));
            close->setFocusPolicy(Qt::NoFocus);
            close->setAutoRaise(true);
            close->setText(QStringLiteral("\u2715"));
            close->setToolTip(JxDialogBase::tr("Close"));
            // close() rather than reject(): a dialog that must not be left
            // (a running job) refuses in its closeEvent.
            connect(close, &QToolButton::clicked, dialog, &QWidget::close);
            row->addWidget(close);
        }
        dialog->installEventFilter(this);
        refresh();
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        // The filter only watches: the event goes on to the dialog whatever happens here.
        if (obj == m_dialog && e->type() == QEvent::WindowTitleChange)
            refresh();
        return QFrame::eventFilter(obj, e);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return QFrame::mousePressEvent(e);
        m_dragging = false;
        // If the window system takes over the move, m_dragging stays false and mouseMoveEvent()
        // leaves the position alone; otherwise both would move the window.
        QWindow* handle = m_dialog->windowHandle();
        // Where the window system cannot move the window, follow the pointer.
        if (!handle || !handle->startSystemMove()) {
            m_dragging = true;
            // The offset keeps the grabbed point under the pointer: a press at (510, 305) on a
            // frame at (500, 300) stores (10, 5), and a move to (560, 325) puts the frame at (550,
            // 320).
            m_dragOffset = e->globalPos() - m_dialog->frameGeometry().topLeft();
        }
        e->accept();
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (m_dragging && (e->buttons() & Qt::LeftButton))
            m_dialog->move(e->globalPos() - m_dragOffset);
        QFrame::mouseMoveEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_dragging = false;
        QFrame::mouseReleaseEvent(e);
    }

private:
    void refresh()
    {
        const QString title = m_dialog->windowTitle();
        m_title->setText(title.isEmpty() ? JxProductInfo::instance()->productName() : title);
    }

    QDialog* m_dialog;
    QLabel* m_title = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
} // namespace

JxDialogBase::JxDialogBase(QWidget* parent, Qt::WindowFlags flags, bool)
    : QDialog(parent, flags)
{
}

JxDialogBase::~JxDialogBase() = default;

// Call this before the dialog is shown, because setWindowFlags() hides a visible window. The
// form's layout must already be set, as the title bar is inserted into it.
void JxDialogBase::postCreateDerivedDialog(bool closable, bool resizable, QMenuBar*)
{
    Qt::WindowFlags f = windowFlags();
    f &= ~Qt::WindowContextHelpButtonHint;
    if (!closable)
        f &= ~Qt::WindowCloseButtonHint;
    auto* box = qobject_cast<QVBoxLayout*>(layout());
    // The second test keeps a repeated call from inserting another title bar.
    if (box && !m_titleBar) {
        f |= Qt::FramelessWindowHint;
        m_titleBar = new JxDialogTitleBar(this, closable);
        box->insertWidget(0, m_titleBar);
        // The form fills the dialog edge to edge; only the border stays free.
        box->setContentsMargins(kFrameWidth, 0, kFrameWidth, kFrameWidth);
    }
    setWindowFlags(f);
    if (!resizable && layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
}

int JxDialogBase::exec()
{
    return QDialog::exec();
}

void JxDialogBase::setFrameColor(const QColor& color)
{
    m_frameColor = color;
    update();
}

void JxDialogBase::paintEvent(QPaintEvent* e)
{
    QDialog::paintEvent(e);
    if (!m_titleBar || !m_frameColor.isValid())
        return;
    QPainter p(this);
    p.setPen(QPen(m_frameColor, kFrameWidth));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges at x + width and y + height, so the
    // rectangle shrinks by one: at 400 pixels wide the right edge falls on column 399, the last
    // visible one.
    p.drawRect(rect().adjusted(0, 0, -kFrameWidth, -kFrameWidth));
}

JxWaitingBar::JxWaitingBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("JxWaitingBar"));
}

QSize JxWaitingBar::sizeHint() const
{
    const int s = int(32 * JxResourceMgr::getZoomDPI());
    return {s, s};
}

void JxWaitingBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 6;
    if (side <= 0)
        return;
    QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(palette().color(QPalette::Highlight), qMax(2.0, side / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negative start
    // turns the 270-degree arc clockwise.
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void JxWaitingBar::showEvent(QShowEvent*)
{
    // A second show event must not start another timer, since the id of the first would be lost
    // and hideEvent() could not stop it.
    if (!m_timer)
        m_timer = startTimer(50);
}

void JxWaitingBar::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void JxWaitingBar::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer) {
        // Steps of 20 degrees every 50 ms make a full turn in 18 ticks, about 0.9 seconds.
        m_angle = (m_angle + 20) % 360;
        update();
    }
}
