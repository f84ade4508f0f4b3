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

#include <QSharedDataPointer>
#include <QString>
#include <QVarLengthArray>

#include <initializer_list>

namespace Collect {

class CollectContext;
class CollectDatabase;
class SqlValue;

// Plain ASCII text as SQLite holds it: the address book's names and numbers
// are read without a string of their own when they are ASCII.
inline bool isAsciiText(const char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

inline bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A name's parts trimmed and joined by single spaces, empty parts left out:
// how a card's name reads wherever it is shown.
QString joinNameParts(const QString* parts, size_t count);
inline QString joinNameParts(std::initializer_list<QString> parts)
{
    return joinNameParts(parts.begin(), parts.size());
}

// Blanks at both ends cut off, as QString::trimmed() does for ASCII text.
inline void trimAsciiText(const char** s, int* n)
{
    const char* b = *s;
    const char* e = b + *n;
    while (b < e && isAsciiSpace(*b))
        ++b;
    while (e > b && isAsciiSpace(e[-1]))
        --e;
    *s = b;
    *n = int(e - b);
}

class ContactNames
{
public:
    ContactNames();
    ~ContactNames();
    ContactNames(const ContactNames& other);
    ContactNames& operator=(const ContactNames& other);

    // Reads the names from the backup's address book; empty when there is
    // none (handles then show as they are). Called on an empty object; a
    // second call in the same scan takes the names the first one read.
    void load(CollectContext& ctx);
    // Adds one contact's number or e-mail address with its name (for a few:
    // each call re-sorts the numbers; load() adds a whole book at once).
    void add(const QString& handle, const QString& name);
    // The name of the contact a handle belongs to; "" when none.
    QString nameOf(const QString& handle) const;
    bool isEmpty() const;

    // Shortest number that may match without its country code.
    static constexpr int kMinSuffixDigits = 7;

    struct Data;

private:
    void read(CollectDatabase& db);

    // Copies share the names read once (messages and calls both ask).
    QSharedDataPointer<Data> d;
};

} // namespace Collect
