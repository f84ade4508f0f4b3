#pragma once
// What the device page, its standard scan and its scanning-mode guide need
// of the screen that shows them: the windows their questions open over, the
// tab bar (locked while work runs, focus, which tab is chosen), the way to
// the iTunes page, whether the screen is in front, and the firmware
// catalogue the repair pages load. What happens on the page goes back to the
// screen by the pages' own signals.

class DeviceIpswUrlHelper;
class QWidget;

class DevicePageHost {
public:
    virtual ~DevicePageHost() = default;

    // The program's main window (null until the screen is placed in it).
    virtual QWidget* mainWindow() const = 0;
    // The window the screen itself is in.
    virtual QWidget* screenWindow() const = 0;
    virtual double pixelRatio() const = 0;

    // 0: only the device tab can be chosen while work runs; 3: all again.
    virtual void lockTabs(int mode) = 0;
    virtual void focusDeviceTab() = 0;
    // The device tab is chosen, or the backup page is shown (both care
    // about several devices).
    virtual bool showsDeviceOrBackupPage() const = 0;
    // False while a source handed over is reviewed.
    virtual bool isInFront() const = 0;
    virtual void showiTunesPage() = 0;
    virtual DeviceIpswUrlHelper* firmwareCatalogue() const = 0;
};
