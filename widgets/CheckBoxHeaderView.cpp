/*
 * Paints a check box over one section of the ordinary header and turns a press and release inside
 * it into a toggle. Painting and hit testing both take the box from checkBoxRect, so the clickable
 * area matches the drawn one. m_pressed links the press to its release, and setCheckState is the
 * single place where the state changes and the signal is sent.
 */
#include "CheckBoxHeaderView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

CheckBoxHeaderView::CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    setMouseTracking(true);
}

CheckBoxHeaderView::~CheckBoxHeaderView() = default;

// The initial -1 matches no section, which leaves the header without a box. Changing the section
// keeps the check state and emits nothing.
void CheckBoxHeaderView::setCheckSection(int logicalIndex)
{
    if (m_checkSection == logicalIndex)
        return;
    m_checkSection = logicalIndex;
    viewport()->update();
}

void CheckBoxHeaderView::setCheckState(int state)
{
    if (state == m_checkState)
        return;
    // Stored before the signal, so a connected slot already reads the new state. The equality test
    // above also ends the loop when two objects set each other's state.
    m_checkState = state;
    viewport()->update();
    emit checkStateChanged(state);
}

QStyle* CheckBoxHeaderView::checkStyle() const
{
    return style() ? style() : QApplication::style();
}

QRect CheckBoxHeaderView::checkBoxRect(const QRect& sectionRect) const
{
    QStyleOptionButton opt;
    opt.rect = sectionRect;
    QRect r = checkStyle()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    const int m = checkStyle()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, this);
    // A style that puts the indicator flush left gets it moved clear of the edge: with a focus
    // margin of 2 it shifts by 3.
    if (r.left() == sectionRect.left())
        r.translate(m + 1, 0);
    return r;
}

int CheckBoxHeaderView::checkBoxExtent(const QRect& sectionRect) const
{
    QStyleOptionButton opt;
    opt.rect = sectionRect;
    const QRect r = checkStyle()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, this);
    const int m = checkStyle()->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, this);
    // Leaves margin + 1 on both sides: a 13 pixel box with margin 2 needs 13 + 4 + 2 = 19.
    return r.width() + 2 * m + 2;
}

// The check section spans the viewport across the header.
QRect CheckBoxHeaderView::checkSectionRect() const
{
    const int pos = sectionViewportPosition(m_checkSection);
    if (orientation() == Qt::Horizontal)
        return QRect(pos, 0, sectionSize(m_checkSection), viewport()->height());
    return QRect(0, pos, viewport()->width(), sectionSize(m_checkSection));
}

void CheckBoxHeaderView::drawCheckBox(QPainter* painter, const QRect& rect, QStyle::State state) const
{
    if (rect.isEmpty())
        return;
    QStyleOptionButton opt;
    opt.rect = rect;
    opt.state = state;
    // Values other than unchecked and partially checked are drawn as checked.
    switch (m_checkState) {
    case Qt::Unchecked: opt.state |= QStyle::State_Off; break;
    case Qt::PartiallyChecked: opt.state |= QStyle::State_NoChange; break;
    default: opt.state |= QStyle::State_On; break;
    }
    checkStyle()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, painter, this);
}

void CheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != m_checkSection)
        return;
    painter->save();
    // Clipping keeps the box out of the neighbouring section when its own is narrower than the
    // box.
    painter->setClipRect(rect);
    const QRect box = checkBoxRect(rect);
    QStyle::State state = QStyle::State_Enabled;
    if (window()->isActiveWindow())
        state |= QStyle::State_Active;
    // Hover is read from the cursor at paint time. The sunken look needs the pointer over the box
    // as well as a press, matching the release, which toggles only there.
    if (box.contains(viewport()->mapFromGlobal(QCursor::pos()))) {
        state |= QStyle::State_MouseOver;
        if (m_pressed)
            state |= QStyle::State_Sunken;
    }
    drawCheckBox(painter, box, state);
    painter->restore();
}

QSize CheckBoxHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (logicalIndex == m_checkSection)
        s.rwidth() += checkBoxExtent(QRect(QPoint(0, 0), s));
    return s;
}

void CheckBoxHeaderView::mousePressEvent(QMouseEvent* e)
{
    // A hidden section has viewport position -1 and must not take clicks. A press on the box is
    // not passed to the base class, so it starts no sorting or section resizing.
    if (m_checkSection >= 0 && sectionViewportPosition(m_checkSection) >= 0
        && checkBoxRect(checkSectionRect()).contains(e->pos()))
        m_pressed = true;
    if (m_pressed) {
        e->accept();
        viewport()->update();
        return;
    }
    QHeaderView::mousePressEvent(e);
}

void CheckBoxHeaderView::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_checkSection >= 0 && m_pressed) {
        // Cleared before the toggle, so slots run by setCheckState find the click finished. A
        // release outside the box cancels it and goes to the base class.
        m_pressed = false;
        viewport()->update();
        if (sectionViewportPosition(m_checkSection) >= 0 && checkBoxRect(checkSectionRect()).contains(e->pos())) {
            setCheckState(m_checkState == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            e->accept();
            return;
        }
    }
    QHeaderView::mouseReleaseEvent(e);
}

void CheckBoxHeaderView::mouseMoveEvent(QMouseEvent* e)
{
    QHeaderView::mouseMoveEvent(e);
}
