/*
 * Builds the device page's form, renews its texts on request and lets the style paint its
 * background.
 */
#include "DevicePageView.h"

#include "PageTr.h"
#include "ui_DevicePage.h"

#include <QPainter>
#include <QStyleOption>

DevicePageView::DevicePageView(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::DevicePageForm>())
{
    m_ui->setupUi(this);
}

// Defined here, where the form's type is complete, because unique_ptr needs that to delete it.
DevicePageView::~DevicePageView() = default;

void DevicePageView::retranslate()
{
    m_ui->retranslateUi(this);
    m_ui->frmDFUorRecBack->retranslate();
}

void DevicePageView::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
