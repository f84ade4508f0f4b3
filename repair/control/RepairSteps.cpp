/*
 * Answers the repair page's navigation questions from the step alone, or with the device's state
 * or the mode. Nothing is stored or shown here, so calls need no order. The answers chain: where
 * react() or backFrom() says Route, routeFor() names the step to go to. Steps arrive as plain int,
 * and a number outside Step falls to each switch's default.
 */
#include "RepairSteps.h"

#include "CDevice.h"

namespace RepairSteps {

Step routeFor(int deviceStatus)
{
    if (deviceStatus == DeviceOff)
        return NoDevice;
    if (deviceStatus == DeviceNormal)
        return NormalDevice;
    // Every other status lands here, ones not named in this file included.
    return ModeChoice;
}

// Repairing answers Stay to every change, so a device that drops out or changes mode during the
// restore does not move the page.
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
        // DownloadFailed and Failed are left when a normal device appears, yet they stay when one
        // goes away.
        switch (step) {
        case NoDevice:
        case ModeChoice:
        case DeviceInfo:
        case DownloadFailed:
        case Failed: return Reaction::Route;
        default: return Reaction::Stay;
        }
    // The range test below relies on Step's numbering: 1 to 6 are NoDevice to the last guide. A
    // step inserted among them would join in. DeviceInfo (7) stays put.
    case DeviceChange::Dfu:
    case DeviceChange::Recovery:
        // From the guides and the steps before the information, and from
        // the normal-device notice.
        if ((step >= NoDevice && step <= DfuGuideMore) || step == NormalDevice)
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
    case RecoveryGuideMore:
    case DfuGuideMore:
    case DeviceInfo:
    case Repaired: return Back::Route;
    case DownloadFailed:
    case Failed: return Back::DeviceInfo;
    // Downloading, Unpacking and Repairing end here, as does LeftJob.
    default: return Back::Nothing;
    }
}

LeaveQuestion closeQuestion(int step, bool deviceAttached)
{
    switch (step) {
    case LeftJob:
    case ModeChoice:
    case RecoveryGuide:
    case DfuGuide:
    case RecoveryGuideMore:
    case DfuGuideMore:
    case DeviceInfo:
    case Repaired:
    case Failed:
    case NormalDevice: return LeaveQuestion::Exit;
    case StartPage: return deviceAttached ? LeaveQuestion::Exit : LeaveQuestion::None;
    case NoDevice: return LeaveQuestion::None;
    case Downloading: return LeaveQuestion::CancelDownload;
    case Unpacking:
    case Repairing: return LeaveQuestion::MayBrick;
    // Of the named steps only DownloadFailed gets here.
    default: return LeaveQuestion::TerminatesTask;
    }
}

LeaveQuestion homeQuestion(int step)
{
    switch (step) {
    case Downloading:
    case Unpacking: return LeaveQuestion::StopsFixing;
    case Repairing: return LeaveQuestion::MayBrick;
    default: return LeaveQuestion::None;
    }
}

}  // namespace RepairSteps
