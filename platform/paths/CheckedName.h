#pragma once
// A name that came from outside (an archive entry, a file a backup or a
// server lists, a domain, a title that becomes a file name) and has passed
// the one path rule. It can only be made by passing the rule, so a function
// that takes a CheckedName knows its name is safe to join to a folder.
//
// The rule (relative names):
// - not empty, not absolute ("/..."), no drive ("c:..." or any "?:" start),
//   no backslash and no NUL;
// - no ".." part, even one that would stay inside; no empty or "." part
//   ("a//b", "a/./b");
// - within the limits: the whole name (characters), the number of parts,
//   one part (bytes of UTF-8, as the file system takes it).
// A single part adds: no "/" at all.
//
// fromText is the one place that makes a safe single part out of any text
// (a contact's, device's or model's name): it never refuses, it cleans.
//
// A refused name says why (Refusal, reasonText); the makers given a log
// area write that cause to the log (an empty name aside: it names nothing),
// so a name that is left out is never left out silently.
//
// The same header holds the one "is inside" (by whole names, lexical or
// with links resolved) and the check that a path leads where it is
// written. A name only says where; writing what an archive holds there goes
// through nofollow (NoFollowWrite.h), which takes only a CheckedName.
#include <QString>
#include <QStringList>

struct CheckedNameLimits {
    int maxChars = 1024;     // the whole name
    int maxParts = 0;        // parts of the path; 0: any number
    int maxPartBytes = 255;  // one part, encoded as UTF-8
};

// How CheckedName::fromText cleans a text into a single part.
struct CheckedNameTextRules {
    enum class Odd {
        Replace,   // a character a name cannot hold becomes "_"
        Drop,      // ... is left out
    };
    QString fallback = QStringLiteral("Unknown");   // when nothing is left
    Odd odd = Odd::Replace;
    // Only A-Z, a-z, 0-9, blank, "_" and "-" are kept; everything else
    // is odd (names that must read the same on every system).
    bool asciiWordsOnly = false;
    // No trailing dots or blanks, no leading dot, no reserved device
    // name ("CON", "LPT1", ...): names that other systems refuse,
    // merge or hide.
    bool portable = false;
    int maxBytes = 0;   // UTF-8 bytes, the extension kept; 0: no limit
    int maxChars = 0;   // characters; 0: no limit
};

class CheckedName
{
public:
    enum class Refusal {
        None,
        Empty,
        TooLong,       // the whole name is longer than its limit
        Absolute,
        Drive,
        Backslash,
        Nul,
        ParentPart,    // a ".." part
        EmptyPart,     // an empty or "." part
        TooManyParts,
        PartTooLong,   // one part is longer than its limit in bytes
        Separator,     // a "/" in what must be a single part
    };

    using Limits = CheckedNameLimits;
    using TextRules = CheckedNameTextRules;

    // What an archive entry's empty and "." parts mean.
    enum class EmptyParts {
        Refuse, // "a//b" and "a/./b" are refused
        Skip,   // ... read as "a/b" (zip programs write them)
    };

    enum class Links {
        Lexical,  // both paths made absolute and cleaned; the disk is not asked
        Resolved, // both in their canonical form (links resolved); a path that
                  // does not exist lies inside nothing
    };

    // An empty, invalid name: what a refusal gives.
    CheckedName() = default;

    // A relative path. logArea: where a refusal is logged (none when null).
    static CheckedName relative(const QString& name, const Limits& limits = Limits(), Refusal* why = nullptr,
                                const char* logArea = nullptr);
    // One part of a path (a file or folder name, a domain).
    static CheckedName part(const QString& name, const Limits& limits = Limits(), Refusal* why = nullptr,
                            const char* logArea = nullptr);
    // A single part made out of any text; the fallback when nothing usable
    // is left (the fallback itself must pass the rule).
    static CheckedName fromText(const QString& text, const TextRules& rules = TextRules());
    // An archive entry's name: a relative path where a trailing "/" names a
    // folder (*isDir). The name is given without that "/". With
    // EmptyParts::Skip the parts are counted as written, before any is left
    // out.
    static CheckedName entry(const QString& name, bool* isDir = nullptr, EmptyParts emptyParts = EmptyParts::Refuse,
                             const Limits& limits = Limits());

    // Only the answer of the rule, for a caller that checks many names and
    // keeps none (a scan's file list): no copy, no log.
    static Refusal check(const QString& name, const Limits& limits = Limits());
    static QString reasonText(Refusal refusal);

    bool isValid() const { return !m_name.isEmpty(); }
    const QString& text() const { return m_name; }
    QStringList parts() const { return m_name.split(QLatin1Char('/')); }
    // The name below folder: folder + "/" + name; "" for an invalid name.
    QString under(const QString& folder) const;
    // Where the name lands below destination (an absolute folder path),
    // cleaned and checked to lie inside it; "" for an invalid name or a
    // destination that is not absolute.
    QString pathBelow(const QString& destination) const;

    // Whether path lies strictly below folder, by whole names (/a/bc is
    // not below /a/b). The root folder "/" holds nothing, and an empty
    // folder or path is inside nothing.
    static bool isInside(const QString& path, const QString& folder, Links links = Links::Lexical);
    // The path exists and leads where it is written: no link anywhere on
    // the way and none at its end.
    static bool leadsWhereWritten(const QString& path);

    bool operator==(const CheckedName& other) const { return m_name == other.m_name; }
    bool operator!=(const CheckedName& other) const { return m_name != other.m_name; }

private:
    explicit CheckedName(const QString& name) : m_name(name) {}
    static void logRefusal(const char* logArea, const QString& name, Refusal refusal);

    QString m_name;
};
