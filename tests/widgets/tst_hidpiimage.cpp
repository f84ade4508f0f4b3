/*
 * Checks which file a requested image path resolves to on high-density screens, and which scale
 * comes back with it. initTestCase fills a temporary folder with one-byte files and makes it the
 * current directory, so it has to run before the rows that name those files by relative path. The
 * rule test passes the ratio in, while the last test uses the form that works with the
 * application's own ratio.
 */
#include "HiDpiImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TstHiDpiImage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void pointerFormReportsRatioUsed();

private:
    void touch(const QString& rel);
    QTemporaryDir m_dir;
};

// A failing QVERIFY returns from this helper only, so initTestCase still goes on to its next call.
void TstHiDpiImage::touch(const QString& rel)
{
    const QString path = m_dir.filePath(rel);
    // QFile does not create folders, so dir.v1 must exist before dir.v1/file can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

void TstHiDpiImage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Relative paths, so that a file name can start with its dot.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    touch("a.gif");
    touch("a@2x.gif");
    touch("single.png");      // no twin
    touch("noext");
    touch("noext@2x");         // never looked at: no dot
    touch(".hidden");
    touch("@2x.hidden");       // never looked at: dot at index 0
    touch("dir.v1/file");
}

void TstHiDpiImage::rule_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("path");
    QTest::addColumn<float>("scaleIn");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<float>("scaleOut");

    // The incoming 0.5 is neither 1 nor the ratio, which tells an untouched scale from one that
    // was written.
    QTest::newRow("ratio 1, file present: scale untouched") << 1.0 << "a.gif" << 0.5f << "a.gif" << 0.5f;
    QTest::newRow("ratio 1, file missing: scale 1") << 1.0 << "missing.gif" << 0.5f << "missing.gif" << 1.0f;
    QTest::newRow("ratio 2, twin present") << 2.0 << "a.gif" << 1.0f << "a@2x.gif" << 2.0f;
    QTest::newRow("ratio 2, no twin") << 2.0 << "single.png" << 0.5f << "single.png" << 1.0f;
    QTest::newRow("ratio 1.5 still tries @2x") << 1.5 << "a.gif" << 1.0f << "a@2x.gif" << 1.5f;
    QTest::newRow("ratio 3 still tries @2x") << 3.0 << "a.gif" << 1.0f << "a@2x.gif" << 3.0f;
    QTest::newRow("no dot") << 2.0 << "noext" << 0.5f << "noext" << 0.5f;
    QTest::newRow("dot at index 0") << 2.0 << ".hidden" << 0.5f << ".hidden" << 0.5f;
    // Unlike the two rows above, the scale becomes 1 here: the dot in dir.v1 counts, but no twin
    // is found.
    QTest::newRow("dot only in folder name") << 2.0 << "dir.v1/file" << 0.5f << "dir.v1/file" << 1.0f;
    QTest::newRow("empty path") << 2.0 << "" << 0.5f << "" << 1.0f;
}

void TstHiDpiImage::rule()
{
    QFETCH(qreal, ratio);
    QFETCH(QString, path);
    QFETCH(float, scaleIn);
    QFETCH(QString, expected);
    QFETCH(float, scaleOut);
    float scale = scaleIn;
    QCOMPARE(resolveHiDpiImagePathForRatio(path, scale, ratio), expected);
    QCOMPARE(scale, scaleOut);
}

void TstHiDpiImage::pointerFormReportsRatioUsed()
{
    // The application's own ratio is 1 under the offscreen platform.
    float ratio = 7.0f;
    QCOMPARE(resolveHiDpiImagePath(m_dir.filePath("a.gif"), &ratio), m_dir.filePath("a.gif"));
    // The starting 7 shows that the call really wrote 1.
    QCOMPARE(ratio, 1.0f);
    QCOMPARE(resolveHiDpiImagePath(m_dir.filePath("a.gif"), nullptr), m_dir.filePath("a.gif"));
}

QTEST_MAIN(TstHiDpiImage)
#include "tst_hidpiimage.moc"
