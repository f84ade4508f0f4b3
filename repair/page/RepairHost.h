#pragma once
// What the repair page needs from the screen that shows it: a widget to
// parent its dialogs and shortcuts to, the device and whether the user
// stopped, the skin's state pictures, and the ways out of the job (home,
// the device page of "More tools"). The start screen provides it.

#include <QPixmap>

class CDevice;
class QMovie;
class QWidget;

class RepairHost {
public:
    virtual ~RepairHost() = default;

    virtual QWidget* repairHostWidget() = 0;
    virtual CDevice* repairDevice() const = 0;
    virtual bool repairUserStopped() const = 0;
    virtual void setRepairUserStopped(bool stopped) = 0;

    virtual QMovie* stateDingMovie() const = 0;
    virtual QPixmap stateSmallPixmap(int i) const = 0;
    virtual QPixmap deviceStatePixmap(int i) const = 0;
    virtual QPixmap deviceIconPixmap(int i) const = 0;

    // Brings the job's pages in front (or a notice that must stay there).
    virtual void showRepairJob() = 0;
    virtual void leaveRepairHome() = 0;
    // Leaves the job for the device page of "More tools".
    virtual void leaveRepairToDevicePage() = 0;
};
