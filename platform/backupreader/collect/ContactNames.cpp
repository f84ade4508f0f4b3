#include "ContactNames.h"

#include "CollectUtil.h"
#include "Collector.h"

#include <Log.h>


namespace Collect {

namespace {

const QString kAddressBook = QStringLiteral("Library/AddressBook/AddressBook.sqlitedb");
constexpr int kPhoneProperty = 3;
constexpr int kEmailProperty = 4;

// The bucket of a number: its last digits (all of them when shorter), as
// one number that also keeps how many there are ("0123" is not "123").
quint64 bucketOf(const QString& digits)
{
    const int n = qMin(digits.size(), ContactNames::kMinSuffixDigits);
    quint64 value = 0;
    for (int i = digits.size() - n; i < digits.size(); ++i)
        value = value * 10 + quint64(digits.at(i).unicode() - '0');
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

ContactNames::Phone ContactNames::parsePhone(const QString& text)
{
    Phone p;
    const QString t = text.trimmed();
    p.international = t.startsWith(QLatin1Char('+'));
    p.digits.reserve(t.size());
    for (const QChar c : t) {
        const ushort u = c.unicode();
        // Plain ASCII (nearly every number) without the Unicode tables.
        if (u < 0x80) {
            if (u >= '0' && u <= '9')
                p.digits += c;
            else if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z')
                return Phone();  // letters: not a plain number (an alphanumeric sender)
            continue;
        }
        if (c.isLetter())
            return Phone();
        if (c.isDigit())
            p.digits += QChar(QLatin1Char(char('0' + c.digitValue())));
    }
    if (!p.international && p.digits.startsWith(QLatin1String("00"))) {
        p.international = true;
        p.digits = p.digits.mid(2);
    }
    if (!p.international) {
        // A national number's trunk prefix is not part of the number.
        int zeros = 0;
        while (zeros < p.digits.size() - 1 && p.digits.at(zeros) == QLatin1Char('0'))
            ++zeros;
        p.digits = p.digits.mid(zeros);
    }
    return p;
}

bool ContactNames::samePhone(const Phone& a, const Phone& b)
{
    if (a.digits.isEmpty() || b.digits.isEmpty())
        return false;
    if (a.digits == b.digits)
        return true;
    const Phone& shorter = a.digits.size() < b.digits.size() ? a : b;
    const Phone& longer = a.digits.size() < b.digits.size() ? b : a;
    // Only the side written without a country code may lack one; country
    // codes have one to three digits.
    const int extra = longer.digits.size() - shorter.digits.size();
    return !shorter.international && shorter.digits.size() >= kMinSuffixDigits && extra <= 3
        && longer.digits.endsWith(shorter.digits);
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
    m_phones[bucketOf(p.digits)].append(p);
}

QString ContactNames::nameOf(const QString& handle) const
{
    if (handle.contains(QLatin1Char('@')))
        return m_emails.value(handle.trimmed().toLower());
    const Phone p = parsePhone(handle);
    if (p.digits.isEmpty())
        return QString();
    auto it = m_phones.constFind(bucketOf(p.digits));
    if (it == m_phones.constEnd())
        return QString();
    // The same digits win over a match without the country code.
    for (const Phone& c : it.value())
        if (c.digits == p.digits)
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
        return db->hasColumn(p, QLatin1String(name)) ? QStringLiteral("p.") + QLatin1String(name) : QStringLiteral("NULL");
    };
    CollectQuery q = db->reader();
    // Only names this reader chose go into the statement.
    const QString sql = QStringLiteral("SELECT v.value, %1, %2, %3, %4, %5 FROM ABMultiValue v JOIN ABPerson p ON "
                                       "p.ROWID = v.record_id WHERE v.property IN (%6, %7)")
                            .arg(col("First"), col("Middle"), col("Last"), col("Organization"), col("Nickname"))
                            .arg(kPhoneProperty)
                            .arg(kEmailProperty);
    if (!db->exec(q, sql))
        return;
    int n = 0;
    while (q.next()) {
        QString name = joined(q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
        if (name.isEmpty())
            name = q.value(4).toString().trimmed();
        if (name.isEmpty())
            name = q.value(5).toString().trimmed();
        add(q.value(0).toString(), name);
        ++n;
    }
    Log("Collect", 1, "%d address book numbers and addresses for names of messages and calls", n);
}

} // namespace Collect
