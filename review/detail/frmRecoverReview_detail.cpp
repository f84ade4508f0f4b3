// The review screen's detail pane: the whole record of the table's current
// row in the view of its kind, and emptying the views before the records
// they show are deleted.
#include "frmRecoverReview.h"
#include "ui_frmRecoverReview.h"

#include "detail/CContactFrame.h"
#include "SmsDetailWdg.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"
#include "VqTableModel.h"
#include "WhatsappDetailWdg.h"
#include "detail/frmDetailNote.h"

namespace {

// Every field of a note, event or reminder row but its title (shown first)
// and its body (shown last), labelled by the table's column titles: what a
// narrow column cuts can be read whole here.
QList<QPair<QString, QString>> rowFields(const VqData* data, const VqAbstractItem* item, int bodyColumn)
{
    QList<QPair<QString, QString>> fields;
    for (int c = 1; c < data->column(); ++c)
        if (c != bodyColumn)
            fields.append({data->columnName(c), item->value(c)});
    return fields;
}

} // namespace

void frmRecoverReview::onCurrentItemChanged(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(previous);
    if (!current.isValid() || !m_pSortModel || !m_pCurrentData)
        return;
    if (!VqBackup::displayDetail(m_nCurrentType))
        return;
    const QModelIndex source = m_pSortModel->mapToSource(current);
    if (!source.isValid())
        return;
    VqAbstractItem* item = m_pCurrentData->at(source.row(), true);
    if (!item)
        return;

    switch (m_nCurrentType) {
    case DT_Contact: {
        auto* contact = dynamic_cast<VqContactItem*>(item);
        auto* data = dynamic_cast<VqContactData*>(m_pCurrentData);
        if (!contact || !data)
            return;
        ui->frameDetailContact2->clear();
        ui->frameDetailContact2->setContact(contact, data->getContactReader());
        break;
    }
    case DT_Message: {
        // A row without a thread empties the view: the previous row's thread
        // beside it would read as this row's.
        auto* sms = dynamic_cast<VqSMSItem*>(item);
        ui->frmDetailMessageContainer->clear();
        if (sms && sms->detailContent())
            ui->frmDetailMessageContainer->setChatGroup(sms->detailContent());
        break;
    }
    case DT_Note: {
        auto* note = dynamic_cast<VqNoteItem*>(item);
        // The body is set last: it lays the view out again.
        ui->frmDetailNoteContainer->setLocked(item->flag(ItemLocked));
        ui->frmDetailNoteContainer->setDamaged(item->flag(ItemDamaged));
        ui->frmDetailNoteContainer->setTitle(item->value(0));
        ui->frmDetailNoteContainer->setFields(rowFields(m_pCurrentData, item, 4));
        ui->frmDetailNoteContainer->setNote(item->value(4), note ? note->notePieces() : nullptr);
        break;
    }
    case DT_Calendar:
        ui->frmDetailNoteContainer->setLocked(false);
        ui->frmDetailNoteContainer->setDamaged(false);
        ui->frmDetailNoteContainer->setTitle(item->value(0));
        ui->frmDetailNoteContainer->setFields(rowFields(m_pCurrentData, item, 4));
        ui->frmDetailNoteContainer->setNote(item->value(4), nullptr);
        break;
    case DT_Reminder:
        ui->frmDetailNoteContainer->setLocked(false);
        ui->frmDetailNoteContainer->setDamaged(false);
        ui->frmDetailNoteContainer->setTitle(item->value(0));
        ui->frmDetailNoteContainer->setFields(rowFields(m_pCurrentData, item, 6));
        ui->frmDetailNoteContainer->setNote(item->value(6), nullptr);
        break;
    case DT_WhatsApp: {
        auto* chat = dynamic_cast<VqWhatsappItem*>(item);
        ui->frmDetailWhatsappContainer->clear();
        if (chat && chat->detailContent()) {
            // Media of a direct scan of a device in scanning mode stays protected.
            const bool protectMedia = m_session->sourceKind() == DeviceSource && m_session->sourcePath().isEmpty();
            ui->frmDetailWhatsappContainer->setChat(chat->detailContent(), protectMedia);
        }
        break;
    }
    default:
        break;
    }
}

void frmRecoverReview::detailViewsReset()
{
    chatViewsReset();
    ui->frameDetailContact2->clear();
    ui->frmDetailNoteContainer->setLocked(false);
    ui->frmDetailNoteContainer->setTitle(QString());
    ui->frmDetailNoteContainer->setFields({});
    ui->frmDetailNoteContainer->setNote(QString(), nullptr);
}
