// Contacts (AddressBook.sqlitedb with its pictures), call history
// (CallHistory.storedata, the older call_history.db) and voicemail.

#include "CollectUtil.h"
#include <DataTypeId.h>
#include "Collectors.h"

#include "BackupManifest.h"
#include "ContactNames.h"
#include "FileLookAhead.h"

#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <vector>

namespace Collect {

namespace {

const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
const QString kAddressBookImages = QStringLiteral("Library/AddressBook/AddressBookImages.sqlitedb");
const QString kCallHistory = QStringLiteral("Library/CallHistoryDB/CallHistory.storedata");
const QString kOldCallHistory = QStringLiteral("Library/CallHistory/call_history.db");
const QString kVoicemail = QStringLiteral("Library/Voicemail/voicemail.db");
constexpr int kStepRows = 1000;

QString tr(const char* text)
{
    return QCoreApplication::translate("CiTunesBackup", text);
}

qint64 sizeOf(CollectContext& ctx, const QString& path)
{
    return ctx.bytesOf(QLatin1String(kHomeDomain), path);
}

// Column of a table or NULL, for SELECT lists of optional columns.
QString colOr(const CollectDatabase& db, const QString& table, const QStringList& candidates)
{
    const QString c = db.pickColumn(table, candidates);
    return c.isEmpty() ? QStringLiteral("NULL") : c;
}

// A column of the current row as SQLite holds it: one call into the
// library, then plain reads of the value (the connection is this thread's
// alone, so the unprotected value is safe to read).
sqlite3_value* columnOf(const CollectQuery& q, int column)
{
    sqlite3_stmt* st = q.statement();
    return st && column < q.columnCount() ? sqlite3_column_value(st, column) : nullptr;
}

// An integer column, read as SqlValue::toLongLong() reads it.
qint64 integerOf(const CollectQuery& q, int column)
{
    sqlite3_value* v = columnOf(q, column);
    if (v && sqlite3_value_type(v) == SQLITE_INTEGER)
        return sqlite3_value_int64(v);
    return q.value(column).toLongLong();
}

// A text column as SqlValue::toString() makes it, empty for a null.
QString textOf(const CollectQuery& q, int column)
{
    sqlite3_value* v = columnOf(q, column);
    const int type = v ? sqlite3_value_type(v) : 0;
    if (type == SQLITE_NULL)
        return QString();
    if (type != SQLITE_TEXT)
        return q.value(column).toString();
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int size = sqlite3_value_bytes(v);
    if (!text)
        return QString();
    if (size == 0)
        return QString(QLatin1String(""));  // empty, not null, as toString() gives it
    return isAsciiText(text, size) ? QString::fromLatin1(text, size) : QString::fromUtf8(text, size);
}

// A text column's bytes as SqlValue::textBytes() gives them.
bool textBytesOf(const CollectQuery& q, int column, const char** data, int* size)
{
    sqlite3_value* v = columnOf(q, column);
    const int type = v ? sqlite3_value_type(v) : 0;
    if (type == SQLITE_NULL) {
        *data = "";
        *size = 0;
        return true;
    }
    if (type != SQLITE_TEXT)
        return false;
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    if (!text)
        return false;
    *data = text;
    *size = sqlite3_value_bytes(v);
    return true;
}

// A column's text of a live row or of a recovered one.
QString textAt(const RowView& r, int column)
{
    return r.query() ? textOf(*r.query(), column) : r[column].toString();
}

// Name parts (columns of a row) joined as joinNameParts joins them.
QString joinParts(const RowView& r, std::initializer_list<int> columns)
{
    QVarLengthArray<QString, 4> parts;
    for (int c : columns)
        parts.append(r[c].toString());
    return joinNameParts(parts.constData(), size_t(parts.size()));
}

// The same, made in one string from SQLite's bytes when every part is
// ASCII text or empty (nearly every card).
QString joinColumns(const RowView& r, std::initializer_list<int> columns)
{
    QVarLengthArray<char, 128> out;
    for (int c : columns) {
        const char* text = "";
        int size = 0;
        const bool bytes = r.query() ? textBytesOf(*r.query(), c, &text, &size) : r[c].textBytes(&text, &size);
        if (!bytes || !isAsciiText(text, size))
            return joinParts(r, columns);
        trimAsciiText(&text, &size);
        if (size == 0)
            continue;
        if (!out.isEmpty())
            out.append(' ');
        out.append(text, size);
    }
    return out.isEmpty() ? QString() : QString::fromLatin1(out.constData(), out.size());
}

// The address book's reader handed to the contact data (the detail card
// needs one to show a contact).
class AddressBookReader : public IBackupContact
{
};

constexpr int kPhone = 3;
constexpr int kEmail = 4;
constexpr int kAddress = 5;
// A deleted card takes at most this many values: a damaged or hostile file
// could name one person in any number of carved rows.
constexpr int kMaxDeletedValues = 500;
// Values a book's list is sized for at most before it is read.
constexpr qint64 kMaxReservedValues = 1 << 18;

// One phone number, e-mail address, postal address, ... of a person.
struct Value {
    qint64 person;
    int type;
    qint64 row;
    qint64 uid;  // the multi-value's own id (its address parts name it), -1 when unknown
    QString label;
    QStringList values;  // an address's parts
    qint64 slot = -1;  // its place among the values of its kind on the card
    QString text;  // the value of any other kind: one text, kept without a list
    bool shown() const { return !text.isEmpty() || !values.isEmpty(); }
};

// Values of a deleted card in the card's order: a value carved out of a free
// block has lost its own id, but not its place.
bool bySlot(const Value& a, const Value& b)
{
    return std::tie(a.type, a.slot, a.row) < std::tie(b.type, b.slot, b.row);
}

bool byPerson(const Value& a, const Value& b)
{
    return std::tie(a.person, a.type, a.row) < std::tie(b.person, b.type, b.row);
}

// The parts of one address a card shows, in its order: Street, City,
// State, ZIP, Country. Held in place rather than in a map from key to part:
// a book has thousands of addresses, and a map allocates for every part.
using AddressParts = std::array<QString, 5>;
// The place of a part's key among them; -1 for a key a card does not show,
// kNoKey where the key's text is empty or unknown.
constexpr int kNoKey = -2;
int addressSlot(const QString& key)
{
    static const char* const keys[] = {"Street", "City", "State", "ZIP", "Country"};
    if (key.isEmpty())
        return kNoKey;
    for (int i = 0; i < int(std::size(keys)); ++i)
        if (key == QLatin1String(keys[i]))
            return i;
    return -1;
}

// Address parts, in the order a card shows them.
QStringList addressParts(const AddressParts& parts)
{
    QStringList out;
    for (const QString& part : parts)
        if (!part.isEmpty())
            out << part;
    return out;
}

// SQLite writes a free block's header over the first bytes of a deleted row,
// where its own id is kept: a card deleted in the database file itself
// comes back without it, and so does a postal address. The rows that named
// them (values by the person's id, address parts by the value's id) still
// carry the id. Only when one card (one address) lacks its id and exactly
// one id is named by rows that belong to nothing live or recovered, they are
// tied together; with more of either, which belongs to which is not known,
// and the values stay off the cards.
void tieLostIds(QVector<QVector<QVariant>>& persons, int idColumn, const std::vector<qint64>& livePersons,
                const std::vector<Value>& liveValues, std::vector<Value>& carvedValues,
                const std::vector<std::pair<qint64, qint64>>& liveUids,
                const QHash<qint64, AddressParts>& liveEntries, const QHash<qint64, AddressParts>& carvedEntries)
{
    QSet<qint64> recovered;
    int lost = -1;
    int lostCount = 0;
    for (int i = 0; i < persons.size(); ++i) {
        const QVariant& id = persons.at(i).value(idColumn);
        if (id.isNull()) {
            lost = i;
            ++lostCount;
        } else {
            recovered.insert(id.toLongLong());
        }
    }
    auto unknownPerson = [&](qint64 person) {
        return !recovered.contains(person) && !std::binary_search(livePersons.cbegin(), livePersons.cend(), person);
    };
    if (lostCount == 1) {
        QSet<qint64> named;
        for (const std::vector<Value>* all : {&liveValues, static_cast<const std::vector<Value>*>(&carvedValues)})
            for (const Value& v : *all)
                if (named.size() < 2 && unknownPerson(v.person))
                    named.insert(v.person);
        if (named.size() == 1)
            persons[lost][idColumn] = QVariant(qlonglong(*named.cbegin()));
    }

    Value* lostAddress = nullptr;
    int lostAddresses = 0;
    QSet<qint64> carvedUids;
    for (Value& v : carvedValues) {
        if (v.uid >= 0) {
            carvedUids.insert(v.uid);
        } else if (v.type == kAddress && !std::binary_search(livePersons.cbegin(), livePersons.cend(), v.person)) {
            lostAddress = &v;
            ++lostAddresses;
        }
    }
    if (lostAddresses != 1)
        return;
    auto liveUid = [&liveUids](qint64 uid) {
        auto it = std::lower_bound(liveUids.cbegin(), liveUids.cend(), std::make_pair(uid, std::numeric_limits<qint64>::min()));
        return it != liveUids.cend() && it->first == uid;
    };
    QSet<qint64> named;
    for (const QHash<qint64, AddressParts>* all : {&liveEntries, &carvedEntries})
        for (auto it = all->cbegin(); it != all->cend() && named.size() < 2; ++it)
            if (!carvedUids.contains(it.key()) && !liveUid(it.key()))
                named.insert(it.key());
    if (named.size() == 1)
        lostAddress->uid = *named.cbegin();
}

} // namespace

// ------------------------------------------------------------------ contacts

namespace {

// One reading of the address book into contact rows, step by step: the
// labels and values first, then the people (live, then deleted cards with
// the values carved out of the free space of the value tables).
class ContactReader
{
public:
    ContactReader(CollectContext& ctx, const CollectDatabase& db) : m_ctx(ctx), m_db(db) {}

    void readLabels();
    void readValues();
    void readValue(const CollectQuery& q);
    void readPhotos();
    int countPersons();
    // The live cards; false when the scan was stopped.
    bool addLivePersons(ItemBatch& batch, int total);
    // The people's table could be queried (else no deleted card is looked for).
    bool personsRead() const { return m_personsRead; }
    // Deleted cards with the values left of them; false when stopped.
    bool addDeletedPersons(ItemBatch& batch);

private:
    enum { cId, cFirst, cMiddle, cLast, cFirstPh, cLastPh, cNick, cJob, cDept, cOrg, cNote, cBirthday };
    static const QStringList& wanted()
    {
        static const QStringList columns = {"ROWID", "First", "Middle", "Last", "FirstPhonetic", "LastPhonetic",
                                            "Nickname", "JobTitle", "Department", "Organization", "Note", "Birthday"};
        return columns;
    }
    // The key of a property is its type code as text; one shared string per type.
    const QString& typeKey(int type);
    // The person a live multi-value belongs to, -1 when its id is not live.
    qint64 liveOwner(qint64 uid) const;
    QStringList deletedAddress(qint64 uid, bool withLiveEntries) const;
    std::vector<Value> deletedValues(const SqlValue& idValue) const;
    void readCarvedEntries();
    void readCarvedValues();
    VqAbstractItem* build(const RowView& r, bool deleted);

    CollectContext& m_ctx;
    const CollectDatabase& m_db;
    QHash<qint64, QString> m_labels;
    qint64 m_lastLabel = 0;
    QString m_lastLabelText;  // null until a label was looked up
    QHash<qint64, int> m_entrySlots;  // key id -> its address slot (addressSlot)
    QHash<qint64, AddressParts> m_entries;  // multi-value UID -> its parts
    // Multi-values (phones, e-mails, addresses, ...) by person, property and row.
    std::vector<Value> m_values;
    // UID, person of every live value; filled when a deleted card needs it.
    std::vector<std::pair<qint64, qint64>> m_liveUids;
    static constexpr int kSmallTypes = 64;
    QString m_smallTypeKeys[kSmallTypes];
    QHash<int, QString> m_typeKeys;
    QHash<qint64, QByteArray> m_photos;
    std::vector<qint64> m_livePersons;  // ids in ascending order
    bool m_personsRead = false;
    // Deleted cards: their values are carved out of the free space of the
    // multi-value tables after the persons (and only when a person came back).
    std::vector<Value> m_carvedValues;
    QHash<qint64, AddressParts> m_carvedEntries;  // multi-value UID -> its parts
};

void ContactReader::readLabels()
{
    // Labels and the parts of multi-part values (addresses).
    if (m_db.hasTable(QStringLiteral("ABMultiValueLabel"))) {
        CollectQuery q = m_db.reader();
        if (m_db.exec(q, QStringLiteral("SELECT ROWID, value FROM ABMultiValueLabel")))
            while (q.next())
                m_labels.insert(q.value(0).toLongLong(), cleanLabel(q.value(1).toString()));
    }
    if (m_db.hasTable(QStringLiteral("ABMultiValueEntryKey"))) {
        CollectQuery q = m_db.reader();
        if (m_db.exec(q, QStringLiteral("SELECT ROWID, value FROM ABMultiValueEntryKey")))
            while (q.next())
                m_entrySlots.insert(q.value(0).toLongLong(), addressSlot(q.value(1).toString()));
    }
    if (m_db.hasTable(QStringLiteral("ABMultiValueEntry"))) {
        CollectQuery q = m_db.reader();
        if (m_db.exec(q, QStringLiteral("SELECT parent_id, key, value FROM ABMultiValueEntry")))
            while (q.next()) {
                // Every address named gets its entry, whatever its keys:
                // a deleted card's address is matched by the ids named.
                AddressParts& parts = m_entries[q.value(0).toLongLong()];
                const int slot = m_entrySlots.value(q.value(1).toLongLong(), kNoKey);
                if (slot >= 0)
                    parts[size_t(slot)] = q.value(2).toString();
            }
    }
}

void ContactReader::readValues()
{
    // Read in table order and sorted here by person, property and row:
    // cheaper than an ORDER BY, which makes SQLite copy every row into a
    // sorter first. An address whose parts are all gone stays (without
    // values): a deleted card may still find its parts among the deleted
    // entries.
    const QString t = QStringLiteral("ABMultiValue");
    if (m_db.hasTable(t)) {
        const QString uid = m_db.hasColumn(t, QStringLiteral("UID")) ? QStringLiteral("UID") : QStringLiteral("NULL");
        CollectQuery q = m_db.reader();
        // Sized once by the largest row id (ids are handed out in turn), so
        // the values are not moved as the list grows; bounded, since a
        // damaged file may hold any id.
        if (m_db.exec(q, QStringLiteral("SELECT max(ROWID) FROM ABMultiValue")) && q.next()) {
            const qint64 last = q.value(0).toLongLong();
            m_values.reserve(size_t(qBound<qint64>(0, last, kMaxReservedValues)));
        }
        if (m_db.exec(q, QStringLiteral("SELECT record_id, property, label, value, %1, ROWID, %2 FROM ABMultiValue")
                             .arg(uid, colOr(m_db, t, {"identifier"}))))
            while (q.next())
                readValue(q);
    }
    // A book whose values were written person by person is in order already.
    if (!std::is_sorted(m_values.begin(), m_values.end(), byPerson))
        std::sort(m_values.begin(), m_values.end(), byPerson);
}

void ContactReader::readValue(const CollectQuery& q)
{
    // Columns: record_id, property, label, value, UID, ROWID, identifier.
    sqlite3_value* uidValue = columnOf(q, 4);
    const int uidType = uidValue ? sqlite3_value_type(uidValue) : 0;
    const qint64 uid = uidType == SQLITE_INTEGER ? sqlite3_value_int64(uidValue)
                                                 : (q.value(4).isNull() ? -1 : q.value(4).toLongLong());
    const qint64 person = integerOf(q, 0);
    sqlite3_value* typeValue = columnOf(q, 1);
    const int type = typeValue && sqlite3_value_type(typeValue) == SQLITE_INTEGER ? int(sqlite3_value_int64(typeValue))
                                                                                   : q.value(1).toInt();
    QString text;
    if (type != kAddress) {
        text = textOf(q, 3);
        if (text.isEmpty()) {
            // Its id is live all the same (the others are taken from
            // m_values when a deleted card needs them).
            if (uid >= 0)
                m_liveUids.emplace_back(uid, person);
            return;
        }
    }
    // Most values share a handful of labels: the last one serves the next.
    const qint64 label = integerOf(q, 2);
    if (label != m_lastLabel || m_lastLabelText.isNull()) {
        m_lastLabel = label;
        m_lastLabelText = m_labels.value(label);
    }
    m_values.push_back(
        Value{person, type, integerOf(q, 5), uid, m_lastLabelText, QStringList(), integerOf(q, 6), std::move(text)});
    if (type == kAddress) {
        auto parts = m_entries.constFind(uid);
        if (parts != m_entries.cend())
            m_values.back().values = addressParts(*parts);
    }
}

void ContactReader::readPhotos()
{
    // Pictures: the full-size image, else the thumbnail when it is an image file.
    auto images = openSource(m_ctx, QLatin1String(kHomeDomain), kAddressBookImages);
    if (!images)
        return;
    for (const char* table : {"ABThumbnailImage", "ABFullSizeImage"}) {
        if (!images->hasTable(QLatin1String(table)))
            continue;
        CollectQuery q = images->reader();
        if (images->exec(q, QStringLiteral("SELECT record_id, data FROM %1").arg(QLatin1String(table))))
            while (q.next()) {
                const QByteArray data = q.value(1).toByteArray();
                if (data.startsWith("\xFF\xD8") || data.startsWith("\x89PNG"))
                    m_photos.insert(q.value(0).toLongLong(), data);  // full size replaces the thumbnail
            }
    }
}

int ContactReader::countPersons()
{
    CollectQuery q = m_db.reader();
    if (m_db.exec(q, QStringLiteral("SELECT COUNT(*) FROM ABPerson")) && q.next())
        return q.value(0).toInt();
    return 0;
}

const QString& ContactReader::typeKey(int type)
{
    // The book's own codes are small: those without a look-up.
    if (type >= 0 && type < kSmallTypes) {
        QString& key = m_smallTypeKeys[type];
        if (key.isNull())
            key = QString::number(type);
        return key;
    }
    auto it = m_typeKeys.find(type);
    if (it == m_typeKeys.end())
        it = m_typeKeys.insert(type, QString::number(type));
    return it.value();
}

qint64 ContactReader::liveOwner(qint64 uid) const
{
    auto it = std::lower_bound(m_liveUids.cbegin(), m_liveUids.cend(),
                               std::make_pair(uid, std::numeric_limits<qint64>::min()));
    return it != m_liveUids.cend() && it->first == uid ? it->second : -1;
}

// The parts of a deleted address: the entries still in the table, unless
// its id now names a live value, and the deleted ones for the parts they lack.
QStringList ContactReader::deletedAddress(qint64 uid, bool withLiveEntries) const
{
    AddressParts parts;
    if (withLiveEntries)
        parts = m_entries.value(uid);
    const AddressParts carved = m_carvedEntries.value(uid);
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].isEmpty())
            parts[i] = carved[i];
    return addressParts(parts);
}

// The values of a deleted person: the rows that name it by its id, live
// (left behind when the card went) or carved. A recovered row whose id is
// a live person's is an older copy of that card: the live values stay
// with the live card. Without its id nothing ties a value to a card.
std::vector<Value> ContactReader::deletedValues(const SqlValue& idValue) const
{
    std::vector<Value> own;
    if (idValue.isNull())
        return own;
    const qint64 id = idValue.toLongLong();
    auto ofPerson = [id](const std::vector<Value>& all) {
        return std::equal_range(all.cbegin(), all.cend(), Value{id, 0, 0, 0, QString(), QStringList(), -1, QString()},
                                [](const Value& a, const Value& b) { return a.person < b.person; });
    };
    std::vector<Value> found;
    const bool personLive = std::binary_search(m_livePersons.cbegin(), m_livePersons.cend(), id);
    if (!personLive) {
        const auto range = ofPerson(m_values);
        for (auto v = range.first; v != range.second && int(found.size()) < kMaxDeletedValues; ++v) {
            found.push_back(*v);
            if (v->type == kAddress)
                found.back().values = deletedAddress(v->uid, true);
        }
    }
    const auto range = ofPerson(m_carvedValues);
    for (auto v = range.first; v != range.second && int(found.size()) < kMaxDeletedValues; ++v) {
        const qint64 owner = v->uid >= 0 ? liveOwner(v->uid) : -1;
        if (owner == id && !personLive)
            continue;  // an older copy of a value left behind, which the card shows as it stands
        found.push_back(*v);
        if (v->type == kAddress)
            found.back().values = v->uid >= 0 ? deletedAddress(v->uid, owner < 0) : QStringList();
    }
    // The same value found twice (a copy in the log and one in the file) shows once.
    for (Value& v : found) {
        if (!v.shown())
            continue;
        const bool twice = std::any_of(own.cbegin(), own.cend(), [&v](const Value& o) {
            return o.type == v.type && o.label == v.label && o.text == v.text && o.values == v.values;
        });
        if (!twice)
            own.push_back(std::move(v));
    }
    std::stable_sort(own.begin(), own.end(), bySlot);
    return own;
}

VqAbstractItem* ContactReader::build(const RowView& r, bool deleted)
{
    auto* rec = new VqContactPrivate;
    const QString name = joinColumns(r, {cFirst, cMiddle, cLast});
    const QString phonetic = joinColumns(r, {cFirstPh, cLastPh});
    const QString org = textAt(r, cOrg);
    rec->setHeaderText(0, name);
    rec->setHeaderText(1, phonetic);
    rec->setHeaderText(2, textAt(r, cNick));
    rec->setHeaderText(3, textAt(r, cJob));
    rec->setHeaderText(4, textAt(r, cDept));
    rec->setHeaderText(5, org);
    rec->setNotes(textAt(r, cNote));
    const QVariant birthday = r[cBirthday];
    if (!birthday.isNull() && !birthday.toString().isEmpty())
        rec->setBirthday(QString::number(qint64(birthday.toDouble())));
    const qint64 id = r[cId].toLongLong();
    rec->setPhoto(m_photos.value(id));
    QString phone, email, address;
    auto show = [&](const Value& v) {
        rec->addProperty(v.type == kAddress ? new VqContactProperty(v.type, typeKey(v.type), v.label, v.values)
                                            : VqContactProperty::ofText(v.type, typeKey(v.type), v.label, v.text));
        if (v.type == kPhone && phone.isEmpty())
            phone = v.text;
        else if (v.type == kEmail && email.isEmpty())
            email = v.text;
        else if (v.type == kAddress && address.isEmpty())
            address = v.values.join(QStringLiteral(", "));
    };
    if (deleted) {
        const std::vector<Value> own = deletedValues(r[cId]);
        rec->reserveProperties(int(own.size()));
        for (const Value& v : own)
            show(v);
    } else {
        auto first = std::lower_bound(m_values.cbegin(), m_values.cend(), id,
                                      [](const Value& v, qint64 person) { return v.person < person; });
        auto last = first;
        int shownValues = 0;
        for (; last != m_values.cend() && last->person == id; ++last)
            shownValues += last->shown() ? 1 : 0;
        rec->reserveProperties(shownValues);
        for (auto v = first; v != last; ++v)
            if (v->shown())
                show(*v);
    }
    const QString shown = !name.isEmpty() ? name : (!org.isEmpty() ? org : (!phone.isEmpty() ? phone : email));
    return new VqContactItem({shown, phone, email, org, address}, rec, deleted ? ItemDeleted : 0);
}

bool ContactReader::addLivePersons(ItemBatch& batch, int total)
{
    const QString p = QStringLiteral("ABPerson");
    QStringList cols;
    for (const QString& c : wanted())
        cols << colOr(m_db, p, {c});
    CollectQuery q = m_db.reader();
    if (!m_db.exec(q, QStringLiteral("SELECT %1 FROM ABPerson ORDER BY ROWID").arg(cols.join(QStringLiteral(", "))))) {
        checkRead(m_ctx, q, QLatin1String(kHomeDomain), kAddressBook);
        return true;
    }
    m_personsRead = true;
    m_livePersons.reserve(size_t(std::max(total, 0)));
    int n = 0;
    while (q.next()) {
        const RowView row(q);
        m_livePersons.push_back(row[cId].toLongLong());
        batch.add(build(row, false));
        if (++n % kStepRows == 0 && !m_ctx.step(kStepRows))
            return false;
    }
    m_ctx.step(n % kStepRows);
    checkRead(m_ctx, q, QLatin1String(kHomeDomain), kAddressBook);
    return true;
}

void ContactReader::readCarvedEntries()
{
    for (const QVector<QVariant>& row : m_db.freePageRows(QStringLiteral("ABMultiValueEntry"),
                                                          {QStringLiteral("parent_id"), QStringLiteral("key"),
                                                           QStringLiteral("value")})) {
        const RowView r(row);
        const int slot = m_entrySlots.value(r[1].toLongLong(), kNoKey);
        const QString part = r[2].toString();
        if (r[0].isNull() || slot == kNoKey || part.isEmpty())
            continue;
        // The first copy found of a part stays.
        AddressParts& parts = m_carvedEntries[r[0].toLongLong()];
        if (slot >= 0 && parts[size_t(slot)].isEmpty())
            parts[size_t(slot)] = part;
    }
}

void ContactReader::readCarvedValues()
{
    for (const QVector<QVariant>& row : m_db.freePageRows(QStringLiteral("ABMultiValue"),
                                                          {QStringLiteral("record_id"), QStringLiteral("property"),
                                                           QStringLiteral("label"), QStringLiteral("value"),
                                                           QStringLiteral("UID"), QStringLiteral("identifier")})) {
        const RowView r(row);
        if (r[0].isNull())
            continue;
        Value v{r[0].toLongLong(), r[1].toInt(), 0, r[4].isNull() ? -1 : r[4].toLongLong(), QString(), QStringList(),
                r[5].toLongLong(), QString()};
        // Rows whose id was overwritten go after the others of their person.
        v.row = v.uid >= 0 ? v.uid : std::numeric_limits<qint64>::max();
        if (v.type != kAddress) {
            const QString text = r[3].toString();
            if (text.isEmpty())
                continue;
            v.text = text;
        }
        v.label = m_labels.value(r[2].toLongLong());
        m_carvedValues.push_back(std::move(v));
    }
    std::stable_sort(m_carvedValues.begin(), m_carvedValues.end(), byPerson);
}

bool ContactReader::addDeletedPersons(ItemBatch& batch)
{
    if (!m_ctx.step(0))
        return false;
    QVector<QVector<QVariant>> deletedPersons = m_db.freePageRows(QStringLiteral("ABPerson"), wanted());
    if (deletedPersons.isEmpty())
        return !m_ctx.stopped();
    if (!m_ctx.step(0))
        return false;
    for (const Value& v : m_values)
        if (v.uid >= 0)
            m_liveUids.emplace_back(v.uid, v.person);
    std::sort(m_liveUids.begin(), m_liveUids.end());
    readCarvedEntries();
    if (!m_ctx.step(0))
        return false;
    readCarvedValues();
    if (!m_ctx.step(0))
        return false;
    tieLostIds(deletedPersons, cId, m_livePersons, m_values, m_carvedValues, m_liveUids, m_entries, m_carvedEntries);
    for (const QVector<QVariant>& row : deletedPersons)
        batch.add(build(RowView(row), true));
    return !m_ctx.stopped();
}

} // namespace

qint64 ContactCollector::estimate(CollectContext& ctx) const
{
    return sizeOf(ctx, kAddressBook);
}

bool ContactCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, QLatin1String(kHomeDomain), kAddressBook);
    if (!db || !db->hasTable(QStringLiteral("ABPerson")))
        return true;
    ContactReader reader(ctx, *db);
    reader.readLabels();
    reader.readValues();
    reader.readPhotos();
    const int total = reader.countPersons();
    ctx.setSteps(total);
    VqData* data = ctx.data(DT_Contact);
    if (auto* contacts = dynamic_cast<VqContactData*>(data))
        if (!contacts->getContactReader())
            contacts->setContactReader(new AddressBookReader);
    ItemBatch batch(data);
    if (!reader.addLivePersons(batch, total))
        return false;
    return !reader.personsRead() || reader.addDeletedPersons(batch);
}

// -------------------------------------------------------------- call history

qint64 CallHistoryCollector::estimate(CollectContext& ctx) const
{
    return sizeOf(ctx, kCallHistory) + sizeOf(ctx, kOldCallHistory);
}

namespace {

// One reading of the call history's stores into call rows.
class CallReader
{
public:
    CallReader(CollectContext& ctx, VqData* data)
        : m_ctx(ctx)
        , m_data(data)
        // Translated once, not per row.
        , m_outgoing(tr("Outgoing"))
        , m_incoming(tr("Incoming"))
        , m_missed(tr("Missed"))
        , m_video(QStringLiteral(" (%1)").arg(tr("FaceTime Video")))
        , m_audio(QStringLiteral(" (%1)").arg(tr("FaceTime Audio")))
    {
    }

    // iOS 8 and later: the Core Data store; false when the scan was stopped.
    bool readStore();
    // Before iOS 8: call_history.db, Unix times; bit 0 of flags = outgoing.
    bool readOldStore();

private:
    // A live call with its time as SQLite orders numbers: an integer and a
    // real compare exactly as long doubles.
    struct Placed {
        long double when;
        VqAbstractItem* item;
    };
    enum { cName, cAddress, cOriginated, cAnswered, cType, cDate, cDuration, cCountry };

    QString typeText(bool outgoing, bool answered, int callType) const
    {
        QString t = outgoing ? m_outgoing : (answered ? m_incoming : m_missed);
        if (callType == 8)
            t += m_video;
        else if (callType == 16)
            t += m_audio;
        return t;
    }
    QString nameOf(const QString& number);
    const QString& countryShown(const QString& country);
    QString duration(double seconds);
    VqAbstractItem* make(const QString& storedName, const QString& number, const QString& type, const QDateTime& when,
                         double duration, const QString& country, bool deleted);
    // `date` is the time column's value when it was read already.
    VqAbstractItem* makeFromStore(const RowView& r, bool deleted, const QVariant* date = nullptr);
    // The time as a number to order by, and as read; false when it is not
    // a number.
    static bool placeOf(const SqlValue& date, long double* when, QVariant* value);
    bool readLiveInOrder(CollectDatabase& db, const QString& select, ItemBatch& batch, int* stepped);
    static void newestFirst(std::vector<Placed>& placed);
    QString timeOf(const QDateTime& when);
    void readLiveSorted(CollectDatabase& db, const QString& select, int stepped, ItemBatch& batch);

    CollectContext& m_ctx;
    VqData* m_data;
    const QString m_outgoing, m_incoming, m_missed, m_video, m_audio;
    // Who called or was called, by the address book of the same backup (as
    // message threads are named) when the call record keeps no name.
    ContactNames m_contacts;
    bool m_contactsRead = false;
    QString m_country, m_countryShown;  // the last call's country code, and as shown
    QByteArray m_countryKey;  // m_country's bytes when it is plain ASCII, else empty
    // Durations of up to an hour and a bit as shown, made once each: calls
    // of the same length share one text.
    QVector<QString> m_durations;
    qint64 m_day = 0;   // the day (local, since 1970) of the last call's time
    QString m_dayText;  // its "yyyy-MM-dd " text, empty until one was made
    bool m_stopped = false;
};

QString CallReader::nameOf(const QString& number)
{
    if (!m_contactsRead) {
        m_contactsRead = true;
        m_contacts.load(m_ctx);
    }
    // A lookup allocates nothing: cheaper than remembering every number.
    return m_contacts.isEmpty() ? QString() : m_contacts.nameOf(number);
}

const QString& CallReader::countryShown(const QString& country)
{
    // A call list names a handful of countries, in capitals or not: the
    // last one's capitals serve the next call from the same country.
    if (country != m_country) {
        m_country = country;
        m_countryShown = country.isUpper() ? country : country.toUpper();
        bool ascii = true;
        for (const QChar c : country)
            ascii = ascii && c.unicode() < 0x80;
        m_countryKey = ascii ? country.toLatin1() : QByteArray();
    }
    return m_countryShown;
}

QString CallReader::duration(double seconds)
{
    // durationText() shows whole seconds, rounded as here.
    constexpr int kShared = 4096;
    if (!std::isfinite(seconds) || seconds < 0 || seconds + 0.5 >= kShared)
        return durationText(seconds);
    const int s = int(seconds + 0.5);
    if (m_durations.isEmpty())
        m_durations.resize(kShared);
    QString& text = m_durations[s];
    if (text.isNull())
        text = durationText(double(s));
    return text;
}

VqAbstractItem* CallReader::make(const QString& storedName, const QString& number, const QString& type,
                                 const QDateTime& when, double duration, const QString& country, bool deleted)
{
    const QString name = storedName.trimmed().isEmpty() ? nameOf(number) : storedName;
    // Texts and sort values (the time and the duration) in one allocation.
    return new VqAbstractItem({name, number, type, timeOf(when), this->duration(duration), countryShown(country)},
                              {QVariant(), QVariant(), QVariant(), when, duration}, deleted ? ItemDeleted : 0);
}

VqAbstractItem* CallReader::makeFromStore(const RowView& r, bool deleted, const QVariant* date)
{
    // ZADDRESS is text, or a blob holding the UTF-8 number.
    const QString number = r[cAddress].utf8Text();
    // Most calls name the country of the call before: that one is not
    // made into a string again.
    const SqlValue country = r[cCountry];
    return make(r[cName].toString(), number,
                typeText(r[cOriginated].toInt() != 0, r[cAnswered].toInt() != 0, r[cType].toInt()),
                date ? macTime(*date) : macTime(r[cDate]),
                r[cDuration].toDouble(),
                !m_countryKey.isEmpty() && country.equals(QLatin1String(m_countryKey)) ? m_country : country.toString(),
                deleted);
}

bool CallReader::placeOf(const SqlValue& date, long double* when, QVariant* value)
{
    // Without a long double that holds every 64-bit integer, SQLite orders.
    if (std::numeric_limits<long double>::digits < 64)
        return false;
    bool ok = false;
    if (date.isInteger()) {
        const qint64 seconds = date.toLongLong(&ok);
        *when = static_cast<long double>(seconds);
        *value = QVariant(qlonglong(seconds));
        return ok;
    }
    const char* text = nullptr;
    int size = 0;
    if (date.isBlob() || date.textBytes(&text, &size))
        return false;  // a blob, a text or none
    const double seconds = date.toDouble(&ok);
    *when = static_cast<long double>(seconds);
    *value = QVariant(seconds);
    return ok;
}

// The live calls in the table's order, each made into its row at once, then
// put newest first here: cheaper than SQLite's ORDER BY, which copies every
// row into its sorter first. Equal times keep the table's order, as SQLite's
// sorter keeps them. False when a row held a time that is not a number:
// then nothing was added (SQLite orders those), and `stepped` says how many
// rows were counted in the progress.
bool CallReader::readLiveInOrder(CollectDatabase& db, const QString& select, ItemBatch& batch, int* stepped)
{
    CollectQuery q = db.reader();
    std::vector<Placed> placed;
    int n = 0;
    bool numbers = true;
    if (db.exec(q, select)) {
        while (q.next()) {
            const RowView row(q);
            long double when = 0;
            QVariant date;
            if (!placeOf(row[cDate], &when, &date)) {
                numbers = false;
                break;
            }
            placed.push_back(Placed{when, makeFromStore(row, false, &date)});
            if (++n % kStepRows == 0 && !m_ctx.step(kStepRows)) {
                m_stopped = true;
                break;
            }
        }
    }
    if (!numbers) {
        for (const Placed& p : placed)
            delete p.item;
        *stepped = n - n % kStepRows;
        return false;
    }
    newestFirst(placed);
    for (const Placed& p : placed)
        batch.add(p.item);
    if (!m_stopped) {
        m_ctx.step(n % kStepRows);
        checkRead(m_ctx, q, QLatin1String(kHomeDomain), kCallHistory);
    }
    return true;
}

void CallReader::newestFirst(std::vector<Placed>& placed)
{
    auto newer = [](const Placed& a, const Placed& b) { return a.when > b.when; };
    // A store adds calls as they happen: its order is oldest first, each
    // call later than the one before, and turned round it is the list's.
    // Any other order is sorted, equal times keeping theirs.
    bool older = true;
    for (size_t i = 1; i < placed.size() && older; ++i)
        older = placed[i - 1].when < placed[i].when;
    if (older)
        std::reverse(placed.begin(), placed.end());
    else
        std::stable_sort(placed.begin(), placed.end(), newer);
}

// The time as timeText() shows it. Calls come in runs of the same day: the
// day's text is made once, and only the time of day for each call.
QString CallReader::timeOf(const QDateTime& when)
{
    constexpr qint64 kDayMs = 86400 * 1000;
    const Qt::TimeSpec spec = when.timeSpec();
    if (!when.isValid() || (spec != Qt::OffsetFromUTC && spec != Qt::UTC))
        return timeText(when);
    const qint64 local = when.toMSecsSinceEpoch() + qint64(when.offsetFromUtc()) * 1000;
    const qint64 day = local >= 0 ? local / kDayMs : -((-local + kDayMs - 1) / kDayMs);
    if (day != m_day || m_dayText.isEmpty()) {
        const QString text = timeText(when);
        if (text.size() != 19)
            return text;
        m_day = day;
        m_dayText = text.left(11);
        return text;
    }
    const int seconds = int((local - day * kDayMs) / 1000);
    QString out(19, Qt::Uninitialized);
    QChar* c = out.data();
    std::copy(m_dayText.constBegin(), m_dayText.constEnd(), c);
    const int parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    for (int i = 0; i < 3; ++i) {
        c[11 + i * 3] = QLatin1Char(char('0' + parts[i] / 10));
        c[12 + i * 3] = QLatin1Char(char('0' + parts[i] % 10));
        if (i < 2)
            c[13 + i * 3] = QLatin1Char(':');
    }
    return out;
}

// The live calls ordered by SQLite, for times of any kind; the first
// `stepped` rows were counted already.
void CallReader::readLiveSorted(CollectDatabase& db, const QString& select, int stepped, ItemBatch& batch)
{
    CollectQuery q = db.reader();
    if (db.exec(q, select + QStringLiteral(" ORDER BY ZDATE DESC"))) {
        int n = 0;
        while (q.next()) {
            batch.add(makeFromStore(RowView(q), false));
            if (++n > stepped && !m_ctx.step(1)) {
                m_stopped = true;
                return;
            }
        }
    }
    checkRead(m_ctx, q, QLatin1String(kHomeDomain), kCallHistory);
}

bool CallReader::readStore()
{
    auto db = openSource(m_ctx, QLatin1String(kHomeDomain), kCallHistory);
    const QString t = QStringLiteral("ZCALLRECORD");
    if (!db || !db->hasTable(t) || !db->hasColumn(t, QStringLiteral("ZDATE")))
        return !m_ctx.stopped();
    const QStringList wanted = {"ZNAME", "ZADDRESS", "ZORIGINATED", "ZANSWERED", "ZCALLTYPE", "ZDATE",
                                "ZDURATION", "ZISO_COUNTRY_CODE"};
    QStringList cols;
    for (const QString& c : wanted)
        cols << colOr(*db, t, {c});
    int total = 0;
    {
        CollectQuery q = db->reader();
        if (db->exec(q, QStringLiteral("SELECT COUNT(*) FROM ZCALLRECORD")) && q.next())
            total = q.value(0).toInt();
    }
    m_ctx.setSteps(total);
    ItemBatch batch(m_data);
    const QString select = QStringLiteral("SELECT %1 FROM ZCALLRECORD").arg(cols.join(QStringLiteral(", ")));
    int stepped = 0;
    if (!readLiveInOrder(*db, select, batch, &stepped))
        readLiveSorted(*db, select, stepped, batch);
    if (m_stopped)
        return false;
    for (const QVector<QVariant>& row : db->freePageRows(t, wanted))
        batch.add(makeFromStore(RowView(row), true));
    return !m_ctx.stopped();
}

bool CallReader::readOldStore()
{
    auto db = openSource(m_ctx, QLatin1String(kHomeDomain), kOldCallHistory);
    const QString t = QStringLiteral("call");
    if (!db || !db->hasTable(t) || !db->hasColumn(t, QStringLiteral("date")))
        return !m_ctx.stopped();
    CollectQuery q = db->reader();
    ItemBatch batch(m_data);
    if (db->exec(q, QStringLiteral("SELECT %1, address, flags, date, duration, %2 FROM call ORDER BY date DESC")
                        .arg(colOr(*db, t, {"name"}), colOr(*db, t, {"country_code"})))) {
        while (q.next()) {
            const int flags = q.value(2).toInt();
            const double duration = q.value(4).toDouble();
            batch.add(make(q.value(0).toString(), q.value(1).toString(),
                           typeText(flags & 1, duration > 0, (flags & 16) ? 16 : 0), unixTime(q.value(3)), duration,
                           q.value(5).toString(), false));
            if (!m_ctx.step(0))
                return false;
        }
    }
    checkRead(m_ctx, q, QLatin1String(kHomeDomain), kOldCallHistory);
    return !m_ctx.stopped();
}

} // namespace

bool CallHistoryCollector::collect(CollectContext& ctx)
{
    CallReader reader(ctx, ctx.data(DT_CallHistory));
    return reader.readStore() && reader.readOldStore();
}

// ----------------------------------------------------------------- voicemail

namespace {

// The number of a voicemail's audio file named "<number>.amr" as the app
// names it (digits, no leading zero, a sign allowed), without a string
// made for each file of the folder.
bool voicemailNumber(QStringView name, qint64* id)
{
    const QLatin1String ext(".amr");
    if (!name.endsWith(ext))
        return false;
    QStringView digits = name.left(name.size() - ext.size());
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits = digits.mid(1);
    if (digits.isEmpty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == QLatin1Char('0')))
        return false;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (negative && value == 0)
        return false;
    *id = negative ? -value : value;
    return true;
}

} // namespace

qint64 VoicemailCollector::estimate(CollectContext& ctx) const
{
    return sizeOf(ctx, kVoicemail);
}

bool VoicemailCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, QLatin1String(kHomeDomain), kVoicemail);
    const QString t = QStringLiteral("voicemail");
    if (!db || !db->hasTable(t) || !db->hasColumn(t, QStringLiteral("date")))
        return true;
    CollectQuery q = db->reader();
    int total = 0;
    if (db->exec(q, QStringLiteral("SELECT COUNT(*) FROM voicemail")) && q.next())
        total = q.value(0).toInt();
    ctx.setSteps(total);
    // date is Unix time, trashed_date Mac absolute time (a trashed message
    // is in the app's "Deleted Messages").
    if (!db->exec(q, QStringLiteral("SELECT ROWID, %1, %2, date, %3, %4 FROM voicemail ORDER BY date DESC")
                         .arg(colOr(*db, t, {"sender"}), colOr(*db, t, {"callback_num"}), colOr(*db, t, {"duration"}),
                              colOr(*db, t, {"trashed_date"})))) {
        checkRead(ctx, q, QLatin1String(kHomeDomain), kVoicemail);
        return true;
    }
    // Each message's audio is Library/Voicemail/<ROWID>.amr: the folder is
    // indexed by that number once, instead of a path built and looked up
    // per row. The index is a sorted array (one allocation); as the file
    // list's own lookup would, the last entry of a number wins.
    struct Audio {
        qint64 id;
        const BackupFileEntry* entry;
    };
    std::vector<Audio> audio;
    const QString folder = QStringLiteral("Library/Voicemail/");
    const QVector<const BackupFileEntry*> listed = ctx.listUnder(QLatin1String(kHomeDomain), folder);
    audio.reserve(size_t(listed.size()));
    for (const BackupFileEntry* e : listed) {
        qint64 id = 0;
        if (voicemailNumber(QStringView(e->relativePath).mid(folder.size()), &id))
            audio.push_back({id, e});
    }
    std::stable_sort(audio.begin(), audio.end(), [](const Audio& a, const Audio& b) { return a.id < b.id; });
    auto audioOf = [&audio](qint64 id) -> const BackupFileEntry* {
        const auto after =
            std::upper_bound(audio.begin(), audio.end(), id, [](qint64 v, const Audio& a) { return v < a.id; });
        return after == audio.begin() || (after - 1)->id != id ? nullptr : (after - 1)->entry;
    };
    // Looked at newest first, as the rows come (a later message has a
    // higher number).
    QVector<const BackupFileEntry*> audioFiles;
    audioFiles.reserve(int(audio.size()));
    for (auto it = audio.rbegin(); it != audio.rend(); ++it)
        audioFiles.append(it->entry);
    // The files are looked at on workers while the rows are read.
    FileLookAhead files(ctx, audioFiles);
    ItemBatch batch(ctx.data(DT_Voicemail), 64);
    while (q.next()) {
        if (!ctx.step())
            return false;
        const qint64 id = q.value(0).toLongLong();
        QString number = q.value(1).toString();
        if (number.isEmpty())
            number = q.value(2).toString();
        const QDateTime when = unixTime(q.value(3));
        const double duration = q.value(4).toDouble();
        const bool trashed = q.value(5).toDouble() > 0;
        const BackupFileEntry* audio = audioOf(id);
        // The path and its size from one look at the file.
        qint64 size = -1;
        const QString path = audio ? files.localFile(*audio, &size) : QString();
        // A recording cut short or emptied is told, not passed off as whole.
        const qint64 listed = audio ? CollectContext::fileSize(*audio) : -1;
        if (!path.isEmpty() && listed > 0 && size != listed)
            ctx.reportDamaged(*audio);
        batch.add(new VqFileItem({number, timeText(when), durationText(duration)}, {QVariant(), when, duration},
                                 VqFileItem::Audio, path, path.isEmpty() ? 0 : qMax<qint64>(0, size),
                                 trashed ? ItemDeleted : 0));
    }
    return true;
}

} // namespace Collect
