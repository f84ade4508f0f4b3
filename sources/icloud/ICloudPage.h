#pragma once
// The iCloud tab of the start screen: sign-in, the backup list (the
// account's backups and the ones downloaded before), the actions of a row
// (download with the kind chooser, resume, delete the local copy, scan), the
// download and unpacking pages with their progress and stop questions, and
// the hand-over of a downloaded backup to the review (through its host, the
// screen's sgiCloud). The work and the session's state are the
// ICloudSession's (icloud_control: one ThreadLoadiCloud at a time over the
// account access); this class shows them on the tab's view and turns the
// user's actions into the session's calls. Every question is asked without
// waiting; the worker's own question is answered through
// ThreadLoadiCloud::wakeUp.

#include <QHash>
#include <QObject>
#include <QPointer>

#include "AsyncTask.h"
#include "ICloudSession.h"

#include "DlgChooseiCloudDownload.h"

#include <functional>
#include <memory>

class CloudAccess;
class DeviceBackup;
class ICloudDownloadDelegate;
class QTableWidgetItem;
class QUrl;
class ThreadLoadiCloud;
class ICloudPageHost;
class ICloudPageView;
namespace Ui {
class ICloudPageView;
}

class ICloudPage : public QObject {
    Q_OBJECT
public:
    // Sign-in states shown under the account fields.
    enum VerifyState { VerifyNone, Verifying, WrongCredentials, NoiTunes, ConnectionError, TwoFactor, NoService,
                       SessionEnded };

    // Drives `view` (the tab's widgets), which lives in the screen's page
    // stack; what it needs of that screen comes through `host`.
    ICloudPage(ICloudPageView& view, std::unique_ptr<ICloudPageHost> host, QObject* parent = nullptr);
    ~ICloudPage() override;

    // Builds the account access, finds earlier downloads and wires the pages
    // (once, from the screen's constructor).
    void initiCloudPages();
    // Stops the worker before the screen goes; the account access is deleted
    // only once no worker can use it any more.
    void release();

    void setState(bool retrievingList, bool downloading, bool listLoaded);
    bool isRetrievingList() const { return m_session.isRetrievingList(); }
    bool isDownloading() const { return m_session.isDownloading(); }
    bool isListLoaded() const { return m_session.isListLoaded(); }
    int verifyState() const { return m_nVerifyState; }
    int retryCount() const { return m_session.retryCount(); }
    bool isSpaceWarningShown() const { return m_bSpaceWarningShown; }
    CloudAccess* cloudAccess() const { return m_session.access(); }
    ThreadLoadiCloud* worker() const { return m_session.worker(); }
    // The account access, the worker and where the session stands.
    ICloudSession& session() { return m_session; }
    ICloudDownloadDelegate* delegate() const { return m_pDelegate; }
    // The tab's widgets.
    ICloudPageView& view() const { return m_view; }
    // The open download chooser, if any.
    DlgChooseiCloudDownload* chooser() const { return m_pChooser; }

    // Texts that follow the language: the sign-in state, the table, and the
    // progress lines of the running task.
    void updateLblVerify();
    void retranslateTable();
    void retranslateProgress();
    // All of the above, after a change of language.
    void retranslate();
    // The tab's link-coloured and warning texts in the skin's colours.
    void showLinkTexts(const QString& linkColour, const QString& warnColour);

    // Hooks of the exit and go-home checks.
    void pauseWork(bool pause);
    void stopWork();
    bool isWorkerRunning() const;
    // What leaving asks, by the session's state and the page on screen
    // (`tabShown`: the tab is the screen's current one).
    ICloudSession::LeaveQuestion closeQuestion(bool tabShown) const;
    ICloudSession::LeaveQuestion homeQuestion() const;
    // The user goes home from the download: the worker stops, and the page
    // says so until it has.
    void stopForHome();
    // Whether the download already knows its total size.
    bool isDownloadSizeKnown() const;
    // Seconds without data from the service after which a download ends
    // unfinished (60 unless set; tests use a few).
    void setStallSeconds(int seconds) { m_session.setStallSeconds(seconds); }
    // The backup whose download waits for the user to sign in again (its
    // session ended), or null.
    DeviceBackup* pendingResume() const { return m_session.pendingResume(); }
    // Takes up a changed service address from the settings (the Preferences
    // dialog writes it); a session with the old address ends.
    void syncServerAddress();

    void filliCloudTable();
    void startiCloudDownload(DeviceBackup* backup);
    // Unpacks what an unfinished download left, then hands the backup over.
    void startiCloudUnpack(DeviceBackup* backup);
    bool isDeleting() const { return m_deleteJob.isRunning(); }
    void deleteLocaliCloudBackup(int row, DeviceBackup* backup);
    // The unfinished-download question; the answer (5 continue, 6 scan the
    // downloaded part, 9 stop) goes to `done`. Returns the open box (null
    // when a test answered it).
    QWidget* askDownloadIncomplete(bool extractable, std::function<void(int)> done);

    // The tab's privacy and forgotten-password links, to the edition's pages
    // in `linkColour`; a link the edition has no address for is left out
    // rather than shown dead.
    void showEditionLinks(const QString& privacyUrl, const QString& forgotUrl, const QString& linkColour);
    // Opens a web page of the tab's links in the browser; where none takes
    // it (or it is no web address), a message says so and gives the address
    // to copy. True when it was handed over.
    bool openWebPage(const QString& address);
    // How an address is handed to the desktop; true when it was taken. An
    // empty function puts the desktop's own (QDesktopServices) back.
    using UrlOpener = std::function<bool(const QUrl&)>;
    static void setUrlOpenerForTest(UrlOpener opener);

signals:
    // The user chose to try another source: the screen shows the device page.
    void wantsDevicePage();

public slots:
    void onBtniCloudSignClicked();
    void oniCloudAccountChanged(const QString& text);
    void oniCloudPasswordChanged(const QString& text);
    void oniCloudPasswordReturnPressed();
    void slGoScanLocaliCouldCache();
    void onLogout();
    void onBackToiCloudPage();
    void oniCloudAuthFinished(int code);
    void oniCloudLoadFinished(int result);
    void oniCloudLoadThreadFinished();

    void oniCloudTableTriggerOperate(int row, int operation);
    void oniCloudDoubleClicked(QTableWidgetItem* item);
    void onStopDownloadiCloudBackup();
    void onStopiCloudExtract();
    void onGotiCloudTotalListFileProgress(qint64 nSize);
    void onGotiCloudListFileProgress(qint64 nSize);
    void onGotiCloudBackupTotalSize(qint64 nSize, bool bEnough, const QString& strPath);
    void onGotiCloudBackupDownloadedSize(qint64 nSize);
    void onGotiCloudTotalExtractSize(qint64 nSize, bool bEnough, const QString& strPath);
    void onGotiCloudExtractedSize(qint64 nSize);
    void onGotiCloudBackupResult(int result, int answer);
    void oniCloudDownloadNetworkError(int* target);
    void onWaitingForServer(int seconds);
    void onBackupChanged(int changed, int total);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Steps of initiCloudPages.
    void openSession();
    void setupTable();
    void setupSignIn();
    void showServiceState();
    // Sets the name of every row; rows that would read the same (name, model
    // and date) also say what sets them apart.
    void nameRows();
    void connectWorker(ThreadLoadiCloud* worker);
    void startWorker(DeviceBackup* backup, int mode);
    int rowOfIndex(int index) const;
    void showNoSpace(bool download, const QString& folder);
    void showList();
    void handOver(DeviceBackup* backup, bool fromTable);
    void runChooser(DeviceBackup* backup);
    void doDelete(int row, DeviceBackup* backup);
    void giveUpDownload();
    void sessionEnded(DeviceBackup* backup);
    void showDownloadState();
    QString productName() const;
    QWidget* window() const;

    Ui::ICloudPageView* ui;
    ICloudPageView& m_view;
    std::unique_ptr<ICloudPageHost> m_host;
    ICloudSession m_session;
    ICloudDownloadDelegate* m_pDelegate = nullptr;
    QPointer<DlgChooseiCloudDownload> m_pChooser;
    // The open unfinished-download question of a worker (closed when the
    // worker ends first).
    QPointer<QWidget> m_pWorkerQuestion;
    QString m_appleId;
    int m_nVerifyState = VerifyNone;
    bool m_bSpaceWarningShown = false;
    // Removing a local copy (many files) runs off the interface thread.
    AsyncHandle m_deleteJob;
    // What the download page's state line says besides the phase: the
    // service's silence, and a backup that changed on the service.
    int m_waitSeconds = 0;
    int m_changedFiles = 0;
    int m_listFiles = 0;
    // The last count shown for each backup's download, so that a resume
    // (from the list, after "Continue", after a new sign-in) shows what the
    // download already had until the new run counts; m_showingHad while it
    // does. The backups live as long as the account access.
    struct ProgressHad {
        qint64 done = 0;
        qint64 total = 0;
    };
    QHash<DeviceBackup*, ProgressHad> m_progressHad;
    bool m_showingHad = false;
};
