/*
 * Combines two of the style's rectangles, indicator and contents, into one.
 */
#include "CustomRadioButton.h"

#include <QStyle>
#include <QStyleOptionButton>

CustomRadioButton::CustomRadioButton(QWidget* parent)
    : QRadioButton(parent)
{
}

CustomRadioButton::~CustomRadioButton() = default;

QRect CustomRadioButton::indicatorRect() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    QRect r = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, this);
    const QRect contents = style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, this);
    // QRect edges are inclusive: contents starting at 19 give a right edge of 19. Setting the top
    // keeps the bottom, so the height changes.
    r.setRight(contents.left());
    r.setTop(0);
    return r;
}
