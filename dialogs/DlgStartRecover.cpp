/*
 * Asks for a target folder and closes with acceptance once the folder is usable and has room for
 * the data. The space needed is counted on a worker thread, and its answer is matched against a
 * generation number before it fills the dialog. A confirming click joins that figure with the free
 * space last read from the volume; if the figure is still missing, the click is remembered and
 * replayed when it arrives. A chosen folder goes to the preferences at once, separately from the
 * final acceptance.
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
#include "Log.h"
#include "PreferenceData.h"
#include "UICommonUtils.h"
#include "VqBackup.h"

#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>

DlgStartRecover::DlgStartRecover(QWidget* parent, int mode)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgStartRecover)
    , m_mode(mode)
{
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
        // Recovering and restoring share the output folder preference; recovering keeps the form's
        // own texts.
        ui->editOutputFolder->setText(QDir::toNativeSeparators(prefs->outputFolder()));
        if (m_mode == ModeRestore) {
            ui->label->setText(tr("Save the restored file to the path below"));
            ui->btnDlgRecover->setText(tr("Restore"));
        }
    }
    // Shows a long path from its beginning.
    ui->editOutputFolder->setCursorPosition(0);
    connect(ui->btnOutputFolderBrowse, &QToolButton::clicked, this, &DlgStartRecover::onOutputFolderBrowse);
    connect(ui->btnOutputFolderOpen, &QToolButton::clicked, this, &DlgStartRecover::onOutputFolderOpen);
    connect(ui->btnDlgRecover, &QPushButton::clicked, this, &DlgStartRecover::onRecover);
    connect(ui->btnDlgCancel, &QPushButton::clicked, this, &DlgStartRecover::onCancel);
    postCreateDerivedDialog(true, false, nullptr);
}

namespace {
// A count looks at its stop flag between items and between the messages of
// a conversation, so it ends within milliseconds; the bound only keeps a
// closing dialog from hanging should that ever fail.
constexpr int kCountStopWaitMs = 5000;
} // namespace

DlgStartRecover::~DlgStartRecover()
{
    // A count reads the store the caller may free once the dialog is gone:
    // it has to have ended before.
    stopCounting();
    // One deadline covers all counts together: if the first takes 2000 ms to end, the next has at
    // most 3000 ms left, so closing is not delayed by 5000 ms for each.
    const QDeadlineTimer deadline(kCountStopWaitMs);
    for (AsyncHandle& count : m_counts)
        if (!count.waitFor(int(qMax<qint64>(0, deadline.remainingTime()))))
            Log("DlgStartRecover", 2, "The space count did not stop in time");
    delete ui;
}

void DlgStartRecover::stopCounting()
{
    // The stop flag cannot recall an answer that is already queued for this thread. Raising the
    // generation makes such an answer stale, so it is dropped when it is delivered. Nothing waits
    // here; the destructor does that.
    ++m_countGeneration;
    for (AsyncHandle& count : m_counts)
        count.requestStop();
}

void DlgStartRecover::done(int result)
{
    // QDialog's accept() and reject() both end in done(), so the count is stopped whichever way
    // the dialog closes. The remembered click is cleared too, or it could still act on a closed
    // dialog.
    stopCounting();
    m_acceptPending = false;
    JxDialogBase::done(result);
}

QString DlgStartRecover::folder() const
{
    return ui->editOutputFolder->text();
}

void DlgStartRecover::information(const QString& text)
{
    JxMessageBox::ask(this, JxMessageBox::iconInformation, JxProductInfo::instance()->productName(), text,
                      JxMessageBox::Ok, JxMessageBox::NoButton, JxMessageBox::Cancel, this, nullptr);
}

void DlgStartRecover::setRequiredSize(VqBackup* store, const QVector<int>& types, std::shared_ptr<void> keep)
{
    // A figure of an earlier call is of no use any more.
    stopCounting();
    m_required = 0;
    // With no store the requirement is a known 0, which passes the space check. The button is
    // enabled again because a click during an earlier count may have disabled it.
    if (!store) {
        m_requiredKnown = true;
        m_acceptPending = false;
        ui->btnDlgRecover->setEnabled(true);
        ui->lblSizeInfo->clear();
        ui->lblSpaceInfo->clear();
        return;
    }
    QVector<int> kinds = types;
    if (kinds.isEmpty())
        for (int t = 0; t < DT_Count; ++t)
            kinds << t;
    // Everything the export writes (pages, tables and copies beside each
    // conversation too), not only the marked files: on a large scan that
    // takes long enough to be counted away from the screen.
    m_requiredKnown = false;
    // A click remembered during an earlier count is not cleared here: its button stays disabled
    // and this count's figure answers it.
    ui->lblSizeInfo->setText(tr("Require Space: counting…"));
    // Besides the label text, this call fills m_free, which onRecover() compares with the
    // requirement.
    ui->lblSpaceInfo->setText(freeSpaceText());
    // Read after stopCounting() raised it: if a first call counts as generation 1 and a second as
    // 2, a late answer carrying 1 no longer matches.
    const quint64 generation = m_countGeneration;
    // Counts that have answered (or were stopped and have ended) are done with.
    m_counts.erase(std::remove_if(m_counts.begin(), m_counts.end(),
                                  [](const AsyncHandle& h) { return !h.isRunning(); }),
                   m_counts.end());
    // The work holds its own copies of the kinds and of keep, but the store only as a plain
    // pointer. When keep is empty, the store's lifetime rests on the caller and on the
    // destructor's wait.
    m_counts.push_back(Async::run(
        this,
        [store, kinds, keep](const StopToken& stop) {
            return CBackupExporter::requiredBytes(store, kinds, stop.flag());
        },
        [this, generation](qint64 bytes) {
            // Only the latest count still asked for fills the dialog; a
            // stopped count answers -1.
            if (bytes >= 0 && m_countGeneration == generation)
                onRequiredCounted(bytes);
        }));
}

void DlgStartRecover::onRequiredCounted(qint64 bytes)
{
    m_required = quint64(qMax<qint64>(0, bytes));
    m_requiredKnown = true;
    ui->lblSizeInfo->setText(tr("Require Space: %1").arg(CCommonUtils::fileSizeToString(qint64(m_required), 'f', 2)));
    ui->btnDlgRecover->setEnabled(true);
    // The flag is cleared before the replay so that one click is answered once. The button is
    // already enabled by then, so if onRecover() refuses the folder the user can choose another
    // and click again.
    if (m_acceptPending) {
        m_acceptPending = false;
        onRecover();
    }
}

QString DlgStartRecover::freeSpaceText()
{
    const QString path = folder();
    if (path.isEmpty())
        return QString();
    // When the volume gives no answer, m_free keeps its previous value and only m_freeKnown turns
    // false, so look at m_freeKnown after a refresh. An empty path changes neither.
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
    // The choice arrives through the callback, so nothing after this call may count on a new
    // folder.
    JxFileDialog::existingDirectory(this, caption, folder(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks,
                                    this, [this](const QString& path) { useChosenFolder(path); });
}

void DlgStartRecover::useChosenFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString chosen = QDir::toNativeSeparators(path);
    // Checked before anything is stored: a refused folder leaves both the edit and the preference
    // as they were.
    if (!JxFileUtils::isFolderPathWritable(QDir::fromNativeSeparators(chosen))) {
        JxMessageBox::ask(this, JxMessageBox::iconWarning, JxProductInfo::instance()->productName(),
                          tr("\"%1\" is not writable. Please select another one.").arg(chosen), JxMessageBox::Ok,
                          JxMessageBox::Ok, JxMessageBox::Cancel, this, nullptr);
        return;
    }
    ui->editOutputFolder->setText(chosen);
    ui->editOutputFolder->setCursorPosition(0);
    // Stored right away, so the choice stays even if the dialog is cancelled afterwards.
    PreferenceData* prefs = PreferenceData::instance();
    if (m_mode == ModeBackup) {
        JxSettings::instance()->setValue(SettingKeys::BackupFolderChanged, 1);
        prefs->setBackupFolder(QDir::fromNativeSeparators(chosen));
    } else {
        prefs->setOutputFolder(QDir::fromNativeSeparators(chosen));
    }
    ui->lblSpaceInfo->setText(freeSpaceText());
}

void DlgStartRecover::onOutputFolderOpen()
{
    const QString path = QDir::fromNativeSeparators(folder());
    if (path.isEmpty())
        return;
    // mkpath() also succeeds when the folder already exists, so this fails only if the path cannot
    // be made.
    if (!QDir().mkpath(path)) {
        information(tr("The folder \"%1\" cannot be created. Please choose another one.").arg(folder()));
        return;
    }
    JxFolderOpener::openWithoutWaiting(this, path);
}

void DlgStartRecover::onRecover()
{
    if (!m_requiredKnown) {
        // Room can only be judged against the real figure: the click is
        // answered when the count arrives, and is not taken twice.
        m_acceptPending = true;
        ui->btnDlgRecover->setEnabled(false);
        return;
    }
    if (folder().isEmpty()) {
        information(tr("Output directory is empty. Please choose the output directory."));
        return;
    }
    const QString path = QDir::fromNativeSeparators(folder());
    // Creating comes before the write test, which needs an existing folder. A folder made here
    // stays even when a later check refuses it.
    if (!QDir().mkpath(path)) {
        information(tr("The folder \"%1\" cannot be created. Please choose another one.").arg(folder()));
        return;
    }
    if (!JxFileUtils::isFolderPathWritable(path)) {
        information(tr("Output directory is non-writable. Please choose a valid output directory."));
        return;
    }
    // The volume is asked again only when the stored figure looks too small, so space freed
    // meanwhile counts. With 3 GB required and 2 GB stored, a fresh reading of 5 GB passes and one
    // of 2 GB is refused.
    if (m_required > m_free) {
        freeSpaceText();
        if (!m_freeKnown) {
            information(tr("The target disk is not exist, please select another disk."));
            return;
        }
        if (m_required > m_free) {
            // The message names the volume's root rather than the folder, since another folder on
            // the same volume would not help.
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
