/*
 * Shows unlock instructions that depend on the connected device's iOS version. The constructor
 * reads the version, and above major version 6 it replaces the form's own texts with ones about
 * tapping "Trust".
 */
#include "DlgNoLockDown.h"

#include "ui_DlgNoLockDown.h"

#include "CDevice.h"
#include "JxProductInfo.h"

DlgNoLockDown::DlgNoLockDown(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgNoLockDown)
{
    ui->setupUi(this);
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    setWindowTitle(JxProductInfo::instance()->productName());

    CDevice* device = CDevice::instance();
    // Without a device the version counts as 0, so the form's own texts stay.
    const int major = device ? majorVersion(device->deviceVer(nullptr)) : 0;
    if (major > 6) {
        ui->lblLockdownTip_2->setText(tr("For the device that is running iOS 7 or above version, you need to click "
                                         "\"Trust\" on your device. Please follow the instruction below."));
        ui->lblLockdownTip1_2->setText(tr("1. If your device is locked, please enter passcode to unlock it."));
        ui->lblLockdownTip2_2->setText(tr("2. Select \"Trust\" on the device's screen. and keep your iPhone unlock."));
        ui->lblLockdownTips_2->setText(tr("Tips: If backup failed, please reconnect your device and try again."));
    }
    postCreateDerivedDialog(true, false, nullptr);
}

DlgNoLockDown::~DlgNoLockDown()
{
    delete ui;
}

int DlgNoLockDown::majorVersion(const QString& version)
{
    // "15.4.1" gives "15" and so 15. An empty version still splits into one empty part, which
    // toInt refuses, giving 0.
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.isEmpty())
        return 0;
    bool ok = false;
    const int major = parts.first().toInt(&ok, 10);
    return ok ? major : 0;
}
