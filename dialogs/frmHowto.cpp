/*
 * Builds a pop-up frame that explains how to leave scanning mode and, on its Exit button, opens
 * the dialog that reboots the device. show() fits the frame to its texts and starts a one-shot
 * timer that hides it; the pointer entering stops the timer, and leaving starts it again.
 * sgRebooting(true) goes out before the reboot dialog opens and sgRebooting(false) when it
 * finishes, so the owner can tell how long the wait lasts.
 */
#include "frmHowto.h"

#include "Log.h"
#include "dlgExitDFU.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Shown this long after show() unless the pointer comes onto the pop-up.
const int kShowMs = 10000;
// Once the pointer has left it, the pop-up goes this soon.
const int kAfterLeaveMs = 500;

template <typename Layout> Layout* tightLayout(QWidget* on, const char* name)
{
    auto* layout = new Layout(on);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
} // namespace

frmHowto::frmHowto(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("frmHowto"));
    resize(618, 46);
    auto* outer = tightLayout<QVBoxLayout>(this, "layoutHowtoFrame");

    auto* texts = new QFrame(this);
    texts->setObjectName(QStringLiteral("frmHowtoExit"));
    auto* textLayout = tightLayout<QVBoxLayout>(texts, "layoutHowtoExitFrame");
    m_lblHowtoExit = new QLabel(texts);
    m_lblHowtoExit->setObjectName(QStringLiteral("lblHowtoExit"));
    m_lblHowtoExit->setWordWrap(true);
    m_lblHowtoExitStep1 = new QLabel(texts);
    m_lblHowtoExitStep1->setObjectName(QStringLiteral("lblHowtoExitStep1"));
    m_lblHowtoExitStep1->setWordWrap(true);
    textLayout->addWidget(m_lblHowtoExit);
    textLayout->addWidget(m_lblHowtoExitStep1);
    outer->addWidget(texts);

    auto* buttons = new QFrame(this);
    buttons->setObjectName(QStringLiteral("frmHowtoExitButton"));
    auto* buttonLayout = tightLayout<QHBoxLayout>(buttons, "layoutHowtoExitButtonFrame");
    buttonLayout->addItem(new QSpacerItem(436, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnExit = new QPushButton(buttons);
    m_btnExit->setObjectName(QStringLiteral("btnExit"));
    m_btnCancel = new QPushButton(buttons);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttonLayout->addWidget(m_btnExit);
    buttonLayout->addWidget(m_btnCancel);
    outer->addWidget(buttons);
    retranslate();

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kShowMs);
    connect(m_hideTimer, &QTimer::timeout, this, &frmHowto::hide);
    connect(m_btnExit, &QPushButton::clicked, this, &frmHowto::onExitDFU);
    connect(m_btnCancel, &QPushButton::clicked, this, &frmHowto::hide);
    // Hidden explicitly, because Qt shows a child that was never hidden along with its parent.
    QFrame::hide();
}

frmHowto::~frmHowto() = default;

// Setting busy disables the button at once, but clearing it leaves the button as it is; a later
// setExitDisabled(false) enables it.
void frmHowto::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_btnExit->setEnabled(false);
}

// A request to enable the button while busy is dropped, not remembered, so it has to be repeated
// after setBusy(false).
void frmHowto::setExitDisabled(bool disabled)
{
    if (disabled)
        m_btnExit->setEnabled(false);
    else if (!m_busy)
        m_btnExit->setEnabled(true);
}

// show() and hide() are not virtual in QWidget: a call through a QWidget or QFrame pointer skips
// the timer and the sizing done here.
void frmHowto::show()
{
    m_hideTimer->start();
    // Tall enough for the wrapped texts at the pop-up's width.
    ensurePolished();
    // This is -1 when the layout's height does not depend on its width, and the size hint is used
    // then. With 60 here and a minimum of 46 the height becomes 60; with 30 it becomes 46.
    const int height = heightForWidth(width());
    resize(width(), qMax(height > 0 ? height : sizeHint().height(), minimumSizeHint().height()));
    QFrame::show();
}

void frmHowto::hide()
{
    m_hideTimer->stop();
    QFrame::hide();
}

void frmHowto::onExitDFU()
{
    if (!m_scanMode)
        return;
    // The owner holds device status changes back until the reboot is over.
    emit sgRebooting(true);
    // The wait dialog answers by closing; the window keeps working meanwhile.
    auto* dlg = new dlgExitDFU(m_parentWindow);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The finished signal comes whether the dialog was accepted or rejected, so a failed or
    // abandoned reboot also ends the owner's waiting. With this frame as context, the connection
    // ends if the frame is destroyed first.
    connect(dlg, &QDialog::finished, this, [this] { emit sgRebooting(false); });
    dlg->open();
}

void frmHowto::enterEvent(QEvent* event)
{
    m_hideTimer->stop();
    QFrame::enterEvent(event);
}

void frmHowto::leaveEvent(QEvent* event)
{
    m_hideTimer->setInterval(kAfterLeaveMs);
    m_hideTimer->start();
    QFrame::leaveEvent(event);
}

void frmHowto::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        Log("I18N:Howto", 1, " Before ui update");
        retranslate();
        Log("I18N:Howto", 1, " After ui update");
    }
}

// The constructor calls this once the labels and buttons exist; a text set elsewhere would miss a
// language change.
void frmHowto::retranslate()
{
    m_lblHowtoExit->setText(tr("Your device will automatically exit the scanning mode by clicking the \"Exit Scanning "
                               "Mode\" button."));
    m_lblHowtoExitStep1->setText(tr("You can also exit the scanning mode by closing the software."));
    m_btnExit->setText(tr("Exit Scanning Mode"));
    m_btnCancel->setText(tr("Cancel"));
}
