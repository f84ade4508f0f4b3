/*
 * Turns backup records and plain text into the bytes of CSV, XHTML, vCard 3.0 and iCalendar files.
 * Nothing here writes to disk or keeps state between calls: each builder returns a block of bytes,
 * and the caller joins the blocks in order, for calendars a begin block, then the events or tasks,
 * then the end block. Text is escaped for its target format first and only then placed in a line
 * or an element. vCard and iCalendar text lines are then folded to 75 octets and ended with CR LF,
 * in that order.
 */
#include "ExportFormats.h"

#include <VqAbstractItem.h>
#include <VqRecords.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUrl>

namespace ExportFormats {

namespace {

// The characters XML 1.0 permits. Surrogates (D800 to DFFF), FFFE, FFFF and control characters
// other than tab, line feed and carriage return fall outside these ranges; a single one of them
// would make the page ill-formed for an XML parser.
bool xmlAllowed(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Takes one whole content line without its ending. Folding comes before the CR LF is added, so the
// ending does not count towards the 75 octets. Free text must have gone through escapeValue first,
// since a raw line break in it would start a new property.
QByteArray crlf(const QString& line)
{
    return foldLine(line.toUtf8()) + "\r\n";
}

// TEXT values of vCard and iCalendar.
QString escapeValue(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || c == QLatin1Char(',')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\r')) {
            // CR LF counts as one break: the line feed is skipped here, so "a\r\nb" gives a single
            // \n escape and not two.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
            continue;  // other control characters have no place in a content line
        } else {
            out += c;
        }
    }
    return out;
}

// Each part is escaped before the join, so a semicolon inside a part is written as \; and cannot
// be taken for a separator. Empty parts keep their place: five parts of which only the first two
// are filled end in three semicolons.
QString structured(const QStringList& parts)
{
    QStringList escaped;
    for (const QString& p : parts)
        escaped << escapeValue(p);
    return escaped.join(QLatin1Char(';'));
}

// The quoted Z is plain text in the pattern and converts nothing, so toUTC() has to come first or
// a local time would be labelled as UTC.
QString utcStamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Derived from the content and not random, so the same item at the same index gets the same UID in
// a later export. A changed value or a shifted index gives a new one.
QString uidFor(const char* kind, const VqAbstractItem* item, int index)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(kind);
    h.addData(QByteArray::number(index));
    // The zero byte after each value marks where it ends; without it the values "ab", "c" and "a",
    // "bc" would hash alike.
    for (int i = 0; i < item->valueCount(); ++i)
        h.addData(item->value(i).toUtf8() + '\0');
    return QString::fromLatin1(h.result().toHex().left(32)) + QStringLiteral("@export.local");
}

// Looked up at each call, so the result follows the translation installed at that moment. icsTodo
// compares item text with it.
QString trText(const char* text)
{
    return QCoreApplication::translate("CiTunesBackup", text);
}

} // namespace

// --------------------------------------------------------------------- CSV

QByteArray csvBom()
{
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It belongs
    // once at the very start of the file, before the first row.
    return QByteArray("\xEF\xBB\xBF");
}

// Every cell is quoted, empty ones too, so commas and line breaks inside a cell need no further
// care. An inner quote is doubled: a"b becomes "a""b".
QByteArray csvRow(const QStringList& cells)
{
    QByteArray out;
    for (int i = 0; i < cells.size(); ++i) {
        if (i)
            out += ',';
        QString cell = cells.at(i);
        // A leading "=", "@" or a sign followed by more than a phone number
        // would be run as a formula when the file is opened.
        if (!cell.isEmpty()) {
            const QChar first = cell.at(0);
            bool formula = first == QLatin1Char('=') || first == QLatin1Char('@') || first == QLatin1Char('\t')
                        || first == QLatin1Char('\r');
            // After a leading sign only digits, blanks, brackets, hyphens and dots may follow.
            // "+49 (30) 12-34" and "-5.2" stay as they are, while "-1+2" is marked because of its
            // second sign. A sign standing alone stays unmarked.
            if (first == QLatin1Char('+') || first == QLatin1Char('-')) {
                for (int k = 1; k < cell.size() && !formula; ++k) {
                    const QChar c = cell.at(k);
                    formula = !(c.isDigit() || c == QLatin1Char(' ') || c == QLatin1Char('(')
                                || c == QLatin1Char(')') || c == QLatin1Char('-') || c == QLatin1Char('.'));
                }
            }
            // The apostrophe makes a spreadsheet take the cell as text. It becomes part of the
            // exported value, so a program that reads the CSV back sees it too.
            if (formula)
                cell.prepend(QLatin1Char('\''));
        }
        cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
        out += '"';
        out += cell.toUtf8();
        out += '"';
    }
    out += "\r\n";
    return out;
}

// ------------------------------------------------------------------- XHTML

QString xmlEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    // Working on whole code points lets a surrogate pair be judged as one character. toUcs4 turns
    // an unpaired surrogate into U+FFFD, which the loop drops together with any U+FFFD already in
    // the text.
    const QVector<uint> codes = text.toUcs4();
    for (uint c : codes) {
        if (!xmlAllowed(c) || c == 0xFFFD)
            continue;
        switch (c) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // With both kinds of quote escaped, the result fits inside attribute values as well as
        // between tags.
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\r': break;
        default:
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

// The breaks are put in after escaping; the other way round, the tags themselves would be escaped
// and shown as text.
QString htmlText(const QString& text)
{
    return xmlEscape(text).replace(QLatin1Char('\n'), QLatin1String("<br/>"));
}

// Segments are encoded one at a time, so a slash within a name becomes %2F and only the joining
// slashes separate folders. The segments "a b" and "c#.jpg" give a%20b/c%23.jpg.
QString relativeLink(const QStringList& segments)
{
    QStringList encoded;
    for (const QString& s : segments)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(s));
    return encoded.join(QLatin1Char('/'));
}

// Decides what htmlTable may turn into a link. An address without a scheme, such as "example.org",
// is refused, as is any scheme other than http and https.
bool isWebAddress(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Leaves body and html open, so htmlEnd must follow once the content is written. The single arg()
// fills both %1 places, title and heading. A percent sign followed by a digit in the style text
// would be taken as another place marker, so keep that in mind when adding rules.
QByteArray htmlBegin(const QString& title)
{
    const QString t = xmlEscape(title);
    return QStringLiteral(
               "<!DOCTYPE html>\n"
               "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<meta charset=\"UTF-8\"/>\n"
               "<title>%1</title>\n<style>\n"
               "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
               "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:4px 8px;text-align:left;"
               "vertical-align:top}\n"
               ".msg{margin:.6em 0;padding:.5em .8em;border-radius:8px;max-width:70%}\n"
               ".in{background:#eee}.out{background:#d8ecff;margin-left:auto}\n"
               ".meta{font-size:.8em;color:#666}.event{text-align:center;color:#666;font-size:.9em}\n"
               "img,video{max-width:320px;display:block;margin-top:.3em}\n"
               "</style>\n</head>\n<body>\n<h1>%1</h1>\n")
        .arg(t)
        .toUtf8();
}

QByteArray htmlEnd()
{
    return QByteArray("</body>\n</html>\n");
}

// The headers set the number of columns: a shorter row is filled up with empty cells and surplus
// cells are dropped. A linkColumn outside that range, such as -1, gives a table without links.
QByteArray htmlTable(const QString& title, const QStringList& headers, const QList<QStringList>& rows,
                     int linkColumn)
{
    QByteArray out = htmlBegin(title);
    out += "<table>\n<tr>";
    for (const QString& h : headers)
        out += "<th>" + xmlEscape(h).toUtf8() + "</th>";
    out += "</tr>\n";
    for (const QStringList& row : rows) {
        out += "<tr>";
        for (int i = 0; i < headers.size(); ++i) {
            const QString cell = row.value(i);
            // The link target is the trimmed and fully encoded address, while the visible text
            // stays as it was in the row. Cells of this column that are no web address are written
            // as ordinary text.
            if (i == linkColumn && isWebAddress(cell))
                out += "<td><a href=\"" + xmlEscape(QUrl(cell.trimmed()).toString(QUrl::FullyEncoded)).toUtf8()
                     + "\">" + xmlEscape(cell).toUtf8() + "</a></td>";
            else
                out += "<td>" + htmlText(cell).toUtf8() + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
    out += htmlEnd();
    return out;
}

// ------------------------------------------------------------------ vCard

// The address book keeps its own labels wrapped ("_$!<Mobile>!$_"); the
// scan unwraps them, but a record from elsewhere may still carry the wrapper.
static QString bareLabel(const QString& label)
{
    // Each mark takes 4 characters, so a wrapped "Home" is 12 long and mid(4, 4) returns the word.
    if (label.startsWith(QLatin1String("_$!<")) && label.endsWith(QLatin1String(">!$_")) && label.size() >= 8)
        return label.mid(4, label.size() - 8);
    return label;
}

// The lookup is case-sensitive and works on the unwrapped label; a label not in the table, such as
// one the user typed, comes back unchanged.
QString readableLabel(const QString& rawLabel)
{
    const QString label = bareLabel(rawLabel);
    static const QHash<QString, QString> names = {
        {"HomeFAX", "Home Fax"}, {"WorkFAX", "Work Fax"}, {"OtherFAX", "Other Fax"}, {"HomePage", "Home Page"},
        {"iPhone", "iPhone"}, {"Main", "Main"}, {"Mobile", "Mobile"}, {"Home", "Home"}, {"Work", "Work"},
        {"Other", "Other"}, {"Pager", "Pager"}, {"School", "School"}, {"Anniversary", "Anniversary"}};
    return names.value(label, label);
}

// Gives the TYPE list for a property, joined with commas. Empty means either that there is nothing
// to state or that the label has no standard type; vCard tells the two apart by looking at the
// label again.
QString vCardType(int propType, const QString& label)
{
    const QString l = bareLabel(label).toLower();
    QStringList types;
    if (propType == 3) {  // phone
        if (l == QLatin1String("mobile") || l == QLatin1String("iphone"))
            types << QStringLiteral("CELL");
        else if (l == QLatin1String("home"))
            types << QStringLiteral("HOME");
        else if (l == QLatin1String("work"))
            types << QStringLiteral("WORK");
        else if (l == QLatin1String("main"))
            types << QStringLiteral("PREF");
        else if (l == QLatin1String("homefax"))
            types << QStringLiteral("HOME") << QStringLiteral("FAX");
        else if (l == QLatin1String("workfax"))
            types << QStringLiteral("WORK") << QStringLiteral("FAX");
        else if (l == QLatin1String("otherfax"))
            types << QStringLiteral("FAX");
        else if (l == QLatin1String("pager"))
            types << QStringLiteral("PAGER");
        // A label of the user's own returns empty before VOICE is added, otherwise vCard would
        // write a plain TYPE and lose the label.
        if (types.isEmpty() && !l.isEmpty() && l != QLatin1String("other"))
            return QString();
        // VOICE is the default and comes first, then gives way to FAX or PAGER: "mobile" gives
        // VOICE,CELL, "workfax" gives WORK,FAX, and no label gives VOICE.
        types.prepend(QStringLiteral("VOICE"));
        if (types.contains(QStringLiteral("FAX")) || types.contains(QStringLiteral("PAGER")))
            types.removeAll(QStringLiteral("VOICE"));
    } else if (propType == 4) {  // e-mail
        types << QStringLiteral("INTERNET");
        if (l == QLatin1String("home"))
            types << QStringLiteral("HOME");
        else if (l == QLatin1String("work"))
            types << QStringLiteral("WORK");
        else if (!l.isEmpty() && l != QLatin1String("other"))
            return QString();
    } else if (propType == 5) {  // address
        if (l == QLatin1String("home"))
            types << QStringLiteral("HOME");
        else if (l == QLatin1String("work"))
            types << QStringLiteral("WORK");
        else if (!l.isEmpty() && l != QLatin1String("other"))
            return QString();
    } else if (propType == 22) {  // URL
        if (l == QLatin1String("home") || l == QLatin1String("homepage"))
            types << QStringLiteral("HOME");
        else if (l == QLatin1String("work"))
            types << QStringLiteral("WORK");
        else if (!l.isEmpty() && l != QLatin1String("other"))
            return QString();
    }
    return types.join(QLatin1Char(','));
}

// Text that is not a number, the empty text included, gives a null date, which vCard leaves out.
// Dates before 2001 are negative: "-43200" is noon on 2000-12-31 and gives that day.
QDate birthdayDate(const QString& seconds)
{
    bool ok = false;
    const double s = seconds.toDouble(&ok);
    if (!ok)
        return QDate();
    // Seconds since 2001-01-01 00:00 UTC; the day is the UTC day (the address
    // book keeps birthdays at a fixed hour of that day).
    const QDateTime t = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(s * 1000.0));
    return t.isValid() ? t.date() : QDate();
}

// `c` must not be null. N and FN are written for every contact because vCard 3.0 requires them;
// the other fields appear only when they hold something.
QByteArray vCard(const VqContactPrivate* c, const QString& fallbackName)
{
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    const QString name = c->headerText(0).trimmed();
    const QString org = c->headerText(5).trimmed();
    // The record keeps the whole name; the last word is taken as the family name.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "A B C" gives the family name C and the given names "A B". A single word goes into the
    // family name, and an empty name leaves both parts empty.
    const QString family = words.size() > 1 ? words.last() : (words.isEmpty() ? QString() : words.first());
    const QString given = words.size() > 1 ? QStringList(words.mid(0, words.size() - 1)).join(QLatin1Char(' '))
                                           : QString();
    out += crlf(QStringLiteral("N:") + structured({family, given, QString(), QString(), QString()}));
    // A company record without a personal name is shown under its organisation; `fallbackName`
    // serves only when both are blank.
    const QString fn = !name.isEmpty() ? name : !org.isEmpty() ? org : fallbackName;
    out += crlf(QStringLiteral("FN:") + escapeValue(fn));
    if (!c->headerText(1).isEmpty())
        out += crlf(QStringLiteral("SORT-STRING:") + escapeValue(c->headerText(1)));
    if (!c->headerText(2).isEmpty())
        out += crlf(QStringLiteral("NICKNAME:") + escapeValue(c->headerText(2)));
    if (!org.isEmpty() || !c->headerText(4).isEmpty())
        out += crlf(QStringLiteral("ORG:") + structured({org, c->headerText(4)}));
    if (!c->headerText(3).isEmpty())
        out += crlf(QStringLiteral("TITLE:") + escapeValue(c->headerText(3)));
    const QDate bday = birthdayDate(c->birthday());
    if (bday.isValid())
        out += crlf(QStringLiteral("BDAY:") + bday.toString(Qt::ISODate));

    // Counts only the properties written with a label line, so group numbers run on without gaps
    // and stay unique within the card.
    int group = 0;
    for (const VqContactProperty* p : c->properties()) {
        const QStringList values = p->values();
        if (values.isEmpty())
            continue;
        const QString label = p->label();
        QString prop;
        QString value;
        switch (p->propType()) {
        case 3: prop = QStringLiteral("TEL"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        case 4: prop = QStringLiteral("EMAIL"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        case 5: {
            // An ADR value has seven parts in fixed order. The first two, post office box and
            // extended address, stay empty in both forms, so the street is always third.
            prop = QStringLiteral("ADR");
            // Street, city, region, postcode and country when all are there;
            // otherwise the parts stay together as the street line.
            const QStringList parts = values.size() == 5
                ? QStringList{QString(), QString(), values.at(0), values.at(1), values.at(2), values.at(3), values.at(4)}
                : QStringList{QString(), QString(), values.join(QStringLiteral(", ")), QString(), QString(),
                              QString(), QString()};
            value = structured(parts);
            break;
        }
        case 22: prop = QStringLiteral("URL"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        case 46: prop = QStringLiteral("IMPP"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        case 23: prop = QStringLiteral("X-SOCIALPROFILE"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        case 12: prop = QStringLiteral("X-ABDATE"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        case 13: prop = QStringLiteral("X-ABRELATEDNAMES"); value = escapeValue(values.join(QLatin1Char(' '))); break;
        // Continues the loop over the properties: a type not listed above produces no line and
        // uses up no group number.
        default: continue;
        }
        const QString types = vCardType(p->propType(), label);
        // True for a label vCardType could not express. A phone labelled "Boat" becomes item1.TEL
        // with item1.X-ABLabel:Boat beside it, while one labelled "Home" becomes
        // TEL;TYPE=VOICE,HOME.
        const bool ownLabel = types.isEmpty() && !label.isEmpty() && label.compare(QLatin1String("other"), Qt::CaseInsensitive) != 0;
        // These four property types never get a TYPE from vCardType, so any label they have can
        // only be kept through the group form.
        const bool labelOnly = ownLabel || p->propType() == 12 || p->propType() == 13 || p->propType() == 23
                            || p->propType() == 46;
        if (labelOnly && !label.isEmpty()) {
            // A label of the user's own goes beside the value in a group, as
            // address book programs write it.
            const QString g = QStringLiteral("item%1.").arg(++group);
            out += crlf(g + prop + QLatin1Char(':') + value);
            out += crlf(g + QStringLiteral("X-ABLabel:") + escapeValue(readableLabel(label)));
        } else {
            out += crlf(prop + (types.isEmpty() ? QString() : QStringLiteral(";TYPE=") + types) + QLatin1Char(':')
                        + value);
        }
    }
    if (!c->notes().isEmpty())
        out += crlf(QStringLiteral("NOTE:") + escapeValue(c->notes()));
    const QByteArray photo = c->photo();
    if (!photo.isEmpty()) {
        // Only the PNG signature is tested; every other image is declared as JPEG.
        const char* type = photo.startsWith("\x89PNG") ? "PNG" : "JPEG";
        // Base64 holds no character that needs escaping, so the bytes go straight to foldLine
        // without escapeValue.
        out += foldLine("PHOTO;ENCODING=b;TYPE=" + QByteArray(type) + ":" + photo.toBase64()) + "\r\n";
    }
    out += "END:VCARD\r\n";
    return out;
}

// -------------------------------------------------------------- iCalendar

QByteArray foldLine(const QByteArray& line)
{
    if (line.size() <= 75)
        return line;
    QByteArray out;
    out.reserve(line.size() + line.size() / 74 * 3);
    int start = 0;
    int limit = 75;  // the first line holds 75 octets, the others 74 after the blank
    while (line.size() - start > limit) {
        // The loop condition keeps `cut` below the line's size, so at(cut) is valid. A line of 200
        // ASCII bytes is split into 75, 74 and 51.
        int cut = start + limit;
        // Never between the bytes of one UTF-8 character.
        while (cut > start && (uchar(line.at(cut)) & 0xC0) == 0x80)
            --cut;
        // The input must be UTF-8: a character has at most three continuation bytes, so `cut`
        // moves back at most three places and each round makes progress.
        out += line.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74;
    }
    out += line.mid(start);
    return out;
}

QByteArray icsBegin()
{
    // Double slashes separate the fields of PRODID, so they are reduced to one within the
    // application name.
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//") + QCoreApplication::applicationName().toUtf8()
        .replace("//", "/") + "//Export//EN\r\nCALSCALE:GREGORIAN\r\n";
}

QByteArray icsEnd()
{
    return QByteArray("END:VCALENDAR\r\n");
}

// Returns one complete VEVENT, to be placed between icsBegin and icsEnd. DTSTAMP is the time of
// the export, so two exports of the same event differ in that line.
QByteArray icsEvent(const VqAbstractItem* item, int index)
{
    QByteArray out = "BEGIN:VEVENT\r\n";
    out += crlf(QStringLiteral("UID:") + uidFor("event", item, index));
    out += crlf(QStringLiteral("DTSTAMP:") + utcStamp(QDateTime::currentDateTimeUtc()));
    // The type held by the start value decides: a plain QDate means an all-day event, a QDateTime
    // a timed one.
    const bool allDay = item->sortValue(1).userType() == QMetaType::QDate;
    if (allDay) {
        // All day: dates, never times, so the event stays on its own day
        // wherever the calendar is opened; the end date is exclusive.
        const QDate first = item->sortValue(1).toDate();
        QDate last = item->sortValue(2).toDate();
        // A missing end, or one before the start, makes it a one-day event: 20240305 then ends,
        // exclusively, on 20240306.
        if (!last.isValid() || last < first)
            last = first;
        out += crlf(QStringLiteral("DTSTART;VALUE=DATE:") + first.toString(QStringLiteral("yyyyMMdd")));
        out += crlf(QStringLiteral("DTEND;VALUE=DATE:") + last.addDays(1).toString(QStringLiteral("yyyyMMdd")));
    }
    // Both times stay invalid for an all-day event, so the checks below do not add a second
    // DTSTART or DTEND.
    const QDateTime start = allDay ? QDateTime() : item->sortValue(1).toDateTime();
    const QDateTime end = allDay ? QDateTime() : item->sortValue(2).toDateTime();
    if (start.isValid())
        out += crlf(QStringLiteral("DTSTART:") + utcStamp(start));
    if (end.isValid() && (!start.isValid() || end >= start))
        out += crlf(QStringLiteral("DTEND:") + utcStamp(end));
    out += crlf(QStringLiteral("SUMMARY:") + escapeValue(item->value(0)));
    if (!item->value(3).isEmpty())
        out += crlf(QStringLiteral("LOCATION:") + escapeValue(item->value(3)));
    if (!item->value(4).isEmpty())
        out += crlf(QStringLiteral("DESCRIPTION:") + escapeValue(item->value(4)));
    out += "END:VEVENT\r\n";
    return out;
}

QByteArray icsTodo(const VqAbstractItem* item, int index)
{
    QByteArray out = "BEGIN:VTODO\r\n";
    out += crlf(QStringLiteral("UID:") + uidFor("todo", item, index));
    out += crlf(QStringLiteral("DTSTAMP:") + utcStamp(QDateTime::currentDateTimeUtc()));
    out += crlf(QStringLiteral("SUMMARY:") + escapeValue(item->value(0)));
    const QDateTime due = item->sortValue(1).toDateTime();
    if (due.isValid())
        out += crlf(QStringLiteral("DUE:") + utcStamp(due));
    // toInt() gives 0 for a value that is no number, and iCalendar reads 0 as undefined, so only 1
    // (highest) to 9 (lowest) are written.
    const int priority = item->sortValue(2).toInt();
    if (priority >= 1 && priority <= 9)
        out += crlf(QStringLiteral("PRIORITY:%1").arg(priority));
    // The state is read from the displayed text, so this matches only while the item's value is
    // the same translation of "Yes" that trText returns now. Any other text counts as not
    // completed.
    const bool completed = item->value(3) == trText("Yes");
    out += completed ? QByteArray("STATUS:COMPLETED\r\n") : QByteArray("STATUS:NEEDS-ACTION\r\n");
    const QDateTime created = item->sortValue(4).toDateTime();
    if (created.isValid())
        out += crlf(QStringLiteral("CREATED:") + utcStamp(created));
    // escapeValue also escapes commas, so the whole text stays one category and is not split into
    // several.
    if (!item->value(5).isEmpty())
        out += crlf(QStringLiteral("CATEGORIES:") + escapeValue(item->value(5)));
    if (!item->value(6).isEmpty())
        out += crlf(QStringLiteral("DESCRIPTION:") + escapeValue(item->value(6)));
    out += "END:VTODO\r\n";
    return out;
}

} // namespace ExportFormats
