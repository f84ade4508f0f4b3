/*
 * Switches one form between its DFU and recovery pages and passes the restart button's click on as
 * a signal, so the restart itself is left to the receiver.
 */
#include "DfuRecoveryView.h"

#include "ui_DfuRecoveryView.h"

#include <QEvent>

DfuRecoveryView::DfuRecoveryView(QWidget* parent)
    : QFrame(parent)
    , m_ui(std::make_unique<Ui::DfuRecoveryView>())
{
    m_ui->setupUi(this);
    connect(m_ui->btnRestart, &QAbstractButton::clicked, this, &DfuRecoveryView::restartClicked);
}

// Defined here because the unique_ptr needs the complete form class to delete it, and the header
// only forward-declares that class.
DfuRecoveryView::~DfuRecoveryView() = default;

void DfuRecoveryView::showDfu(bool iPhone7)
{
    m_ui->stackedWidgetDFUorRec->setCurrentWidget(m_ui->pageDFU);
    // Both pairs are set on each call, so switching models leaves no label of the other one
    // visible.
    m_ui->lblDFUiPhone7DeviceInfo->setVisible(iPhone7);
    m_ui->lblDFUiPhone7Image->setVisible(iPhone7);
    m_ui->lblDFUOtherDeviceInfo->setVisible(!iPhone7);
    m_ui->lblDFUOtherDeviceImage->setVisible(!iPhone7);
}

void DfuRecoveryView::showRecovery()
{
    m_ui->stackedWidgetDFUorRec->setCurrentWidget(m_ui->pageRec);
}

void DfuRecoveryView::setRestartEnabled(bool enabled)
{
    m_ui->btnRestart->setEnabled(enabled);
}

QAbstractButton* DfuRecoveryView::restartButton() const
{
    return m_ui->btnRestart;
}

void DfuRecoveryView::retranslate()
{
    m_ui->retranslateUi(this);
}

void DfuRecoveryView::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}
