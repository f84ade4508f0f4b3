#pragma once
// Names of the people behind message handles and call numbers, from the
// address book of the same backup, so threads, senders and calls show
// "Anna Berg" rather than "+46701234567" or "anna@example.com".
//
// Phone numbers are compared on their digits: spaces, punctuation and an
// international prefix ("+", "00") do not count, and a number written
// without its country code matches the same number with one when its
// national digits (without a leading trunk "0") agree. Numbers of fewer
// than seven digits (short codes, service numbers) match only exactly, so a
// short code never takes the name of a contact whose number ends in it.
// E-mail addresses are compared without regard to case.

#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <QVector>

namespace Collect {

class CollectContext;
class CollectDatabase;

class ContactNames
{
public:
    // Reads the names from the backup's address book; empty when there is
    // none (handles then show as they are). Called on an empty object; a
    // second call in the same scan takes the names the first one read.
    void load(CollectContext& ctx);
    // Adds one contact's number or e-mail address with its name.
    void add(const QString& handle, const QString& name);
    // The name of the contact a handle belongs to; "" when none.
    QString nameOf(const QString& handle) const;
    bool isEmpty() const { return m_emails.isEmpty() && m_phones.isEmpty(); }

    // Shortest number that may match without its country code.
    static constexpr int kMinSuffixDigits = 7;

private:
    void read(CollectDatabase& db);

    struct Phone {
        QString digits;       // without international or trunk prefix
        bool international;   // written with its country code
        QString name;
    };
    // The digits of a number as they are compared, in a buffer of the
    // caller's (a lookup allocates nothing for a number of usual length).
    struct Digits {
        QVarLengthArray<QChar, 40> buf;
        int begin = 0;  // after an international or trunk prefix
        bool international = false;
        const QChar* data() const { return buf.constData() + begin; }
        int size() const { return buf.size() - begin; }
        struct View {
            const QChar* digits;
            int size;
            bool international;
        };
    };
    // False for a handle with letters (not a number).
    static bool parseDigits(const QString& text, Digits* out);
    static Phone parsePhone(const QString& text);
    static bool samePhone(const Phone& a, const Phone& b);
    static bool samePhone(const Phone& a, const Digits::View& b);

    QHash<QString, QString> m_emails;                   // lower case -> name
    QHash<quint64, QVector<Phone>> m_phones;            // last digits -> numbers
};

} // namespace Collect
