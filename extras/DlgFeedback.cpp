#include "DlgFeedback.h"

#include "ui_DlgFeedback.h"

#include "Framework.h"
#include "JxProductInfo.h"

#include <QToolButton>

DlgFeedback::DlgFeedback(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgFeedback)
{
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    postCreateDerivedDialog(true, false, nullptr);
}

DlgFeedback::~DlgFeedback()
{
    delete ui;
}

void DlgFeedback::buildRatingStars()
{
    if (!m_stars.isEmpty())
        return;
    for (int i = 1; i <= 5; ++i) {
        auto* b = new QToolButton(ui->frmStars);
        b->setObjectName(QStringLiteral("btnStar%1").arg(i));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { setRating(i); });
        ui->layoutStars->addWidget(b);
        m_stars << b;
    }
    ui->layoutStars->addStretch(1);
    setRating(0);
}

void DlgFeedback::setRating(int r)
{
    m_rating = r;
    for (int i = 0; i < m_stars.size(); ++i)
        m_stars[i]->setText(i < r ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
}

void DlgFeedback::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    JxDialogBase::changeEvent(e);
}
