/*
 * Adds the frameless hint to the caller's flags unless frameless is false.
 */
#include "JxWidgetBase.h"

JxWidgetBase::JxWidgetBase(QWidget* parent, Qt::WindowFlags flags, bool frameless)
    : QWidget(parent, flags | (frameless ? Qt::FramelessWindowHint : Qt::WindowFlags()))
{
}
