/*
 * Builds one check box per data kind from a fixed list of codes, adds a box for each of three
 * groups and links them all with the form's "Select All" box. setBackup() fills m_boxes in the
 * order of m_codes, so a position in one list is the same kind in the other. A click on a box runs
 * a slot that brings the other levels in line, with m_busy keeping the slots from answering each
 * other. onNext() accepts only with a checked kind, after which chosenTypes() gives the selection.
 */
#include "DlgChooseiCloudDownload.h"

#include "ui_DlgChooseiCloudDownload.h"

#include "DataTypeId.h"
#include "DeviceBackup.h"
#include "JxProductInfo.h"
#include "UICommonUtils.h"
#include "VqBackup.h"

#include <QCheckBox>
#include <QGridLayout>

namespace {

// Where each group's kind boxes sit in the lists: first position and count.
struct GroupRange {
    int first;
    int count;
};
// The ranges follow one another without a gap and together cover the 19 codes: 0 to 4, 5 to 11 and
// 12 to 18. A kind added to m_codes has to be counted here too, with the later groups moved along,
// or it lands under the wrong group box.
constexpr GroupRange kGroups[3] = {{0, 5}, {5, 7}, {12, 7}};

// A check box takes "&" as the mark of its keyboard shortcut; names such as
// "Messages & Contacts" must show the ampersand itself.
QString literalAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

DlgChooseiCloudDownload::DlgChooseiCloudDownload(QWidget* parent)
    : JxDialogBase(parent, {}, false)
    , ui(new Ui::DlgChooseiCloudDownload)
{
    ui->setupUi(this);
    setWindowTitle(JxProductInfo::instance()->productName());
    connect(ui->btnChooseNext, &QPushButton::clicked, this, &DlgChooseiCloudDownload::onNext);
    connect(ui->btnChooseCancel, &QPushButton::clicked, this, &DlgChooseiCloudDownload::onCancel);
    m_codes = {CDT_CameraRoll,   CDT_Photos,     CDT_AppPhotos,      CDT_AppVideos,     CDT_AppAudio,
               CDT_Message,      CDT_MessageAttachment, CDT_Contact, CDT_CallHistory,   CDT_Voicemail,
               CDT_WhatsApp,     CDT_WhatsAppAttachment, CDT_Note,   CDT_Calendar,      CDT_Reminder,
               CDT_VoiceMemo,    CDT_SafariBookmark, CDT_SafariHistory, CDT_AppDocument};
    postCreateDerivedDialog(true, false, nullptr);
}

DlgChooseiCloudDownload::~DlgChooseiCloudDownload()
{
    // Deletes only the struct with the form's pointers; the widgets are children of the dialog and
    // go with it.
    delete ui;
}

QCheckBox* DlgChooseiCloudDownload::groupBox(int group) const
{
    return group >= 0 && group < 3 ? m_groups[group] : nullptr;
}

void DlgChooseiCloudDownload::setBackup(DeviceBackup* backup)
{
    m_backup = backup;
    const QSet<int> downloaded = backup ? backup->downloadedTypes() : QSet<int>();

    for (int g = 0; g < 3; ++g) {
        m_groups[g] = new QCheckBox(literalAmpersands(VqBackup::dataGroupName(g)), ui->frmNodeContents);
        m_groups[g]->setObjectName(QStringLiteral("chkGroupNodeOnChooseDlg"));
    }

    for (int code : qAsConst(m_codes)) {
        const QString name = VqBackup::dataTypeName(UICommonUtils::itemTypeFromCloudType(code));
        auto* box = new QCheckBox(literalAmpersands(name), ui->frmNodeContents);
        m_boxes.append(box);
        // Never downloaded: everything is offered; otherwise what is there.
        const bool has = downloaded.contains(code);
        box->setCheckState(downloaded.isEmpty() || has ? Qt::Checked : Qt::Unchecked);
        // Marked for the skin, which gives downloaded kinds a green that reads
        // on its own background.
        box->setProperty("downloaded", has);
        connect(box, &QCheckBox::stateChanged, this, &DlgChooseiCloudDownload::onSelChanged);
    }

    // Each group: its box over the whole width, then its kinds three, two, two a row.
    auto* grid = new QGridLayout(ui->frmNodeContents);
    int row = 0;
    for (int g = 0; g < 3; ++g) {
        grid->addWidget(m_groups[g], row++, 0, 1, 3);
        const int end = qMin(kGroups[g].first + kGroups[g].count, m_boxes.size());
        int column = 0;
        int perRow = 3;
        for (int i = kGroups[g].first; i < end; ++i) {
            grid->addWidget(m_boxes.at(i), row, column);
            // Five kinds fill rows of 3 and 2, seven fill 3, 2 and 2. Either way the last row ends
            // full, with column back at 0 and row already moved on.
            if (++column == perRow) {
                column = 0;
                perRow = 2;
                ++row;
            }
        }
        if (column != 0)
            ++row;
    }

    // States first, then the connections: building runs no slot.
    for (int g = 0; g < 3; ++g)
        m_groups[g]->setCheckState(Qt::CheckState(groupState(kGroups[g].first, kGroups[g].count)));
    connect(m_groups[0], &QCheckBox::stateChanged, this, &DlgChooseiCloudDownload::onMediaSelChanged);
    connect(m_groups[1], &QCheckBox::stateChanged, this, &DlgChooseiCloudDownload::onMessageSelChanged);
    connect(m_groups[2], &QCheckBox::stateChanged, this, &DlgChooseiCloudDownload::onMemosSelChanged);
    ui->chkSelAll->setCheckState(Qt::CheckState(groupState(0, m_boxes.size())));
    connect(ui->chkSelAll, &QCheckBox::stateChanged, this, &DlgChooseiCloudDownload::onSelAllStateChanged);
}

void DlgChooseiCloudDownload::chosenTypes(QSet<int>& toDownload, QSet<int>& downloaded) const
{
    toDownload.clear();
    downloaded.clear();
    // The downloaded kinds are asked for again, so the split follows the backup's state at this
    // moment and not the marks set when the boxes were built.
    const QSet<int> there = m_backup ? m_backup->downloadedTypes() : QSet<int>();
    for (int i = 0; i < m_boxes.size() && i < m_codes.size(); ++i) {
        if (m_boxes.at(i)->checkState() != Qt::Checked)
            continue;
        const int code = m_codes.at(i);
        (there.contains(code) ? downloaded : toDownload).insert(code);
    }
}

// Counts only full checks: 5 of 5 give checked, 0 of 5 unchecked, 2 of 5 partial. An empty range,
// or one reaching past the boxes built so far, counts as checked.
int DlgChooseiCloudDownload::groupState(int first, int count) const
{
    if (first < 0 || count <= 0 || first + count > m_boxes.size())
        return Qt::Checked;
    int checked = 0;
    for (int i = first; i < first + count; ++i)
        if (m_boxes.at(i)->checkState() == Qt::Checked)
            ++checked;
    if (checked == count)
        return Qt::Checked;
    return checked == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

void DlgChooseiCloudDownload::onNext()
{
    // With nothing checked, Next ends the dialog like Cancel, so an accepted dialog has at least
    // one kind for chosenTypes().
    for (QCheckBox* box : qAsConst(m_boxes)) {
        if (box->checkState() == Qt::Checked) {
            accept();
            return;
        }
    }
    reject();
}

void DlgChooseiCloudDownload::onCancel()
{
    reject();
}

void DlgChooseiCloudDownload::onSelChanged(int)
{
    if (m_busy)
        return;
    // Setting a box's state emits stateChanged at once. Without the flag the slots of the group
    // box and of "Select All" would run and write one state over their kind boxes.
    m_busy = true;
    ui->chkSelAll->setCheckState(Qt::CheckState(groupState(0, m_boxes.size())));
    // Position 6 is not below 5 but below 12, so it belongs to group 1. A sender that is no kind
    // box gives -1, and only "Select All" is updated.
    const int position = m_boxes.indexOf(qobject_cast<QCheckBox*>(sender()));
    if (position >= 0) {
        const int g = position < kGroups[1].first ? 0 : position < kGroups[2].first ? 1 : 2;
        if (m_groups[g])
            m_groups[g]->setCheckState(Qt::CheckState(groupState(kGroups[g].first, kGroups[g].count)));
    }
    m_busy = false;
}

void DlgChooseiCloudDownload::onSelAllStateChanged(int state)
{
    if (m_busy)
        return;
    m_busy = true;
    // A box shown partial cycles to "partial" again after "unchecked"; a
    // click on it means "everything".
    if (state == Qt::PartiallyChecked) {
        ui->chkSelAll->setCheckState(Qt::Checked);
        state = Qt::Checked;
    }
    for (QCheckBox* box : qAsConst(m_boxes))
        box->setCheckState(Qt::CheckState(state));
    ui->chkSelAll->setCheckState(Qt::CheckState(groupState(0, m_boxes.size())));
    // The group boxes take the state directly: onSelChanged() is held off by m_busy and cannot
    // work them out from the kinds.
    for (QCheckBox* group : m_groups)
        if (group)
            group->setCheckState(Qt::CheckState(state));
    m_busy = false;
}

void DlgChooseiCloudDownload::onMediaSelChanged(int state)
{
    groupChanged(0, state);
}

void DlgChooseiCloudDownload::onMessageSelChanged(int state)
{
    groupChanged(1, state);
}

void DlgChooseiCloudDownload::onMemosSelChanged(int state)
{
    groupChanged(2, state);
}

void DlgChooseiCloudDownload::groupChanged(int group, int state)
{
    if (m_busy)
        return;
    m_busy = true;
    // A group box that has shown partial once can be clicked into it again, because
    // setCheckState() with that value turns the third state on; the click is taken to mean the
    // whole group.
    if (state == Qt::PartiallyChecked) {
        m_groups[group]->setCheckState(Qt::Checked);
        state = Qt::Checked;
    }
    const GroupRange range = kGroups[group];
    if (range.first + range.count <= m_boxes.size())
        for (int i = range.first; i < range.first + range.count; ++i)
            m_boxes.at(i)->setCheckState(Qt::CheckState(state));
    // Counted over all kinds, so clearing one group while another is still checked leaves "Select
    // All" partial.
    ui->chkSelAll->setCheckState(Qt::CheckState(groupState(0, m_boxes.size())));
    m_busy = false;
}
