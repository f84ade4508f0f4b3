#include "RepairSteps.h"

#include "CDevice.h"

namespace RepairSteps {

Step routeFor(int deviceStatus)
{
    if (deviceStatus == DeviceOff)
        return NoDevice;
    if (deviceStatus == DeviceNormal)
        return NormalDevice;
    return ModeChoice;
}

Reaction react(int step, DeviceChange change)
{
    switch (change) {
    case DeviceChange::Off:
        switch (step) {
        case ModeChoice:
        case DeviceInfo:
        case NormalDevice: return Reaction::Route;
        case Downloading: return Reaction::AskAboutDownload;
        case Unpacking: return Reaction::CancelUnpacking;
        default: return Reaction::Stay;
        }
    case DeviceChange::Normal:
        switch (step) {
        case NoDevice:
        case ModeChoice:
        case DeviceInfo:
        case DownloadFailed:
        case Failed: return Reaction::Route;
        default: return Reaction::Stay;
        }
    case DeviceChange::Dfu:
    case DeviceChange::Recovery:
        // From the guides and the steps before the information (5 and 6 are
        // the guides' later pages), and from the normal-device notice.
        if ((step >= NoDevice && step <= 6) || step == NormalDevice)
            return Reaction::ShowDeviceInfo;
        return Reaction::Stay;
    case DeviceChange::Ramdisk:
    case DeviceChange::Other:
        if (step == NoDevice || step == NormalDevice)
            return Reaction::ShowModeChoice;
        return Reaction::Stay;
    }
    return Reaction::Stay;
}

Back backFrom(int step, bool advancedMode)
{
    switch (step) {
    case StartPage: return Back::LeaveJob;
    case ModeChoice: return advancedMode ? Back::StandardMode : Back::StartPage;
    case NoDevice:
    case NormalDevice: return Back::StartPage;
    case RecoveryGuide:
    case DfuGuide:
    case 5:
    case 6:
    case DeviceInfo:
    case Repaired: return Back::Route;
    case DownloadFailed:
    case Failed: return Back::DeviceInfo;
    default: return Back::Nothing;
    }
}

}  // namespace RepairSteps
