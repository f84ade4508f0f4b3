#pragma once
// The System Repair's steps and how a change of the device moves them: which
// step a device state leads to, and what each step does when the device goes
// away or comes back in another mode. No widgets: the page shows the step
// and does what the answer says.

namespace RepairSteps {

enum Step {
    LeftJob = -1,
    StartPage = 0,
    NoDevice = 1,
    ModeChoice = 2,
    RecoveryGuide = 3,
    DfuGuide = 4,
    RecoveryGuideMore = 5,  // the recovery-mode guide's later page
    DfuGuideMore = 6,       // the DFU guide's later page
    DeviceInfo = 7,
    Downloading = 8,
    DownloadFailed = 9,
    Unpacking = 10,
    Repairing = 11,
    Repaired = 12,
    Failed = 13,
    NormalDevice = 14,
};

// The device as the repair sees it change.
enum class DeviceChange { Off, Normal, Dfu, Recovery, Ramdisk, Other };

enum class Reaction {
    Stay,               // the step is not about the device's mode
    Route,              // go to the step the device's state leads to
    ShowDeviceInfo,     // the device can be repaired: the information step
    ShowModeChoice,     // a device in a mode the guides cannot take
    AskAboutDownload,   // gone mid-download: ask whether to go on
    CancelUnpacking,    // gone while unpacking: the unpacking stops
};

// The step a device in `deviceStatus` (CDevice's DeviceStatus; DeviceOff
// when there is none) leads to from the job's start.
Step routeFor(int deviceStatus);

// What the step `step` does when the device changes so.
Reaction react(int step, DeviceChange change);

// Where the Back button leads.
enum class Back {
    Nothing,        // the run's own steps keep the button disabled
    LeaveJob,       // out of the job, to the start screen
    StandardMode,   // from the erasing mode to the standard one, not past it
    StartPage,
    Route,          // the step the device's state leads to
    DeviceInfo,     // from a failed run to the device information
};
Back backFrom(int step, bool advancedMode);

// What leaving the job asks while it is at a step.
enum class LeaveQuestion {
    None,            // nothing runs: leave without asking
    Exit,            // "Are you sure to exit?"
    TerminatesTask,  // the exit ends the task that was going on
    CancelDownload,  // the firmware download stops
    StopsFixing,     // going home stops the download or the unpacking
    MayBrick,        // the device is being written: leaving may brick it
};
// Closing the program at `step`; `deviceAttached` only matters on the
// start page (nothing to lose without a device).
LeaveQuestion closeQuestion(int step, bool deviceAttached);
// Going to the start panel from the run's page at `step`.
LeaveQuestion homeQuestion(int step);

}  // namespace RepairSteps
