// The start screen fills its "More tools" page once while it sets up its
// pages, and the product list goes with the screen.

#include "JxProductInfo.h"
#include "MoreToolsPage.h"
#include "MoreToolsPageView.h"
#include "RecommendHelper.h"
#include "frmButtonWithProgress.h"
#include "frmRecoverStartup.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QtTest>

// Writes a list of three products to disk, builds the real start screen over it and checks in
// which row each tile landed. The list is closed before the screen is built, so its buffered text
// is on disk by then. The test runs no event loop of its own in between, so the tiles must be in
// place when the constructor returns. Rows and buttons are looked up by object name.
class TstMoreToolsScreen : public QObject {
    Q_OBJECT
private slots:
    void screenFillsItsPageOnce();
};

void TstMoreToolsScreen::screenFillsItsPageOnce()
{
    JxProductInfo::instance()->setExtendParam(QStringLiteral("recommendserverUrl"), QString(), QString());
    const QString rec = RecommendHelper::recDir();
    QVERIFY(QDir().mkpath(rec));
    QFile list(rec + QStringLiteral("/rec2.xml"));
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "b" stands before "a" here but has the higher idx, so tiles left in file order would fail
    // the checks on the first row.
    list.write("<recommend>"
               "<Rec_Product ID=\"b\" idx=\"2\"><language lan=\"en\"><productname>B</productname></language></Rec_Product>"
               "<Rec_Product ID=\"a\" idx=\"1\"><language lan=\"en\"><productname>A</productname></language></Rec_Product>"
               "<Rec_Product ID=\"c\" type=\"Android\" idx=\"3\"><language lan=\"en\"><productname>C</productname>"
               "</language></Rec_Product></recommend>");
    list.close();

    // Declared outside the block so that it can still be read after the screen's destructor; a
    // QPointer turns null when its object is deleted.
    QPointer<RecommendHelper> helper;
    {
        frmRecoverStartup screen;
        MoreToolsPage* page = screen.moreToolsView()->page();
        QVERIFY(page);
        QCOMPARE(page->tileCount(), 3);
        QCOMPARE(screen.moreToolsView()->page(), page);
        helper = page->helper();

        auto* ios = screen.findChild<QHBoxLayout*>(QStringLiteral("layoutApp"));
        auto* android = screen.findChild<QHBoxLayout*>(QStringLiteral("layoutAppAndroid"));
        auto* other = screen.findChild<QHBoxLayout*>(QStringLiteral("layoutAppVideo"));
        QVERIFY(ios && android && other);
        // Tiles "a" and "b" and the spacer after them make 3; tiles added twice would push the
        // count past that.
        QCOMPARE(ios->count(), 3);
        QCOMPARE(qobject_cast<frmButtonWithProgress*>(ios->itemAt(0)->widget())->productId(), QStringLiteral("a"));
        QCOMPARE(qobject_cast<frmButtonWithProgress*>(ios->itemAt(1)->widget())->productId(), QStringLiteral("b"));
        QVERIFY(ios->itemAt(2)->spacerItem());
        QCOMPARE(android->count(), 2);
        QCOMPARE(other->count(), 1);
        for (const char* name : {"btnApp1", "btnApp2", "btnApp3"})
            QVERIFY2(screen.findChild<QAbstractButton*>(QLatin1String(name)), name);
        QVERIFY(!page->emptyLabel());
    }
    QVERIFY(helper.isNull());
}

QTEST_MAIN(TstMoreToolsScreen)
#include "tst_moretoolsscreen.moc"
