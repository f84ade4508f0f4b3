#include "dlgExitDFU.h"

#include "CDevice.h"
#include "Clock.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "Log.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QVBoxLayout* tightLayout(QWidget* on, const char* name)
{
    auto* layout = new QVBoxLayout(on);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
} // namespace

dlgExitDFU::dlgExitDFU(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("dlgExitDFU"));
    resize(400, 120);
    auto* stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("stackedWidget"));
    tightLayout(this, "layoutExitDFUDialog")->addWidget(stack);
    auto* page = new QWidget(stack);
    page->setObjectName(QStringLiteral("pageExitDFU"));
    stack->addWidget(page);
    auto* frame = new QFrame(page);
    frame->setObjectName(QStringLiteral("frmExitDFU"));
    tightLayout(page, "layoutExitDFUPage")->addWidget(frame);
    m_lblExitDFU = new QLabel(frame);
    m_lblExitDFU->setObjectName(QStringLiteral("lblExitDFU"));
    m_lblExitDFU->setAlignment(Qt::AlignCenter);
    m_lblExitDFU->setWordWrap(true);
    QVBoxLayout* frameLayout = tightLayout(frame, "layoutExitDFUFrame");
    frameLayout->addWidget(m_lblExitDFU);
    // The wait can be left: the reboot goes on without the dialog, and the
    // device's next status shows how it went.
    m_btnClose = new QPushButton(frame);
    m_btnClose->setObjectName(QStringLiteral("btnExitDFUClose"));
    frameLayout->addWidget(m_btnClose, 0, Qt::AlignHCenter);
    connect(m_btnClose, &QPushButton::clicked, this, &dlgExitDFU::onClose);
    retranslate();

    // Every open wait dialog closes on the library's next answer.
    connect(CDevice::instance(), &CDevice::sgRebootResult, this, &dlgExitDFU::slRebootResult);
    m_answerTimer = new ClockTimer(this);
    m_answerTimer->setSingleShot(true);
    connect(m_answerTimer, &ClockTimer::timeout, this, &dlgExitDFU::onAnswerTimeout);
    ClockTimer::singleShot(kRequestDelayMs, this, [this] { slReboot(); });
}

dlgExitDFU::~dlgExitDFU() = default;

void dlgExitDFU::slReboot()
{
    if (m_answered)
        return;
    // A device unplugged mid-reboot, or a library that never answers, must
    // not keep this button-less dialog up.
    m_answerTimer->start(m_answerTimeoutMs);
    CDevice::instance()->slReboot(m_device);
}

void dlgExitDFU::onClose()
{
    if (m_answered)
        return;
    m_answered = true;
    m_answerTimer->stop();
    Log("dlgExitDFU", 1, "the wait for the reboot was closed by the user");
    reject();
}

void dlgExitDFU::onAnswerTimeout()
{
    Log("dlgExitDFU", 2, "no answer to the reboot request within %d ms", m_answerTimeoutMs);
    slRebootResult(-1);
}

void dlgExitDFU::slRebootResult(int result)
{
    // One answer closes the dialog; a later one (or the time-out racing the
    // answer) changes nothing.
    if (m_answered)
        return;
    m_answered = true;
    m_answerTimer->stop();
    Log("dlgExitDFU", 1, "reboot out of scanning mode answered %d", result);
    if (result == 0) {
        closeAfterAnswer(result);
        return;
    }
    // The dialog closes once the user has read how to leave the mode by hand.
    JxMessageBox::ask(this, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
                      tr("Exit scanning mode failed\nPlease try to:\nHold Home and Power button at the same "
                         "time till the Apple logo appears."),
                      JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                      [this, result](int) { closeAfterAnswer(result); });
}

void dlgExitDFU::closeAfterAnswer(int result)
{
    ClockTimer::singleShot(100, this, [this, result] {
        if (result != 0)
            reject();
        else
            accept();
    });
}

void dlgExitDFU::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        Log("I18N:ExitScan", 1, " Before ui update");
        retranslate();
        Log("I18N:ExitScan", 1, " After ui update");
    }
}

void dlgExitDFU::retranslate()
{
    m_lblExitDFU->setText(tr("Please wait.... We are exiting scanning mode and restart for normal mode."));
    m_btnClose->setText(tr("Close"));
}
