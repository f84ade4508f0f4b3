#include "CacheCleaner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstCacheCleaner : public QObject {
    Q_OBJECT
private slots:
    void removesOnlyInsideRoots();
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
}

QTEST_GUILESS_MAIN(TstCacheCleaner)
#include "tst_cachecleaner.moc"
