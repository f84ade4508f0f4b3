/*
 * Runs the folder dialog around one edit field: folder() reads it, and browsing, opening and
 * confirming work from its text. The mode selects the wording and the preference folder that is
 * read and written. setRequiredSize() stores the bytes needed and freeSpaceText() the bytes free;
 * onRecover() compares them once the folder exists and is writable. A failed check shows a message
 * and leaves the dialog open, so accept() is reached only past them all.
 */
#include "DlgStartRecover.h"
#include "ui_DlgStartRecover.h"

#include "CBackupExporter.h"
#include "CCommonUtils.h"
#include "DataTypeId.h"
#include "Framework.h"
#include "JxFileDialog.h"
#include "JxFileUtils.h"
#include "JxFolderOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "OsVolumes.h"
#include "PreferenceData.h"
#include "UICommonUtils.h"
#include "VqBackup.h"

#include <QDir>

// A mode other than backup starts from the output folder; recovery keeps the form's own label and
// button texts, since only restore replaces them.
DlgStartRecover::DlgStartRecover(QWidget* parent, int mode)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgStartRecover)
    , m_mode(mode)
{
    // Creates the widgets behind ui, so it has to run before any line that touches them.
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    Framework::customizeWidgetStyle(ui->frmButtonBoxBackGround);
    PreferenceData* prefs = PreferenceData::instance();
    if (m_mode == ModeBackup) {
        ui->editOutputFolder->setText(QDir::toNativeSeparators(prefs->backupFolder()));
        ui->label->setText(tr("Save the backup file to the path below"));
        ui->btnDlgRecover->setText(tr("Backup"));
        ui->lblOutputFolder->setText(tr("Backup Files:"));
    } else {
        ui->editOutputFolder->setText(QDir::toNativeSeparators(prefs->outputFolder()));
        if (m_mode == ModeRestore) {
            ui->label->setText(tr("Save the restored file to the path below"));
            ui->btnDlgRecover->setText(tr("Restore"));
        }
    }
    // Setting the text leaves the cursor at its end; moving it to 0 shows the start of a path
    // longer than the field.
    ui->editOutputFolder->setCursorPosition(0);
    connect(ui->btnOutputFolderBrowse, &QToolButton::clicked, this, &DlgStartRecover::onOutputFolderBrowse);
    connect(ui->btnOutputFolderOpen, &QToolButton::clicked, this, &DlgStartRecover::onOutputFolderOpen);
    connect(ui->btnDlgRecover, &QPushButton::clicked, this, &DlgStartRecover::onRecover);
    connect(ui->btnDlgCancel, &QPushButton::clicked, this, &DlgStartRecover::onCancel);
    postCreateDerivedDialog(true, false, nullptr);
}

DlgStartRecover::~DlgStartRecover()
{
    delete ui;
}

QString DlgStartRecover::folder() const
{
    return ui->editOutputFolder->text();
}

void DlgStartRecover::information(const QString& text)
{
    JxMessageBox::information(this, JxProductInfo::instance()->productName(), text, JxMessageBox::Ok,
                              JxMessageBox::NoButton, JxMessageBox::Cancel, false);
}

// A negative count is clamped to 0 before the unsigned cast; otherwise -1 would become
// 18446744073709551615 and no disk would ever be large enough.
void DlgStartRecover::setRequiredSize(VqBackup* store, const QVector<int>& types)
{
    if (!store) {
        // With 0 needed, the comparison in onRecover() can't be true, so the space check is
        // skipped.
        m_required = 0;
        ui->lblSizeInfo->clear();
        ui->lblSpaceInfo->clear();
        return;
    }
    QVector<int> kinds = types;
    if (kinds.isEmpty())
        for (int t = 0; t < DT_Count; ++t)
            kinds << t;
    // Everything the export writes (pages, tables and copies beside each
    // conversation too), not only the marked files.
    m_required = quint64(qMax<qint64>(0, CBackupExporter::requiredBytes(store, kinds)));
    ui->lblSizeInfo->setText(tr("Require Space: %1").arg(CCommonUtils::fileSizeToString(qint64(m_required), 'f', 2)));
    ui->lblSpaceInfo->setText(freeSpaceText());
}

// Called for its side effect as well as its text: onRecover() drops the string and reads m_free
// and m_freeKnown. An empty path returns early and leaves both as they were.
QString DlgStartRecover::freeSpaceText()
{
    const QString path = folder();
    if (path.isEmpty())
        return QString();
    // Tells a volume that gave no answer from one with 0 bytes free.
    bool known = false;
    const quint64 free = UICommonUtils::freeDiskSpace(QDir::fromNativeSeparators(path), &known);
    m_freeKnown = known;
    if (!known)
        return QString();
    m_free = free;
    return tr("Free Disk Space: %1").arg(CCommonUtils::fileSizeToString(qint64(m_free), 'f', 2));
}

void DlgStartRecover::onOutputFolderBrowse()
{
    QString caption;
    if (m_mode == ModeRestore)
        caption = tr("Select a path to save the restored files");
    else if (m_mode == ModeBackup)
        caption = tr("Select a path to save the backup files");
    else
        caption = tr("Select a path to save the recovered files");
    QString chosen = JxFileDialog::getExistingDirectory(this, caption, folder(),
                                                        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Empty means the picker was cancelled; the edit and the preferences stay as they are.
    if (chosen.isEmpty())
        return;
    chosen = QDir::toNativeSeparators(chosen);
    // Tested before anything is stored, so a refused folder reaches neither the edit nor the
    // preferences.
    if (!JxFileUtils::isFolderPathWritable(QDir::fromNativeSeparators(chosen))) {
        JxMessageBox::warning(this, JxProductInfo::instance()->productName(),
                              tr("\"%1\" is not writable. Please select another one.").arg(chosen), JxMessageBox::Ok,
                              JxMessageBox::Ok, JxMessageBox::Cancel, false);
        return;
    }
    ui->editOutputFolder->setText(chosen);
    ui->editOutputFolder->setCursorPosition(0);
    // Saved as soon as the folder is picked, so cancelling the dialog afterwards doesn't undo it.
    // Preferences get forward slashes, while the edit shows native separators.
    PreferenceData* prefs = PreferenceData::instance();
    if (m_mode == ModeBackup) {
        JxSettings::instance()->setApplicationParam(QStringLiteral("BackupFolderChanged"), QStringLiteral("1"));
        prefs->setBackupFolder(QDir::fromNativeSeparators(chosen));
    } else {
        prefs->setOutputFolder(QDir::fromNativeSeparators(chosen));
    }
    // The new folder may lie on another volume. This must follow setText(), because
    // freeSpaceText() reads the path from the edit.
    ui->lblSpaceInfo->setText(freeSpaceText());
}

void DlgStartRecover::onOutputFolderOpen()
{
    const QString path = QDir::fromNativeSeparators(folder());
    if (path.isEmpty())
        return;
    // Creates the folder so that one not made yet can still be opened; mkpath() also succeeds when
    // it already exists.
    if (!QDir().mkpath(path)) {
        information(tr("The folder \"%1\" cannot be created. Please choose another one.").arg(folder()));
        return;
    }
    JxFolderOpener::open(this, path);
}

void DlgStartRecover::onRecover()
{
    if (folder().isEmpty()) {
        information(tr("Output directory is empty. Please choose the output directory."));
        return;
    }
    const QString path = QDir::fromNativeSeparators(folder());
    // Comes before the writability test so that the test runs on an existing folder.
    if (!QDir().mkpath(path)) {
        information(tr("The folder \"%1\" cannot be created. Please choose another one.").arg(folder()));
        return;
    }
    if (!JxFileUtils::isFolderPathWritable(path)) {
        information(tr("Output directory is non-writable. Please choose a valid output directory."));
        return;
    }
    // Measures again only when the stored figure looks too small. With 500 bytes needed and 200
    // stored, a new reading of 900 lets the recovery go on, so space freed while the dialog is
    // open counts. m_free starts at 0, so a need above 0 also leads to a measurement if none was
    // made before.
    if (m_required > m_free) {
        freeSpaceText();
        // Checked before the second comparison, because without an answer m_free wasn't refreshed.
        if (!m_freeKnown) {
            information(tr("The target disk is not exist, please select another disk."));
            return;
        }
        if (m_required > m_free) {
            const QString volume = QDir::toNativeSeparators(os::volumes()->volumeRootOf(path));
            if (m_mode == ModeRestore)
                information(tr("\"%1\" has not enough space to save the restored files, please select another disk.").arg(volume));
            else if (m_mode == ModeBackup)
                information(tr("\"%1\" has not enough space to save the backup files, please select another disk.").arg(volume));
            else
                information(tr("\"%1\" has not enough space to save the recovered files, please select another disk.").arg(volume));
            return;
        }
    }
    accept();
}

void DlgStartRecover::onCancel()
{
    reject();
}
