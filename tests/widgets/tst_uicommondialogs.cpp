/*
 * Checks that a message box given a blank title appears under the product name, by queueing an
 * answer beforehand and reading the call back from the recorded history.
 */
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "UICommonDialogs.h"

#include <QtTest>

class TstUICommonDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void messageBoxTitledWithProduct();
};

void TstUICommonDialogs::init()
{
    // The product info is one shared instance, so each test starts from a reset one.
    JxProductInfo::instance()->reset();
}

void TstUICommonDialogs::messageBoxTitledWithProduct()
{
    JxProductInfo::instance()->setValue("name", "Test Product");
    JxMessageBox::clearHistory();
    // Cancel differs from the default button Ok, so a returned Cancel cannot be the default.
    JxMessageBox::pushAnswer(JxMessageBox::Cancel);
    const int r = UICommonDialogs::messageBox(nullptr, "Go on?", JxMessageBox::Ok | JxMessageBox::Cancel,
                                              JxMessageBox::Ok, "Continue", "  ");
    QCOMPARE(r, int(JxMessageBox::Cancel));
    const auto h = JxMessageBox::history();
    QCOMPARE(h.size(), 1);
    QCOMPARE(h[0].title, QString("Test Product"));
    QCOMPARE(h[0].text, QString("Go on?"));
    QCOMPARE(h[0].icon, 1);
    QCOMPARE(h[0].buttons, int(JxMessageBox::Ok | JxMessageBox::Cancel));
    QCOMPARE(h[0].defaultButton, int(JxMessageBox::Ok));
}

QTEST_MAIN(TstUICommonDialogs)
#include "tst_uicommondialogs.moc"
