/*
 * Builds the rows of the backup table and finds them again after sorting. fill() makes the whole
 * table, while appendRowForPath() and appendUnreadableRow() add one row; they share
 * fillBackupRow() and fillUnreadableRow(), which stamp the record index and the file path on the
 * cells. Later calls go by those two values, not by the row number, which sorting changes. The
 * index follows the manager's list, so shiftRowIndexes() has to run when a record leaves it.
 * Sorting is off whenever rows are filled, since a sorted table may move a row between two cells.
 */
#include "BackupListTable.h"

#include "BackupController.h"
#include "CCommonUtils.h"
#include "CiTunesBackupManager.h"
#include "ITunesTableWidgetItem.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace {
// The index and path roles are set on all five cells of a row, so a click in any column leads to
// the record. The other two roles are set only on the columns that use them.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kSizeTextRole = Qt::UserRole + 2;
// The file a row shows; rows of unreadable files have no record (index -1).
constexpr int kPathRole = Qt::UserRole + 3;
// Without an AM/PM mark hh counts from 00 to 23: five past two in the afternoon reads 14:05.
const char* const kDateFormat = "MM/dd/yyyy hh:mm";
} // namespace

// The icon list is kept by reference, so it must outlive this object, and rows made later see its
// current content. The picture is a function for the same reason: it is asked for anew at each
// fitting of the columns.
BackupListTable::BackupListTable(QTableWidget* table, BackupController* control, const QList<QIcon>& encryptIcons,
                                 std::function<QPixmap()> deletePicture)
    : m_table(table)
    , m_control(control)
    , m_encryptIcons(encryptIcons)
    , m_deletePicture(std::move(deletePicture))
{
}

// No item gives -1, the same answer as an unreadable file, so a caller that must tell them apart
// checks pathOf() too, which is empty without an item.
int BackupListTable::indexOf(const QTableWidgetItem* item)
{
    return item ? item->data(kIndexRole).toInt() : -1;
}

QString BackupListTable::pathOf(const QTableWidgetItem* item)
{
    return item ? item->data(kPathRole).toString() : QString();
}

// Readable backups come first and unreadable files follow: with 3 backups and 2 unreadable files,
// the latter fill rows 3 and 4. Turning sorting on again at the end may then mix them.
void BackupListTable::fill(const QList<BRBackupInfo>& list, const QStringList& unreadable)
{
    const int n = list.size();
    m_table->setSortingEnabled(false);
    m_table->setRowCount(n + unreadable.size());
    for (int i = 0; i < n; ++i)
        fillBackupRow(list.at(i), i);
    for (int i = 0; i < unreadable.size(); ++i)
        fillUnreadableRow(unreadable.at(i), n + i);
    m_table->setSortingEnabled(true);
    fitListColumns();
}

// Expects the index of a real record: -1 would choose the first unreadable row. An index that no
// row has leaves the selection alone.
void BackupListTable::selectIndex(int index)
{
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->item(r, 0) && m_table->item(r, 0)->data(kIndexRole).toInt() == index) {
            m_table->selectRow(r);
            m_table->setCurrentCell(r, 0);
            return;
        }
    }
}

// The controller must have the backup in its list already, as a path it does not know adds
// nothing.
void BackupListTable::appendRowForPath(const QString& path)
{
    const int index = m_control->indexOfPath(path);
    if (index < 0)
        return;
        for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->item(r, 0) && m_table->item(r, 0)->data(kIndexRole).toInt() == index)
            return;   // listed already
    }
    // With sorting on, the new row could move as soon as a cell is set, and the remaining cells
    // would land in another row.
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    fillBackupRow(m_control->manager()->backups().at(index), row);
    m_table->setSortingEnabled(true);
}

QString BackupListTable::rowNameText(const BRBackupInfo& info) const
{
    // Two lines: the device, then what tells its backups apart (the file's
    // own name, its time in it) and whether it needs a password.
    const QString type = CiTunesBackupManager::getTypeNameByTypeString(info.productType);
    const QString name = info.deviceName.trimmed().isEmpty() ? tr("Unknown") : info.deviceName;
    // Both texts go into one arg() call, so a device name that itself holds "%2" is not taken for
    // a place marker.
    const QString device = type.isEmpty() ? name : tr("%1 (%2)").arg(name, type);
    // Every file listed here ends in ".data": the name alone says enough.
    const QString file = QFileInfo(info.filePath).completeBaseName();
    // completeBaseName() drops only the last suffix: "home.2.data" shows as "home.2".
    return device + QLatin1Char('\n') + (info.encrypted ? tr("Encrypted \u00b7 %1").arg(file) : file);
}

QString BackupListTable::unreadableNameText(const QString& path) const
{
    if (m_control->manager()->isEarlierFormat(path))
        return QFileInfo(path).fileName() + QLatin1Char('\n') + tr("Unreadable: made by an earlier version");
    return QFileInfo(path).fileName() + QLatin1Char('\n') + tr("Unreadable: damaged or not a backup file");
}

void BackupListTable::fillBackupRow(const BRBackupInfo& info, int row)
{
        // The index is looked up by file path in the manager's own list, because the row number
        // need not match it. A file that is not in that list gets -1 and then counts as unreadable
        // in readableRowCount().
        const QList<BRBackupInfo> list = m_control->manager()->backups();
    int index = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).filePath == info.filePath) {
            index = i;
            break;
        }
    }
    auto* c0 = new QTableWidgetItem(rowNameText(info));
    c0->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The order is fixed: icon 0 for encrypted, icon 1 for plain. Any other number of icons leaves
    // the row without one.
    if (m_encryptIcons.size() == 2)
        c0->setIcon(m_encryptIcons.at(info.encrypted ? 0 : 1));
    // Where the file is: its whole path, which the cell has no room for.
    c0->setToolTip(QDir::toNativeSeparators(info.filePath));

    auto* c1 = new ITunesTableWidgetItem(QString());

    auto* c2 = new ITunesTableWidgetItem(info.backupTime.toLocalTime().toString(kDateFormat));
    c2->setData(kSortRole, qulonglong(quint32(info.backupTime.toSecsSinceEpoch())));

    auto* c3 = new QTableWidgetItem(QString());
    // What the file takes on disk: what deleting it gives back.
    auto* c4 = new ITunesTableWidgetItem(QString());
    // The key is unsigned, so a negative size has to become 0 first: -1 would turn into
    // 18446744073709551615.
    c4->setData(kSortRole, qulonglong(std::max<qint64>(0, info.fileSize)));
    // The cell's own text stays empty; the size text has its own role, which fitListColumns()
    // measures.
    c4->setData(kSizeTextRole, CCommonUtils::fileSizeToString(info.fileSize, 'f', 2));

    QTableWidgetItem* items[] = {c0, c1, c2, c3, c4};
    for (int c = 0; c < 5; ++c) {
        items[c]->setData(kIndexRole, index);
        items[c]->setData(kPathRole, info.filePath);
        if (c > 0)
            items[c]->setTextAlignment(Qt::AlignCenter);
        // The texts come from the backup's record, so a double click must not open an editor on
        // them.
        items[c]->setFlags(items[c]->flags() & ~Qt::ItemIsEditable);
        // The table owns the item from here on and deletes an item that was in this cell before.
        m_table->setItem(row, c, items[c]);
    }
    // Has to follow the loop, since it fetches cells 1 and 3 from the table and returns without a
    // word if they are not there.
    setRowDetails(row, info);
}

void BackupListTable::setRowDetails(int row, const BRBackupInfo& info)
{
        // Both cells are fetched before either is written: with sorting on, a changed cell may
        // move the row, but the pointers still lead to the right cells.
        QTableWidgetItem* c1 = m_table->item(row, 1);
    QTableWidgetItem* c3 = m_table->item(row, 3);
    if (!c1 || !c3)
        return;
    QString version = info.iOSVersion;
    QString serial = info.serialNumber;
    const bool opened = m_control->openedDetails(info.filePath, &version, &serial);
    // A password keeps these in the file until it is opened.
    const bool sealed = info.encrypted && !opened;
    // A plain backup, or an encrypted one already opened, gets an empty tip, which also clears the
    // one left from before the opening.
    const QString hiddenTip = sealed ? tr("Protected by the backup's password: shown once the backup is opened.")
                                     : QString();
    bool ok = false;
    const qulonglong versionKey = QString(version).remove('.').toULongLong(&ok);
    c1->setText(sealed ? QStringLiteral("\u2014") : version);
    c1->setData(kSortRole, ok ? versionKey : 0ULL);
    c1->setToolTip(hiddenTip);
    c3->setText(sealed ? QStringLiteral("\u2014") : serial);
    c3->setToolTip(hiddenTip);
}

// Fills all five columns, so that the other methods find the same cells as in a backup's row.
// Version and time get the key 0, and the index -1 keeps the row out of the record lookups.
void BackupListTable::fillUnreadableRow(const QString& path, int row)
{
        auto* c0 = new QTableWidgetItem(unreadableNameText(path));
    c0->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    c0->setToolTip(QDir::toNativeSeparators(path));
    c0->setForeground(QColor(0xd9, 0x3a, 0x3a));
    auto* c1 = new ITunesTableWidgetItem(QString());
    c1->setData(kSortRole, 0ULL);
    auto* c2 = new ITunesTableWidgetItem(QString());
    c2->setData(kSortRole, 0ULL);
    auto* c3 = new QTableWidgetItem(QString());
    // Read from the disk, as there is no record to ask; a file that is gone meanwhile gives 0.
    const qint64 bytes = QFileInfo(path).size();
    auto* c4 = new ITunesTableWidgetItem(QString());
    c4->setData(kSortRole, qulonglong(std::max<qint64>(0, bytes)));
    c4->setData(kSizeTextRole, CCommonUtils::fileSizeToString(bytes, 'f', 2));
    QTableWidgetItem* items[] = {c0, c1, c2, c3, c4};
    for (int c = 0; c < 5; ++c) {
        items[c]->setData(kIndexRole, -1);
        items[c]->setData(kPathRole, path);
        if (c > 0)
            items[c]->setTextAlignment(Qt::AlignCenter);
        items[c]->setFlags(items[c]->flags() & ~Qt::ItemIsEditable);
        m_table->setItem(row, c, items[c]);
    }
}

void BackupListTable::appendUnreadableRow(const QString& path)
{
        // The check goes by path over all rows, so a file already listed as a readable backup is
        // not added a second time.
        if (rowOfPath(path) >= 0)
        return;
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    fillUnreadableRow(path, row);
    m_table->setSortingEnabled(true);
}

// Compares the paths as plain text, so the path must be spelled as it was when the row was made.
int BackupListTable::rowOfPath(const QString& path) const
{
        for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->item(r, 0) && m_table->item(r, 0)->data(kPathRole).toString() == path)
            return r;
    }
    return -1;
}

int BackupListTable::readableRowCount() const
{
        int n = 0;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        if (m_table->item(r, 0) && m_table->item(r, 0)->data(kIndexRole).toInt() >= 0)
            ++n;
    }
    return n;
}

void BackupListTable::fitListColumns()
{
    // The columns after the name take what their header (bold, with room
    // for the sort arrow) and their texts need; the name gets the rest.
        QHeaderView* header = m_table->horizontalHeader();
    // The style may change the font when it is applied; measuring before that would use the wrong
    // one.
    m_table->ensurePolished();
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics headFm(bold);
    const QFontMetrics cellFm(m_table->font());
    // The skin's padding; the sort arrow only where it shows, so that the
    // name (the encrypted rows' longer second line above all) keeps the
    // room the other headers do not use.
    const int sectionPadding = 2 * 8;
    const int arrowRoom = 18;
    // -1 matches no column, so no header gets arrow room. As only the sorted column has it,
    // sorting by another column needs a new fitting.
    const int sorted = header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
    const int cellPadding = 16;
    const QPixmap deletePicture = m_deletePicture();
    // QPixmap counts device pixels, the layout logical ones: a picture 40 wide at ratio 2 takes
    // 20, and with the 24 of the edge deleteRoom is 44.
    const qreal ratio = deletePicture.devicePixelRatio() > 0 ? deletePicture.devicePixelRatio() : 1.0;
    // The delete button ends 24 pixels before the cell's edge; the size text
    // is centred in what is left of it.
    const int deleteRoom = qRound(deletePicture.width() / ratio) + 24;
    for (int c = 1; c < m_table->columnCount(); ++c) {
        const QTableWidgetItem* head = m_table->horizontalHeaderItem(c);
        // Starts with the header's need, and the rows can only widen it. A size text of 60 pixels
        // with a deleteRoom of 44 asks for 60 + 16 + 44 = 120.
        int width = head ? headFm.horizontalAdvance(head->text()) + sectionPadding + (c == sorted ? arrowRoom : 0) : 0;
        for (int r = 0; r < m_table->rowCount(); ++r) {
            const QTableWidgetItem* item = m_table->item(r, c);
            if (!item)
                continue;
            const QString text = c == 4 ? item->data(kSizeTextRole).toString() : item->text();
            width = std::max(width, cellFm.horizontalAdvance(text) + cellPadding + (c == 4 ? deleteRoom : 0));
        }
        // A floor for the size column, so that an empty table or one of small files still leaves
        // room for a larger size.
        if (c == 4)
            width = std::max(width, cellFm.horizontalAdvance(QStringLiteral("9999.99 MB")) + cellPadding + deleteRoom);
        // The mode comes first, because a section in stretch or contents mode is sized by the
        // header and would not keep the width set next.
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, width);
    }
    // Otherwise the last column would take spare width that is meant for the name column.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Two lines of the name column.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a line spacing of 15 pixels a row is 2 * 15 + 16 = 46 high.
    m_table->verticalHeader()->setDefaultSectionSize(2 * cellFm.lineSpacing() + 16);
}

void BackupListTable::retranslate()
{
        const QList<BRBackupInfo> list = m_control->manager()->backups();
    // Rows keep their places while their texts change.
    const bool sorting = m_table->isSortingEnabled();
    // A new text in a sorted name column could move its row during the loop, so that one row is
    // passed over and another done twice. The former setting is put back afterwards, as sorting
    // may have been off.
    m_table->setSortingEnabled(false);
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QTableWidgetItem* item = m_table->item(r, 0);
        if (!item)
            continue;
        const int index = item->data(kIndexRole).toInt();
        // Unreadable rows have just their path to rebuild the text from. An index past the end of
        // the list leaves the row's old text instead of reading outside the list.
        if (index < 0) {
            item->setText(unreadableNameText(item->data(kPathRole).toString()));
        } else if (index < list.size()) {
            item->setText(rowNameText(list.at(index)));
            setRowDetails(r, list.at(index));
        }
    }
    m_table->setSortingEnabled(sorting);
    // Translated headers and texts differ in length, so the widths are measured again.
    fitListColumns();
}

// A path without a record is described by its file name and its present size on disk.
QString BackupListTable::deleteDetails(const QString& path) const
{
    const int index = m_control->indexOfPath(path);
    if (index < 0)
        return tr("%1 (unreadable file, %2)")
            .arg(QFileInfo(path).fileName(), CCommonUtils::fileSizeToString(QFileInfo(path).size(), 'f', 2));
    const BRBackupInfo info = m_control->manager()->backups().at(index);
    const QString type = CiTunesBackupManager::getTypeNameByTypeString(info.productType);
    const QString name = info.deviceName.trimmed().isEmpty() ? tr("Unknown") : info.deviceName;
    return tr("%1, backed up %2, %3")
        .arg(type.isEmpty() ? name : tr("%1 (%2)").arg(name, type),
             info.backupTime.toLocalTime().toString(kDateFormat),
             CCommonUtils::fileSizeToString(info.fileSize, 'f', 2));
}

// Closes the gap in the numbering: after record 2 is removed, the indexes 0, 1, 3, 4 and -1 become
// 0, 1, 2, 3 and -1. A row that still carries the removed index keeps it and would then share it
// with the next record, so that row has to be taken out as well.
void BackupListTable::shiftRowIndexes(int removed)
{
        for (int r = 0; r < m_table->rowCount(); ++r) {
        for (int c = 0; c < m_table->columnCount(); ++c) {
            QTableWidgetItem* item = m_table->item(r, c);
            if (item && item->data(kIndexRole).toInt() > removed)
                item->setData(kIndexRole, item->data(kIndexRole).toInt() - 1);
        }
    }
}
