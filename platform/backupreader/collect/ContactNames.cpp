#include "ContactNames.h"

#include "CollectUtil.h"
#include "Collector.h"

#include <Log.h>

#include <algorithm>


namespace Collect {

namespace {

const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
constexpr int kPhoneProperty = 3;
constexpr int kEmailProperty = 4;

// The bucket of a number: its last digits (all of them when shorter), as
// one number that also keeps how many there are ("0123" is not "123").
quint64 bucketOf(const QChar* digits, int size)
{
    const int n = qMin(size, ContactNames::kMinSuffixDigits);
    quint64 value = 0;
    for (int i = size - n; i < size; ++i)
        value = value * 10 + quint64(digits[i].unicode() - '0');
    return value * 8 + quint64(n);
}

// The parts that are not blank, trimmed, with one space between them.
QString joined(const QString& first, const QString& middle, const QString& last)
{
    QString out;
    for (const QString* part : {&first, &middle, &last}) {
        const QString t = part->trimmed();
        if (t.isEmpty())
            continue;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += t;
    }
    return out;
}

} // namespace

bool ContactNames::parseDigits(const QString& text, Digits* out)
{
    // Blanks around the number do not count, but a leading "+" does.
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
                out->buf.append(*c);
            else if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')
                return false;  // letters: not a plain number (an alphanumeric sender)
            continue;
        }
        if (c->isLetter())
            return false;
        if (c->isDigit())
            out->buf.append(QChar(QLatin1Char(char('0' + c->digitValue()))));
    }
    out->begin = 0;
    const int n = out->buf.size();
    if (!out->international && n >= 2 && out->buf[0] == QLatin1Char('0') && out->buf[1] == QLatin1Char('0')) {
        out->international = true;
        out->begin = 2;
    }
    if (!out->international) {
        // A national number's trunk prefix is not part of the number.
        while (out->begin < n - 1 && out->buf[out->begin] == QLatin1Char('0'))
            ++out->begin;
    }
    return true;
}

ContactNames::Phone ContactNames::parsePhone(const QString& text)
{
    Phone p;
    Digits d;
    if (!parseDigits(text, &d))
        return p;
    p.international = d.international;
    p.digits = QString(d.data(), d.size());
    return p;
}

bool ContactNames::samePhone(const Phone& a, const Phone& b)
{
    return samePhone(a, Digits::View{b.digits.constData(), b.digits.size(), b.international});
}

bool ContactNames::samePhone(const Phone& a, const Digits::View& b)
{
    const int as = a.digits.size();
    if (as == 0 || b.size == 0)
        return false;
    if (as == b.size && std::equal(b.digits, b.digits + b.size, a.digits.constData()))
        return true;
    // Only the side written without a country code may lack one; country
    // codes have one to three digits.
    const bool aShorter = as < b.size;
    const int shortSize = aShorter ? as : b.size;
    const int longSize = aShorter ? b.size : as;
    const bool shortInternational = aShorter ? a.international : b.international;
    const QChar* shortDigits = aShorter ? a.digits.constData() : b.digits;
    const QChar* longDigits = aShorter ? b.digits : a.digits.constData();
    const int extra = longSize - shortSize;
    return !shortInternational && shortSize >= kMinSuffixDigits && extra <= 3
        && std::equal(shortDigits, shortDigits + shortSize, longDigits + extra);
}

void ContactNames::add(const QString& handle, const QString& name)
{
    if (name.isEmpty())
        return;
    if (handle.contains(QLatin1Char('@'))) {
        const QString key = handle.trimmed().toLower();
        if (!key.isEmpty() && !m_emails.contains(key))
            m_emails.insert(key, name);
        return;
    }
    Phone p = parsePhone(handle);
    if (p.digits.isEmpty())
        return;
    p.name = name;
    m_phones[bucketOf(p.digits.constData(), p.digits.size())].append(p);
}

QString ContactNames::nameOf(const QString& handle) const
{
    if (handle.contains(QLatin1Char('@')))
        return m_emails.value(handle.trimmed().toLower());
    // The handle's digits are looked at where they are written, without a
    // string of their own: a call list asks once per call.
    Digits d;
    if (!parseDigits(handle, &d) || d.size() == 0)
        return QString();
    const Digits::View p{d.data(), d.size(), d.international};
    auto it = m_phones.constFind(bucketOf(p.digits, p.size));
    if (it == m_phones.constEnd())
        return QString();
    // The same digits win over a match without the country code.
    for (const Phone& c : it.value())
        if (c.digits.size() == p.size && std::equal(p.digits, p.digits + p.size, c.digits.constData()))
            return c.name;
    for (const Phone& c : it.value())
        if (samePhone(c, p))
            return c.name;
    return QString();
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
    QHash<qint64, QString> names;
    CollectQuery q = db->reader();
    // Only names this reader chose go into the statements.
    if (!db->exec(q, QStringLiteral("SELECT ROWID, %1, %2, %3, %4, %5 FROM ABPerson")
                         .arg(col("First"), col("Middle"), col("Last"), col("Organization"), col("Nickname"))))
        return;
    while (q.next()) {
        QString name = joined(q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
        if (name.isEmpty())
            name = q.value(4).toString().trimmed();
        if (name.isEmpty())
            name = q.value(5).toString().trimmed();
        names.insert(q.value(0).toLongLong(), name);
    }
    const QString sql = QStringLiteral("SELECT record_id, value FROM ABMultiValue WHERE property IN (%1, %2)")
                            .arg(kPhoneProperty)
                            .arg(kEmailProperty);
    if (!db->exec(q, sql))
        return;
    int n = 0;
    while (q.next()) {
        // A value joins its person as SQLite compares the two: by the
        // integer the id holds.
        const SqlValue id = q.value(0);
        bool whole = false;
        qint64 person = 0;
        if (id.isBlob() || id.isNull())
            continue;
        const double number = id.toDouble(&whole);
        if (!whole)
            continue;
        person = id.toLongLong(&whole);
        if (!whole || double(person) != number)
            continue;  // a fraction names no person
        auto it = names.constFind(person);
        if (it == names.constEnd())
            continue;
        add(q.value(1).toString(), it.value());
        ++n;
    }
    Log("Collect", 1, "%d address book numbers and addresses for names of messages and calls", n);
}

} // namespace Collect
