/*
 * Measures the text wrapped inside the padding, and uses that same calculation both for the size
 * hint and for painting.
 */
#include "ForceWrapLabel.h"

#include <QPainter>

ForceWrapLabel::ForceWrapLabel(QWidget* parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
}

ForceWrapLabel::~ForceWrapLabel() = default;

void ForceWrapLabel::setFixedWidth(int width)
{
    m_wrapWidth = width;
}

QSize ForceWrapLabel::wrappedSize(bool useWrapWidth) const
{
    QSize s = size();
    const int w = (useWrapWidth && m_wrapWidth != 0) ? m_wrapWidth : width();
    if (w <= 0)
        return s;
    // At w = 200 the text wraps within 188; if it comes out 40 high, the result is 200 by 52.
    const QRect bound = fontMetrics().boundingRect(QRect(0, 0, w - 12, 10000),
                                                   int(alignment()) | Qt::TextWrapAnywhere, text());
    return QSize(w, bound.height() + 12);
}

QSize ForceWrapLabel::sizeHint() const
{
    const QSize s = wrappedSize(true);
    // Once the height matches, later calls change nothing, so a layout that asks again settles.
    // The minimum is set first, because the old one would stop resize() from shrinking the label.
    if (s.height() != height()) {
        // Grow (or shrink) to the wrapped text; sizeHint is where layouts ask.
        auto* self = const_cast<ForceWrapLabel*>(this);
        self->setMinimumHeight(s.height());
        self->resize(width(), s.height());
    }
    return s;
}

void ForceWrapLabel::paintEvent(QPaintEvent*)
{
    const QSize s = wrappedSize(false);
    QPainter painter(this);
    painter.save();
    painter.drawText(QRect(6, 3, s.width() - 12, s.height()), int(alignment()) | Qt::TextWrapAnywhere, text());
    painter.restore();
}
