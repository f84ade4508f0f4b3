#include "frmRecoverStartup.h"

#include "UICommonUtils.h"

#include <QLabel>
#include <QVBoxLayout>

frmRecoverStartup::frmRecoverStartup(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("frmRecoverStartup"));
    auto* lay = new QVBoxLayout(this);
    m_pJobLabel = new QLabel(this);
    m_pJobLabel->setObjectName(QStringLiteral("lblJobTitle"));
    m_pJobLabel->setAlignment(Qt::AlignCenter);
    lay->addWidget(m_pJobLabel);
}

frmRecoverStartup::~frmRecoverStartup() = default;

void frmRecoverStartup::setParentWindow(QWidget* window)
{
    m_pParentWindow = window;
}

void frmRecoverStartup::showJob(uint job)
{
    if (job > 3)
        return;
    m_nJob = int(job);
    m_nFixStep = job == 1 ? 0 : -1;
    m_pJobLabel->setText(job == 3 ? tr("More Tools") : UICommonUtils::instance()->moduleName(int(job)));
}

void frmRecoverStartup::showDevicePage()
{
    m_nJob = 0;
}

void frmRecoverStartup::showMoreToolsPage()
{
    m_nJob = 3;
}

void frmRecoverStartup::enterRepair()
{
    showJob(1);
}

bool frmRecoverStartup::canClose()
{
    return true;
}

bool frmRecoverStartup::confirmGoHome()
{
    return true;
}

void frmRecoverStartup::refreshAfterReturn(bool)
{
}

void frmRecoverStartup::onBackupFolderChange(const QString&)
{
}
