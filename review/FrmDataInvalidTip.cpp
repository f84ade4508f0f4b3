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

QString FrmDataInvalidTip::kindWords(int kind)
{
    switch (kind) {
    case 6: return tr("text messages");
    case 8: return tr("contacts");
    case 9: return tr("call history records");
    case 11: return tr("WhatsApp messages");
    case 13: return tr("notes");
    case 14: return tr("calendar events");
    case 15: return tr("reminders");
    default: return QString();
    }
}

QString FrmDataInvalidTip::tipText() const
{
    // The tip speaks of the kind on screen; before it ever showed one (a
    // language change), of records in general.
    const QString words = kindWords(m_kind);
    if (words.isEmpty())
        return tr("As the new data overwrites some parts of the deleted records, so you will see some "
                  "incorrect time, date and messy code in the scanned records. Don't worry! This will not "
                  "affect the correct records.");
    return tr("As the new data overwrites some parts of the deleted %1, so you will see some "
              "incorrect time, date and messy code in the scanned %1. Don't worry! This will not "
              "affect the correct %1.")
        .arg(words);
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
    // The kind, not the data: a language change may come after the scan's
    // rows are gone.
    m_kind = kind;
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
