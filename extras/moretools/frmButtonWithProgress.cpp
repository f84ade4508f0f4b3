#include "frmButtonWithProgress.h"
#include "ui_frmButtonWithProgress.h"

#include "RecommendHelper.h"
#include "UICommonUtils.h"

#include <QEvent>

frmButtonWithProgress::frmButtonWithProgress(int index, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::frmButtonWithProgress)
{
    ui->setupUi(this);
    ui->btnApp->setObjectName(QStringLiteral("btnApp%1").arg(index));
    connect(ui->btnApp, &QAbstractButton::clicked, this, &frmButtonWithProgress::onBtnRecClicked);
    // The space above the button stays put, so that the buttons of a row
    // line up whether or not a name wraps onto more lines.
    ui->verticalSpacer->changeSize(20, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    const bool sideBySide = isAltBrandLayout();
    // The skin sizes the two layouts differently.
    setProperty("sideBySide", sideBySide);
    if (sideBySide) {
        // Button and name side by side at the left.
        ui->lblName->hide();
        ui->hlayout->removeItem(ui->horizontalSpacer);
        ui->hlayout->removeItem(ui->horizontalSpacer_2);
        delete ui->horizontalSpacer;
        delete ui->horizontalSpacer_2;
        ui->horizontalSpacer = nullptr;
        ui->horizontalSpacer_2 = nullptr;
        // The name takes the room the button does not need.
        ui->hlayout->setStretchFactor(ui->lblName_2, 1);
    } else {
        ui->lblName_2->hide();
    }
}

frmButtonWithProgress::~frmButtonWithProgress()
{
    delete ui;
}

void frmButtonWithProgress::setInfo(RecommendHelper* object, const QString& name, const QString& tooltip,
                                    const QString& id)
{
    ui->lblName->setText(name);
    ui->lblName_2->setText(name);
    ui->btnApp->setToolTip(tooltip);
    m_object = object;
    m_id = id;
}

void frmButtonWithProgress::onBtnRecClicked()
{
    if (m_object)
        m_object->openProduct(m_id, window());
}

void frmButtonWithProgress::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_object) {
        const RecommendProduct p = m_object->product(m_id, QString());
        ui->lblName->setText(p.productName);
        ui->lblName_2->setText(p.productName);
        ui->btnApp->setToolTip(p.tooltip);
    }
}
