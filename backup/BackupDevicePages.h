#pragma once
// Which of the backup page's device pages shows for the device's state:
// none connected, connected (with its name and type), in DFU mode (with the
// guidance for an iPhone 7 or for other devices) or in recovery or another
// mode. Entering the backup side, or a change while the kinds or the run's
// page shows, leads back to the device page.

class CDevice;
class DeviceIpswUrlHelper;
class QLabel;
class QString;

namespace Ui {
class FrmBackupRestore;
}

class BackupDevicePages
{
public:
    explicit BackupDevicePages(Ui::FrmBackupRestore* ui) : ui(ui) {}

    // `entering`: the user just opened the backup side; `running`: a backup
    // runs (an unplugged device then leaves the run's page on screen).
    void show(int status, CDevice* device, DeviceIpswUrlHelper* ipsw, bool entering, bool running);
    void showName(CDevice* device);
    // A text too long for the label keeps both ends.
    static void setElided(QLabel* label, const QString& text);

private:
    bool onBackupSide() const;

    Ui::FrmBackupRestore* ui;
};
