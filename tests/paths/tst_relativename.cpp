// The rule for relative names from outside, "is inside", and writing below a
// destination without following a link.

#include "CheckedName.h"
#include "NoFollowWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <type_traits>

#include <unistd.h>

using EmptyParts = CheckedName::EmptyParts;
using Links = CheckedName::Links;
Q_DECLARE_METATYPE(CheckedName::EmptyParts)
Q_DECLARE_METATYPE(CheckedName::Links)

// The writers take no text that skipped the rule: plain text is no
// CheckedName, so handing one over does not compile.
static_assert(!std::is_convertible<QString, CheckedName>::value, "text must pass the rule first");
// Taking the address works while the function has a single overload; adding a second one would
// make this line ambiguous and stop the build.
static_assert(!std::is_invocable<decltype(&nofollow::createFile), QString, QString>::value,
              "createFile takes only a checked name");
static_assert(!std::is_invocable<decltype(&nofollow::openFolder), QString, QString>::value,
              "openFolder takes only a checked name");

// The tests share one folder tree, built once by initTestCase(). Qt Test runs the slots in the
// order declared, so writingFollowsNoLink(), which adds files below "dest", comes after the tests
// that read the tree. The layers are tested in turn: the name as text, the path made from it,
// where a path really leads, and finally the writing itself.
class TstRelativeName : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void name_data();
    void name();
    void limits_data();
    void limits();
    void destination();
    void inside_data();
    void inside();
    void writingFollowsNoLink();

private:
    QString at(const QString& text) const;
    QTemporaryDir m_dir;
    QString m_base;  // canonical form of m_dir
};

void TstRelativeName::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // leadsWhereWritten() is false for a path that passes through a link. If the temporary folder
    // itself lay behind one, rows expecting true would fail, so the base is made canonical first.
    m_base = QFileInfo(m_dir.path()).canonicalFilePath();
    QDir d(m_base);
    for (const char* folder : {"dest/sub", "destbc", "outside"})
        QVERIFY(d.mkpath(QLatin1String(folder)));
    for (const char* file : {"dest/a.txt", "dest/sub/b.txt", "outside/secret.txt"}) {
        QFile f(d.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
    }
    // Links a crafted folder could hold: out of the destination, within it,
    // and the destination named through one.
    QVERIFY(QFile::link(d.filePath("outside"), d.filePath("dest/outdir")));
    QVERIFY(QFile::link(d.filePath("outside/secret.txt"), d.filePath("dest/outlink.txt")));
    QVERIFY(QFile::link(d.filePath("dest/sub"), d.filePath("dest/subdir")));
    QVERIFY(QFile::link(d.filePath("dest"), d.filePath("destlink")));
}

QString TstRelativeName::at(const QString& text) const
{
    return text.startsWith(QLatin1Char('@')) ? m_base + text.mid(1) : text;
}

void TstRelativeName::name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<EmptyParts>("emptyParts");
    QTest::addColumn<QString>("want");  // "" = refused
    QTest::addColumn<bool>("isDir");

    const auto R = EmptyParts::Refuse;
    const auto S = EmptyParts::Skip;
    QTest::newRow("file") << "a.txt" << R << "a.txt" << false;
    QTest::newRow("nested") << "data/Library/SMS/sms.db" << R << "data/Library/SMS/sms.db" << false;
    // entry() accepts a trailing slash as the sign of a folder: the slash is dropped from the text
    // and reported through the flag.
    QTest::newRow("folder") << "data/Library/" << R << "data/Library" << true;
    QTest::newRow("dots inside a name") << "a/..b/c..d/..." << R << "a/..b/c..d/..." << false;
    QTest::newRow("spaces and unicode") << QString::fromUtf8("Fotos/Größe 1.jpg") << R
                                        << QString::fromUtf8("Fotos/Größe 1.jpg") << false;
    QTest::newRow("empty") << "" << R << "" << false;
    QTest::newRow("slash alone") << "/" << S << "" << false;
    // Rows like this one use the milder Skip setting to show that it forgives empty and "." parts,
    // but not an absolute name, a parent step, a drive or a backslash.
    QTest::newRow("absolute") << "/etc/passwd" << S << "" << false;
    QTest::newRow("parent") << "../x" << S << "" << false;
    QTest::newRow("parent that stays inside") << "a/../b" << S << "" << false;
    QTest::newRow("parent at the end") << "a/.." << S << "" << false;
    QTest::newRow("parent as a folder") << "a/../" << S << "" << false;
    QTest::newRow("drive") << "c:/windows/x" << S << "" << false;
    // A digit before the colon counts as a drive too, while the colon in "ab:c" stands too late to
    // matter.
    QTest::newRow("drive-like start") << "1:x" << S << "" << false;
    QTest::newRow("colon later") << "ab:c" << R << "ab:c" << false;
    QTest::newRow("backslash") << "a\\..\\b" << S << "" << false;
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << S << "" << false;
    QTest::newRow("double slash refused") << "a//b" << R << "" << false;
    QTest::newRow("double slash skipped") << "a//b" << S << "a/b" << false;
    QTest::newRow("dot part refused") << "a/./b" << R << "" << false;
    QTest::newRow("dot part skipped") << "./a/./b" << S << "a/b" << false;
    // Once the empty and "." parts are skipped no part remains, so the name is refused. The true
    // in the last column is not compared, as name() checks the flag for accepted names only.
    QTest::newRow("nothing but dots") << "./" << S << "" << true;
    QTest::newRow("dot alone") << "." << R << "" << false;
}

void TstRelativeName::name()
{
    QFETCH(QString, name);
    QFETCH(EmptyParts, emptyParts);
    QFETCH(QString, want);
    QFETCH(bool, isDir);
    // Starts as the opposite of the expected value, so the check below also fails if entry()
    // leaves the flag untouched.
    bool dir = !isDir;
    QCOMPARE(CheckedName::entry(name, &dir, emptyParts).text(), want);
    if (!want.isEmpty())
        QCOMPARE(dir, isDir);
    // The archive readers' way in says the same.
    bool dir2 = false;
    QCOMPARE(nofollow::archiveEntryPath(name, &dir2, emptyParts == EmptyParts::Skip).text(), want);
    // A file's name as given: only when nothing was changed and it names no folder.
    QCOMPARE(CheckedName::relative(name).isValid(), !want.isEmpty() && want == name && !isDir);
}

void TstRelativeName::limits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<bool>("safe");

    const QString part255(255, QLatin1Char('x'));
    QTest::newRow("part of 255 bytes") << "a/" + part255 << 1024 << true;
    QTest::newRow("part of 256 bytes") << "a/" + part255 + "x" << 1024 << false;
    // 128 characters, 256 bytes once encoded.
    QTest::newRow("part counted in bytes") << QString(128, QChar(0x00E9)) << 1024 << false;
    QTest::newRow("4 parts") << "a/b/c/d" << 1024 << true;
    QTest::newRow("5 parts") << "a/b/c/d/e" << 1024 << false;
    // The slash counts: 3 + 1 + 2 = 6 characters. The next row has 7.
    QTest::newRow("as long as allowed") << "abc/de" << 6 << true;
    QTest::newRow("one character more") << "abc/def" << 6 << false;
}

void TstRelativeName::limits()
{
    QFETCH(QString, name);
    QFETCH(int, maxChars);
    QFETCH(bool, safe);
    CheckedName::Limits limits;
    limits.maxParts = 4;
    limits.maxChars = maxChars;
    QCOMPARE(CheckedName::relative(name, limits).isValid(), safe);
}

void TstRelativeName::destination()
{
    const QString dest = at("@/dest");
    const auto below = [](const QString& destination, const QString& name) {
        return CheckedName::relative(name).pathBelow(destination);
    };
    QCOMPARE(below(dest, "sub/new.txt"), dest + "/sub/new.txt");
    QCOMPARE(below(dest + "/", "new.txt"), dest + "/new.txt");
    QCOMPARE(below(dest, "../outside/secret.txt"), QString());
    QCOMPARE(below(dest, "/etc/passwd"), QString());
    QCOMPARE(below("dest", "a.txt"), QString());  // no known base
    QCOMPARE(below(QString(), "a.txt"), QString());
    // With "/" as the destination every absolute path would count as below it, so the result is
    // empty, as it is for a relative destination.
    QCOMPARE(below("/", "etc/passwd"), QString());
}

// Lexical compares the text after ".." steps are worked out; Resolved follows links first and
// needs the path to exist. The last column depends on the path alone and tells whether it leads,
// without passing a link, to the place its text names.
void TstRelativeName::inside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("lexical");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<bool>("asWritten");  // leadsWhereWritten(path)

    QTest::newRow("file below") << "@/dest/a.txt" << "@/dest" << true << true << true;
    QTest::newRow("deeper") << "@/dest/sub/b.txt" << "@/dest/" << true << true << true;
    QTest::newRow("the folder itself") << "@/dest" << "@/dest" << false << false << true;
    QTest::newRow("whole names only") << "@/destbc" << "@/dest" << false << false << true;
    QTest::newRow("out by dots") << "@/dest/../outside/secret.txt" << "@/dest" << false << false << true;
    QTest::newRow("in by dots") << "@/outside/../dest/a.txt" << "@/dest" << true << true << true;
    // As text the path lies below "dest", but the link leads to "@/outside/secret.txt", so just
    // the lexical answer is true.
    QTest::newRow("out by a link") << "@/dest/outlink.txt" << "@/dest" << true << false << false;
    QTest::newRow("through a linked folder") << "@/dest/outdir/secret.txt" << "@/dest" << true << false << false;
    // Resolves to "@/dest/sub/b.txt", still below the folder, so both answers are true. The file
    // is not where the path's text says, though, which makes the last column false.
    QTest::newRow("link that stays inside") << "@/dest/subdir/b.txt" << "@/dest" << true << true << false;
    // The text "@/dest/a.txt" does not begin with "@/destlink/". Once the folder is resolved as
    // well it becomes "@/dest", and the file is inside.
    QTest::newRow("folder named through a link") << "@/dest/a.txt" << "@/destlink" << false << true << true;
    QTest::newRow("missing file") << "@/dest/none.txt" << "@/dest" << true << false << false;
    QTest::newRow("root holds nothing") << "@/dest/a.txt" << "/" << false << false << true;
    QTest::newRow("empty folder") << "@/dest/a.txt" << "" << false << false << true;
    QTest::newRow("empty path") << "" << "@/dest" << false << false << false;
}

void TstRelativeName::inside()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, lexical);
    QFETCH(bool, resolved);
    QFETCH(bool, asWritten);
    QCOMPARE(CheckedName::isInside(at(path), at(folder), Links::Lexical), lexical);
    QCOMPARE(CheckedName::isInside(at(path), at(folder), Links::Resolved), resolved);
    QCOMPARE(CheckedName::leadsWhereWritten(at(path)), asWritten);
}

// A name the rule lets through still cannot write through a link that the
// destination holds, nor over a file that is there.
void TstRelativeName::writingFollowsNoLink()
{
    const QString dest = at("@/dest");
    const struct {
        const char* name;
        bool written;
    } cases[] = {
        {"sub/new.txt", true},
        {"fresh/deep/new.txt", true},
        {"outdir/planted.txt", false},  // a folder link out of the destination
        {"subdir/planted.txt", false},  // even one that stays inside
        {"outlink.txt", false},         // a file link
        {"a.txt", false},               // an existing file
    };
    for (const auto& c : cases) {
        const CheckedName rel = CheckedName::entry(QLatin1String(c.name));
        QVERIFY2(rel.isValid(), c.name);
        // The names in this table pass the rule, which sees only text, so a refusal here must come
        // from createFile() meeting the link or the file on disk. The folders "fresh/deep" do not
        // exist beforehand and have to be created on the way. The caller owns the descriptor and
        // closes it.
        const int fd = nofollow::createFile(dest, rel);
        QVERIFY2((fd >= 0) == c.written, c.name);
        if (fd >= 0) {
            QVERIFY(nofollow::writeAll(fd, "y", 1));
            ::close(fd);
        }
    }
    // A name the rule refused reaches the writers only as an invalid name,
    // and they refuse that too.
    for (const char* raw : {"../outside/planted.txt", "/tmp/planted.txt", "sub//planted.txt", "sub/"}) {
        // relative() is used here because entry() would accept "sub/" as a folder.
        const CheckedName refused = CheckedName::relative(QLatin1String(raw));
        QVERIFY2(!refused.isValid(), raw);
        QCOMPARE(nofollow::createFile(dest, refused), -1);
        QCOMPARE(nofollow::openFolder(dest, refused), -1);
    }
    // A call could return -1 and still leave a file behind, so the disk is checked too.
    QVERIFY(!QFileInfo::exists(at("@/outside/planted.txt")));
    QVERIFY(!QFileInfo::exists(at("@/dest/sub/planted.txt")));
    QFile secret(at("@/outside/secret.txt"));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    // Still the "x" from initTestCase(): opening the link's target for writing with truncation
    // would have emptied it.
    QCOMPARE(secret.readAll(), QByteArray("x"));
    QVERIFY(CheckedName::isInside(at("@/dest/fresh/deep/new.txt"), dest, Links::Resolved));
}

QTEST_GUILESS_MAIN(TstRelativeName)
#include "tst_relativename.moc"
