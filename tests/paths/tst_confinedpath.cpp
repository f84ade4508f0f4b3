/*
 * Checks which paths are let through when they must stay below given root folders, with links
 * resolved on a real file tree. The tree is built once in a temporary folder, and the table rows
 * read it without changing it. Each row is put to the free function and to two PathRoots objects,
 * one that refuses ".." steps and one that resolves them, and both objects are then asked again.
 * The test that swaps a file for a link works in a folder of its own, so it cannot disturb the
 * others.
 */
#include "ConfinedPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Paths and roots in the tables start with "@" for the test's own folder;
// expected answers name the canonical path ("" = refused).
using Want = PathRoots::Want;
Q_DECLARE_METATYPE(PathRoots::Want)

class TstConfinedPath : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void oneObjectForManyPaths();
    void rootsAreCanonical();

private:
    QString at(const QString& text) const;
    QTemporaryDir m_dir;
    QString m_base;  // canonical form of m_dir
};

void TstConfinedPath::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The expected answers are canonical paths, so the base has to be one too. Where the temporary
    // folder is reached through a link, as on macOS, the plain path would match none of them.
    m_base = QFileInfo(m_dir.path()).canonicalFilePath();
    QVERIFY(!m_base.isEmpty());
    QDir d(m_base);
    for (const char* folder : {"root/sub", "rootbc", "outside", "other"})
        QVERIFY(d.mkpath(QLatin1String(folder)));
    // Some of these files matter for their names. An "a.txt" beside the root and another within it
    // give both readings of a climb through a link a real target, and "root/..b.txt" begins with
    // dots without being a step up.
    for (const char* file : {"root/a.txt", "root/sub/b.txt", "rootbc/c.txt", "outside/secret.txt", "other/o.txt",
                             "a.txt", "root/..b.txt"}) {
        QFile f(d.filePath(QLatin1String(file)));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
    }
    // Links a backup could carry: out of the root, and within it.
    QVERIFY(QFile::link(d.filePath("outside/secret.txt"), d.filePath("root/outlink.txt")));
    QVERIFY(QFile::link(d.filePath("outside"), d.filePath("root/outdir")));
    QVERIFY(QFile::link(d.filePath("root/sub/b.txt"), d.filePath("root/inlink.txt")));
    QVERIFY(QFile::link(d.filePath("root/sub"), d.filePath("root/subdir")));
    QVERIFY(QFile::link(d.filePath("root/missing.txt"), d.filePath("root/dangling.txt")));
    // The root itself named through a link.
    QVERIFY(QFile::link(d.filePath("root"), d.filePath("rootlink")));
}

// Turns "@/root" into the base plus "/root" and "@" alone into the base. Text without the mark
// passes unchanged, which lets the empty, relative and "/" rows reach the code as written.
QString TstConfinedPath::at(const QString& text) const
{
    return text.startsWith(QLatin1Char('@')) ? m_base + text.mid(1) : text;
}

void TstConfinedPath::rule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<Want>("want");
    QTest::addColumn<QString>("expected");
    const QStringList root{"@/root"};
    const Want any = Want::Anything, file = Want::RegularFile;

    QTest::newRow("file inside") << "@/root/a.txt" << root << file << "@/root/a.txt";
    QTest::newRow("file further down") << "@/root/sub/b.txt" << root << file << "@/root/sub/b.txt";
    QTest::newRow("folder inside") << "@/root/sub" << root << any << "@/root/sub";
    QTest::newRow("folder when a file is wanted") << "@/root/sub" << root << file << "";
    QTest::newRow("root itself") << "@/root" << root << any << "@/root";
    QTest::newRow("root itself with a slash") << "@/root/" << root << any << "@/root";
    QTest::newRow("root itself is no file") << "@/root" << root << file << "";
    QTest::newRow("root given with a slash") << "@/root/a.txt" << QStringList{"@/root/"} << file << "@/root/a.txt";
    QTest::newRow("outside") << "@/outside/secret.txt" << root << any << "";
    QTest::newRow("parent of the root") << "@" << root << any << "";
    // A bare prefix test would accept this, since "@/rootbc/c.txt" begins with "@/root". The match
    // has to end at a slash or at the end of the path.
    QTest::newRow("sibling with the same start") << "@/rootbc/c.txt" << root << any << "";
    QTest::newRow("sibling folder with the same start") << "@/rootbc" << root << any << "";
    QTest::newRow("climbs out") << "@/root/../outside/secret.txt" << root << any << "";
    QTest::newRow("climbs out from further down") << "@/root/sub/../../a.txt" << root << any << "";
    QTest::newRow("climbs out and back in") << "@/root/sub/../a.txt" << root << file << "@/root/a.txt";
    QTest::newRow("climbs out at the end") << "@/root/sub/../.." << root << any << "";
    QTest::newRow("climbs to the root") << "@/root/sub/.." << root << any << "@/root";
    QTest::newRow("dots that are a name") << "@/root/..b.txt" << root << file << "@/root/..b.txt";
    // The link is followed before the step up: outdir leads to "@/outside", whose parent is "@",
    // so the path means "@/a.txt", outside the root. Cancelling "outdir/.." as text would give
    // "@/root/a.txt", which exists and would be accepted.
    QTest::newRow("through a link, then up") << "@/root/outdir/../a.txt" << root << any << "";
    QTest::newRow("file link pointing out") << "@/root/outlink.txt" << root << any << "";
    QTest::newRow("folder link pointing out") << "@/root/outdir/secret.txt" << root << any << "";
    QTest::newRow("folder link pointing out, itself") << "@/root/outdir" << root << any << "";
    QTest::newRow("file link pointing inside") << "@/root/inlink.txt" << root << file << "@/root/sub/b.txt";
    QTest::newRow("folder link pointing inside") << "@/root/subdir/b.txt" << root << file << "@/root/sub/b.txt";
    QTest::newRow("link to nothing") << "@/root/dangling.txt" << root << any << "";
    QTest::newRow("missing file") << "@/root/missing.txt" << root << any << "";
    QTest::newRow("missing folder") << "@/root/nothing/a.txt" << root << any << "";
    QTest::newRow("a file as a folder") << "@/root/a.txt/x" << root << any << "";
    QTest::newRow("relative") << "root/a.txt" << root << any << "";
    QTest::newRow("empty") << "" << root << any << "";
    // File functions that take C strings stop at the NUL and would open "@/root/a.txt", a
    // different name from the one checked.
    QTest::newRow("NUL inside") << QString("@/root/a.txt") + QChar(0) + "x" << root << any << "";
    QTest::newRow("no roots") << "@/root/a.txt" << QStringList() << any << "";
    QTest::newRow("only an empty root") << "@/root/a.txt" << QStringList{""} << any << "";
    QTest::newRow("only a relative root") << "@/root/a.txt" << QStringList{"root"} << any << "";
    QTest::newRow("only a missing root") << "@/root/a.txt" << QStringList{"@/gone"} << any << "";
    QTest::newRow("a file as root") << "@/root/a.txt" << QStringList{"@/root/a.txt"} << any << "";
    QTest::newRow("unusable roots beside a good one")
        << "@/root/a.txt" << QStringList{"", "@/gone", "@/root"} << file << "@/root/a.txt";
    QTest::newRow("second root") << "@/other/o.txt" << QStringList{"@/root", "@/other"} << file << "@/other/o.txt";
    QTest::newRow("root named through a link") << "@/root/a.txt" << QStringList{"@/rootlink"} << file
                                               << "@/root/a.txt";
    QTest::newRow("path named through the root's link") << "@/rootlink/sub/b.txt" << root << file
                                                        << "@/root/sub/b.txt";
    // "/" already ends in a slash. Adding another before comparing would look for "//" and match
    // nothing.
    QTest::newRow("file system root") << "@/outside/secret.txt" << QStringList{"/"} << file
                                      << "@/outside/secret.txt";
}

void TstConfinedPath::rule()
{
    QFETCH(QString, path);
    QFETCH(QStringList, roots);
    QFETCH(Want, want);
    QFETCH(QString, expected);
    for (QString& r : roots)
        r = at(r);
    // The table gives the answer with ".." steps resolved; by default a
    // path holding one is refused whatever it resolves to.
    const QString resolved = at(expected);
    // Whole parts are compared, so "..b.txt" is not a step up. For "@/root/sub/../a.txt" the
    // resolving object must return "@/root/a.txt" and the strict one an empty string. The split
    // works on the table's text, before "@" is replaced.
    const QString strict = path.split(QLatin1Char('/')).contains(QLatin1String("..")) ? QString() : resolved;
    QCOMPARE(confinedPath(at(path), roots, want), strict);
    const PathRoots set(roots);
    QCOMPARE(set.resolve(at(path), want), strict);
    QCOMPARE(set.contains(at(path), want), !strict.isEmpty());
    const PathRoots lenient(roots, PathRoots::ParentSteps::Resolve);
    QCOMPARE(lenient.resolve(at(path), want), resolved);
    QCOMPARE(lenient.contains(at(path), want), !resolved.isEmpty());
    // Asked again, the objects that have seen the folder answer the same.
    QCOMPARE(set.resolve(at(path), want), strict);
    QCOMPARE(lenient.resolve(at(path), want), resolved);
}

// One object answers for many paths of one folder as fresh ones do, and a
// link later put in a file's place is resolved, not taken from before.
void TstConfinedPath::oneObjectForManyPaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir(base).mkpath("root/f") && QDir(base).mkpath("out"));
    QStringList names;
    for (int i = 0; i < 50; ++i) {
        QFile f(base + QStringLiteral("/root/f/%1.jpg").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        names << f.fileName();
    }
    QFile secret(base + "/out/s.jpg");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    const PathRoots roots({base + "/root"});
    for (const QString& n : names)
        QCOMPARE(roots.resolve(n, Want::RegularFile), n);
    // The loop above already resolved this name, so an answer remembered for the path would now be
    // out of date. The link keeps the old name but leads to "out", beyond the root.
    QVERIFY(QFile::remove(names.first()));
    QVERIFY(QFile::link(secret.fileName(), names.first()));
    QCOMPARE(roots.resolve(names.first(), Want::RegularFile), QString());
    QCOMPARE(roots.resolve(names.last(), Want::RegularFile), names.last());
}

void TstConfinedPath::rootsAreCanonical()
{
    // Five entries leave two roots. The link and "root/" both resolve to "@/root", which is kept
    // once; the empty and missing ones are dropped, and the order given is kept.
    const PathRoots roots({at("@/rootlink"), at("@/root/"), "", at("@/gone"), at("@/other")});
    QCOMPARE(roots.canonicalRoots(), (QStringList{at("@/root"), at("@/other")}));
    QVERIFY(!roots.isEmpty());
    QVERIFY(PathRoots().isEmpty());
    // isEmpty() speaks of usable roots: two entries were given here, but neither names an absolute
    // folder.
    QVERIFY(PathRoots({"", "relative"}).isEmpty());
    QCOMPARE(PathRoots().resolve(at("@/root/a.txt")), QString());
}

QTEST_GUILESS_MAIN(TstConfinedPath)
#include "tst_confinedpath.moc"
