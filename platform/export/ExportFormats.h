#pragma once
// Text formats of an export, all UTF-8: CSV (RFC 4180, with a byte-order
// mark so spreadsheet programs read UTF-8), XHTML pages that browsers and
// XML readers both open, vCard 3.0 and iCalendar (RFC 5545).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class VqAbstractItem;
class VqContactPrivate;

namespace ExportFormats {

// ---- CSV
QByteArray csvBom();
// One line; cells that a spreadsheet would run as a formula are quoted
// with a leading apostrophe.
QByteArray csvRow(const QStringList& cells);

// ---- XHTML
// Text for element content or attribute values; characters XML cannot
// carry are dropped.
QString xmlEscape(const QString& text);
// Element content with line breaks kept.
QString htmlText(const QString& text);
// A relative link to a file in a sub-folder ("a b/c#.jpg" -> "a%20b/c%23.jpg").
QString relativeLink(const QStringList& segments);
// Web addresses become links only with a scheme a browser should follow
// from an exported page.
bool isWebAddress(const QString& url);
QByteArray htmlBegin(const QString& title);
QByteArray htmlEnd();
// A whole page with one table.
QByteArray htmlTable(const QString& title, const QStringList& headers, const QList<QStringList>& rows,
                     int linkColumn = -1);

// ---- vCard 3.0
// `name` is what the card is called when the record has no name.
QByteArray vCard(const VqContactPrivate* contact, const QString& name);
// The vCard TYPE list for an address book label of a property type, empty
// for labels that only have their own name (written as X-ABLabel).
QString vCardType(int propType, const QString& label);
// Readable label of a property ("Mobile", "Home", or the user's own).
QString readableLabel(const QString& label);
// The birthday kept as seconds since 2001-01-01, as a date.
QDate birthdayDate(const QString& seconds);

// ---- iCalendar
QByteArray icsBegin();
QByteArray icsEnd();
// A calendar row (title, start, end, location, notes; times in sort values,
// dates (first and last day) for an all-day event).
QByteArray icsEvent(const VqAbstractItem* item, int index);
// A reminder row (title, due, priority, completed, created, list, notes).
QByteArray icsTodo(const VqAbstractItem* item, int index);

// Folds a content line at 75 octets without splitting a character.
QByteArray foldLine(const QByteArray& line);

} // namespace ExportFormats
