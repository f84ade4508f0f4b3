#pragma once
// The rows of one kind of scanned data, with what the review keeps per kind:
// the current folder, the filters, the filtered view, check states, the sort
// chosen in the table, the selected row and the recovery marks.
//
// Thread safety: the scan thread adds rows while the user-interface thread
// reads them, so every member function takes the object's own lock. Rows are
// never removed except by clear(). Rows added while a filtered view exists are
// appended to it when they pass the filters, so an index that was valid stays
// on the same row until the filters, the folder or the rows are reset.

#include "VqAbstractItem.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVector>

class IBackupContact;
class VqFileItem;

class VqData {
public:
    // Bits of count(): 1 = only rows left by the filters, 16 = only checked rows.
    enum CountFlag { CountFiltered = 1, CountChecked = 16 };

    explicit VqData(int dataType);
    virtual ~VqData();
    VqData(const VqData&) = delete;
    VqData& operator=(const VqData&) = delete;

    int dataType() const { return m_type; }
    int column() const { return m_columns.size(); }
    QString columnName(int column) const;
    // Column titles of a kind (translated).
    static QStringList columnNames(int dataType);

    // ---- filling (scan thread); the VqData takes ownership of the rows
    void addItem(VqAbstractItem* item);
    void addItems(const QVector<VqAbstractItem*>& items);
    // A row inside a folder row (a VqFileItem of type Folder) of this data.
    bool addSubItem(VqFileItem* folder, VqAbstractItem* item);
    void fillDataOver();
    bool isFillOver() const;
    // Removes every row and the view state that points at rows.
    void clear();

    // ---- rows
    // 0: rows of the current folder; 1: rows left by the filters;
    // 17: checked rows (fully or partly, for folders) among those.
    int count(int flags);
    // filtered: row index of count(1); otherwise of count(0).
    VqAbstractItem* at(int index, bool filtered = true);
    // 0: top-level rows, unfiltered; 1: all files, also those inside folders.
    int allCount(int flags) const;
    int allDeletedCount() const;
    // Files (rows that are not folders) and their bytes, all or checked only.
    int listCount(bool checkedOnly) const;
    qint64 listSize(bool checkedOnly) const;

    // ---- checks (the checked bit lives in the rows)
    bool checked(VqAbstractItem* item) const;
    void setChecked(VqAbstractItem* item, bool on);
    // Every filtered row has the state (true also for an empty view).
    bool checkedAll(bool state);
    void setCheckAll(bool on);
    // The files of a folder: those left by the filters when it is the current
    // folder, all of them otherwise; -1 = the top level (as setCheckAll).
    void setFolderCheckAll(int folder, bool on);
    Qt::CheckState getFolderItemCheckState(VqAbstractItem* item) const;

    // ---- filters (setters take effect at the next read or filter())
    void filter(int folder);
    void setFilterText(const QString& text); // for the current folder
    QString filterText(int folder);
    // Normal mode: true = deleted rows only. Restore mode: true = deleted rows
    // are shown too, false = they are hidden.
    void setFilterODD(bool on, bool restoreMode);
    bool filterODD() const;
    // 0 all, 1 pictures, 2 videos, 3 audio, 4 others (applied at once).
    void filterFileUseMethod(int method);
    int filterFileMethod() const;
    // Forgets the search text kept for the folder at a filtered row index.
    void clearAllFilterCondition(int index);

    // ---- searching away from the user-interface thread
    // What a search of the current folder needs, copied under the lock: the
    // folder's rows, the other filters, and a stamp that changes with every
    // change of rows, filters or folder. The rows must not be cleared while
    // a search of them runs.
    struct SearchInput {
        QVector<VqAbstractItem*> rows;
        bool odd = false;
        bool restoreMode = false;
        int method = 0;
        int columns = 0;
        quint64 stamp = 0;
    };
    SearchInput searchInput() const;
    // Changes with every change of rows, filters, folder or filtered view.
    quint64 stamp() const;
    // The rows of input that the filters and a search text leave, in order;
    // any thread, no lock taken.
    static QVector<VqAbstractItem*> searchRows(const SearchInput& input, const QString& text);
    // Sets the search text of the current folder together with the rows
    // searchRows found for it (in any order: it becomes the view's order);
    // false, changing nothing, when the data has changed since the input was
    // taken.
    bool applySearch(const QString& text, const QVector<VqAbstractItem*>& rows, quint64 stamp);

    // ---- navigation and view memory
    int currentFolderIndex() const;
    // A folder row index of the top level (as at(index, true) there), or -1.
    void setCurrentFolderIndex(int index);
    VqAbstractItem* currentFolderItem() const;
    VqAbstractItem* selectedItem() const;
    void setSelectedItem(VqAbstractItem* item);
    void saveSort(int column, Qt::SortOrder order);
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;

    // ---- recovery marks
    // true: marks exactly the checked files; false: clears every mark.
    void resetRecover(bool fromChecks);
    void setRecover(VqAbstractItem* item, bool on);
    int recoverCount() const;
    // Indexes for at(index, true) of the marked rows in the filtered view.
    QList<int> recoverList();
    // Every marked file, also those hidden by filters or inside folders.
    QList<VqAbstractItem*> recoverItems() const;
    // The same files, each with the folder row holding it (null at the top
    // level), for writers that keep the folders.
    QList<QPair<VqAbstractItem*, VqAbstractItem*>> recoverItemsWithFolders() const;
    qint64 recoverSize() const;

private:
    friend class VqFileItem;
    friend class VqBackup;  // lets the rows of every kind go at once
    bool folderAllChecked(const VqFileItem* folder) const;
    void setFolderChecked(VqFileItem* folder, bool on);
    int folderSize(const VqFileItem* folder) const;

    const QVector<VqAbstractItem*>& sourceRows(const VqAbstractItem* folder) const;
    bool passes(const VqAbstractItem* item, const QString& lowerText) const;
    static bool passesWith(const VqAbstractItem* item, const QString& lowerText, bool odd, bool restoreMode,
                           int method, int columns);
    QVector<VqAbstractItem*> computeRows(const VqAbstractItem* folder) const;
    void ensureRows();
    VqAbstractItem* topLevelFilteredAt(int index);
    Qt::CheckState rowState(const VqAbstractItem* item) const;
    template <typename F> void forEachFile(F f) const;
    void account(VqAbstractItem* item);

    const int m_type;
    const QStringList m_columns;
    mutable QRecursiveMutex m_mutex;
    QVector<VqAbstractItem*> m_top;
    QVector<VqAbstractItem*> m_rows; // the filtered view
    bool m_dirty = true;
    quint64 m_stamp = 0; // counts changes of rows, filters and folder
    bool m_fillOver = false;
    int m_fileCount = 0;
    int m_deletedCount = 0;

    QHash<const VqAbstractItem*, QString> m_texts; // search text per folder (null = top)
    bool m_odd = false;
    bool m_restoreMode = false;
    int m_method = 0;

    int m_folderIndex = -1;
    VqAbstractItem* m_folderItem = nullptr;
    VqAbstractItem* m_selected = nullptr;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The data of kind 8 also carries the contacts reader of the backup.
class VqContactData : public VqData {
public:
    VqContactData() : VqData(8) {}
    ~VqContactData() override;
    IBackupContact* getContactReader() const { return m_reader; }
    void setContactReader(IBackupContact* reader); // takes ownership

private:
    IBackupContact* m_reader = nullptr;
};
