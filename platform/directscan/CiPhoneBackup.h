#pragma once
// A direct scan of a device in scanning mode. The device's files come over
// the cable into the scan's working folder, then the record collectors read
// them as they read a backup.
//
// Made in the user-interface thread: it takes the current device's facts
// there and watches the device from then on. collectInfos and collectDatas
// may then run in a worker thread. Unplugging the device, or its leaving
// scanning mode, ends the reading at the next file (status DeviceLost).

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class CDevice;
class CIProgressCallback;
class DiskSizeChecker;
class QObject;
class VqBackup;

class CiPhoneBackup
{
public:
    enum class Status {
        Ready,             // a device in scanning mode can be read
        NoDevice,          // no current device
        NotInScanningMode, // the current device is in another mode
        Unsupported,       // the device layer cannot read devices in scanning mode
        DeviceLost,        // the device left (or left scanning mode) while being read
        Unreadable,        // what came from the device is not a readable file set
        Stopped,           // the progress callback asked to stop
        Done,              // read to its end
    };

    CiPhoneBackup(CDevice* device, const QString& workingFolder);
    ~CiPhoneBackup();
    CiPhoneBackup(const CiPhoneBackup&) = delete;
    CiPhoneBackup& operator=(const CiPhoneBackup&) = delete;

    Status status() const { return m_status.load(); }
    bool isReadable() const { return m_status.load() == Status::Ready; }

    // The device's name, type, iOS version, serial number and UDID.
    void collectInfos(VqBackup* store);
    // Copies the device's files (each after asking `space` for room; a file
    // without room is left behind and named in skippedFiles()) and collects
    // their records into the store. Progress goes to the callback over a
    // range of 100; a pause waits inside it and a stop ends the reading
    // within one file. False when the reading did not run to its end.
    bool collectDatas(VqBackup* store, CIProgressCallback* progress, DiskSizeChecker* space);

    // Files of the device that were not copied for lack of room.
    QStringList skippedFiles() const { return m_skipped; }
    // As CiTunesBackup::damagedSources, for the files read from the device.
    QMap<int, QStringList> damagedSources() const { return m_damaged; }

private:
    struct Lost;
    bool lost() const;
    bool awaitFile(CIProgressCallback* progress) const;
    bool copyFile(const QString& from, const QString& to);

    std::atomic<Status> m_status{Status::NoDevice};
    std::shared_ptr<Lost> m_lost;
    QObject* m_watch = nullptr; // lives in the user-interface thread

    QString m_workFolder;
    QString m_sourceFolder;
    int m_msPerFile = 0;
    QString m_name;
    QString m_productType;
    QString m_typeName;
    QString m_version;
    QString m_serial;
    QString m_udid;

    QStringList m_skipped;
    QMap<int, QStringList> m_damaged;
};
