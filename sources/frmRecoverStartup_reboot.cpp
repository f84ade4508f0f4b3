// Hand-overs of the device page's Restart buttons; DevicePage asks the
// device layer and shows its answer.

#include "frmRecoverStartup.h"

#include "pages/DevicePage.h"

void frmRecoverStartup::slReboot() { m_pDevicePage->slReboot(); }
void frmRecoverStartup::onRestartDevice() { m_pDevicePage->onRestartDevice(); }
