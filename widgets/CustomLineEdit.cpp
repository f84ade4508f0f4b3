/*
 * Lets QLineEdit paint itself completely and then draws a placeholder of its own on top, if the
 * field is empty and the focus setting allows it. The setters only store a value and request a
 * repaint, so they may be called in any order.
 */
#include "CustomLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

CustomLineEdit::~CustomLineEdit() = default;

void CustomLineEdit::setPlaceholder(const QString& text)
{
    m_placeholder = text;
    update();
}

void CustomLineEdit::setPlaceholderItalic(bool italic)
{
    m_italic = italic;
    update();
}

void CustomLineEdit::setShowPlaceholderOnFocus(bool show)
{
    m_showOnFocus = show;
    update();
}

void CustomLineEdit::paintEvent(QPaintEvent* e)
{
    QLineEdit::paintEvent(e);
    if (hasFocus() && !m_showOnFocus)
        return;
    if (!text().isEmpty() || m_placeholder.isEmpty())
        return;
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    // Moves the hint 4 pixels in from the left edge of the contents.
    r.setLeft(r.left() + 4);
    QPainter painter(this);
    // Works on a copy, so the italic setting affects the hint and not the typed text.
    QFont f = font();
    f.setItalic(m_italic);
    painter.setFont(f);
    // The palette's hint colour, as Qt's own placeholder: the skin loader
    // keeps it dimmer than typed text in every skin.
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, m_placeholder);
}
