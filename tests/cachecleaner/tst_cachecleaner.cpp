#include "CacheCleaner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstCacheCleaner : public QObject {
    Q_OBJECT
private slots:
    void removesOnlyInsideRoots();
    void programRunsWithoutDisplay();
};

static void mk(const QString& path)
{
    QDir().mkpath(path);
    QFile f(path + "/file.bin");
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

void TstCacheCleaner::removesOnlyInsideRoots()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("root");
    const QString outside = tmp.filePath("outside");
    mk(root + "/job1/sub");
    mk(root + "/job2");
    mk(outside + "/precious");
    // A link inside the root that leads out of it, and a path through it.
    QVERIFY(QFile::link(outside, root + "/link"));

    const QStringList entries{
        root + "/job1",                 // removed
        QDir::toNativeSeparators(root + "/job2"), // removed
        root,                           // the root itself: kept
        outside + "/precious",          // outside: kept
        root + "/link",                 // a link: kept, and its target too
        root + "/link/precious",        // through a link: kept
        root + "/../outside/precious",  // leads out: kept
        "relative/path",                // not absolute: ignored
        root + "/missing",              // gone already: ignored
    };
    const QString list = tmp.filePath("cmd.cfg");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(entries.join('\n').toUtf8());
    f.close();

    const cachecleaner::Result r = cachecleaner::cleanList(list, {root});
    QCOMPARE(r.removed, 2);
    QVERIFY(!QFileInfo::exists(root + "/job1"));
    QVERIFY(!QFileInfo::exists(root + "/job2"));
    QVERIFY(QFileInfo::exists(root));
    QVERIFY(QFileInfo::exists(outside + "/precious/file.bin"));
    QVERIFY(QFileInfo(root + "/link").isSymLink());
    QCOMPARE(r.skipped, 5);

    // A removed folder's links are removed, never followed: what they lead
    // to stays.
    mk(root + "/job3/sub");
    QVERIFY(QFile::link(outside + "/precious", root + "/job3/sub/to-precious"));
    QVERIFY(QFile::link(outside + "/precious/file.bin", root + "/job3/file-link"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((root + "/job3").toUtf8());
    f.close();
    const cachecleaner::Result again = cachecleaner::cleanList(list, {root});
    QCOMPARE(again.removed, 1);
    QVERIFY(!QFileInfo::exists(root + "/job3"));
    QVERIFY(QFileInfo(outside + "/precious/file.bin").isFile());
}

// The built program, started the way the main program leaves it behind: no
// display, no platform plugin chosen. Its roots come from the edition's data
// folder under its own home; the edition is the product file of the
// resources folder beside it, so the test runs a copy of it next to its own.
void TstCacheCleaner::programRunsWithoutDisplay()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString resources = tmp.filePath("resources");
    QVERIFY(QDir().mkpath(resources));
    QFile product(resources + "/product.ini");
    QVERIFY(product.open(QIODevice::WriteOnly));
    product.write("[Product]\nname=Cleaner Test\ncompany=Cleaner Co\n");
    product.close();

    const QString dataRoot = tmp.filePath("data/Cleaner Co/Cleaner Test");
    mk(dataRoot + "/unzip1/sub");
    mk(dataRoot + "/unzip2");
    mk(tmp.filePath("elsewhere"));
    const QString list = tmp.filePath("cmd2.cfg");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write((dataRoot + "/unzip1\n" + dataRoot + "/unzip2\n").toUtf8());
    f.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", tmp.filePath("home"));
    env.insert("XDG_DATA_HOME", tmp.filePath("data"));
    env.insert("XDG_CONFIG_HOME", tmp.filePath("config"));
    const QString cleaner = tmp.filePath(QFileInfo(QStringLiteral(KAL_CACHECLEANER)).fileName());
    QVERIFY(QFile::copy(QStringLiteral(KAL_CACHECLEANER), cleaner));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(cleaner, {list});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(dataRoot + "/unzip1"));
    QVERIFY(!QFileInfo::exists(dataRoot + "/unzip2"));
    QVERIFY(QFileInfo::exists(dataRoot));
    QVERIFY(QFileInfo::exists(tmp.filePath("elsewhere/file.bin")));

    // A folder outside the roots is refused, and the exit code says so.
    f.setFileName(list);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(tmp.filePath("elsewhere").toUtf8());
    f.close();
    p.start(cleaner, {list});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QFileInfo::exists(tmp.filePath("elsewhere/file.bin")));
}

QTEST_GUILESS_MAIN(TstCacheCleaner)
#include "tst_cachecleaner.moc"
