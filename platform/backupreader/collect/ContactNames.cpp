#include "ContactNames.h"

#include "CollectUtil.h"
#include "Collector.h"

#include <Log.h>

#include <QHashFunctions>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <vector>


namespace Collect {

namespace {

const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
constexpr int kPhoneProperty = 3;
constexpr int kEmailProperty = 4;
// Keys and digits of one book stay far below this; past it a (hostile)
// book's further values are left out rather than overflow an offset.
constexpr size_t kMaxKeyBytes = size_t(1) << 30;

// The digits of a number as they are compared, in a buffer of the caller's
// (nothing allocated for a number of usual length).
struct Digits {
    QVarLengthArray<char, 40> buf;
    int begin = 0;  // after an international or trunk prefix
    bool international = false;
    const char* data() const { return buf.constData() + begin; }
    int size() const { return buf.size() - begin; }

    // The prefixes, once the digits are in the buffer.
    void finish()
    {
        begin = 0;
        const int n = buf.size();
        if (!international && n >= 2 && buf[0] == '0' && buf[1] == '0') {
            international = true;
            begin = 2;
        }
        if (!international) {
            // A national number's trunk prefix is not part of the number.
            while (begin < n - 1 && buf[begin] == '0')
                ++begin;
        }
    }
};

// False for a handle with letters (not a number). Blanks before the number
// do not count, but a leading "+" does.
bool parseDigits(const QString& text, Digits* out)
{
    const QChar* c = text.constData();
    const QChar* end = c + text.size();
    while (c < end && c->isSpace())
        ++c;
    out->international = c < end && *c == QLatin1Char('+');
    out->buf.clear();
    for (; c < end; ++c) {
        const ushort u = c->unicode();
        // Plain ASCII (nearly every number) without the Unicode tables.
        if (u < 0x80) {
            if (u >= '0' && u <= '9')
                out->buf.append(char(u));
            else if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')
                return false;  // letters: not a plain number (an alphanumeric sender)
            continue;
        }
        if (c->isLetter())
            return false;
        if (c->isDigit())
            out->buf.append(char('0' + c->digitValue()));
    }
    out->finish();
    return true;
}

// The same for ASCII bytes, as SQLite holds them.
bool parseAsciiDigits(const char* c, int n, Digits* out)
{
    const char* end = c + n;
    while (c < end && isAsciiSpace(*c))
        ++c;
    out->international = c < end && *c == '+';
    out->buf.clear();
    for (; c < end; ++c) {
        const char u = *c;
        if (u >= '0' && u <= '9')
            out->buf.append(u);
        else if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')
            return false;
    }
    out->finish();
    return true;
}

// The bucket of a number: its last digits (all of them when shorter), as
// one number that also keeps how many there are ("0123" is not "123").
// Never 0, which marks an empty slot.
quint64 bucketOf(const char* digits, int size)
{
    const int n = qMin(size, ContactNames::kMinSuffixDigits);
    quint64 value = 0;
    for (int i = size - n; i < size; ++i)
        value = value * 10 + quint64(digits[i] - '0');
    return value * 8 + quint64(n);
}

size_t slotOf(quint64 key, size_t mask)
{
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// An e-mail address as it is compared: trimmed and in lower case. Plain
// ASCII stays as it is; other text is kept as UTF-16 behind a byte no ASCII
// key starts with.
using Key = QVarLengthArray<char, 64>;

void keyOfLowered(const QString& lower, Key* key)
{
    key->clear();
    bool ascii = true;
    for (const QChar c : lower)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        for (const QChar c : lower)
            key->append(char(c.unicode()));
        return;
    }
    key->append(char(0x80));
    key->append(reinterpret_cast<const char*>(lower.constData()), lower.size() * int(sizeof(QChar)));
}

void asciiKey(const char* s, int n, Key* key)
{
    trimAsciiText(&s, &n);
    key->resize(n);
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        (*key)[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
}

void emailKey(const QString& handle, Key* key)
{
    const QChar* c = handle.constData();
    bool ascii = true;
    for (int i = 0; i < handle.size() && ascii; ++i)
        ascii = c[i].unicode() < 0x80;
    if (!ascii) {
        keyOfLowered(handle.trimmed().toLower(), key);
        return;
    }
    QVarLengthArray<char, 64> bytes(handle.size());
    for (int i = 0; i < handle.size(); ++i)
        bytes[i] = char(c[i].unicode());
    asciiKey(bytes.constData(), bytes.size(), key);
}

} // namespace

// The names and the keys they are found by, in a few flat arrays: a book of
// thousands of people costs a handful of allocations, not several each.
struct ContactNames::Data : public QSharedData {
    struct Phone {
        quint64 bucket;
        quint32 at;    // its digits in `digits`
        quint32 size;
        quint32 name;  // in `names`
        bool international;  // written with its country code
    };
    struct Email {
        quint32 at;  // its key in `emailKeys`
        quint32 size;
        quint32 name;
    };
    struct Slot {
        quint64 bucket = 0;  // 0: empty
        quint32 first = 0;   // its run in `phones`
        quint32 count = 0;
    };

    QVector<QString> names;
    std::vector<char> digits;
    std::vector<Phone> phones;  // by bucket (as added within one) once sorted
    std::vector<Slot> phoneSlots;
    bool sorted = true;
    std::vector<char> emailKeys;
    std::vector<Email> emails;
    std::vector<quint32> emailSlots;  // 1 + the index of an address; 0 empty

    quint32 addName(const QString& name)
    {
        names.append(name);
        return quint32(names.size() - 1);
    }
    void addPhone(const Digits& d, quint32 name);
    void addEmail(const Key& key, quint32 name);
    // Sorts the numbers added since the last call and indexes their buckets.
    void finishPhones();
    const Email* findEmail(const char* key, int size) const;
    QString phoneName(const Digits& d) const;

private:
    void growEmails();
    bool samePhone(const Phone& a, const char* b, int bSize, bool bInternational) const;
};

void ContactNames::Data::addPhone(const Digits& d, quint32 name)
{
    if (d.size() == 0 || digits.size() + size_t(d.size()) > kMaxKeyBytes)
        return;
    phones.push_back(Phone{bucketOf(d.data(), d.size()), quint32(digits.size()), quint32(d.size()), name,
                           d.international});
    digits.insert(digits.end(), d.data(), d.data() + d.size());
    sorted = false;
}

void ContactNames::Data::finishPhones()
{
    if (sorted)
        return;
    sorted = true;
    std::stable_sort(phones.begin(), phones.end(),
                     [](const Phone& a, const Phone& b) { return a.bucket < b.bucket; });
    size_t capacity = 16;
    while (capacity < phones.size() * 2)
        capacity *= 2;
    phoneSlots.assign(capacity, Slot());
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < phones.size();) {
        size_t end = i + 1;
        while (end < phones.size() && phones[end].bucket == phones[i].bucket)
            ++end;
        size_t s = slotOf(phones[i].bucket, mask);
        while (phoneSlots[s].bucket != 0)
            s = (s + 1) & mask;
        phoneSlots[s] = Slot{phones[i].bucket, quint32(i), quint32(end - i)};
        i = end;
    }
}

void ContactNames::Data::growEmails()
{
    const size_t capacity = std::max<size_t>(16, emailSlots.size() * 2);
    emailSlots.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < emails.size(); ++i) {
        size_t s = size_t(qHashBits(emailKeys.data() + emails[i].at, emails[i].size)) & mask;
        while (emailSlots[s] != 0)
            s = (s + 1) & mask;
        emailSlots[s] = quint32(i + 1);
    }
}

const ContactNames::Data::Email* ContactNames::Data::findEmail(const char* key, int size) const
{
    if (emailSlots.empty())
        return nullptr;
    const size_t mask = emailSlots.size() - 1;
    for (size_t s = size_t(qHashBits(key, size_t(size))) & mask; emailSlots[s] != 0; s = (s + 1) & mask) {
        const Email& e = emails[emailSlots[s] - 1];
        if (int(e.size) == size && std::memcmp(emailKeys.data() + e.at, key, size_t(size)) == 0)
            return &e;
    }
    return nullptr;
}

void ContactNames::Data::addEmail(const Key& key, quint32 name)
{
    // The first contact with an address keeps it.
    if (key.isEmpty() || emailKeys.size() + size_t(key.size()) > kMaxKeyBytes || findEmail(key.constData(), key.size()))
        return;
    emails.push_back(Email{quint32(emailKeys.size()), quint32(key.size()), name});
    emailKeys.insert(emailKeys.end(), key.constData(), key.constData() + key.size());
    if (emails.size() * 2 > emailSlots.size()) {
        growEmails();
        return;
    }
    const size_t mask = emailSlots.size() - 1;
    size_t s = size_t(qHashBits(key.constData(), size_t(key.size()))) & mask;
    while (emailSlots[s] != 0)
        s = (s + 1) & mask;
    emailSlots[s] = quint32(emails.size());
}

bool ContactNames::Data::samePhone(const Phone& a, const char* b, int bSize, bool bInternational) const
{
    const int as = int(a.size);
    const char* ad = digits.data() + a.at;
    if (as == 0 || bSize == 0)
        return false;
    if (as == bSize && std::memcmp(ad, b, size_t(as)) == 0)
        return true;
    // Only the side written without a country code may lack one; country
    // codes have one to three digits.
    const bool aShorter = as < bSize;
    const int shortSize = aShorter ? as : bSize;
    const int longSize = aShorter ? bSize : as;
    const bool shortInternational = aShorter ? a.international : bInternational;
    const char* shortDigits = aShorter ? ad : b;
    const char* longDigits = aShorter ? b : ad;
    const int extra = longSize - shortSize;
    return !shortInternational && shortSize >= kMinSuffixDigits && extra <= 3
        && std::memcmp(shortDigits, longDigits + extra, size_t(shortSize)) == 0;
}

QString ContactNames::Data::phoneName(const Digits& d) const
{
    if (d.size() == 0 || phoneSlots.empty())
        return QString();
    const quint64 bucket = bucketOf(d.data(), d.size());
    const size_t mask = phoneSlots.size() - 1;
    size_t s = slotOf(bucket, mask);
    while (phoneSlots[s].bucket != 0 && phoneSlots[s].bucket != bucket)
        s = (s + 1) & mask;
    const Slot& slot = phoneSlots[s];
    if (slot.bucket == 0)
        return QString();
    const Phone* first = phones.data() + slot.first;
    const Phone* end = first + slot.count;
    // The same digits win over a match without the country code.
    for (const Phone* p = first; p != end; ++p)
        if (int(p->size) == d.size() && std::memcmp(digits.data() + p->at, d.data(), p->size) == 0)
            return names.at(int(p->name));
    for (const Phone* p = first; p != end; ++p)
        if (samePhone(*p, d.data(), d.size(), d.international))
            return names.at(int(p->name));
    return QString();
}

ContactNames::ContactNames() : d(new Data) {}
ContactNames::~ContactNames() = default;
ContactNames::ContactNames(const ContactNames& other) = default;
ContactNames& ContactNames::operator=(const ContactNames& other) = default;

bool ContactNames::isEmpty() const
{
    return d->emails.empty() && d->phones.empty();
}

namespace {

// One number or address by the strings' way (any text).
void addHandle(ContactNames::Data& data, const QString& handle, quint32 name)
{
    if (handle.contains(QLatin1Char('@'))) {
        Key key;
        emailKey(handle, &key);
        data.addEmail(key, name);
        return;
    }
    Digits digits;
    if (parseDigits(handle, &digits))
        data.addPhone(digits, name);
}

} // namespace

void ContactNames::add(const QString& handle, const QString& name)
{
    if (name.isEmpty())
        return;
    addHandle(*d, handle, d->addName(name));
    d->finishPhones();
}

QString ContactNames::nameOf(const QString& handle) const
{
    if (handle.contains(QLatin1Char('@'))) {
        Key key;
        emailKey(handle, &key);
        const Data::Email* e = d->findEmail(key.constData(), key.size());
        return e ? d->names.at(int(e->name)) : QString();
    }
    // The handle's digits are looked at where they are written, without a
    // string of their own: a call list asks once per call.
    Digits digits;
    if (!parseDigits(handle, &digits))
        return QString();
    return d->phoneName(digits);
}

void ContactNames::load(CollectContext& ctx)
{
    // Read quietly: the contacts kind reports the address book's state.
    // Opened for every kind that asks, so each records a missing or
    // unreadable address book as before; read only once a scan.
    std::shared_ptr<CollectDatabase> db = ctx.openDatabase(QLatin1String(kHomeDomain), kAddressBook);
    if (!db)
        return;
    *this = ctx.namesOf(*db, [&db](ContactNames& names) { names.read(*db); });
}

namespace {

// The people's names by their ids, made from the columns where SQLite
// holds them when they are plain ASCII (nearly every book).
class PersonNames
{
public:
    explicit PersonNames(ContactNames::Data& data) : m_data(data) {}
    // Reads First, Middle, Last, Organization, Nickname (columns 1 to 5).
    void add(const CollectQuery& q);
    void finish();
    // The name's index; -1 for a person without a name, -2 for an unknown one.
    qint64 nameOf(qint64 person) const;

private:
    static QString nameFromStrings(const CollectQuery& q);
    bool asciiName(const CollectQuery& q, QVarLengthArray<char, 128>* out) const;

    ContactNames::Data& m_data;
    std::vector<std::pair<qint64, qint64>> m_ids;  // person -> name index or -1
    bool m_dense = true;  // ids are first, first + 1, ...
};

QString PersonNames::nameFromStrings(const CollectQuery& q)
{
    QString name = joinNameParts({q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    if (name.isEmpty())
        name = q.value(4).toString().trimmed();
    if (name.isEmpty())
        name = q.value(5).toString().trimmed();
    return name;
}

// The name as nameFromStrings() makes it, when every part is ASCII text
// or empty; false otherwise (the caller then takes the strings' way).
bool PersonNames::asciiName(const CollectQuery& q, QVarLengthArray<char, 128>* out) const
{
    const char* part[5];
    int size[5];
    for (int i = 0; i < 5; ++i) {
        const SqlValue v = q.value(i + 1);
        if (!v.textBytes(&part[i], &size[i]) || !isAsciiText(part[i], size[i]))
            return false;
        trimAsciiText(&part[i], &size[i]);
    }
    out->clear();
    for (int i = 0; i < 3; ++i) {
        if (size[i] == 0)
            continue;
        if (!out->isEmpty())
            out->append(' ');
        out->append(part[i], size[i]);
    }
    for (int i = 3; i < 5 && out->isEmpty(); ++i)
        out->append(part[i], size[i]);
    return true;
}

void PersonNames::add(const CollectQuery& q)
{
    QVarLengthArray<char, 128> ascii;
    QString name = asciiName(q, &ascii) ? QString::fromLatin1(ascii.constData(), ascii.size()) : nameFromStrings(q);
    const qint64 id = q.value(0).toLongLong();
    const qint64 index = name.isEmpty() ? -1 : qint64(m_data.addName(name));
    if (!m_ids.empty() && quint64(id) != quint64(m_ids.back().first) + 1)
        m_dense = false;
    m_ids.emplace_back(id, index);
}

void PersonNames::finish()
{
    if (m_dense)
        return;
    // A table read in its own order gives its ids in order; any other
    // order is sorted, the last of equal ids winning as a map's would.
    std::stable_sort(m_ids.begin(), m_ids.end(),
                     [](const std::pair<qint64, qint64>& a, const std::pair<qint64, qint64>& b) { return a.first < b.first; });
}

qint64 PersonNames::nameOf(qint64 person) const
{
    if (m_ids.empty())
        return -2;
    if (m_dense) {
        // Unsigned, so ids at the ends of the range do not overflow.
        const quint64 at = quint64(person) - quint64(m_ids.front().first);
        return at < m_ids.size() ? m_ids[size_t(at)].second : -2;
    }
    auto it = std::upper_bound(m_ids.cbegin(), m_ids.cend(), person,
                               [](qint64 p, const std::pair<qint64, qint64>& e) { return p < e.first; });
    if (it == m_ids.cbegin() || (it - 1)->first != person)
        return -2;
    return (it - 1)->second;
}

// A value joins its person as SQLite compares the two: by the integer the
// id holds. False for a blob, a null or a fraction, which name no person.
bool personOf(const SqlValue& id, qint64* person)
{
    if (id.isBlob() || id.isNull())
        return false;
    bool whole = false;
    const double number = id.toDouble(&whole);
    if (!whole)
        return false;
    *person = id.toLongLong(&whole);
    return whole && double(*person) == number;
}

} // namespace

void ContactNames::read(CollectDatabase& database)
{
    CollectDatabase* db = &database;
    if (!db->hasTable(QStringLiteral("ABPerson")) || !db->hasTable(QStringLiteral("ABMultiValue")))
        return;
    const QString p = QStringLiteral("ABPerson");
    auto col = [&](const char* name) {
        return db->hasColumn(p, QLatin1String(name)) ? QLatin1String(name) : QLatin1String("NULL");
    };
    // Each person's name once, then the numbers and addresses in the value
    // table's order, each with the name of its person: two reads in table
    // order, where a join would look its person up for every value.
    PersonNames persons(*d);
    CollectQuery q = db->reader();
    // Only names this reader chose go into the statements.
    if (!db->exec(q, QStringLiteral("SELECT ROWID, %1, %2, %3, %4, %5 FROM ABPerson")
                         .arg(col("First"), col("Middle"), col("Last"), col("Organization"), col("Nickname"))))
        return;
    while (q.next())
        persons.add(q);
    persons.finish();
    const QString sql = QStringLiteral("SELECT record_id, value FROM ABMultiValue WHERE property IN (%1, %2)")
                            .arg(kPhoneProperty)
                            .arg(kEmailProperty);
    if (!db->exec(q, sql))
        return;
    int n = 0;
    Digits digits;
    Key key;
    while (q.next()) {
        qint64 person = 0;
        if (!personOf(q.value(0), &person))
            continue;
        const qint64 name = persons.nameOf(person);
        if (name == -2)
            continue;
        ++n;
        if (name < 0)
            continue;  // a person without a name names nothing
        const SqlValue value = q.value(1);
        const char* text = nullptr;
        int size = 0;
        if (!value.textBytes(&text, &size) || !isAsciiText(text, size)) {
            addHandle(*d, value.toString(), quint32(name));
            continue;
        }
        if (std::memchr(text, '@', size_t(size))) {
            asciiKey(text, size, &key);
            d->addEmail(key, quint32(name));
        } else if (parseAsciiDigits(text, size, &digits)) {
            d->addPhone(digits, quint32(name));
        }
    }
    d->finishPhones();
    Log("Collect", 1, "%d address book numbers and addresses for names of messages and calls", n);
}

QString joinNameParts(const QString* parts, size_t count)
{
    QString out;
    for (size_t i = 0; i < count; ++i) {
        const QString t = parts[i].trimmed();
        if (t.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += t;
    }
    return out;
}

} // namespace Collect
