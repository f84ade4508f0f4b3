#pragma once
// One firmware repair from the device information on: the chosen firmware
// is downloaded (checked, resumable) or taken from the user, unpacked and
// handed to the restore program, whose progress lines move the bar. The run
// holds the step it is at, owns its workers and the restore program, and
// decides what each outcome leads to (ask again, the device information,
// advanced mode, another firmware). It never shows anything: it says by
// signals what the page is to show and what it is to ask, and the page
// brings the user's answers back with answer().
//
// Nothing here waits: the download and the unpacking run as Jobs, the
// restore program is a process of its own with its start time on the
// clock, and a result from a worker the run has let go of is dropped.

#include "FirmwareChoice.h"
#include "RepairSteps.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class CDevice;
class ClockTimer;
class DeviceIpswUrlHelper;
class FileDownloadHelper;
class FirmwareCatalogueCheck;
class QProcess;
class QTimer;
class UnzipIpswfileThread;

class RepairRun : public QObject {
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        NetworkError = 1,
        DownloadError = 2,
        HashError = 3,
        MismatchError = 4,
        RepairError = 5,
        UserStop = 6,
    };

    // What the run asks of the user; the page words each one. Those marked
    // "told" only inform: their answer is not awaited.
    enum Question {
        MissingDeviceInfo,       // told
        NotInCatalogue,          // told
        NoFirmwareFolder,        // told
        NoCheckedDownload,       // told
        NotAFirmwareFile,        // told; args: version, device type (both may be empty)
        NoSpaceForDownload,      // args: the folder, the bytes needed; accepted: Re-Download
        DownloadFailedNetwork,   // accepted: Re-Download
        DownloadTooLarge,        // accepted: Re-Download
        DownloadFailedOther,     // accepted: Re-Download
        ChecksumFailed,          // accepted: Re-Download
        ChecksumFailedTwice,     // accepted: Select
        DisconnectedAfterDownload, // any answer goes on
        DisconnectedDuringDownload, // accepted: go on; declined: stop the download
        NoSpaceForUnpacking,     // told; args: the folder, the bytes needed
        FirmwareMismatch,        // told
        SelectedNotFirmware,     // told; args: version, device type
        SelectedOtherDevice,     // told; args: version, device type
        SelectedOtherVersion,    // told; args: the file's version, version, device type
        FirmwareDamaged,         // told
        SelectedDamaged,         // told
        KeepOnline,              // accepted always; checked: do not show again
        DownloadStalled,         // accepted: Re-Download (goes on from the part kept)
    };

    // Where an answer leads the page.
    enum Lead {
        RepairAgain,        // the Repair button again, once the question has closed
        DeviceInfoStep,     // back to the device information
        RouteByDevice,      // the step the device's state leads to
        SelectFirmware,     // open the firmware chooser
        DownloadButtons,    // the failed download's own buttons again
    };

    // What the run needs of the page around it: the device, and the job's
    // "the user stopped" flag that the start screen shares.
    class Context {
    public:
        virtual ~Context() = default;
        virtual CDevice* runDevice() const = 0;
        virtual bool runStopped() const = 0;
        virtual void setRunStopped(bool stopped) = 0;
    };

    RepairRun(Context& context, QObject* parent = nullptr);
    ~RepairRun() override;

    // ---- state
    int step() const { return m_step; }
    void setStep(int step) { m_step = step; }
    // What leaving asks at the run's step: closing the program (with the
    // context's device), and going to the start panel.
    RepairSteps::LeaveQuestion closeQuestion() const;
    RepairSteps::LeaveQuestion homeQuestion() const { return RepairSteps::homeQuestion(m_step); }
    int error() const { return m_error; }
    void setError(int error) { m_error = error; }
    bool isAdvancedMode() const { return m_advanced; }
    void setAdvancedMode(bool advanced) { m_advanced = advanced; }
    int standardFailCount() const { return m_standardFails; }
    // What the failed page suggests after a failed repair (set before failed()).
    enum Advice {
        RetryAdvice,       // the same repair again
        ReconnectAndRetry, // the device went away: connect it, then again
        AdvancedAdvice,    // the standard repair failed over and over: the erasing mode
    };
    Advice failureAdvice() const { return m_advice; }
    void resetStandardFailCount() { m_standardFails = 0; }
    int hashMismatchCount() const { return m_hashMismatches; }
    // The run uses a file chosen with Select.
    bool usesOwnFirmware() const { return m_ownFirmware; }
    int bar() const { return m_bar; }
    // The device and firmware the page's boxes chose.
    FirmwareChoice& choice() { return m_choice; }
    const FirmwareChoice& choice() const { return m_choice; }
    QStringList unpackFolders() const { return m_unpackFolders; }
    void addUnpackFolders(const QStringList& folders) { m_unpackFolders << folders; }

    // The firmware catalogue, loaded by the first loadCatalogue(); the start
    // screen shares it.
    DeviceIpswUrlHelper* loadCatalogue();
    DeviceIpswUrlHelper* catalogue() const { return m_catalogue; }
    FileDownloadHelper* download() const { return m_download; }
    UnzipIpswfileThread* unpacking() const { return m_unzip; }
    QProcess* restoreProcess() const { return m_process; }

    // ---- the run
    // Starts the run for the firmware version chosen: downloads it (or uses
    // the file chosen with Select, or one downloaded before), then unpacks
    // and restores it.
    void repair(const QString& version);
    // A file the user chose with Select while on the device information:
    // true when it is an archive and the run is to start with it.
    bool selectFirmware(const QString& path, const QString& version, const QString& deviceType);
    // The catalogue's firmware for the device chosen and `version` when an
    // earlier download left it in its folder (Repair then uses it without
    // downloading); empty otherwise. Looks only: nothing is made.
    QString downloadedFirmware(const QString& version) const;
    void downloadAgain();
    // Holds or resumes the download; false when there is none to hold.
    bool togglePause(bool* paused);
    // Stops the download or the unpacking; the result arrives later.
    void cancel();
    // The user leaves while work runs: everything stops, the restore program
    // is asked to end and killed after 5 s.
    void stopForHome();
    // The end of the page: the workers go without being waited for; the
    // restore program is handed to the application, asked to end and killed
    // after a grace.
    void release();
    // The device left while downloading (a question) or unpacking (stops).
    void deviceLeftDuringDownload();
    void deviceLeftDuringUnpacking();
    // The user's answer to a question the run asked.
    void answer(Question question, bool accepted, bool checked = false);

    // ---- the hidden catalogue check: every firmware of the catalogue
    // looked at, reported into `report`; catalogueChecked follows. False
    // when one already runs or there is no catalogue or report.
    bool startCatalogueCheck(const QString& report, const QString& workFolder);
    bool isCheckingCatalogue() const { return m_catalogueCheck != nullptr; }
    void stopCatalogueCheck();

    // The restore program; tests point it at a stand-in.
    static void setRestoreProgram(const QString& path);
    static QString restoreProgram();
    // Tests shorten the time the restore program has to start and the
    // download's stall window.
    void setRestoreStartTimeoutMs(int ms) { m_timeouts.restoreStartMs = ms; }
    void setDownloadStallMs(int ms) { m_timeouts.downloadStallMs = ms; }
    // The firmware folder of a choice: every name is made a plain folder
    // name, so catalogue texts never lead outside "<root>/ipsw".
    static QString firmwareFolderFor(const QString& root, const QString& device, const QString& type,
                                     const QString& typekey, const QString& model);
    // A text fit to be one path component ("_" for what is not).
    static QString safeComponent(const QString& text);

signals:
    void barChanged(int value);
    // Bytes downloaded so far and in all.
    void downloadBytes(qint64 received, qint64 total);
    void downloadStarted();
    // The firmware file is there already: no download, on to unpacking.
    void downloadSkipped();
    void downloadDone();
    // The download ended without its file; error() says why.
    void downloadFailed(int error);
    void unpackingStarted();
    void unpackingDone();
    // The unpacking ended without a folder (a question may follow).
    void unpackingEnded();
    void restoreStarted();
    void repaired();
    // The run failed at step Failed; error() says how.
    void failed();
    void asking(RepairRun::Question question, const QStringList& args);
    void lead(RepairRun::Lead where);
    void catalogueChecked(const QString& reportPath);

private:
    void ask(Question question, const QStringList& args = QStringList());
    void startDownload();
    void onDownloadFinished(int state);
    void startUnpacking();
    void onUnpackingFinished(int result);
    void startRestoreProgram(const QString& unpackFolder);
    void startProcess(const QString& unpackFolder);
    void onRestoreOutput();
    void onRestoreFinished();
    void restoreFailed();
    void setBar(int value);
    void forgetDownload();
    void forgetUnpacking();
    void removeEmptyFirmwareFolder();
    static void appendRepairLog(const QByteArray& bytes);

    Context& m_context;
    int m_step = RepairSteps::StartPage;
    int m_error = NoError;
    bool m_advanced = false;
    int m_standardFails = 0;
    Advice m_advice = RetryAdvice;
    FirmwareChoice m_choice;
    bool m_ownFirmware = false;
    // Downloads of one catalogue entry (address and SHA-1) in a row whose
    // file did not match its SHA-1: a second one means the same download
    // will not do, so a file of the user's is offered instead.
    int m_hashMismatches = 0;
    QString m_mismatchKey;
    int m_bar = 0;
    // The disconnect question during a download, and the download it was
    // asked about: a later download is not stopped by its answer.
    bool m_downloadQuestionOpen = false;
    QPointer<FileDownloadHelper> m_askedDownload;
    QString m_unpackFolder; // of the last unpacking, for the restore program

    DeviceIpswUrlHelper* m_catalogue = nullptr;
    FileDownloadHelper* m_download = nullptr;
    UnzipIpswfileThread* m_unzip = nullptr;
    QTimer* m_unzipTimer = nullptr;
    QProcess* m_process = nullptr;
    ClockTimer* m_startTimer = nullptr;
    QStringList m_unpackFolders;
    FirmwareCatalogueCheck* m_catalogueCheck = nullptr;
    struct Timeouts {
        int restoreStartMs = 5000;
        int downloadStallMs = 60000; // the window of the downloads' stall rule
    } m_timeouts;
};
