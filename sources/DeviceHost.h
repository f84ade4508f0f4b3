/*
 * Adapts the start screen to the interface the device page calls, holding only a reference and no
 * state of its own.
 */
#pragma once
// The start screen as the device page's host; see DevicePageHost.h.

#include "pages/DevicePageHost.h"

class frmRecoverStartup;

class DeviceHost : public DevicePageHost {
public:
    explicit DeviceHost(frmRecoverStartup& screen) : m_screen(screen) { }

    QWidget* mainWindow() const override;
    QWidget* screenWindow() const override;
    double pixelRatio() const override;
    void lockTabs(int mode) override;
    void focusDeviceTab() override;
    bool showsDeviceOrBackupPage() const override;
    bool isInFront() const override;
    void showiTunesPage() override;
    DeviceIpswUrlHelper* firmwareCatalogue() const override;

private:
    // Not owned; the screen must outlive this host, since every call goes through it.
    frmRecoverStartup& m_screen;
};
