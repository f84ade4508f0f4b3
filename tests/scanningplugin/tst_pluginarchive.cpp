// The plugin archive check: digests of the whole file in pieces, and the
// unpacking of a downloaded archive beside an old plugin, with hostile names,
// links and other entry kinds, bounds, damaged bytes and stop. Every archive
// is made here.

#include "PluginArchive.h"
#include "PluginZip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Checks PluginArchive's digests() and unpack() row by row: each _data method fills a table, and
// the method of the same name runs once per row in a fresh temporary folder. An unpack row builds
// an archive from its ZipItem list, may damage or replace it, records every path, unpacks, then
// compares the returned result and the folder tree. Stopped rows run on a worker through Async,
// and the others call straight in. The metatype declaration lets a ZipItem list travel as a column
// of the table.
Q_DECLARE_METATYPE(QVector<ZipItem>)

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A file that can't be opened reads as empty, so a comparison proves that the file exists only
// where the expected bytes are not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every path below root (relative, sorted), links included.
QStringList tree(const QString& root)
{
    QStringList out;
    // Hidden is needed to see a leftover folder whose name starts with a dot, and System to see
    // broken links and FIFOs. Links are listed but not followed.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and unpack() compares two of these lists directly.
    out.sort();
    return out;
}

// Runs unpack on a worker whose stop was asked for before it began.
PluginArchive::Result unpackStopped(const QString& archive, const QString& dest)
{
    // The callback writes here by reference. Being declared before the receiver, this is destroyed
    // after it.
    std::optional<PluginArchive::Result> result;
    QObject receiver;
    AsyncHandle h = Async::run(
        &receiver,
        [archive, dest](const StopToken& stop) {
            // Holds the worker until the stop is visible, so unpack starts with it already
            // requested. Without the wait a small archive could be finished before requestStop()
            // is called.
            while (!stop.stopRequested())
                QThread::msleep(1);
            return PluginArchive::unpack(archive, dest, stop);
        },
        [&result](PluginArchive::Result r) { result = r; });
    h.requestStop();
    // qWaitFor keeps processing events while it waits. On a timeout the caller gets a default
    // Result and its own checks decide.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
        qWarning("the stopped unpack did not answer");
    return result.value_or(PluginArchive::Result());
}

} // namespace

class TstPluginArchive : public QObject {
    Q_OBJECT
private slots:
    void digests_data();
    void digests();
    void unpack_data();
    void unpack();
};

void TstPluginArchive::digests_data()
{
    QTest::addColumn<QString>("kind"); // "file", "missing", "link", "stopped"
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty file") << "file" << 0 << true;
    QTest::newRow("small") << "file" << 1000 << true;
    // 3145728 + 17 = 3145745 bytes. The number is odd, so reading in pieces of any even size ends
    // with a short piece.
    QTest::newRow("several pieces") << "file" << (3 << 20) + 17 << true;
    QTest::newRow("missing") << "missing" << 0 << false;
    // The target is an ordinary readable file, so the refusal can only come from the link itself.
    QTest::newRow("link to a file") << "link" << 1000 << false;
    QTest::newRow("stopped") << "stopped" << 1000 << false;
}

void TstPluginArchive::digests()
{
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(bool, ok);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray data = noisyBytes(size, 7);
    const QString file = tmp.filePath("plugin.zip.dl");
    const QString target = tmp.filePath("target");
    // A "missing" row matches neither branch, so the path handed to digests() does not exist.
    if (kind == "file" || kind == "stopped")
        QVERIFY(writeFile(file, data));
    if (kind == "link") {
        QVERIFY(writeFile(target, data));
        QVERIFY(QFile::link(target, file));
    }

    PluginArchive::Digests d;
    if (kind == "stopped") {
        std::optional<PluginArchive::Digests> got;
        QObject receiver;
        AsyncHandle h = Async::run(
            &receiver,
            [file](const StopToken& stop) {
                // The same wait as in unpackStopped(): the digest must begin with the stop already
                // requested.
                while (!stop.stopRequested())
                    QThread::msleep(1);
                return PluginArchive::digests(file, stop);
            },
            [&got](PluginArchive::Digests r) { got = r; });
        h.requestStop();
        // On a timeout this macro returns from the test, so the dereference below is reached only
        // with a value.
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 60000);
        d = *got;
    } else {
        d = PluginArchive::digests(file, StopToken());
    }

    QCOMPARE(d.ok, ok);
    if (ok) {
        // The expected digests come from the bytes in memory in one call, independent of how the
        // file is read.
        QCOMPARE(d.md5, QCryptographicHash::hash(data, QCryptographicHash::Md5));
        QCOMPARE(d.sha1, QCryptographicHash::hash(data, QCryptographicHash::Sha1));
        QVERIFY(d.error.isEmpty());
    } else {
        QVERIFY(!d.error.isEmpty());
    }
}

void TstPluginArchive::unpack_data()
{
    QTest::addColumn<QVector<ZipItem>>("items");
    QTest::addColumn<QString>("twist");      // "", "damage:<entry>", "not a zip", "stop"
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<QString>("error");      // part of the reason; "" when it works
    QTest::addColumn<QStringList>("files");  // relative to the destination, when it works
    QTest::addColumn<QString>("onlyTop");    // the one folder the archive may hold at its top

    const QByteArray big = noisyBytes(600000, 1);
    const QByteArray small = "plugin settings\n";
    // Modes are octal with the file type in the upper digits. "plugin/sub/" records no mode, so
    // only its trailing slash marks it as a folder. One file is deflated and one stored, which
    // covers both methods.
    const QVector<ZipItem> good = {{"plugin/", {}, 0, 040755},
                                   {"plugin/kernel.bin", big},
                                   {"plugin/sub/", {}},
                                   {"plugin/sub/settings.txt", small, 0, 0100644}};
    const PluginArchive::Limits limits;
    // The values must follow the order of the addColumn calls above. The last one, onlyTop, stays
    // empty here, while onlyPlugin sets it to "plugin".
    auto row = [&](const char* name, const QVector<ZipItem>& items, const QString& twist, const QString& error,
                   const QStringList& files = {}) {
        QTest::newRow(name) << items << twist << limits.maxEntries << limits.maxTotalBytes << limits.maxDepth
                            << error << files << QString();
    };
    auto onlyPlugin = [&](const char* name, const QVector<ZipItem>& items, const QString& error,
                          const QStringList& files = {}) {
        QTest::newRow(name) << items << QString() << limits.maxEntries << limits.maxTotalBytes << limits.maxDepth
                            << error << files << QString("plugin");
    };

    row("good archive replaces the old plugin", good, "", "", {"plugin/kernel.bin", "plugin/sub/settings.txt"});
    row("names are cleaned", {{"plugin//a.txt", small}, {"./plugin/./b/c.txt", small}}, "", "",
        {"plugin/a.txt", "plugin/b/c.txt"});
    // The harmless first entry matters: when the second is refused, nothing of the first may stay
    // either.
    row("zip slip", {{"plugin/a.txt", small}, {"../evil", small}}, "", "outside");
    // Cleaned, this name is "../evil", one level above the destination, although it starts inside
    // the plugin folder.
    row("zip slip inside a path", {{"plugin/../../evil", small}}, "", "outside");
    row("absolute name", {{"/tmp/evil", small}}, "", "outside");
    row("backslash", {{"plugin\\..\\..\\evil", small}}, "", "outside");
    row("drive letter", {{"C:evil", small}}, "", "outside");
    row("symlink entry", {{"plugin/a.txt", small}, {"plugin/link", "/etc/passwd", 0, 0120777}}, "", "link");
    row("fifo entry", {{"plugin/pipe", {}, 0, 010644}}, "", "link");
    // The archive lies in the destination under this very name, so unpacking the entry would
    // overwrite the file being read.
    row("entry named as the archive", {{"plugin.zip.dl", small}}, "", "outside");
    row("file twice", {{"plugin/a.txt", small}, {"plugin/a.txt", small}}, "", "overlap");
    row("corrupt bytes", good, "damage:plugin/kernel.bin", "damaged");
    // Stored bytes have no compressed structure to break: the flipped byte leaves the length
    // right, and only the checksum can tell.
    row("corrupt stored bytes", {{"plugin/a.bin", big, 0}}, "damage:plugin/a.bin", "checksum");
    row("not a zip", good, "not a zip", "not a readable zip");
    row("empty archive", {}, "", "archive");
    // An empty error normally means success; for this row unpack() goes by the twist instead.
    row("stopped", good, "stop", "");
    onlyPlugin("only the plugin folder", good, "", {"plugin/kernel.bin", "plugin/sub/settings.txt"});
    onlyPlugin("plugin as a file", {{"plugin", small}}, "plugin folder alone");
    onlyPlugin("another folder", {{"other/a.txt", small}}, "plugin folder alone");
    onlyPlugin("plugin and a neighbour", {{"plugin/a.txt", small}, {"neighbour.txt", small}}, "plugin folder alone");

    // kernel.bin alone holds 600000 bytes, above the 500000 allowed.
    QTest::newRow("too large in total")
        << good << QString() << limits.maxEntries << qint64(500000) << limits.maxDepth << QString("too large")
        << QStringList() << QString();
    // The good archive has four entries but only two files, so a limit of 3 is passed only if
    // folder entries count too.
    QTest::newRow("too many entries")
        << good << QString() << 3 << limits.maxTotalBytes << limits.maxDepth << QString("too many") << QStringList()
        << QString();
    // plugin, a, b and c.txt make four levels against a limit of 3; the file name counts as a
    // level.
    QTest::newRow("too deep")
        << QVector<ZipItem>{{"plugin/a/b/c.txt", small}} << QString() << limits.maxEntries << limits.maxTotalBytes
        << 3 << QString("deeply") << QStringList() << QString();
    // Each limit is met but not passed: 2 entries, 2 * 16 = 32 bytes, and three levels in
    // plugin/a/b.txt. All of them are therefore inclusive.
    QTest::newRow("exactly at the bounds")
        << QVector<ZipItem>{{"plugin/a/b.txt", small}, {"plugin/c.txt", small}} << QString() << 2
        << qint64(2 * small.size()) << 3 << QString() << QStringList{"plugin/a/b.txt", "plugin/c.txt"}
        << QString();
}

void TstPluginArchive::unpack()
{
    QFETCH(QVector<ZipItem>, items);
    QFETCH(QString, twist);
    QFETCH(int, maxEntries);
    QFETCH(qint64, maxBytes);
    QFETCH(int, maxDepth);
    QFETCH(QString, error);
    QFETCH(QStringList, files);
    QFETCH(QString, onlyTop);

    // <tmp>/outside/dest holds the old plugin, a neighbour and the archive,
    // as the firmware folder does.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The extra level keeps "../evil" within the temporary folder: from dest it would land in
    // outside/evil, where the tree listing sees it.
    const QString outside = tmp.filePath("outside");
    const QString dest = outside + "/dest";
    QVERIFY(QDir().mkpath(dest + "/plugin/old"));
    QVERIFY(writeFile(dest + "/plugin/old/old.txt", "old plugin"));
    QVERIFY(writeFile(dest + "/neighbour.txt", "keep me"));
    const QString archive = dest + "/plugin.zip.dl";
    if (twist == "not a zip")
        QVERIFY(writeFile(archive, noisyBytes(5000, 3)));
    else
        QVERIFY(writeZip(archive, items));
    // "damage:" is 7 characters long, so "damage:plugin/a.bin" leaves "plugin/a.bin", which must
    // match the entry's name in the archive.
    if (twist.startsWith("damage:"))
        QVERIFY(damageEntry(archive, twist.mid(7)));
    // Read after any damage, so the later comparison is with the bytes unpack was really given.
    const QByteArray archiveBytes = readFile(archive);
    const QStringList before = tree(tmp.path());

    PluginArchive::Limits limits;
    limits.maxEntries = maxEntries;
    limits.maxTotalBytes = maxBytes;
    limits.maxDepth = maxDepth;
    limits.onlyTopLevel = onlyTop;
    // The stopped call passes no limits. That changes nothing, as its row carries the default
    // ones.
    const PluginArchive::Result r =
        twist == "stop" ? unpackStopped(archive, dest) : PluginArchive::unpack(archive, dest, StopToken(), limits);

    const bool works = twist != "stop" && error.isEmpty();
    QCOMPARE(r.ok, works);
    QCOMPARE(r.stopped, twist == "stop");
    if (!works && twist != "stop")
        QVERIFY2(r.error.contains(error, Qt::CaseInsensitive), qPrintable(r.error));

    // The archive and the neighbour are never touched; no staging folder
    // stays; nothing appears outside the destination.
    QCOMPARE(readFile(archive), archiveBytes);
    QCOMPARE(readFile(dest + "/neighbour.txt"), QByteArray("keep me"));
    const QStringList after = tree(tmp.path());
    for (const QString& p : after) {
        QVERIFY2(!p.contains(".plugin-unpack-"), qPrintable(p));
        QVERIFY2(p == "outside" || p == "outside/dest" || p.startsWith("outside/dest/"), qPrintable(p));
    }
    QVERIFY(!QFileInfo::exists(tmp.filePath("evil")));
    QVERIFY(!QFileInfo::exists(outside + "/evil"));

    if (!works) {
        // The old plugin is exactly as it was.
        QCOMPARE(after, before);
        // The tree comparison covers names only, so the old file's content is checked separately.
        QCOMPARE(readFile(dest + "/plugin/old/old.txt"), QByteArray("old plugin"));
        QVERIFY(r.files.isEmpty());
        return;
    }
    // The result lists full paths, and files only; folder entries are checked further down.
    QStringList expected;
    for (const QString& f : files)
        expected << dest + "/" + f;
    QStringList got = r.files;
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    // The old plugin folder was replaced as a whole.
    QVERIFY(!QFileInfo::exists(dest + "/plugin/old"));
    for (const ZipItem& it : items) {
        // Maps a raw entry name to where it must land: "./plugin/./b/c.txt" becomes plugin/b/c.txt
        // below dest, and a folder's trailing slash is dropped.
        const QString path = QDir::cleanPath(dest + "/" + it.name);
        if (it.name.endsWith('/'))
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(readFile(path), it.data);
    }
    for (const QString& f : r.files) {
        const QFileInfo fi(f);
        // isFile() follows links, so a link to a file would pass without the second test.
        QVERIFY(fi.isFile() && !fi.isSymLink());
    }
}

// Starts a QCoreApplication, so no display is needed, yet events still reach the Async callbacks.
QTEST_GUILESS_MAIN(TstPluginArchive)
#include "tst_pluginarchive.moc"
