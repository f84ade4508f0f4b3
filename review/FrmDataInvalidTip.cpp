#include "FrmDataInvalidTip.h"
#include "Clock.h"
#include "ui_FrmDataInvalidTip.h"

#include "JxProductInfo.h"
#include "VqData.h"

#include <QEvent>

#include <limits>

FrmDataInvalidTip::FrmDataInvalidTip(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::FrmDataInvalidTip)
    , m_timer(new ClockTimer(this))
    // Messages, contacts, call history, WhatsApp, notes, calendar, reminders:
    // kinds whose deleted records are rebuilt from partly overwritten pages.
    , m_eligible{6, 8, 9, 11, 13, 14, 15}
{
    ui->setupUi(this);
    m_timer->setSingleShot(true);
    connect(ui->btnClose, &QToolButton::clicked, this, &FrmDataInvalidTip::closeFrm);
    connect(m_timer, &ClockTimer::timeout, this, &FrmDataInvalidTip::closeFrm);
}

FrmDataInvalidTip::~FrmDataInvalidTip()
{
    delete ui;
}

QString FrmDataInvalidTip::tipText() const
{
    return tr("As the new data overwrites some parts of the deleted text messages, so you will see some "
              "incorrect time, date and messy code in the scanned text messages. Don't worry! This will not "
              "affect the correct text messages.");
}

bool FrmDataInvalidTip::tryShow(VqData* data)
{
    if (JxProductInfo::instance()->extendParam(QStringLiteral("showDataInvalidTip"), QString()).toInt() <= 0)
        return false;
    if (!data || data->allDeletedCount() <= 0)
        return false;
    m_data = data;
    const int kind = data->dataType();
    if (!m_eligible.contains(kind) || m_shown.contains(kind))
        return false;
    m_shown.insert(kind);
    ui->lblTip1->setText(tipText());
    return true;
}

void FrmDataInvalidTip::restartTimer()
{
    m_timer->stop();
    m_timer->start(std::numeric_limits<int>::max());
}

void FrmDataInvalidTip::resetShown()
{
    m_shown.clear();
}

void FrmDataInvalidTip::closeFrm()
{
    hide();
}

void FrmDataInvalidTip::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->lblTip1->setText(tipText());
}
