// "Manually connect" on the start screen's device page, clicked as a user
// does: one dialog per click, shown without waiting, gone once closed.

#include "DlgManuallyConnect.h"
#include "JxProductInfo.h"
#include "frmRecoverStartup.h"

#include <QtTest>
#include <QtWidgets>

class TstStartScreenManualConnect : public QObject {
    Q_OBJECT
private slots:
    void oneDialogPerClick_data();
    void oneDialogPerClick();
};

namespace {
QList<DlgManuallyConnect*> openDialogs()
{
    QList<DlgManuallyConnect*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<DlgManuallyConnect*>(w); dlg && dlg->isVisible())
            out << dlg;
    return out;
}
} // namespace

void TstStartScreenManualConnect::oneDialogPerClick_data()
{
    QTest::addColumn<QString>("brand");
    QTest::newRow("Velmor") << "Velmor";
    QTest::newRow("Torvik") << "Torvik";
}

void TstStartScreenManualConnect::oneDialogPerClick()
{
    QFETCH(QString, brand);
    JxProductInfo::instance()->setValue("brand", brand);
    frmRecoverStartup screen;
    screen.resize(1000, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.showJob(0);
    auto* pages = screen.findChild<QStackedWidget*>("stackedFromiPhone");
    pages->setCurrentWidget(screen.findChild<QWidget*>("pageFromiPhoneNotConnect"));
    auto* button = screen.findChild<QPushButton*>("btMC");
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());

    for (int round = 0; round < 2; ++round) {
        // The click returns at once (nothing waits for the dialog).
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(openDialogs().size(), 1);
        QPointer<DlgManuallyConnect> dlg = openDialogs().first();
        QCOMPARE(dlg->windowModality(), Qt::WindowModal);
        QCOMPARE(dlg->parentWidget(), screen.window());
        dlg->reject();
        // Closed, it deletes itself.
        QTRY_VERIFY(!dlg);
        QCOMPARE(openDialogs().size(), 0);
    }
}

QTEST_MAIN(TstStartScreenManualConnect)
#include "tst_startscreenmanualconnect.moc"
