/*
 * Creates the tab's form, frees it, and paints the page through the style.
 */
#include "ICloudPageView.h"

#include "ui_ICloudPageView.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ICloudPageView::ICloudPageView(QWidget* parent)
    : QWidget(parent)
    , m_form(new Ui::ICloudPageView)
{
    m_form->setupUi(this);
}

ICloudPageView::~ICloudPageView()
{
    // Frees only the form's pointers; QWidget's destructor deletes the child widgets.
    delete m_form;
}

void ICloudPageView::retranslate()
{
    m_form->retranslateUi(this);
}

void ICloudPageView::paintEvent(QPaintEvent*)
{
    // Without this drawing, a QWidget subclass shows no style sheet background.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
