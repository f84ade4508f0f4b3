// The System Repair's step machine on its own: where a device state leads
// and what each step does when the device changes or Back is pressed, with no
// page or form.
#include "CDevice.h"
#include "RepairSteps.h"

#include <QtTest>

using namespace RepairSteps;

// QtTest keeps each cell of a data table as a QVariant, so a type used with addColumn or QFETCH
// has to be a registered metatype. These four are registered here; steps and device states travel
// as int and need no entry.
Q_DECLARE_METATYPE(RepairSteps::DeviceChange)
Q_DECLARE_METATYPE(RepairSteps::Reaction)
Q_DECLARE_METATYPE(RepairSteps::Back)
Q_DECLARE_METATYPE(RepairSteps::LeaveQuestion)

class TstRepairSteps : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs each slot once for each row that the slot of the same name with _data filled in.
    // The pair is matched by name alone, so renaming one without the other leaves the test without
    // its rows.
    void routeFor_data();
    void routeFor();
    void react_data();
    void react();
    void stepsOutsideTheDeviceStayPut();
    void backFrom_data();
    void backFrom();
    void leaveQuestions_data();
    void leaveQuestions();
};

// Both columns are int, so the casts are needed: the type streamed into a row must be the type its
// column was declared with. Recovery and DFU share one answer, ModeChoice.
void TstRepairSteps::routeFor_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("step");
    QTest::newRow("none") << int(DeviceOff) << int(NoDevice);
    QTest::newRow("normal") << int(DeviceNormal) << int(NormalDevice);
    QTest::newRow("recovery") << int(DeviceRecovery) << int(ModeChoice);
    QTest::newRow("dfu") << int(DeviceDFU) << int(ModeChoice);
}

void TstRepairSteps::routeFor()
{
    QFETCH(int, status);
    QFETCH(int, step);
    // The namespace has to be written out although the file has a using directive: inside this
    // class the plain name would find the test slot, not the function under test.
    QCOMPARE(int(RepairSteps::routeFor(status)), step);
}

// Each row gives the step on show, the change the device makes and the reaction expected. The rows
// are grouped by change, so one step, Downloading for instance, turns up in several groups with
// different answers.
void TstRepairSteps::react_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<DeviceChange>("change");
    QTest::addColumn<Reaction>("reaction");
    // Passing the step through an int parameter converts the step's constant, so the value
    // streamed into the row matches the int column.
    const auto row = [](const char* name, int step, DeviceChange change, Reaction reaction) {
        QTest::newRow(name) << step << change << reaction;
    };
    // Unplugged.
    row("off: mode choice", ModeChoice, DeviceChange::Off, Reaction::Route);
    row("off: device info", DeviceInfo, DeviceChange::Off, Reaction::Route);
    row("off: normal device", NormalDevice, DeviceChange::Off, Reaction::Route);
    // The three working steps answer an unplugged device differently: Downloading asks, Unpacking
    // is cancelled and Repairing stays where it is.
    row("off: downloading", Downloading, DeviceChange::Off, Reaction::AskAboutDownload);
    row("off: unpacking", Unpacking, DeviceChange::Off, Reaction::CancelUnpacking);
    row("off: repairing", Repairing, DeviceChange::Off, Reaction::Stay);
    // The guide stays while the device is off and moves on when recovery mode appears, as the
    // recovery row further down shows.
    row("off: recovery guide", RecoveryGuide, DeviceChange::Off, Reaction::Stay);
    row("off: start", StartPage, DeviceChange::Off, Reaction::Stay);
    // Back in normal mode.
    row("normal: no device", NoDevice, DeviceChange::Normal, Reaction::Route);
    row("normal: mode choice", ModeChoice, DeviceChange::Normal, Reaction::Route);
    row("normal: device info", DeviceInfo, DeviceChange::Normal, Reaction::Route);
    row("normal: download failed", DownloadFailed, DeviceChange::Normal, Reaction::Route);
    row("normal: failed", Failed, DeviceChange::Normal, Reaction::Route);
    // Downloading and Repaired ignore a device in normal mode, while DownloadFailed and Failed are
    // routed again.
    row("normal: downloading", Downloading, DeviceChange::Normal, Reaction::Stay);
    row("normal: repaired", Repaired, DeviceChange::Normal, Reaction::Stay);
    // In a mode the repair works from.
    row("dfu: no device", NoDevice, DeviceChange::Dfu, Reaction::ShowDeviceInfo);
    row("dfu: dfu guide", DfuGuide, DeviceChange::Dfu, Reaction::ShowDeviceInfo);
    row("dfu: guide's last page", DfuGuideMore, DeviceChange::Dfu, Reaction::ShowDeviceInfo);
    row("dfu: normal device", NormalDevice, DeviceChange::Dfu, Reaction::ShowDeviceInfo);
    // ShowDeviceInfo would lead to the step already on show, so the answer is Stay. ModeChoice
    // with a ramdisk device is the same case for ShowModeChoice.
    row("dfu: device info", DeviceInfo, DeviceChange::Dfu, Reaction::Stay);
    row("dfu: repairing", Repairing, DeviceChange::Dfu, Reaction::Stay);
    row("recovery: recovery guide", RecoveryGuide, DeviceChange::Recovery, Reaction::ShowDeviceInfo);
    row("recovery: start", StartPage, DeviceChange::Recovery, Reaction::Stay);
    // In a mode the guides cannot take.
    row("ramdisk: no device", NoDevice, DeviceChange::Ramdisk, Reaction::ShowModeChoice);
    row("ramdisk: normal device", NormalDevice, DeviceChange::Ramdisk, Reaction::ShowModeChoice);
    row("ramdisk: mode choice", ModeChoice, DeviceChange::Ramdisk, Reaction::Stay);
    row("other: no device", NoDevice, DeviceChange::Other, Reaction::ShowModeChoice);
    row("other: downloading", Downloading, DeviceChange::Other, Reaction::Stay);
}

void TstRepairSteps::react()
{
    QFETCH(int, step);
    QFETCH(DeviceChange, change);
    QFETCH(Reaction, reaction);
    QCOMPARE(RepairSteps::react(step, change), reaction);
}

// Outside the job (left, or on its start page) no device change moves it.
void TstRepairSteps::stepsOutsideTheDeviceStayPut()
{
    // Two steps against six changes make twelve checks. The casts give the braced list one element
    // type, int, from which the loop can deduce it.
    for (int step : {int(LeftJob), int(StartPage)}) {
        for (DeviceChange change : {DeviceChange::Off, DeviceChange::Normal, DeviceChange::Dfu, DeviceChange::Recovery,
                                    DeviceChange::Ramdisk, DeviceChange::Other})
            QCOMPARE(RepairSteps::react(step, change), Reaction::Stay);
    }
}

void TstRepairSteps::backFrom_data()
{
    // ModeChoice is listed with both values of advanced, because there the flag changes the
    // answer: false leads to StartPage, true to StandardMode.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<Back>("back");
    const auto row = [](const char* name, int step, bool advanced, Back back) {
        QTest::newRow(name) << step << advanced << back;
    };
    row("start page", StartPage, false, Back::LeaveJob);
    row("standard mode", ModeChoice, false, Back::StartPage);
    // The erasing mode goes back to the standard one, not past it.
    row("advanced mode", ModeChoice, true, Back::StandardMode);
    row("no device", NoDevice, false, Back::StartPage);
    row("normal device", NormalDevice, false, Back::StartPage);
    row("recovery guide", RecoveryGuide, false, Back::Route);
    row("dfu guide's last page", DfuGuideMore, false, Back::Route);
    row("device info", DeviceInfo, true, Back::Route);
    row("repaired", Repaired, false, Back::Route);
    // The two failure steps go back to DeviceInfo, while Repaired above asks for Route.
    row("download failed", DownloadFailed, false, Back::DeviceInfo);
    row("failed", Failed, true, Back::DeviceInfo);
    // While the run works the button is disabled; a click leads nowhere.
    row("downloading", Downloading, false, Back::Nothing);
    row("unpacking", Unpacking, false, Back::Nothing);
    row("repairing", Repairing, true, Back::Nothing);
    row("left", LeftJob, false, Back::Nothing);
}

void TstRepairSteps::backFrom()
{
    QFETCH(int, step);
    QFETCH(bool, advanced);
    QFETCH(Back, back);
    QCOMPARE(RepairSteps::backFrom(step, advanced), back);
}

void TstRepairSteps::leaveQuestions_data()
{
    // One row checks two functions. The close question depends on the step and on whether a device
    // is attached; homeQuestion takes the step alone, so its expected value holds whatever the
    // device column says.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("device");
    QTest::addColumn<LeaveQuestion>("close");
    QTest::addColumn<LeaveQuestion>("home");
    const auto row = [](const char* name, int step, bool device, LeaveQuestion close, LeaveQuestion home) {
        QTest::newRow(name) << step << device << close << home;
    };
    using Q = LeaveQuestion;
    row("left the job", LeftJob, false, Q::Exit, Q::None);
    // On the start page only an attached device makes the close ask.
    row("start page, no device", StartPage, false, Q::None, Q::None);
    row("start page, device", StartPage, true, Q::Exit, Q::None);
    // An attached device does not bring up a question here, unlike on the start page, where the
    // same flag turns None into Exit.
    row("no device", NoDevice, true, Q::None, Q::None);
    row("mode choice", ModeChoice, false, Q::Exit, Q::None);
    row("recovery guide", RecoveryGuide, false, Q::Exit, Q::None);
    row("dfu guide", DfuGuide, false, Q::Exit, Q::None);
    row("recovery guide's later page", RecoveryGuideMore, false, Q::Exit, Q::None);
    row("dfu guide's later page", DfuGuideMore, true, Q::Exit, Q::None);
    row("device info", DeviceInfo, true, Q::Exit, Q::None);
    // The run's own steps: a download can be left, a device being written
    // to may not survive it.
    row("downloading", Downloading, true, Q::CancelDownload, Q::StopsFixing);
    row("download failed", DownloadFailed, true, Q::TerminatesTask, Q::None);
    row("unpacking", Unpacking, true, Q::MayBrick, Q::StopsFixing);
    row("repairing", Repairing, true, Q::MayBrick, Q::MayBrick);
    row("repaired", Repaired, true, Q::Exit, Q::None);
    row("failed", Failed, false, Q::Exit, Q::None);
    row("normal device", NormalDevice, true, Q::Exit, Q::None);
}

void TstRepairSteps::leaveQuestions()
{
    QFETCH(int, step);
    QFETCH(bool, device);
    QFETCH(LeaveQuestion, close);
    QFETCH(LeaveQuestion, home);
    QCOMPARE(RepairSteps::closeQuestion(step, device), close);
    QCOMPARE(RepairSteps::homeQuestion(step), home);
}

// The guiless main sets up a core application without windows. The moc output is included below it
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstRepairSteps)
#include "tst_repairsteps.moc"
