/*
 * Holds one kind's scanned rows and derives from them the filtered view that indexes refer to. New
 * rows go into m_top or into a folder's child list, and account() keeps the running totals.
 * Changes of filter or folder mark the view dirty, and ensureRows() rebuilds m_rows from the
 * current folder when an index or filtered count is next needed. A search can instead run on a
 * copy: searchInput() takes it, searchRows() filters it without the lock, and applySearch()
 * installs the result only if m_stamp has not moved. Totals and recovery marks walk the files
 * through forEachFile(), past filters and the current folder.
 */
#include "VqData.h"

#include "DataTypeId.h"

#include "VqFileItem.h"
#include "VqRecords.h"

#include <QCoreApplication>

namespace {
// sourceRows() returns a reference, so a folder without a child list needs a lasting empty vector
// to refer to; a temporary would be gone when the caller reads it.
const QVector<VqAbstractItem*> kNoRows;

// VqData is no QObject and has no tr() of its own, so the translation context is passed by hand.
// Translations are found only under "VqData".
QString tr(const char* text)
{
    return QCoreApplication::translate("VqData", text);
}
} // namespace

// The number of titles also sets how far a text search looks: passesWith() tests value(0) up to
// value(count - 1). Messages are searched in 3 columns, reminders in 7, so adding or removing a
// title here changes what a search finds.
QStringList VqData::columnNames(int dataType)
{
    switch (dataType) {
    case DT_Message:
    case DT_WhatsApp:
        return {tr("Contact"), tr("Last Message"), tr("Date")};
    case DT_Contact:
        return {tr("Name"), tr("Phone"), tr("Email"), tr("Company"), tr("Address")};
    case DT_CallHistory:
        return {tr("Name"), tr("Number"), tr("Type"), tr("Date"), tr("Duration"), tr("Country")};
    case DT_Voicemail:
        return {tr("Number"), tr("Date"), tr("Duration")};
    case DT_Note:
        return {tr("Title"), tr("Created"), tr("Modified"), tr("Folder"), tr("Content")};
    case DT_Calendar:
        return {tr("Title"), tr("Start"), tr("End"), tr("Location"), tr("Notes")};
    case DT_Reminder:
        return {tr("Title"), tr("Due"), tr("Priority"), tr("Completed"), tr("Created"), tr("List"),
                tr("Notes")};
    case DT_VoiceMemo:
        return {tr("Name"), tr("Date"), tr("Duration")};
    case DT_SafariBookmark:
    case DT_SafariHistory:
        return {tr("Title"), tr("URL")};
    default: // file kinds
        return {tr("Name"), tr("Size"), tr("Date")};
    }
}

// The titles are translated once, when the object is made, and stay as they are if the language
// changes later.
VqData::VqData(int dataType) : m_type(dataType), m_columns(columnNames(dataType)) {}

VqData::~VqData()
{
    qDeleteAll(m_top);
}

QString VqData::columnName(int column) const
{
    // An index outside the list gives an empty string, as QList::value() does.
    return m_columns.value(column);
}

// ------------------------------------------------------------------ filling

void VqData::account(VqAbstractItem* item)
{
    // Folders are left out of both totals, so the counts are of files, wherever they sit. The
    // deleted flag is read at this moment, so it has to be set before the row is added to be
    // counted.
    auto* file = dynamic_cast<VqFileItem*>(item);
    if (file && file->isFolder())
        return;
    ++m_fileCount;
    if (item->flag(ItemDeleted))
        ++m_deletedCount;
}

void VqData::addItem(VqAbstractItem* item)
{
    if (!item)
        return;
    QMutexLocker lock(&m_mutex);
    // The owner is set before the row joins the list, because folder calls such as addSubItem()
    // compare it with this object.
    item->m_owner = this;
    m_top.append(item);
    ++m_stamp;
    account(item);
    // The row joins the view directly only when the view is current and shows the top level. A
    // dirty view picks it up from m_top at the next rebuild, and an open folder's view must not
    // show it.
    if (!m_dirty && !m_folderItem && passes(item, m_texts.value(nullptr).toLower()))
        m_rows.append(item);
}

void VqData::addItems(const QVector<VqAbstractItem*>& items)
{
    QMutexLocker lock(&m_mutex);
    // Grow geometrically: an exact reserve per batch would copy the whole
    // list again for every batch of a large scan.
    const int needed = m_top.size() + items.size();
    // With 1000 rows filling a capacity of 1000, a batch of 10 needs 1010 and reserves 2000, so
    // the following batches fit without another copy.
    if (needed > m_top.capacity())
        m_top.reserve(qMax(needed, m_top.capacity() * 2));
    ++m_stamp;
    // The lock is held for the whole batch, so the search text cannot change and is lowered once
    // instead of per row.
    const QString text = m_texts.value(nullptr).toLower();
    for (VqAbstractItem* item : items) {
        if (!item)
            continue;
        item->m_owner = this;
        m_top.append(item);
        account(item);
        if (!m_dirty && !m_folderItem && passes(item, text))
            m_rows.append(item);
    }
}

bool VqData::addSubItem(VqFileItem* folder, VqAbstractItem* item)
{
    // Refuses a folder that has no child list or belongs to another VqData. The item is then not
    // stored, so it still belongs to the caller.
    if (!folder || !item || !folder->m_children || folder->owner() != this)
        return false;
    QMutexLocker lock(&m_mutex);
    item->m_owner = this;
    folder->m_children->append(item);
    ++m_stamp;
    account(item);
    // Only the open folder's view can gain this row, and it is tested against that folder's own
    // search text, not the top level's.
    if (!m_dirty && m_folderItem == folder && passes(item, m_texts.value(folder).toLower()))
        m_rows.append(item);
    return true;
}

void VqData::fillDataOver()
{
    QMutexLocker lock(&m_mutex);
    m_fillOver = true;
    // The next read rebuilds the view in source order, and the new stamp turns away searches begun
    // before the scan ended.
    m_dirty = true;
    ++m_stamp;
}

bool VqData::isFillOver() const
{
    QMutexLocker lock(&m_mutex);
    return m_fillOver;
}

void VqData::clear()
{
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_top);
    m_top.clear();
    m_rows.clear();
    // The texts are keyed by row pointers that have just been deleted. Leaving them could tie an
    // old text to a new row that happens to get the same address.
    m_texts.clear();
    m_dirty = true;
    ++m_stamp;
    m_fileCount = 0;
    m_deletedCount = 0;
    m_folderIndex = -1;
    m_folderItem = nullptr;
    m_selected = nullptr;
}

// --------------------------------------------------------------------- view

const QVector<VqAbstractItem*>& VqData::sourceRows(const VqAbstractItem* folder) const
{
    if (!folder)
        return m_top;
    // The cast is unchecked: setCurrentFolderIndex() accepts only a VqFileItem with a child list
    // as the current folder, and other callers pass null.
    auto* f = static_cast<const VqFileItem*>(folder);
    return f->m_children ? *f->m_children : kNoRows;
}

bool VqData::passes(const VqAbstractItem* item, const QString& lowerText) const
{
    return passesWith(item, lowerText, m_odd, m_restoreMode, m_method, m_columns.size());
}

// Takes every setting as an argument and touches no member, so the view under the lock and a
// search on another thread apply the same rules.
bool VqData::passesWith(const VqAbstractItem* item, const QString& lowerText, bool odd, bool restoreMode,
                        int method, int columns)
{
    auto* file = dynamic_cast<const VqFileItem*>(item);
    if (file && file->isFolder())
        return true; // folders are containers; the filters apply inside them
    const bool deleted = item->flag(ItemDeleted);
    // The odd flag means different things in the two modes. With it off, normal mode shows deleted
    // and existing rows alike, while restore mode hides the deleted ones; with it on, normal mode
    // shows deleted rows only, and restore mode shows both.
    if (restoreMode) {
        if (!odd && deleted)
            return false;
    } else if (odd && !deleted) {
        return false;
    }
    // The type filter applies to file rows only; records that are not a VqFileItem pass it
    // whatever the method.
    if (method > 0 && file) {
        const int t = file->fileType();
        switch (method) {
        case 1: if (t != VqFileItem::Photo) return false; break;
        case 2: if (t != VqFileItem::Video) return false; break;
        case 3: if (t != VqFileItem::Audio) return false; break;
        default: if (t != VqFileItem::Other && t != VqFileItem::VCard) return false; break;
        }
    }
    if (!lowerText.isEmpty()) {
        // At least column 0 is searched, even when the kind has no columns.
        const int cols = qMax(1, columns);
        for (int c = 0; c < cols; ++c)
            if (item->value(c).contains(lowerText, Qt::CaseInsensitive))
                return true;
        return false;
    }
    return true;
}

QVector<VqAbstractItem*> VqData::computeRows(const VqAbstractItem* folder) const
{
    const QVector<VqAbstractItem*>& src = sourceRows(folder);
    const QString text = m_texts.value(folder).toLower();
    QVector<VqAbstractItem*> rows;
    rows.reserve(src.size());
    for (VqAbstractItem* item : src)
        if (passes(item, text))
            rows.append(item);
    return rows;
}

// Call with the lock held and before any use of m_rows. It does nothing while the view is current,
// which also preserves an order set by applySearch().
void VqData::ensureRows()
{
    if (!m_dirty)
        return;
    m_rows = computeRows(m_folderItem);
    m_dirty = false;
}

VqAbstractItem* VqData::topLevelFilteredAt(int index)
{
    if (!m_folderItem) {
        ensureRows();
        return m_rows.value(index, nullptr);
    }
    // While a folder is open, m_rows holds that folder's rows, so the top-level view is computed
    // afresh, with its own search text, for this one lookup. An index out of range gives null.
    return computeRows(nullptr).value(index, nullptr);
}

int VqData::count(int flags)
{
    QMutexLocker lock(&m_mutex);
    const QVector<VqAbstractItem*>* rows;
    if (flags & CountFiltered) {
        ensureRows();
        rows = &m_rows;
    } else {
        rows = &sourceRows(m_folderItem);
    }
    if (!(flags & CountChecked))
        return rows->size();
    int n = 0;
    // A partly checked folder counts too: one with 3 of its 10 files checked adds 1, not 3.
    for (VqAbstractItem* item : *rows)
        if (rowState(item) != Qt::Unchecked)
            ++n;
    return n;
}

VqAbstractItem* VqData::at(int index, bool filtered)
{
    QMutexLocker lock(&m_mutex);
    if (filtered) {
        ensureRows();
        return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
    }
    const QVector<VqAbstractItem*>& src = sourceRows(m_folderItem);
    return index >= 0 && index < src.size() ? src.at(index) : nullptr;
}

int VqData::allCount(int flags) const
{
    QMutexLocker lock(&m_mutex);
    return flags == 1 ? m_fileCount : m_top.size();
}

int VqData::allDeletedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_deletedCount;
}

// Visits each top-level row without a child list and each row directly inside a folder, but not
// the folder row itself. It takes no lock, so the caller must hold it.
template <typename F> void VqData::forEachFile(F f) const
{
    for (VqAbstractItem* item : m_top) {
        auto* file = dynamic_cast<VqFileItem*>(item);
        if (file && file->m_children) {
            for (VqAbstractItem* sub : *file->m_children)
                f(sub);
        } else {
            f(item);
        }
    }
}

int VqData::listCount(bool checkedOnly) const
{
    QMutexLocker lock(&m_mutex);
    if (!checkedOnly)
        return m_fileCount;
    // Checks are not tallied as they change, unlike m_fileCount, so this count needs a walk over
    // the files.
    int n = 0;
    forEachFile([&n](VqAbstractItem* item) { n += item->flag(ItemChecked) ? 1 : 0; });
    return n;
}

qint64 VqData::listSize(bool checkedOnly) const
{
    QMutexLocker lock(&m_mutex);
    qint64 bytes = 0;
    forEachFile([&bytes, checkedOnly](VqAbstractItem* item) {
        if (!checkedOnly || item->flag(ItemChecked))
            bytes += item->size();
    });
    return bytes;
}

// ------------------------------------------------------------------- checks

bool VqData::checked(VqAbstractItem* item) const
{
    return item && item->flag(ItemChecked);
}

void VqData::setChecked(VqAbstractItem* item, bool on)
{
    if (item)
        item->setFlag(on, ItemChecked);
}

Qt::CheckState VqData::rowState(const VqAbstractItem* item) const
{
    return getFolderItemCheckState(const_cast<VqAbstractItem*>(item));
}

bool VqData::checkedAll(bool state)
{
    QMutexLocker lock(&m_mutex);
    ensureRows();
    // A partly checked folder matches neither state, so with one in the view the answer is false
    // for true and for false.
    const Qt::CheckState want = state ? Qt::Checked : Qt::Unchecked;
    for (VqAbstractItem* item : qAsConst(m_rows))
        if (rowState(item) != want)
            return false;
    return true;
}

// Changes only rows the filters leave. Checks do not move the stamp, so a search under way stays
// valid.
void VqData::setCheckAll(bool on)
{
    QMutexLocker lock(&m_mutex);
    ensureRows();
    for (VqAbstractItem* item : qAsConst(m_rows))
        item->setFlag(on, ItemChecked);
}

void VqData::setFolderCheckAll(int folder, bool on)
{
    QMutexLocker lock(&m_mutex);
    if (folder < 0) {
        setCheckAll(on);
        return;
    }
    // An open folder is limited to its filtered rows; any other folder is resolved in the
    // top-level view and flagged as a whole.
    if (folder == m_folderIndex && m_folderItem) {
        ensureRows();
        for (VqAbstractItem* item : qAsConst(m_rows))
            item->setFlag(on, ItemChecked);
        return;
    }
    if (VqAbstractItem* f = topLevelFilteredAt(folder))
        f->setFlag(on, ItemChecked);
}

Qt::CheckState VqData::getFolderItemCheckState(VqAbstractItem* item) const
{
    if (!item)
        return Qt::Unchecked;
    auto* file = dynamic_cast<VqFileItem*>(item);
    if (!file || !file->m_children)
        return item->flag(ItemChecked) ? Qt::Checked : Qt::Unchecked;
    QMutexLocker lock(&m_mutex);
    const QVector<VqAbstractItem*>& kids = *file->m_children;
    // An empty folder has no files to derive a state from, so its own bit decides. The qualified
    // call reads the base class's flag() and cannot lead back here through an override.
    if (kids.isEmpty())
        return file->VqAbstractItem::flag(ItemChecked) ? Qt::Checked : Qt::Unchecked;
    int on = 0;
    for (VqAbstractItem* kid : kids)
        if (kid->flag(ItemChecked))
            ++on;
    // With 5 files, 0 checked gives Unchecked, 5 gives Checked, and 1 to 4 give PartiallyChecked.
    return on == 0 ? Qt::Unchecked : on == kids.size() ? Qt::Checked : Qt::PartiallyChecked;
}

bool VqData::folderAllChecked(const VqFileItem* folder) const
{
    return getFolderItemCheckState(const_cast<VqFileItem*>(folder)) == Qt::Checked;
}

void VqData::setFolderChecked(VqFileItem* folder, bool on)
{
    QMutexLocker lock(&m_mutex);
    // The folder's own bit is kept as well, since it is the only state an empty folder has. The
    // child list must not be null here.
    folder->setOwnFlag(on, ItemChecked);
    for (VqAbstractItem* kid : qAsConst(*folder->m_children))
        kid->setFlag(on, ItemChecked);
}

int VqData::folderSize(const VqFileItem* folder) const
{
    QMutexLocker lock(&m_mutex);
    return folder->m_children ? folder->m_children->size() : 0;
}

// ------------------------------------------------------------------ filters

void VqData::filter(int folder)
{
    QMutexLocker lock(&m_mutex);
    // This call locks m_mutex a second time, which works only because the mutex is recursive. If
    // the index is not a folder row, the current folder stays and its view is rebuilt.
    if (folder != m_folderIndex)
        setCurrentFolderIndex(folder);
    m_dirty = true;
    ++m_stamp;
    ensureRows();
}

void VqData::setFilterText(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (text.isEmpty())
        m_texts.remove(m_folderItem);
    else
        m_texts.insert(m_folderItem, text);
    m_dirty = true;
    ++m_stamp;
}

QString VqData::filterText(int folder)
{
    QMutexLocker lock(&m_mutex);
    if (folder < 0)
        return m_texts.value(nullptr);
    if (folder == m_folderIndex)
        return m_texts.value(m_folderItem);
    return m_texts.value(topLevelFilteredAt(folder));
}

void VqData::setFilterODD(bool on, bool restoreMode)
{
    QMutexLocker lock(&m_mutex);
    m_odd = on;
    m_restoreMode = restoreMode;
    m_dirty = true;
    ++m_stamp;
}

bool VqData::filterODD() const
{
    QMutexLocker lock(&m_mutex);
    return m_odd;
}

void VqData::filterFileUseMethod(int method)
{
    QMutexLocker lock(&m_mutex);
    m_method = qBound(0, method, 4);
    m_dirty = true;
    ++m_stamp;
    ensureRows();
}

int VqData::filterFileMethod() const
{
    QMutexLocker lock(&m_mutex);
    return m_method;
}

VqData::SearchInput VqData::searchInput() const
{
    QMutexLocker lock(&m_mutex);
    SearchInput in;
    // QVector shares its data until one side changes, so this copy is cheap, and rows the scan
    // appends later do not show up in it.
    in.rows = sourceRows(m_folderItem);
    in.odd = m_odd;
    in.restoreMode = m_restoreMode;
    in.method = m_method;
    in.columns = m_columns.size();
    in.stamp = m_stamp;
    return in;
}

quint64 VqData::stamp() const
{
    QMutexLocker lock(&m_mutex);
    return m_stamp;
}

QVector<VqAbstractItem*> VqData::searchRows(const SearchInput& input, const QString& text)
{
    const QString lower = text.toLower();
    QVector<VqAbstractItem*> rows;
    rows.reserve(input.rows.size());
    for (VqAbstractItem* item : input.rows)
        if (passesWith(item, lower, input.odd, input.restoreMode, input.method, input.columns))
            rows.append(item);
    return rows;
}

bool VqData::applySearch(const QString& text, const QVector<VqAbstractItem*>& rows, quint64 stamp)
{
    QMutexLocker lock(&m_mutex);
    // If the input was taken at stamp 7 and a row arrived since, the stamp is 8 and the result is
    // refused, as it would lack that row.
    if (stamp != m_stamp)
        return false;
    if (text.isEmpty())
        m_texts.remove(m_folderItem);
    else
        m_texts.insert(m_folderItem, text);
    m_rows = rows;
    // The given rows are the view now. Leaving it dirty would recompute it in source order and
    // lose the order passed in.
    m_dirty = false;
    // Another search started from the same input is now out of date and will be refused.
    ++m_stamp;
    return true;
}

void VqData::clearAllFilterCondition(int index)
{
    QMutexLocker lock(&m_mutex);
    ensureRows();
    VqAbstractItem* item = m_rows.value(index, nullptr);
    if (item && m_texts.remove(item) && item == m_folderItem) {
        m_dirty = true;
        ++m_stamp;
    }
}

// --------------------------------------------------------------- navigation

int VqData::currentFolderIndex() const
{
    QMutexLocker lock(&m_mutex);
    return m_folderIndex;
}

void VqData::setCurrentFolderIndex(int index)
{
    QMutexLocker lock(&m_mutex);
    VqAbstractItem* folder = nullptr;
    if (index >= 0) {
        // The index is resolved before m_folderItem changes, because the lookup depends on which
        // folder is open.
        folder = topLevelFilteredAt(index);
        auto* f = dynamic_cast<VqFileItem*>(folder);
        if (!f || !f->m_children)
            return; // not a folder row: stay where we are
    }
    // Staying in the same place keeps the view and the stamp, so a running search can still be
    // applied.
    if (folder == m_folderItem && index == m_folderIndex)
        return;
    m_folderIndex = folder ? index : -1;
    m_folderItem = folder;
    m_dirty = true;
    ++m_stamp;
}

VqAbstractItem* VqData::currentFolderItem() const
{
    QMutexLocker lock(&m_mutex);
    return m_folderItem;
}

VqAbstractItem* VqData::selectedItem() const
{
    QMutexLocker lock(&m_mutex);
    return m_selected;
}

void VqData::setSelectedItem(VqAbstractItem* item)
{
    QMutexLocker lock(&m_mutex);
    m_selected = item;
}

void VqData::saveSort(int column, Qt::SortOrder order)
{
    QMutexLocker lock(&m_mutex);
    m_sortColumn = column;
    m_sortOrder = order;
}

int VqData::sortColumn() const
{
    QMutexLocker lock(&m_mutex);
    return m_sortColumn;
}

Qt::SortOrder VqData::sortOrder() const
{
    QMutexLocker lock(&m_mutex);
    return m_sortOrder;
}

// -------------------------------------------------------------------- marks

void VqData::resetRecover(bool fromChecks)
{
    QMutexLocker lock(&m_mutex);
    forEachFile([fromChecks](VqAbstractItem* item) {
        // Unchecked files are written too, which clears marks left from an earlier choice. Files
        // hidden by filters or inside folders are included.
        item->setOwnFlag(fromChecks && item->flag(ItemChecked), ItemRecover);
    });
}

void VqData::setRecover(VqAbstractItem* item, bool on)
{
    if (!item)
        return;
    QMutexLocker lock(&m_mutex);
    auto* file = dynamic_cast<VqFileItem*>(item);
    if (file && file->m_children) {
        // A folder stands for its files.
        for (VqAbstractItem* kid : qAsConst(*file->m_children))
            kid->setOwnFlag(on, ItemRecover);
        return;
    }
    item->setOwnFlag(on, ItemRecover);
}

int VqData::recoverCount() const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    forEachFile([&n](VqAbstractItem* item) { n += item->flag(ItemRecover) ? 1 : 0; });
    return n;
}

QList<int> VqData::recoverList()
{
    QMutexLocker lock(&m_mutex);
    ensureRows();
    QList<int> list;
    // The positions hold only until the view is rebuilt or reordered; recoverItems() gives
    // pointers that do not depend on it.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i)->flag(ItemRecover))
            list.append(i);
    return list;
}

QList<VqAbstractItem*> VqData::recoverItems() const
{
    QMutexLocker lock(&m_mutex);
    QList<VqAbstractItem*> list;
    forEachFile([&list](VqAbstractItem* item) {
        if (item->flag(ItemRecover))
            list.append(item);
    });
    return list;
}

QList<QPair<VqAbstractItem*, VqAbstractItem*>> VqData::recoverItemsWithFolders() const
{
    QMutexLocker lock(&m_mutex);
    QList<QPair<VqAbstractItem*, VqAbstractItem*>> list;
    // Repeats the walk of forEachFile(), which does not hand over the folder. Keep the two alike,
    // so that this list has the same files in the same order as recoverItems().
    for (VqAbstractItem* item : m_top) {
        auto* file = dynamic_cast<VqFileItem*>(item);
        if (file && file->m_children) {
            for (VqAbstractItem* sub : qAsConst(*file->m_children))
                if (sub->flag(ItemRecover))
                    list.append({file, sub});
        } else if (item->flag(ItemRecover)) {
            list.append({nullptr, item});
        }
    }
    return list;
}

qint64 VqData::recoverSize() const
{
    QMutexLocker lock(&m_mutex);
    qint64 bytes = 0;
    forEachFile([&bytes](VqAbstractItem* item) {
        if (item->flag(ItemRecover))
            bytes += item->size();
    });
    return bytes;
}

// ----------------------------------------------------------------- contacts

VqContactData::~VqContactData()
{
    delete m_reader;
}

void VqContactData::setContactReader(IBackupContact* reader)
{
    // Setting the same reader again must not reach the delete, which would leave m_reader pointing
    // at a destroyed object. Passing null drops the current reader.
    if (reader == m_reader)
        return;
    delete m_reader;
    m_reader = reader;
}
