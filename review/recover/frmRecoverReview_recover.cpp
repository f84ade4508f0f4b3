// Recovery of the marked items into a new folder on the PC.

#include "frmRecoverReview.h"

#include "CCommonUtils.h"
#include "CheckedName.h"
#include "Clock.h"
#include "DataTypeId.h"
#include "DlgStartRecover.h"
#include "JxFolderOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxRecommend.h"
#include "Log.h"
#include "PreferenceData.h"
#include "RecoverRun.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "dlgRecommend.h"
#include "dlgRecoverProgress.h"

#include <QDateTime>
#include <QDir>

namespace {
const char kTag[] = "frmRecoverReview";
// Longest folder name made from a device name.
const int kMaxNameLength = 100;
} // namespace

QString frmRecoverReview::sanitizeFileName(const QString& name)
{
    // Characters a name cannot hold are left out; "." and ".." would name
    // the folder itself or the one above it.
    CheckedName::TextRules rules;
    rules.odd = CheckedName::TextRules::Odd::Drop;
    rules.maxChars = kMaxNameLength;
    return CheckedName::fromText(name, rules).text();
}

// Falls back from PropName to PropProductType when the first is empty. Without a store, or with
// both empty, sanitizeFileName gets an empty text.
QString frmRecoverReview::outputNamePrefix(VqBackup* store)
{
    QString name;
    if (store) {
        name = store->backupPropertyOriginal(VqBackup::PropName);
        if (name.isEmpty())
            name = store->backupPropertyOriginal(VqBackup::PropProductType);
    }
    return sanitizeFileName(name);
}

// Checks that a recovery can begin, collects the types that have marked items and opens the start
// dialog without blocking. The work goes on in the finished handler: accepted leads to
// runRecover(), anything else to endRecover().
void frmRecoverReview::startRecover()
{
    if (isLoading()) {
        information(m_session->restoreMode() ? tr("You can only restore iOS data when the scanning is completed, please wait...")
                                   : tr("You can only recover iOS data when the scanning is completed, please wait..."));
        return;
    }
    VqBackup* store = m_session->results();
    QVector<int> types;
    // A null store ends the loop at once, which leaves types empty and leads to the message about
    // nothing being chosen.
    for (int type = 0; store && type < DT_Count; ++type) {
        VqData* data = store->getVqData(type);
        if (!data)
            continue;
        // An empty handedOverKinds() sets no limit. With kinds 2 and 5 handed over, type 3 is
        // skipped even if it has marked items.
        if (!m_session->handedOverKinds().isEmpty() && !m_session->handedOverKinds().contains(type)) {
            // Kinds not shown are not recovered; their notes lose their marks.
            for (VqAbstractItem* item : data->recoverItems())
                if (dynamic_cast<VqNoteItem*>(item))
                    data->setRecover(item, false);
            continue;
        }
        if (data->recoverCount() > 0)
            types << type;
    }
    if (types.isEmpty()) {
        information(m_session->restoreMode() ? tr("You did not choose any data of this backup, please select some data to continue.")
                                   : tr("Please check item(s) to recover."));
        return;
    }

    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    auto* dlg = new DlgStartRecover(parent, m_session->restoreMode() ? DlgStartRecover::ModeRestore : DlgStartRecover::ModeRecover);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogs.startRecover = dlg;
    // Stays true across all the dialogs that follow. Every path from here, including refusals and
    // failures, has to reach endRecover(), or isRecovering() would go on reporting a recovery.
    m_dialogs.recovering = true;
    dlg->setRequiredSize(store, types, m_session->sharedResults());
    // types is captured by value, since the local list is gone by the time the dialog finishes.
    connect(dlg, &QDialog::finished, this, [this, store, types](int result) {
        if (result != QDialog::Accepted)
            endRecover();
        else
            runRecover(store, types);
    });
    dlg->open();
}

// True from the opening of the start dialog until the last message or offer after the recovery has
// closed, not just while files are being written.
bool frmRecoverReview::isRecovering() const
{
    return m_dialogs.recovering;
}

void frmRecoverReview::endRecover()
{
    m_dialogs.recovering = false;
}

// Creates the output folder first and builds the progress dialog only if that worked, so a run
// does not start without a place to write to.
void frmRecoverReview::runRecover(VqBackup* store, const QVector<int>& types)
{
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    const QString product = JxProductInfo::instance()->productName();
    // The levels are output folder, device name, start time and mode title. The time uses hyphens
    // because Windows allows no colon in a name: 07:08:09 becomes 07-08-09. Runs begun in
    // different seconds therefore get separate folders.
    const QString folder = QDir::toNativeSeparators(
        PreferenceData::instance()->outputFolder() + QLatin1Char('/') + outputNamePrefix(store)
        + Clock::currentDateTime().toString(QStringLiteral("/yyyy-MM-dd hh-mm-ss")) + QLatin1Char('/')
        + sanitizeFileName(modeTitle()));
    // mkpath() creates the missing parents too, and also succeeds when the folder exists already.
    // The native separators are meant for display and for the run, so they are turned back for Qt
    // here.
    if (!QDir().mkpath(QDir::fromNativeSeparators(folder))) {
        Log(kTag, 2, "Output folder not created");
        JxMessageBox::ask(parent, JxMessageBox::iconWarning, product,
                          tr("The folder \"%1\" cannot be created, so nothing was recovered. "
                             "Please choose another output folder.").arg(folder),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int) { endRecover(); });
        return;
    }

    auto* progress = new dlgRecoverProgress(parent);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowTitle(product);
    // Only a device source without a source path counts as DFU here; a device source that has a
    // path does not.
    progress->setFromDFU(m_session->sourceKind() == DeviceSource && m_session->sourcePath().isEmpty());
    progress->setSource(store, types, m_session->sharedResults());
    progress->setOutputPath(folder);
    progress->setRestoreMode(m_session->restoreMode());
    progress->setExportContactForMirelle(JxRecommend::instance()->mirelleExport());
    // Connected before startRecovery(), which emits recoveryEnded() during the call when the run
    // does not start. The handler reads the run through the dialog, which is still alive then,
    // because WA_DeleteOnClose deletes a dialog later from the event loop.
    connect(progress, &dlgRecoverProgress::recoveryEnded, this, [this, progress, folder] {
        const RecoverRun* run = progress->recoverRun();
        recoverEnded(run->outcome(), run->errorText(), run->filesWritten(), run->bytesWritten(), folder);
    });
    progress->open();
    progress->startRecovery();
}

// Turns the outcome into the next step. A written or stopped recovery goes on to
// offerAfterRecover(), the stopped one after its message is answered. Any other outcome counts as
// a failure and ends with endRecover().
void frmRecoverReview::recoverEnded(int outcome, const QString& error, int files, qint64 bytes, const QString& folder)
{
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    const QString product = JxProductInfo::instance()->productName();
    const QString written = tr("%1 file(s), %2").arg(files).arg(CCommonUtils::fileSizeToString(bytes, 'f', 2));
    switch (outcome) {
    case RecoverRun::Written:
        offerAfterRecover(folder);
        return;
    case RecoverRun::Stopped:
        JxMessageBox::ask(parent, JxMessageBox::iconInformation, product,
                          tr("The recovery was stopped. What was written before the stop (%1) is in \"%2\".")
                              .arg(written, folder),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this,
                          [this, folder](int) { offerAfterRecover(folder); });
        return;
    default:
        // A failed recovery is not a result to look at or to advertise on.
        JxMessageBox::ask(parent, JxMessageBox::iconWarning, product,
                          tr("The recovery failed: %1\nWhat was written before the failure (%2) is in \"%3\".")
                              .arg(error, written, folder),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, [this](int) { endRecover(); });
        return;
    }
}

void frmRecoverReview::offerAfterRecover(const QString& folder)
{
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    // The offer follows the folder (or the message that it could not be shown).
    if (PreferenceData::instance()->autoOpenOutputFolder())
        JxFolderOpener::openWithoutWaiting(parent, folder, this, [this] { offerRecommendation(); });
    else
        offerRecommendation();
}

// Last step of a recovery that was written or stopped. Each way out calls endRecover(): at once
// when there is nothing to offer, otherwise when the offer is closed.
void frmRecoverReview::offerRecommendation()
{
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    if (m_session->restoreMode() || JxRecommend::instance()->isHidden()) {
        endRecover();
        return;
    }
    // A partner's edition offers it only where the partner switched it on.
    if (JxProductInfo::instance()->isAffiliate()
        && JxRecommend::instance()->affiliateValue(QStringLiteral("Recommend")).toInt() == 0) {
        endRecover();
        return;
    }
    auto* recommend = new dlgRecommend(parent);
    recommend->setAttribute(Qt::WA_DeleteOnClose);
    recommend->setWindowTitle(JxProductInfo::instance()->productName());
    // Applies the style now instead of at the first show, so buildContent() works on a dialog that
    // is already styled.
    recommend->ensurePolished();
    recommend->buildContent();
    connect(recommend, &QDialog::finished, this, [this] { endRecover(); });
    recommend->open();
}
