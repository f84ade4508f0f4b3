/*
 * Forwards each request of the device page to the start screen, so the page depends on the host
 * interface and not on the screen class.
 */
#include "DeviceHost.h"

#include "frmRecoverStartup.h"

QWidget* DeviceHost::mainWindow() const { return m_screen.parentWindow(); }

QWidget* DeviceHost::screenWindow() const { return m_screen.window(); }

double DeviceHost::pixelRatio() const { return m_screen.devicePixelRatioF(); }

void DeviceHost::lockTabs(int mode) { m_screen.lockTabs(mode); }

void DeviceHost::focusDeviceTab() { m_screen.tabs().at(0)->setFocus(Qt::OtherFocusReason); }

bool DeviceHost::showsDeviceOrBackupPage() const
{
    // Tab 0 is the device tab. Its selection is read from a dynamic property; if that was never
    // set, it counts as not selected.
    return m_screen.tabs().at(0)->property("selected").toBool() || m_screen.isBackupPageCurrent();
}

bool DeviceHost::isInFront() const { return m_screen.isInFront(); }

void DeviceHost::showiTunesPage() { m_screen.showiTunesPage(); }

DeviceIpswUrlHelper* DeviceHost::firmwareCatalogue() const { return m_screen.firmwareCatalogue(); }
