/*
 * Turns the device's state into what two stacked widgets show: stackedWidget_2 gets the panel for
 * the state, and stackedWidget goes back to pgConnect where show() asks for it. show() hands a
 * normal device on to showName(), which fills two pairs of name and type labels. Nothing is
 * remembered between calls, so the caller passes the whole state again, and a status outside the
 * cases changes nothing.
 */
#include "BackupDevicePages.h"

#include "CDevice.h"
#include "DeviceIpswUrlHelper.h"
#include "UICommonUtils.h"
#include "ui_FrmBackupRestore.h"

// The limit is the label's maximum width, not its present one. A label without a maximum reports
// Qt's huge default (16777215), which the 16000 bound sorts out, so its text is set whole. With a
// maximum of 200, a text wider than 198 pixels loses its middle.
void BackupDevicePages::setElided(QLabel* label, const QString& text)
{
    const QFontMetrics fm(label->font());
    const int room = label->maximumWidth() - 2;
    if (room > 0 && room < 16000 && fm.boundingRect(text).width() > room)
        label->setText(fm.elidedText(text, Qt::ElideMiddle, room));
    else
        label->setText(text);
}

bool BackupDevicePages::onBackupSide() const
{
    QWidget* top = ui->stackedWidget->currentWidget();
    return top == ui->pgTypeSelect || top == ui->pgBackup;
}

void BackupDevicePages::show(int status, CDevice* device, DeviceIpswUrlHelper* ipsw, bool entering, bool running)
{
    switch (status) {
    case DeviceOff:
        ui->stackedWidget_2->setCurrentWidget(ui->pgNoConnect);
        // While a backup runs, stackedWidget stays as it is, even when entering.
        if ((onBackupSide() || entering) && !running)
            ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        break;
    case DeviceNormal:
        ui->stackedWidget_2->setCurrentWidget(ui->pgConnected);
        if (entering)
            ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        showName(device);
        break;
    case DeviceDFU: {
        ui->stackedWidget_2->setCurrentWidget(ui->pgNotNormalDevice);
        // A device in DFU mode may not say its type: the firmware catalogue
        // knows it then.
        QString type = device ? device->deviceType(device->currentDevice()).trimmed() : QString();
        // Type is empty here without a device object or with a blank type. If the catalogue has
        // none either, showDfu() gets false.
        if (type.isEmpty() && ipsw) {
            DeviceIpswInfo info;
            ipsw->findCurrentDeviceIpsw(info);
            type = info.type.trimmed();
        }
        const bool seven = type.compare("iPhone 7", Qt::CaseInsensitive) == 0
            || type.compare("iPhone 7 Plus", Qt::CaseInsensitive) == 0;
        ui->frmDFUorRecBack->showDfu(seven);
        if (onBackupSide() || entering)
            ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        break;
    }
    case DeviceRecovery:
    case DeviceRamdisk:
    case DeviceOther:
        ui->frmDFUorRecBack->showRecovery();
        ui->stackedWidget_2->setCurrentWidget(ui->pgNotNormalDevice);
        if (onBackupSide() || entering)
            ui->stackedWidget->setCurrentWidget(ui->pgConnect);
        break;
    default: break;
    }
}

void BackupDevicePages::showName(CDevice* device)
{
    if (!device)
        return;
    _device_st* current = device->currentDevice();
    const QString name = device->deviceName(current);
    const QString version = device->deviceVer(current);
    const QString serial = device->deviceSN(current);
    const QString type = device->deviceType(current);
    const QString tip = UICommonUtils::deviceInfoText(name, type, version, serial);
    for (QLabel* label : {ui->lblDeviceName, ui->lblDeviceName_2}) {
        setElided(label, name);
        label->setToolTip(tip);
    }
    for (QLabel* label : {ui->lblDeviceType, ui->lblDeviceType_2}) {
        label->setVisible(!type.isEmpty());
        label->setText(type.isEmpty() ? QString() : " (" + type + ")");
        label->setToolTip(tip);
    }
}
