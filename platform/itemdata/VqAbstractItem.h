#pragma once
// One row of scanned data. Rows are plain objects (no QObject) so that a scan
// of hundreds of thousands of records stays small. A row is built completely
// by the scan thread before it is handed to its VqData; afterwards only its
// flags change, and those are atomic, so views may read rows while the scan
// thread keeps adding others.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <initializer_list>

class VqData;

// Bits of VqAbstractItem::flag / setFlag.
enum ItemFlag {
    ItemDeleted = 1,
    ItemChecked = 2,
    ItemLocked = 8,
    ItemDamaged = 0x10,  // its content could not be read whole; what is shown is what remained
    ItemRecover = 0x100, // marked for the next recovery or restore (kept by VqData)
};

class VqAbstractItem {
public:
    explicit VqAbstractItem(const QStringList& values = QStringList(), int flags = 0);
    // The texts of the columns and the sort values of the first ones
    // (sortValues[i] sorts column i; an invalid one sorts by the text), kept
    // in one allocation: a scan makes one row per record.
    VqAbstractItem(std::initializer_list<QString> values, std::initializer_list<QVariant> sortValues,
                   int flags = 0);
    virtual ~VqAbstractItem();
    VqAbstractItem(const VqAbstractItem&) = delete;
    VqAbstractItem& operator=(const VqAbstractItem&) = delete;

    // Text of a column ("" outside the row).
    QString value(int column) const;
    void setValue(int column, const QString& text);
    int valueCount() const { return m_valueCount; }

    virtual bool flag(int bit) const;
    // A folder passes the checked bit on to everything inside it.
    virtual void setFlag(bool on, int bit);
    int flags() const { return int(m_flags.load(std::memory_order_relaxed)); }

    // Value to sort a column by (numbers, dates); invalid = sort by the text.
    QVariant sortValue(int column) const;
    void setSortValue(int column, const QVariant& value);

    qint64 size() const { return m_size; }
    void setSize(qint64 bytes) { m_size = bytes; }

    // Rows inside this one (files of an app folder); 0 for plain rows.
    virtual int subItemCount() const { return 0; }

    // The VqData holding the row (null before it is added).
    VqData* owner() const { return m_owner; }

protected:
    void setOwnFlag(bool on, int bit);

private:
    friend class VqData;
    QString* texts() const { return static_cast<QString*>(m_cells); }
    QVariant* sorts() const { return reinterpret_cast<QVariant*>(texts() + m_valueCount); }
    // Makes room for `values` texts and `sorts` sort values, keeping those held.
    void resize(int values, int sorts);

    // One block: m_valueCount texts, then m_sortCount sort values.
    void* m_cells = nullptr;
    int m_valueCount = 0;
    int m_sortCount = 0;
    qint64 m_size = 0;
    std::atomic<quint32> m_flags;
    VqData* m_owner = nullptr;
};
