/*
 * Checks on a screen scaled to 2 that a GIF named in the start screen's style sheet is swapped for
 * the "@2x" file lying beside it, and kept as named where there is none. Both rows run through one
 * path property and one movie property, on copies of a skin's GIF in a temporary directory.
 */
#include "frmRecoverStartup.h"

#include <QtTest>
#include <QtWidgets>

// On a high-resolution screen the animation properties take the "@2x" twin
// when the skin ships one and report the ratio they used.
class TstStartScreenHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void twinChosen_data();
    void twinChosen();

private:
    QTemporaryDir m_dir;
};

void TstStartScreenHiDpi::initTestCase()
{
    QVERIFY(qApp->devicePixelRatio() > 1.0);
    QVERIFY(m_dir.isValid());
    const QString gif = QString(KAL_SOURCE_RESOURCES) + "/skins/default/images/startscreen/busy.gif";
    // plain.gif gets no twin on purpose, for the fallback row.
    for (const char* name : {"plain.gif", "twin.gif", "twin@2x.gif"})
        QVERIFY(QFile::copy(gif, m_dir.filePath(name)));
}

void TstStartScreenHiDpi::twinChosen_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<float>("ratio");
    // The f suffix is needed: the column holds float, and a double streamed in would fail the type
    // check.
    QTest::newRow("twin") << "twin.gif" << "twin@2x.gif" << 2.0f;
    QTest::newRow("no twin") << "plain.gif" << "plain.gif" << 1.0f;
}

void TstStartScreenHiDpi::twinChosen()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QFETCH(float, ratio);
    frmRecoverStartup screen;
    screen.setStyleSheet(QString("frmRecoverStartup { qproperty-gifIndeterminate: \"%1\"; qproperty-icloudDownloadMovie: \"%1\"; }")
                             .arg(m_dir.filePath(file)));
    // The screen is never shown, so the polish that writes the qproperty values has to be forced.
    screen.ensurePolished();
    QCOMPARE(screen.property("gifIndeterminate").toString(), m_dir.filePath(expected));
    QCOMPARE(screen.gifIndeterminateRatio(), ratio);
    QCOMPARE(screen.icloudDownloadMovie()->fileName(), m_dir.filePath(expected));
}

int main(int argc, char** argv)
{
    // A double-density screen, before the application exists.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TstStartScreenHiDpi test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startscreenhidpi.moc"
