/*
 * Drives FrmStartupMain through real mouse events and direct onShowMainwindow() calls, and watches
 * the showMainWindow signal that carries the job number. The tile tests look frames up by object
 * name, so those names are part of what is checked. The width test follows one panel through a
 * fixed series of jobs, each step relying on the geometry the one before left. The brand tests
 * write to the shared JxProductInfo instance and read the two brand predicates back.
 */
#include "FrmStartupMain.h"
#include "UICommonUtils.h"
#include "JxProductInfo.h"

#include <QFrame>
#include <QSignalSpy>
#include <QtTest>

class TstStartPanel : public QObject {
    Q_OBJECT
private slots:
    void tileReleaseEmitsJob_data();
    void tileReleaseEmitsJob();
    void otherButtonsAndPressesEmitNothing();
    void moreWidensOnceAndOtherJobsNarrow();
    void brands_data();
    void brands();
};

void TstStartPanel::tileReleaseEmitsJob_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<int>("job");
    QTest::newRow("recover") << "frmRecover" << 0;
    QTest::newRow("recover strip") << "frmRec" << 0;
    QTest::newRow("fix") << "frmFix" << 1;
    QTest::newRow("fix strip") << "frmFix_2" << 1;
    QTest::newRow("backup") << "frmBackup" << 2;
    QTest::newRow("backup strip") << "frmBackup_2" << 2;
}

void TstStartPanel::tileReleaseEmitsJob()
{
    QFETCH(QString, tile);
    QFETCH(int, job);
    FrmStartupMain panel;
    panel.resize(684, 519);
    panel.show();
    panel.showMoreFrame();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &FrmStartupMain::showMainWindow);
    auto* w = panel.findChild<QFrame*>(tile);
    QVERIFY(w);
    // A release without a press before it is enough, because the signal hangs on the release
    // event.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy[0][0].toInt(), job);
}

void TstStartPanel::otherButtonsAndPressesEmitNothing()
{
    FrmStartupMain panel;
    panel.show();
    QSignalSpy spy(&panel, &FrmStartupMain::showMainWindow);
    auto* w = panel.findChild<QFrame*>("frmRecover");
    // Neither a right release nor a left press may emit, so together with the test above only a
    // left release counts.
    QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 0);
}

void TstStartPanel::moreWidensOnceAndOtherJobsNarrow()
{
    QWidget host;
    host.resize(900, 600);
    // As a child of host the panel keeps exactly the geometry set here; a top-level window could
    // be moved or resized by the window manager.
    FrmStartupMain panel(&host);
    panel.setGeometry(0, 0, 684, 519);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy spy(&panel, &FrmStartupMain::showMainWindow);

    // Recovery with the strip hidden: geometry unchanged.
    panel.onShowMainwindow(0);
    QCOMPARE(panel.geometry(), QRect(0, 0, 684, 519));
    QCOMPARE(panel.moreFrameWidth(), 0);

    // More twice: widened once, by the strip's width.
    panel.onShowMainwindow(3);
    const int strip = panel.moreFrameWidth();
    QVERIFY(strip >= 100);
    QCOMPARE(panel.geometry().width(), 684 + strip);
    panel.onShowMainwindow(3);
    QCOMPARE(panel.geometry().width(), 684 + strip);

    // Another job with the strip visible narrows by its width.
    panel.onShowMainwindow(1);
    QCOMPARE(panel.geometry().width(), 684);
    // Jobs 0, 3, 3 and 1 were asked for, so the second More still emits although it widens
    // nothing.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.last()[0].toInt(), 1);
}

void TstStartPanel::brands_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("corvane");
    QTest::newRow("Torvik") << "Torvik" << true << false;
    // The alternative layout needs the exact spelling, whereas the two CORVANE rows below differ
    // in case and both match.
    QTest::newRow("torvik") << "torvik" << false << false;
    QTest::newRow("Zandor") << "Zandor" << true << false;
    QTest::newRow("Lumera") << "Lumera" << true << false;
    QTest::newRow("Velmor") << "Velmor" << false << false;
    QTest::newRow("CORVANE") << "CORVANE" << false << true;
    QTest::newRow("Corvane") << "Corvane" << false << true;
}

void TstStartPanel::brands()
{
    QFETCH(QString, brand);
    QFETCH(bool, alt);
    QFETCH(bool, corvane);
    JxProductInfo::instance()->setValue("brand", brand);
    QCOMPARE(isAltBrandLayout(), alt);
    QCOMPARE(isCorvaneBrand(), corvane);
    // The instance outlives the row, so the brand goes back to a plain one.
    JxProductInfo::instance()->setValue("brand", "Velmor");
}

QTEST_MAIN(TstStartPanel)
#include "tst_startpanel.moc"
