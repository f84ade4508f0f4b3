// The checked-name type: which names from outside it lets through and why it
// refuses the others, the maker of a single part from any text, and that a
// refusal is named in the log.

#include "CheckedName.h"
#include "Log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Refusal = CheckedName::Refusal;
using Odd = CheckedName::TextRules::Odd;
Q_DECLARE_METATYPE(CheckedName::Refusal)
Q_DECLARE_METATYPE(CheckedName::TextRules::Odd)

class TstCheckedName : public QObject {
    Q_OBJECT
private slots:
    void relative_data();
    void relative();
    void limits_data();
    void limits();
    void part_data();
    void part();
    void fromText_data();
    void fromText();
    void fromTextAlwaysGivesOnePart_data();
    void fromTextAlwaysGivesOnePart();
    void under();
    void refusalIsLogged();
};

// Each row gives the cause reported for a name, or None if it passes. A name is judged as text:
// "a/../b" would end at "b", yet it is refused for its ".." part. Dots matter when they are the
// whole part, so "a..b" and "c...d" pass, and a colon makes a drive when it is the second
// character, so "ab:c/d" passes while "c:evil" does not.
void TstCheckedName::relative_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Refusal>("why");
    QTest::newRow("one part") << "a.txt" << Refusal::None;
    QTest::newRow("nested") << "Library/SMS/sms.db" << Refusal::None;
    QTest::newRow("dots inside a part") << "a..b/c...d" << Refusal::None;
    QTest::newRow("hidden file") << ".hidden/x" << Refusal::None;
    QTest::newRow("colon later") << "ab:c/d" << Refusal::None;
    QTest::newRow("non-ASCII") << QString::fromUtf8("Fotos/\xC3\xA4\xF0\x9F\x98\x80.jpg") << Refusal::None;
    QTest::newRow("empty") << "" << Refusal::Empty;
    QTest::newRow("absolute") << "/etc/passwd" << Refusal::Absolute;
    QTest::newRow("drive") << "c:evil" << Refusal::Drive;
    QTest::newRow("drive with slash") << "C:/evil" << Refusal::Drive;
    QTest::newRow("backslash") << "a\\b" << Refusal::Backslash;
    QTest::newRow("windows climb") << "..\\..\\x" << Refusal::Backslash;
    // Joined from pieces, since a plain string literal would end at the NUL and the row would test
    // "a" alone.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << Refusal::Nul;
    QTest::newRow("parent") << ".." << Refusal::ParentPart;
    QTest::newRow("climb") << "../x" << Refusal::ParentPart;
    QTest::newRow("climb that stays inside") << "a/../b" << Refusal::ParentPart;
    QTest::newRow("parent at the end") << "a/.." << Refusal::ParentPart;
    QTest::newRow("dot") << "." << Refusal::EmptyPart;
    QTest::newRow("dot part") << "a/./b" << Refusal::EmptyPart;
    QTest::newRow("double slash") << "a//b" << Refusal::EmptyPart;
    QTest::newRow("folder") << "a/" << Refusal::EmptyPart;
}

void TstCheckedName::relative()
{
    QFETCH(QString, name);
    QFETCH(Refusal, why);
    // Starts as a refusal, so a successful call that forgot to write the cause would fail against
    // None.
    Refusal got = Refusal::Empty;
    const CheckedName checked = CheckedName::relative(name, CheckedName::Limits(), &got);
    QCOMPARE(got, why);
    QCOMPARE(CheckedName::check(name), why);
    QCOMPARE(checked.isValid(), why == Refusal::None);
    QCOMPARE(checked.text(), why == Refusal::None ? name : QString());
    QVERIFY(!CheckedName::reasonText(why).isEmpty());
}

// A maxParts of 0 sets no limit, as the first row shows: one part passes with it. The units
// differ: maxPartBytes counts the UTF-8 bytes of a part, while maxChars counts the characters of
// the whole name, so 255 "x" fit a part of 255 bytes and 128 "ä" do not.
void TstCheckedName::limits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<int>("maxParts");
    QTest::addColumn<int>("maxPartBytes");
    QTest::addColumn<Refusal>("why");
    const QString part255(255, QLatin1Char('x'));
    // "ä" takes two bytes: 128 of them are 256 bytes in 128 characters.
    const QString wide(128, QChar(0xE4));
    // A character outside the basic plane: two UTF-16 units, four bytes.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("part at its limit") << part255 << 1024 << 0 << 255 << Refusal::None;
    QTest::newRow("part over its limit") << part255 + "x" << 1024 << 0 << 255 << Refusal::PartTooLong;
    QTest::newRow("part counted in bytes") << wide << 1024 << 0 << 255 << Refusal::PartTooLong;
    // 63 emoji are 126 UTF-16 units and 63 * 4 = 252 bytes, exactly the limit. Counting each half
    // of a pair as a three-byte character would give 378 and refuse the row; one emoji more gives
    // 256 and is over.
    QTest::newRow("pairs counted as four bytes") << emoji.repeated(63) << 1024 << 0 << 252 << Refusal::None;
    QTest::newRow("pairs over the limit") << emoji.repeated(64) << 1024 << 0 << 252 << Refusal::PartTooLong;
    QTest::newRow("later part over") << "a/" + part255 + "x/b" << 1024 << 0 << 255 << Refusal::PartTooLong;
    QTest::newRow("whole at its limit") << QString(10, 'a') << 10 << 0 << 255 << Refusal::None;
    QTest::newRow("whole over") << QString(11, 'a') << 10 << 0 << 255 << Refusal::TooLong;
    QTest::newRow("parts at the limit") << "a/b/c" << 1024 << 3 << 255 << Refusal::None;
    QTest::newRow("too many parts") << "a/b/c/d" << 1024 << 3 << 255 << Refusal::TooManyParts;
}

void TstCheckedName::limits()
{
    QFETCH(QString, name);
    QFETCH(int, maxChars);
    QFETCH(int, maxParts);
    QFETCH(int, maxPartBytes);
    QFETCH(Refusal, why);
    CheckedName::Limits limits;
    limits.maxChars = maxChars;
    limits.maxParts = maxParts;
    limits.maxPartBytes = maxPartBytes;
    Refusal got = Refusal::Empty;
    QCOMPARE(CheckedName::relative(name, limits, &got).isValid(), why == Refusal::None);
    QCOMPARE(got, why);
}

// A single part obeys the rules of relative() and may also hold no slash, which has its own cause:
// "a/b" passes there and gives Separator here.
void TstCheckedName::part_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Refusal>("why");
    QTest::newRow("file") << "IMG_0001.HEIC" << Refusal::None;
    QTest::newRow("domain") << "AppDomain-com.example.app" << Refusal::None;
    QTest::newRow("with a folder") << "a/b" << Refusal::Separator;
    QTest::newRow("dot dot") << ".." << Refusal::ParentPart;
    QTest::newRow("dot") << "." << Refusal::EmptyPart;
    QTest::newRow("backslash") << "a\\b" << Refusal::Backslash;
    QTest::newRow("empty") << "" << Refusal::Empty;
}

void TstCheckedName::part()
{
    QFETCH(QString, name);
    QFETCH(Refusal, why);
    Refusal got = Refusal::Empty;
    QCOMPARE(CheckedName::part(name, CheckedName::Limits(), &got).isValid(), why == Refusal::None);
    QCOMPARE(got, why);
}

// Where relative() refuses a name, fromText() changes the text until it is a usable part. A
// maxBytes or maxChars of 0 sets no limit: the "plain, drop" row keeps its 13 characters with
// maxBytes 0.
void TstCheckedName::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Odd>("odd");
    QTest::addColumn<bool>("ascii");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("name");
    // Names that need nothing stay as they are, whatever the rules.
    QTest::newRow("plain, replace") << "John Appleseed" << Odd::Replace << false << true << 200 << 0 << "Unknown"
                                    << "John Appleseed";
    QTest::newRow("plain, drop") << "John's iPhone" << Odd::Drop << false << false << 0 << 100 << "Unknown"
                                 << "John's iPhone";
    QTest::newRow("plain, ascii") << "iPhone 15-Pro_2" << Odd::Replace << true << false << 0 << 64 << "Backup"
                                  << "iPhone 15-Pro_2";
    // Odd characters replaced or left out.
    QTest::newRow("separators replaced") << "a/b\\c:d" << Odd::Replace << false << false << 0 << 100 << "_"
                                         << "a_b_c_d";
    QTest::newRow("separators dropped") << "a/b\\c:d" << Odd::Drop << false << false << 0 << 100 << "Unknown"
                                        << "abcd";
    // The literal is split after \x01 because "c" is a hex digit and would otherwise become part
    // of the escape. The tab and \x01 each turn into one "_".
    QTest::newRow("controls") << QString("a\tb\x01" "c") << Odd::Replace << false << false << 0 << 0 << "Unknown"
                              << "a_b_c";
    // U+202E reverses the direction of the text shown after it, so this name would look as if it
    // ended in "jpg". It is left out even under Odd::Replace, and no "_" takes its place.
    QTest::newRow("direction controls dropped") << QString("evil\u202Egpj.exe") << Odd::Replace << false << true
                                                << 200 << 0 << "Unknown" << "evilgpj.exe";
    QTest::newRow("ascii only") << "John's iPhone" << Odd::Replace << true << false << 0 << 64 << "Backup"
                                << "John_s iPhone";
    // The emoji is two UTF-16 units; replacing unit by unit would give "a__b".
    QTest::newRow("ascii, a pair is one character") << QString::fromUtf8("a\xF0\x9F\x98\x80" "b") << Odd::Replace
                                                    << true << false << 0 << 64 << "Backup" << "a_b";
    // Nothing usable left: the fallback.
    QTest::newRow("dot dot") << ".." << Odd::Drop << false << false << 0 << 100 << "Unknown" << "Unknown";
    QTest::newRow("dot") << "." << Odd::Replace << false << false << 0 << 100 << "_" << "_";
    QTest::newRow("only separators dropped") << "///" << Odd::Drop << false << false << 0 << 100 << "Unknown"
                                             << "Unknown";
    QTest::newRow("blank") << "   " << Odd::Replace << true << false << 0 << 64 << "Backup" << "Backup";
    // Portable names: no trailing dots, no leading dot, no device names.
    QTest::newRow("trailing dots") << "name. . " << Odd::Replace << false << true << 200 << 0 << "Unknown"
                                   << "name";
    QTest::newRow("leading dot") << ".profile" << Odd::Replace << false << true << 200 << 0 << "Unknown"
                                 << "_profile";
    // Windows reserves CON in any letter case and with an extension too, so the check has to look
    // at the part before the dot. A "_" in front makes it an ordinary name.
    QTest::newRow("device name") << "con.txt" << Odd::Replace << false << true << 200 << 0 << "Unknown"
                                 << "_con.txt";
    QTest::newRow("dots only, portable") << "..." << Odd::Replace << false << true << 200 << 0 << "Unknown"
                                         << "Unknown";
    // Lengths: bytes keep the extension, characters cut and trim.
    QTest::newRow("bytes keep the extension") << QString(300, 'a') + ".jpg" << Odd::Replace << false << true << 200
                                              << 0 << "Unknown" << QString(196, 'a') + ".jpg";
    QTest::newRow("characters") << QString(120, 'b') << Odd::Drop << false << false << 0 << 100 << "Unknown"
                                << QString(100, 'b');
    // 102 characters are cut to 100, which leaves 99 "c" and one space; trimming after the cut
    // then gives 99. Trimming before the cut alone would leave a name that ends in a space.
    QTest::newRow("cut then trimmed") << QString(99, 'c') + "  d" << Odd::Drop << false << false << 0 << 100
                                      << "Unknown" << QString(99, 'c');
}

void TstCheckedName::fromText()
{
    QFETCH(QString, text);
    QFETCH(Odd, odd);
    QFETCH(bool, ascii);
    QFETCH(bool, portable);
    QFETCH(int, maxBytes);
    QFETCH(int, maxChars);
    QFETCH(QString, fallback);
    QFETCH(QString, name);
    CheckedName::TextRules rules;
    rules.odd = odd;
    rules.asciiWordsOnly = ascii;
    rules.portable = portable;
    rules.maxBytes = maxBytes;
    rules.maxChars = maxChars;
    rules.fallback = fallback;
    const CheckedName made = CheckedName::fromText(text, rules);
    QVERIFY(made.isValid());
    QCOMPARE(made.text(), name);
}

void TstCheckedName::fromTextAlwaysGivesOnePart_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("climb") << "../../etc/passwd";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("windows") << "C:\\Windows\\x";
    QTest::newRow("NUL") << QString("a") + QChar(0) + QString("b");
    QTest::newRow("long") << QString(5000, QChar(0xE4));
    // A high surrogate without its partner has no valid UTF-8 form, yet the result must still
    // pass.
    QTest::newRow("half a pair") << QString(QChar(0xD83D)) + "x";
}

// Whatever the text and the rules, what comes out passes the rule as one
// part: it can be joined to a folder.
void TstCheckedName::fromTextAlwaysGivesOnePart()
{
    QFETCH(QString, text);
    for (const Odd odd : {Odd::Replace, Odd::Drop}) {
        for (const bool ascii : {false, true}) {
            // The length limits and the fallback keep their defaults here, so those defaults alone
            // have to produce a part that check() accepts under its own.
            CheckedName::TextRules rules;
            rules.odd = odd;
            rules.asciiWordsOnly = ascii;
            const CheckedName made = CheckedName::fromText(text, rules);
            QVERIFY(made.isValid());
            QCOMPARE(CheckedName::check(made.text()), Refusal::None);
            QVERIFY(!made.text().contains(QLatin1Char('/')));
        }
    }
}

// A refused name and a default-built one both give an empty path. Returning "/dest" for them would
// point a caller that skipped isValid() at the folder itself.
void TstCheckedName::under()
{
    QCOMPARE(CheckedName::relative("a/b").under("/dest"), QStringLiteral("/dest/a/b"));
    QCOMPARE(CheckedName::relative("../b").under("/dest"), QString());
    QCOMPARE(CheckedName().under("/dest"), QString());
    QCOMPARE(CheckedName::relative("a/b").parts(), QStringList({"a", "b"}));
}

// A refused name is named in the log with its cause.
void TstCheckedName::refusalIsLogged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logFile = dir.filePath("test.log");
    SetLogfile2(QFile::encodeName(logFile).constData(), 1024 * 1024);
    SetLogLevel(0);
    // The last argument is the area, and passing it turns logging on for the call. The cause is
    // not asked for here, so null is passed in its place.
    QVERIFY(!CheckedName::relative("a/../secret", CheckedName::Limits(), nullptr, "Test").isValid());
    QVERIFY(!CheckedName::part("x\\y", CheckedName::Limits(), nullptr, "Test").isValid());
    // Without an area nothing is written; an empty name names nothing.
    QVERIFY(!CheckedName::relative("quiet/../x").isValid());
    QVERIFY(!CheckedName::relative(QString(), CheckedName::Limits(), nullptr, "NoName").isValid());
    // Closed before reading, so the check does not depend on when the logger writes out its lines.
    kal_log::closeLog();
    QFile f(logFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY2(text.contains("a/../secret") && text.contains(CheckedName::reasonText(Refusal::ParentPart)),
             qPrintable(text));
    QVERIFY2(text.contains("x\\y") && text.contains(CheckedName::reasonText(Refusal::Backslash)), qPrintable(text));
    QVERIFY(!text.contains("quiet"));
    // An empty name leaves no text to search for, so its area "NoName" serves as the mark to look
    // for instead.
    QVERIFY(!text.contains("NoName"));
}

QTEST_GUILESS_MAIN(TstCheckedName)
#include "tst_checkedname.moc"
