/*
 * Builds the repair form into a widget that owns and deletes it, and looks up translations in the
 * frmRecoverStartup context through repairFormTr.
 */
#include "RepairView.h"

#include "ui_RepairPage.h"

#include <QCoreApplication>

QString repairFormTr(const char* text, const char* disambiguation)
{
    return QCoreApplication::translate("frmRecoverStartup", text, disambiguation);
}

RepairView::RepairView(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::RepairPageForm)
{
    m_ui->setupUi(this);
}

RepairView::~RepairView()
{
    delete m_ui;
}

void RepairView::retranslate()
{
    m_ui->retranslateUi(this);
}
