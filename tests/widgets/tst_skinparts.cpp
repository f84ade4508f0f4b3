/*
 * Loads the default and the dark skin in turn and checks that freshly made widgets pick up usable
 * colours, margins and pictures from it. The resource folder is set through the environment before
 * the resource manager is first used, and the skin is switched before the widgets are built.
 */
#include "ButtonWithProgress.h"
#include "CustomCombox.h"
#include "CustomProgressBar.h"
#include "CustomTable.h"
#include "GridWdg.h"
#include "JxResourceMgr.h"

#include <QtTest>

// Both skins give the widget kit working values: the pictures they name load
// and the properties parse.
class TstSkinParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void skinValues_data();
    void skinValues();
};

void TstSkinParts::initTestCase()
{
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
}

void TstSkinParts::skinValues_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstSkinParts::skinValues()
{
    QFETCH(QString, skin);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    CustomTableView table;
    QVERIFY(table.findChild<GridWdg*>("frmGridWdg")->colorGridLine().isValid());
    CustomProgressBar bar;
    // Polishing applies the style sheet's properties without showing the widget.
    bar.ensurePolished();
    QVERIFY(bar.isPictureMode());
    QCOMPARE(bar.pictureMargins(), QMargins(4, 4, 4, 4));
    CustomCombox combo;
    QVERIFY(!combo.listWidget()->deletePixmap().isNull());
    ButtonWithProgress button;
    button.ensurePolished();
    QVERIFY(button.progressColor().alpha() < 255);
}

QTEST_MAIN(TstSkinParts)
#include "tst_skinparts.moc"
