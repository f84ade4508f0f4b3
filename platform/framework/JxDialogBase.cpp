#include "JxDialogBase.h"

#include "JxResourceMgr.h"

#include <QLayout>
#include <QPainter>
#include <QTimerEvent>

JxDialogBase::JxDialogBase(QWidget* parent, Qt::WindowFlags flags, bool)
    : QDialog(parent, flags)
{
}

JxDialogBase::~JxDialogBase() = default;

void JxDialogBase::postCreateDerivedDialog(bool closable, bool resizable, QMenuBar*)
{
    Qt::WindowFlags f = windowFlags();
    f &= ~Qt::WindowContextHelpButtonHint;
    if (!closable)
        f &= ~Qt::WindowCloseButtonHint;
    setWindowFlags(f);
    if (!resizable && layout())
        layout()->setSizeConstraint(QLayout::SetFixedSize);
}

int JxDialogBase::exec()
{
    return QDialog::exec();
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
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

void JxWaitingBar::showEvent(QShowEvent*)
{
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
        m_angle = (m_angle + 20) % 360;
        update();
    }
}
