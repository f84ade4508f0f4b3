// The review's hand-over to a restore of contacts and notes to the device.

#include "frmRecoverReview.h"
#include "ReviewDeviceWatch.h"

#include "CDevice.h"
#include "DataTypeId.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxSettings.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "dlgRestoreProgress.h"
#include "dlgRestoreTypesOverflow.h"

dlgRestoreProgress* frmRecoverReview::restoreDialog() const
{
    return m_dialogs.restoreProgress;
}

// Settles what can be restored without blocking. The device status, the results and the marks are
// checked in turn, and each failed check returns before the restoring flag is set. The restore
// itself starts through runRestore, at once or when the notice about other kinds closes.
void frmRecoverReview::startRestoreToDevice()
{
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    const QString product = JxProductInfo::instance()->productName();
    CDevice* device = CDevice::instance();
    if (device->currentDeviceStatus() != DeviceNormal) {
        // Nothing waits for the answer: the restore simply does not start.
        JxMessageBox::ask(window(), JxMessageBox::iconInformation, product,
                          tr("No device is connected, please connect your iOS device via USB cable."),
                          JxMessageBox::Ok, JxMessageBox::NoButton, JxMessageBox::Cancel, this, {});
        return;
    }
    if (!m_session->results())
        return;

    // Only contacts and notes go to a device; other marked kinds are noted.
    bool anythingMarked = false;
    bool otherKinds = false;
    QSet<int> restoreSet;
    // One pass fills three answers: whether anything is marked, whether kinds are marked that
    // cannot go to the device, and which kinds will go. With 5 contacts and 3 items of another
    // kind marked, restoreSet holds only DT_Contact and otherKinds is true, so the notice may open
    // first.
    for (int t = 0; t < DT_Count; ++t) {
        VqData* data = m_session->results()->getVqData(t);
        if (!data)
            continue;
        // An empty handedOverKinds sets no limit. A kind outside a filled set is skipped before
        // its marks are counted, so it cannot make anythingMarked true.
        if (!m_session->handedOverKinds().isEmpty() && !m_session->handedOverKinds().contains(t)) {
            // A kind this review did not load keeps no note marks.
            for (VqAbstractItem* item : data->recoverItems())
                if (dynamic_cast<VqNoteItem*>(item))
                    data->setRecover(item, false);
            continue;
        }
        if (data->recoverCount() <= 0)
            continue;
        anythingMarked = true;
        if (t != DT_Contact && t != DT_Note)
            otherKinds = true;
        if (t == DT_Contact) {
            restoreSet.insert(t);
        } else if (t == DT_Note) {
            // Marked items under DT_Note need not be VqNoteItem objects; a single one that is puts
            // the kind into the set.
            for (VqAbstractItem* item : data->recoverItems())
                if (dynamic_cast<VqNoteItem*>(item)) {
                    restoreSet.insert(t);
                    break;
                }
        }
    }
    if (!anythingMarked) {
        JxMessageBox::ask(parent, JxMessageBox::iconInformation, product,
                          tr("You did not choose any data of this backup, please select some data to continue."),
                          JxMessageBox::Ok, JxMessageBox::Ok, JxMessageBox::Cancel, this, {});
        return;
    }
    JxSettings* settings = JxSettings::instance();
    // Set before the notice opens, so isRestoring() is already true while the user reads it.
    // runRestore clears the flag if there is nothing to restore, otherwise the progress window
    // does when it finishes.
    m_dialogs.restoring = true;
    if (otherKinds && settings->value(SettingKeys::RestoreOverflowDontShow) != 1) {
        auto* notice = new dlgRestoreTypesOverflow(this);
        notice->setAttribute(Qt::WA_DeleteOnClose);
        // The lambda keeps its own copy of restoreSet because this function has returned by the
        // time the notice closes. It listens to finished, so the restore goes on however the
        // notice was closed.
        connect(notice, &QDialog::finished, this, [this, notice, restoreSet] {
            if (notice->dontRemindChecked())
                JxSettings::instance()->setValue(SettingKeys::RestoreOverflowDontShow, 1);
            runRestore(restoreSet);
        });
        notice->open();
        return;
    }
    runRestore(restoreSet);
}

bool frmRecoverReview::isRestoring() const
{
    return m_dialogs.restoring;
}

void frmRecoverReview::runRestore(const QSet<int>& restoreSet)
{
    // The set is empty when only other kinds were marked. The results are checked again because
    // the event loop ran while the notice was open.
    if (restoreSet.isEmpty() || !m_session->results()) {
        m_dialogs.restoring = false;
        return;
    }
    QWidget* parent = m_pParentWindow ? m_pParentWindow : window();
    CDevice* device = CDevice::instance();
    void* handle = device->getDeviceHandle(device->currentDevice());
    auto* dlg = new dlgRestoreProgress(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogs.restoreProgress = dlg;
    connect(dlg, &QDialog::finished, this, [this] {
        m_dialogs.restoreProgress = nullptr;
        m_dialogs.restoring = false;
        // A multiple-devices warning that became due meanwhile shows now.
        m_pDevices->showMultipleDevicesMessage();
    });
    dlg->setData(m_session->results(), restoreSet, handle, m_session->sharedResults());
    dlg->open();
}
