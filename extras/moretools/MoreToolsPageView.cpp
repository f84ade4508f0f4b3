#include "MoreToolsPageView.h"

#include "MoreToolsPage.h"

#include <QCoreApplication>
#include <QPainter>
#include <QStyleOption>

namespace {
// The form is compiled with uic's -tr naming this: its texts were translated
// under the start screen's name while the page lived in the screen's form,
// so they are looked up under the form's own name first, then under that.
QString moreToolsPageTr(const char* text, const char* comment)
{
    const QString own = QCoreApplication::translate("MoreToolsPageForm", text, comment);
    if (own != QLatin1String(text))
        return own;
    return QCoreApplication::translate("frmRecoverStartup", text, comment);
}
}  // namespace

#include "ui_MoreToolsPage.h"

MoreToolsPageView::MoreToolsPageView(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::MoreToolsPageForm>())
{
    m_ui->setupUi(this);
    connect(m_ui->btnHideMain, &QAbstractButton::clicked, this, &MoreToolsPageView::hideRequested);
}

MoreToolsPageView::~MoreToolsPageView()
{
    delete m_page;
}

MoreToolsPage* MoreToolsPageView::page()
{
    if (!m_page)
        m_page = new MoreToolsPage(m_ui->layoutApp, m_ui->layoutAppAndroid, m_ui->layoutAppVideo);
    return m_page;
}

void MoreToolsPageView::retranslate()
{
    m_ui->retranslateUi(this);
}

void MoreToolsPageView::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
