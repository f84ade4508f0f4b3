// Hand-overs of the standard scan through a device backup; DeviceScan runs
// it for the device page.

#include "frmRecoverStartup.h"

#include "pages/DeviceScan.h"

int frmRecoverStartup::scanProgressValue(double base, int percent)
{
    return DeviceScan::scanProgressValue(base, percent);
}
double frmRecoverStartup::simulatedProgressBase(int ticks) { return DeviceScan::simulatedProgressBase(ticks); }
QString frmRecoverStartup::noSpaceText(const QString& place) { return DeviceScan::noSpaceText(place); }
int frmRecoverStartup::backupFailureCount() const { return m_pDeviceScan->backupFailureCount(); }
QString frmRecoverStartup::scanPromptRichText() const { return m_pDeviceScan->scanPromptRichText(); }

void frmRecoverStartup::slBackupStart() { m_pDeviceScan->slBackupStart(); }
