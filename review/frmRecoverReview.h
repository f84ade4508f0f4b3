#pragma once
// The review screen: the main window hands it a source and starts the
// review. It opens the source (asking an encrypted backup's password), loads
// it in the background with the loading bar, shows the category tree with
// counts per kind and the overview, and goes back home on request. While the
// connected device is reviewed it follows the device: unplugging stops the
// loading and offers to go back and scan again.

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QString>

#include "DeviceBackupFwd.h"
#include "JxMessageBox.h"
#include "dlgDisconnect.h"
class CiTunesBackup;
class DlgiTunesBacupPassword;
class dlgNotePassword;
class QTreeWidgetItem;
class ReviewLoadingBar;
class ThreadLoadData;
class VqBackup;
namespace Ui {
class frmRecoverReview;
}

class frmRecoverReview : public QFrame {
    Q_OBJECT
    // Pictures of the thumbnail grid, set by the skin.
    Q_PROPERTY(QString itemBackground READ itemBackground WRITE setItemBackground)
    Q_PROPERTY(QString detailInfoTipPicture READ detailInfoTipPicture WRITE setDetailInfoTipPicture)
public:
    enum SourceKind { NoSource, DeviceSource, BackupPathSource, BackupIndexSource, CloudSource };

    explicit frmRecoverReview(QWidget* parent = nullptr);
    // Stops a loading thread that still runs and waits for it (the program
    // is ending; the reader stops within one step).
    ~frmRecoverReview() override;

    void setDeviceSource(const QString& path);
    void setBackupPathSource(const QString& path, bool restoreMode, QSet<int> types);
    void setBackupIndexSource(int index);
    void setCloudSource(DeviceBackup* backup, bool fromTable);
    // Opens the source and starts loading it; false (after telling the user
    // why, unless they cancelled the password) leaves nothing behind.
    bool startReview();
    bool confirmExit();
    bool confirmGoHome();
    void setParentWindow(QWidget* window);
    // Asks the backup's password (the remembered one is tried first); true
    // with the password when the backup was unlocked.
    bool askBackupPassword(CiTunesBackup* backup, QString& password);

    QString itemBackground() const { return m_strItemBackground; }
    void setItemBackground(const QString& v) { m_strItemBackground = v; }
    QString detailInfoTipPicture() const { return m_strDetailInfoTip; }
    void setDetailInfoTipPicture(const QString& v) { m_strDetailInfoTip = v; }

    SourceKind sourceKind() const { return m_source; }
    QString sourcePath() const { return m_strPath; }
    bool restoreMode() const { return m_bRestoreMode; }

    // ---- state, for the main window and the tests
    // A review is shown (loading or loaded) and not being left.
    bool isReviewActive() const { return m_bActive; }
    bool isLoading() const;
    // A stopped thread is still being waited for.
    bool isLeaving() const { return m_bLeaving; }
    VqBackup* resultStore() const { return m_pStore; }
    ThreadLoadData* loadingThread() const { return m_pThread; }
    ReviewLoadingBar* loadingBar() const { return m_pBar; }
    // The scan's working folder (made on the first review, then reused).
    QString workingFolder() const { return m_strWorkFolder; }

    // The tree row of a kind (0..19), the overview row (-1); null when none.
    QTreeWidgetItem* categoryItem(int id) const;
    // The box telling that the reviewed device left or came back; null until
    // first needed.
    JxMessageBox* disconnectBox() const { return m_pDisconnectBox; }
    // Told instead when a device in scanning mode is lost in a direct scan.
    dlgDisconnect* disconnectDialog() const { return m_pDisconnectDlg; }

    // Hand-overs between the screen's areas (each defined in its area's file).
    // Recovery of the marked items to a folder on the PC.
    void startRecover();
    // Restore of the marked contacts and notes to the connected device.
    void startRestoreToDevice();

signals:
    void sgBackHome();

public slots:
    // The Back button: asks (unless the user said not to), stops the
    // loading, cleans the working folder and goes home.
    void onBackHome();

    // Device events, watched only while the connected device is reviewed.
    // The device left: the loading stops and the user is asked to re-scan.
    void slDeviceOff();
    // A device arrived: the user is asked to go back and scan it again.
    void slDeviceOn();
    // The disconnect box closed; Ok ends the review.
    void slMsgFinished(int result);
    // A reboot out of scanning mode runs: the device leaves and comes back.
    void slHowtoRebooting(bool bRebooting);
    // Restore mode: more than one device is attached.
    void onDeviceList();
    void onShowMultDeviceMessage();

private slots:
    void onThreadLoadDataFinished();
    void onNeedNotePassword(CiTunesBackup* backup, const QString& password);
    void onLoadingTick();
    void onLeftChanged();

private:
    void information(const QString& text);
    // The reader of a backup folder (owned by the caller); null after telling
    // the user the folder is no backup.
    CiTunesBackup* openBackupFolder(const QString& path);
    QString ensureWorkingFolder();
    void fillBackupProperties(CiTunesBackup* backup);

    void buildCategoryTree();
    void updateCategoryTree(bool keepChecks);
    void updateOverviewTable();
    void updateDeviceHeader();
    QString modeTitle() const;
    void reportEndOfLoading();

    // Ends the review: disconnects and stops the thread, then polls until it
    // ended, drops the results, cleans the working folder and, with
    // goHome, tells the main window.
    void leaveReview(bool goHome);
    void pollStoppedThread();
    void onReviewStop();
    void cleanWorkingFolder();
    void watchDevices(bool watch);
    void pollDeviceOffStop();
    void showDeviceOff();
    // Makes the disconnect box and dialog when first needed; hides both.
    void ensureDisconnectWindows();
    // At exit: the working folder goes to the cache cleaner, which removes
    // it after the program has ended.
    bool handOverToCacheCleaner() const;

    Ui::frmRecoverReview* ui = nullptr;
    QWidget* m_pParentWindow = nullptr;
    SourceKind m_source = NoSource;
    QString m_strPath;
    bool m_bRestoreMode = false;
    QSet<int> m_types;
    int m_nIndex = -1;
    DeviceBackup* m_pCloud = nullptr;
    bool m_bCloudFromTable = false;
    QString m_strItemBackground;
    QString m_strDetailInfoTip;

    DlgiTunesBacupPassword* m_pPasswordDlg = nullptr;
    ReviewLoadingBar* m_pBar = nullptr;
    ThreadLoadData* m_pThread = nullptr;
    VqBackup* m_pStore = nullptr;
    // The thread's reader (owned by the thread or by the backup list).
    CiTunesBackup* m_pReader = nullptr;
    QString m_strWorkFolder;
    bool m_bActive = false;
    bool m_bLeaving = false;
    bool m_bGoHomeAfterStop = false;
    bool m_bSyncingTree = false;

    bool m_bWatchingDevices = false;
    // The device left while loading; its message waits for the thread's end.
    bool m_bDeviceOffPending = false;
    bool m_bRebooting = false;
    bool m_bMultDevicePending = false;
    // Children of the parent window, which may go first.
    QPointer<JxMessageBox> m_pDisconnectBox;
    QPointer<dlgDisconnect> m_pDisconnectDlg;
    QPointer<JxMessageBox> m_pMultDeviceBox;

    // ---- locked notes (review/notepw/frmRecoverReview_notes.cpp)
    // The loading animation of the notes-password dialog, and its row icons:
    // locked, unlocked, deleted and locked, deleted and unlocked, separated by "*".
    Q_PROPERTY(QString progressGif READ progressGif WRITE setProgressGif)
    Q_PROPERTY(QString itemIcons READ itemIcons WRITE setItemIcons)
public:
    QString progressGif() const { return m_strProgressGif; }
    void setProgressGif(const QString& v) { m_strProgressGif = v; }
    QString itemIcons() const { return m_strItemIcons; }
    void setItemIcons(const QString& v) { m_strItemIcons = v; }
    // The notes-password dialog while it is open; null otherwise.
    dlgNotePassword* notePasswordDialog() const;

private:
    // The review ends or its device left (the thread was told to stop
    // first, so the answer cannot start a collection): an open
    // notes-password dialog is closed and the loading thread is answered
    // here, once; the question's handler then touches neither the reader
    // nor the thread.
    void closeNotePasswordDialog();
    QPointer<dlgNotePassword> m_pNotePasswordDlg;
    // Each question of a loading thread gets a number; it is open until
    // answered by its handler or by closeNotePasswordDialog().
    quint64 m_nNotesRequest = 0;
    bool m_bNotesRequestOpen = false;
    QString m_strProgressGif;
    QString m_strItemIcons;
};
