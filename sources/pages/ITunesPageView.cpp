#include "ITunesPageView.h"

#include "PageTr.h"
#include "ui_ITunesPage.h"

#include <QPainter>
#include <QStyleOption>

ITunesPageView::ITunesPageView(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ITunesPage>())
{
    m_ui->setupUi(this);
}

ITunesPageView::~ITunesPageView() = default;

void ITunesPageView::retranslate()
{
    m_ui->retranslateUi(this);
}

void ITunesPageView::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
