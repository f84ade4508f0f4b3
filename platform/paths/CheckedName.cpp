#include "CheckedName.h"

#include "Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <atomic>

namespace {

constexpr int kMaxLoggedRefusals = 1000;

// Longest extension kept whole when a long name is shortened.
constexpr int kMaxSuffix = 16;

// Characters no name holds: controls, line and paragraph separators,
// non-characters, and those other systems refuse in names.
bool forbidden(ushort u)
{
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029 || u == 0xFFFE
        || u == 0xFFFF)
        return true;
    switch (u) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return false;
    }
}

// Characters that change the direction text is shown in: a name holding
// them can show "evil\u202Egpj.exe" as "evilexe.jpg", so they are dropped.
bool directionControl(ushort u)
{
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool asciiWord(ushort u)
{
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' || u == '_'
        || u == '-';
}

// Position of the extension's dot, or -1 when the name has none worth keeping.
int suffixDot(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot > kMaxSuffix + 1 || dot == name.size() - 1)
        return -1;
    return dot;
}

bool reservedDeviceName(const QString& name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QSet<QString> names = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                        "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                        "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    return names.contains(base);
}

void chopLastChar(QString& s)
{
    if (s.size() >= 2 && s.at(s.size() - 1).isLowSurrogate() && s.at(s.size() - 2).isHighSurrogate())
        s.chop(2);
    else
        s.chop(1);
}

// Shortens the part before the extension until the whole fits `maxBytes`.
QString fitBytes(const QString& name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const int dot = suffixDot(name);
    QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    const int room = maxBytes - suffix.toUtf8().size();
    while (!base.isEmpty() && base.toUtf8().size() > room)
        chopLastChar(base);
    return base.trimmed() + suffix;
}

QString fitChars(const QString& name, int maxChars)
{
    QString out = name.left(maxChars);
    // A pair cut in half would leave half a character.
    if (out.size() < name.size() && !out.isEmpty() && out.at(out.size() - 1).isHighSurrogate())
        out.chop(1);
    return out.trimmed();
}

// Every character of text either kept, replaced by "_" or left out.
QString cleanChars(const QString& text, const CheckedName::TextRules& rules)
{
    const bool replace = rules.odd == CheckedName::TextRules::Odd::Replace;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        bool odd = false;
        if (rules.asciiWordsOnly) {
            odd = !asciiWord(c.unicode());
        } else if (pair) {
            out += c;
            out += text.at(++i);
            continue;
        } else if (directionControl(c.unicode())) {
            continue;
        } else {
            odd = c.isSurrogate() || forbidden(c.unicode());
        }
        if (pair)
            ++i;   // one character, one "_"
        if (!odd)
            out += c;
        else if (replace)
            out += QLatin1Char('_');
    }
    return out;
}

// Windows drops trailing dots and blanks, which would merge names; a
// leading dot hides a file; device names open a device there.
QString portableForm(QString out)
{
    while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    if (out.startsWith(QLatin1Char('.')))
        out[0] = QLatin1Char('_');
    if (!out.isEmpty() && reservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

int utf8Bytes(ushort u)
{
    return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
}

} // namespace

CheckedName::Refusal CheckedName::check(const QString& name, const Limits& limits)
{
    const int n = name.size();
    if (n == 0)
        return Refusal::Empty;
    if (n > limits.maxChars)
        return Refusal::TooLong;
    const QChar* p = name.constData();
    if (p[0] == QLatin1Char('/'))
        return Refusal::Absolute;
    // "c:x" is a drive on one system and an odd name on the others.
    if (n >= 2 && p[1] == QLatin1Char(':'))
        return Refusal::Drive;
    // One pass over the characters, no list of parts: scans check every file
    // they touch, tens of thousands of them.
    int parts = 0;
    int start = 0;
    int bytes = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n) {
            const ushort u = p[i].unicode();
            if (u == 0)
                return Refusal::Nul;
            if (u == '\\')
                return Refusal::Backslash;
            if (u != '/') {
                if (QChar::isHighSurrogate(u) && i + 1 < n && p[i + 1].isLowSurrogate()) {
                    bytes += 4;
                    ++i;
                } else {
                    bytes += utf8Bytes(u);
                }
                continue;
            }
        }
        const int len = i - start;
        if (len == 0 || (len == 1 && p[start] == QLatin1Char('.')))
            return Refusal::EmptyPart;
        if (len == 2 && p[start] == QLatin1Char('.') && p[start + 1] == QLatin1Char('.'))
            return Refusal::ParentPart;
        if (bytes > limits.maxPartBytes)
            return Refusal::PartTooLong;
        ++parts;
        bytes = 0;
        start = i + 1;
    }
    if (limits.maxParts > 0 && parts > limits.maxParts)
        return Refusal::TooManyParts;
    return Refusal::None;
}

QString CheckedName::reasonText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return QStringLiteral("accepted");
    case Refusal::Empty:
        return QStringLiteral("the name is empty");
    case Refusal::TooLong:
        return QStringLiteral("the name is too long");
    case Refusal::Absolute:
        return QStringLiteral("the name is an absolute path");
    case Refusal::Drive:
        return QStringLiteral("the name starts with a drive");
    case Refusal::Backslash:
        return QStringLiteral("the name holds a backslash");
    case Refusal::Nul:
        return QStringLiteral("the name holds a NUL character");
    case Refusal::ParentPart:
        return QStringLiteral("the name holds a \"..\" part");
    case Refusal::EmptyPart:
        return QStringLiteral("the name holds an empty or \".\" part");
    case Refusal::TooManyParts:
        return QStringLiteral("the name has too many parts");
    case Refusal::PartTooLong:
        return QStringLiteral("a part of the name is too long");
    case Refusal::Separator:
        return QStringLiteral("the name holds a \"/\" where one part is wanted");
    }
    return QString();
}

void CheckedName::logRefusal(const char* logArea, const QString& name, Refusal refusal)
{
    // An empty name is no name at all (a list's row of a domain's own
    // folder): nothing to tell.
    if (!logArea || refusal == Refusal::None || refusal == Refusal::Empty)
        return;
    // A crafted list can hold a million bad names: the log names the first
    // ones, then says that it stops.
    static std::atomic<int> logged{0};
    const int n = logged.fetch_add(1);
    if (n > kMaxLoggedRefusals)
        return;
    if (n == kMaxLoggedRefusals) {
        Log(logArea, 1, "Refused names: further ones are not logged");
        return;
    }
    // The name as text a log can hold: clipped, control characters shown as "?".
    QString shown = name.left(200);
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    Log(logArea, 1, "Refused the name \"%s\": %s", shown.toUtf8().constData(), qPrintable(reasonText(refusal)));
}

CheckedName CheckedName::relative(const QString& name, const Limits& limits, Refusal* why, const char* logArea)
{
    const Refusal r = check(name, limits);
    if (why)
        *why = r;
    if (r == Refusal::None)
        return CheckedName(name);
    logRefusal(logArea, name, r);
    return CheckedName();
}

CheckedName CheckedName::part(const QString& name, const Limits& limits, Refusal* why, const char* logArea)
{
    Refusal r = check(name, limits);
    if (r == Refusal::None && name.contains(QLatin1Char('/')))
        r = Refusal::Separator;
    if (why)
        *why = r;
    if (r == Refusal::None)
        return CheckedName(name);
    logRefusal(logArea, name, r);
    return CheckedName();
}

CheckedName CheckedName::fromText(const QString& text, const TextRules& rules)
{
    QString out = cleanChars(text, rules).trimmed();
    if (rules.portable)
        out = portableForm(out);
    if (rules.maxBytes > 0)
        out = fitBytes(out, rules.maxBytes);
    if (rules.maxChars > 0)
        out = fitChars(out, rules.maxChars);
    // "." and ".." would name the folder itself or the one above it.
    if (part(out).isValid())
        return CheckedName(out);
    return part(rules.fallback);
}

QString CheckedName::under(const QString& folder) const
{
    return isValid() ? folder + QLatin1Char('/') + m_name : QString();
}

CheckedName CheckedName::entry(const QString& name, bool* isDir, EmptyParts emptyParts, const Limits& limits)
{
    if (isDir)
        *isDir = false;
    if (name.isEmpty() || name.size() > limits.maxChars)
        return CheckedName();
    const bool dir = name.endsWith(QLatin1Char('/'));
    QString body = dir ? name.left(name.size() - 1) : name;
    Limits bodyLimits = limits;
    if (emptyParts == EmptyParts::Skip && !body.isEmpty() && !body.startsWith(QLatin1Char('/'))) {
        // Zip programs write "a//b" and "a/./b": read as "a/b". The parts
        // are counted as written.
        const QStringList parts = body.split(QLatin1Char('/'));
        if (limits.maxParts > 0 && parts.size() > limits.maxParts)
            return CheckedName();
        QStringList kept;
        for (const QString& part : parts)
            if (!part.isEmpty() && part != QLatin1String("."))
                kept << part;
        body = kept.join(QLatin1Char('/'));
        bodyLimits.maxParts = 0;
    }
    const CheckedName checked = relative(body, bodyLimits);
    if (checked.isValid() && isDir)
        *isDir = dir;
    return checked;
}

QString CheckedName::pathBelow(const QString& destination) const
{
    if (!isValid() || destination.isEmpty() || !QDir::isAbsolutePath(destination))
        return QString();
    const QString path = QDir::cleanPath(destination + QLatin1Char('/') + m_name);
    return isInside(path, destination) ? path : QString();
}

namespace {
QString formOf(const QString& path, CheckedName::Links links)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    const QFileInfo fi(path);
    return links == CheckedName::Links::Resolved ? fi.canonicalFilePath() : QDir::cleanPath(fi.absoluteFilePath());
}
} // namespace

bool CheckedName::isInside(const QString& path, const QString& folder, Links links)
{
    const QString p = formOf(path, links);
    const QString f = formOf(folder, links);
    if (p.isEmpty() || f.isEmpty() || f == QLatin1String("/"))
        return false;
    return p.startsWith(f + QLatin1Char('/'));
}

bool CheckedName::leadsWhereWritten(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return false;
    const QString canonical = fi.canonicalFilePath();
    return !canonical.isEmpty() && canonical == QDir::cleanPath(fi.absoluteFilePath());
}
