#pragma once
// The backup and restore page of the start screen: a view of its
// BackupController (backup/control), which owns the local backups, the
// packing, opening and unpacking jobs and the password decisions, and of its
// DeviceBackupRun, which runs a device backup (the device layer backs the
// device up into its own folder, then the chosen data kinds are packed into
// a local ".data" file) and decides what follows each of its signals.
// Restoring: the local backups are listed, one is opened (its password asked
// here, checked by the controller) and handed to the review as a folder.
// The page keeps the device's pages, the dialogs, the table and the skin's
// pictures and movies. Questions, choosers and the controller answer by
// signals; confirmGoHome() answers true when nothing runs, else asks and
// answers false, and readyToGoHome follows a yes.

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include "BRBackupManage.h"
#include "DeviceBackupRun.h"

class BackupController;
class BackupKindBoxes;
class BackupListTable;
class BackupDevicePages;
class BrBackupProgressDialog;
class Job;
class JobControl;
class QTableWidget;
class BrDeleteTableItem;
class CDevice;
class DeviceIpswUrlHelper;
class JxMessageBox;
class QCheckBox;
class QModelIndex;
class QMovie;
class QTableWidgetItem;
class dlgPassword;
class frmnolocalbackup;

namespace Ui {
class FrmBackupRestore;
}

class FrmBackupRestore : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString deletePix READ deletePix WRITE setDeletePix)
    Q_PROPERTY(QString backupGif READ backupGif WRITE setBackupGif)
    Q_PROPERTY(QString backupLittleGif READ backupLittleGif WRITE setBackupLittleGif)
    Q_PROPERTY(QString encryptIcon READ encryptIcon WRITE setEncryptIcon)
    Q_PROPERTY(QString backupPix READ backupPix WRITE setBackupPix)
    Q_PROPERTY(QString backupSucceedGif READ backupSucceedGif WRITE setBackupSucceedGif)
public:
    enum State { StateIdle = 0, StateDeviceBackup = 1, StatePacking = 2, StateLocalList = 3, StateUnpacking = 4 };

    explicit FrmBackupRestore(QWidget* parent = nullptr);
    ~FrmBackupRestore() override;

    void setDevice(CDevice* device);
    // The firmware catalogue names the type of a device in DFU mode that
    // reports none.
    void setDeviceIpswUrlHelper(DeviceIpswUrlHelper* helper) { m_pIpswUrlHelper = helper; }
    void setParentWindow(QWidget* window);
    void resetToStartPage();
    void connectDeviceSignals();
    bool confirmGoHome();
    // What closing the program asks while the page's run is where it is,
    // and that question's words (empty for none).
    DeviceBackupRun::LeaveQuestion closeQuestion() const;
    static QString closeQuestionText(DeviceBackupRun::LeaveQuestion question);
    // The program closes (the user said yes to the close question):
    // a run in progress ends here and the device layer is told to stop its
    // backup, so nothing keeps writing into the working folders that are
    // removed after the program. Whether the device layer still backs up:
    // the close waits for deviceBackupEnding() to turn false.
    bool stopForExit();
    bool deviceBackupEnding() const;

    // Used by the delete button of the table's size column.
    Q_INVOKABLE QPixmap deleteIconPixmap();
    Q_INVOKABLE void deleteBackupRow(const QModelIndex& index);

    QString deletePix() const { return m_looks.deletePix; }
    void setDeletePix(const QString& path) { m_looks.deletePix = path; }
    QString backupGif() const { return m_looks.backupGif; }
    void setBackupGif(const QString& path);
    QString backupLittleGif() const { return m_looks.backupLittleGif; }
    void setBackupLittleGif(const QString& path);
    QString encryptIcon() const { return m_looks.encryptIcon; }
    void setEncryptIcon(const QString& paths);
    QString backupPix() const { return m_looks.backupPix; }
    void setBackupPix(const QString& path);
    QString backupSucceedGif() const { return m_looks.backupSucceedGif; }
    void setBackupSucceedGif(const QString& path);

    // What tests and the start screen look at.
    BackupController* controller() const { return m_control; }
    DeviceBackupRun* run() const { return m_run; }
    int state() const;
    bool listLoaded() const;
    std::shared_ptr<BRBackupManage> manager() const;
    QSet<int> checkedTypes();
    Job* packJob() const;
    Job* unpackJob() const;
    // Whether the last unpacking that ended opened its backup.
    bool lastUnpackOk() const;
    // Runs on the unpacking's thread after each of its reports (tests hold
    // the work at a known step with it).
    void setUnpackReportHook(std::function<void(JobControl&)> hook);
    BrBackupProgressDialog* progressDialog() const { return m_pProgressDlg; }
    dlgPassword* passwordPrompt() const { return m_pPasswordDlg; }
    bool passwordCheckRunning() const;

signals:
    void btnHomeClicked();
    void btnBackupClicked();
    void btnRestoreClicked();
    void backupView(const QString& path, QSet<int> types);
    // The go-home question was answered yes and the run was stopped.
    void readyToGoHome();

public slots:
    void onAppendBackupFolder(QString strPath = QString());
    void onStartBackupDevice();
    // The device's answers about its own password, for the run.
    void onBackupNoKey();
    void onBackupKeyError();
    void onBackupTestDone();

private slots:
    // navigation and device status
    void onBtnBackClicked();
    void onBtnHomeClicked();
    void onBtnBackupClicked();
    void onBtnRestoreClicked();
    void onBtnBackupNowClicked();
    void onRestartDevice();
    void onDeviceList();
    void onShowMultDeviceMessage();
    void onDeviceOffInBackup();
    void onTestWidget();
    // the backup run
    void onBtnStartBackupClicked();
    void onCancelBackup();
    void onPasswordDialogRejected();
    // What the device and the packing report, for the run.
    void onBackupProgress(int progress);
    void onBrBackupProgress(int progress);
    // the local list
    void onBackupLoadFinished();
    void onUpdateRestoreTable();
    void onAppendNewBackup(bool bNeedShowDlg = true);
    void onSelectLocalBackup();
    void onBackupChooseChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
    void onCellDoubleClicked(int row, int column);
    void onViewNow();
    void onViewCurrent();
    void onShowBackup(int nIndex, QString strPassword);
    void onUnzipProgress(int progress);
    void onCancelUnZip();

protected:
    void changeEvent(QEvent* event) override;

private:
    // The constructor's steps.
    void connectController();
    void connectRun();
    void connectButtons();
    void setUpKindBoxes();
    QTableWidget* setUpBackupTable();
    QWidget* dialogParent() const;
    bool dialogOpen() const;
    void message(const QString& text, int icon = 1);
    void showDeviceStatePage(int status);
    // What the run says, shown.
    void showRunProgress(int value);
    void showKeyAccepted();
    void onRunEnded(int reason, const QString& error);
    void onRunFinished(const QStringList& notes);
    void onSaveFolderMissing(bool atEnd);
    void setRunningTexts(bool failed);
    void resetRunningUi();
    void showBackupFailed();
    void showErrorBox(const QString& text);
    // The device's own backup password: none given, or the one given was wrong.
    void askDevicePassword(bool wrongKey);
    void startMovie(QMovie*& movie, const QString& path, class QLabel* label);
    void startDeviceBackup();
    void onUnpackDone(bool ok, const QString& error, const QString& viewFolder, const BRBackupInfo& opened);
    void onFolderScanned(const QStringList& added, const QStringList& unreadable);
    void onFilesForgotten(const QList<QPair<QString, int>>& forgotten);
    void onPickedLoaded(const QString& path);
    void askForSpace(qint64 need);
    void showDonePage();
    void removeRowOfPath(const QString& path);
    QString noSpaceText() const;
    void onLocalBackupChosen(const QString& file);
    void openBackup(int index);
    void askBackupPassword(const QString& path, bool wrong);
    void goHomeAnswered(bool yes);
    void updateEmptyListState();
    void updateListButtons();
    QString listHintText() const;

    // What the skin names (its properties) and what is made of it.
    struct Looks {
        QString deletePix;
        QPixmap deletePixmap;
        QString backupGif;
        QString backupLittleGif;
        QString backupSucceedGif;
        QString encryptIcon;
        QList<QIcon> encryptIcons;
        QString backupPix;
        QPixmap backupPixmap;
        QMovie* movie = nullptr;
        QMovie* littleMovie = nullptr;
        QMovie* succeedMovie = nullptr;
    };

    Ui::FrmBackupRestore* ui;
    Looks m_looks;
    // The page's open questions, so none is asked twice.
    struct Boxes {
        QPointer<JxMessageBox> error;
        bool errorOpen = false;
        QPointer<JxMessageBox> multi;
        bool multiOpen = false;
        QPointer<JxMessageBox> cancel;
        QPointer<QDialog> dialog; // the one question dialog this page has open
        bool goHomeOpen = false;
    } m_boxes;
    BackupController* m_control = nullptr;
    CDevice* m_pDevice = nullptr;
    DeviceIpswUrlHelper* m_pIpswUrlHelper = nullptr;
    DeviceBackupRun* m_run = nullptr;
    // The password of the local file of the next backup, as typed.
    QString m_strBackupPassword;
    BackupKindBoxes* m_kinds = nullptr;
    // The rows of the table of local backups.
    std::unique_ptr<BackupListTable> m_rows;
    std::unique_ptr<BackupDevicePages> m_devicePages;
    bool m_bEntering = false;
    dlgPassword* m_pPasswordDlg = nullptr;
    BrBackupProgressDialog* m_pProgressDlg = nullptr;
    frmnolocalbackup* m_pNoBackupFrame = nullptr;
    BrDeleteTableItem* m_pDeleteDelegate = nullptr;
    bool m_bMultiPending = false;
    QWidget* m_pParentWindow = nullptr;
    // The run's page says the backup failed (else: backing up).
    bool m_bFailed = false;
    // Why the last run ended without a file (DeviceBackupRun::Reason).
    int m_failReason = 0;
};
