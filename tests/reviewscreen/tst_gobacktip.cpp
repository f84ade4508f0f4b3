/*
 * Exercises the go-back question and the deleted-records tip through their widgets, reaching
 * labels and buttons by object name. For the question, an Answerer is armed first, askGoBack is
 * called, and then the callback's result, the text seen and the stored setting are compared. For
 * the tip, small VqData models go to tryShow, whose return value and label are checked. Both
 * halves depend on process-wide singletons, so init clears the setting and the product values
 * before each test function and each data row.
 */
#include "DlgGoBack.h"
#include "Clock.h"
#include "FrmDataInvalidTip.h"

#include "JxProductInfo.h"
#include "JxSettings.h"
#include "VqData.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The question before going back from a review, and the once-per-kind tip
// about deleted records that may read wrong.
class TstGoBackTip : public QObject {
    Q_OBJECT
private slots:
    void init();
    void goBack_data();
    void goBack();
    void dialogText();
    void tryShow_data();
    void tryShow();
    void tipOncePerKindUntilReset();
    void tipClosesAndRetranslates();
};

namespace {
const QString kGoBack = QStringLiteral("Recover/Goback");

// Answers the next modal dialog: records its text, ticks the box if asked,
// then presses Ok or Cancel. A dialog that never comes fails the test.
struct Answerer {
    bool remind = false;
    bool ok = true;
    bool asked = false;
    QString text;
    QObject guard;  // an unused answer dies with its answerer

    // Call this before the dialog opens. The zero timer fires from the next event loop that runs,
    // which lets it reach a modal dialog while askGoBack is still waiting for it.
    void arm()
    {
        QTimer::singleShot(0, &guard, [this] {
            auto* dlg = qobject_cast<DlgGoBack*>(QApplication::activeModalWidget());
            if (!dlg)
                return;
            // The flag and the text are taken before the click, because the click ends the dialog
            // and its label may be gone afterwards.
            asked = true;
            text = dlg->findChild<QLabel*>(QStringLiteral("label"))->text();
            dlg->findChild<QCheckBox*>(QStringLiteral("chkRemind"))->setChecked(remind);
            auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QTest::mouseClick(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        });
    }
};

// Deleted rows come first, then kept ones: (6, 2, 1) gives "gone 0", "gone 1", "kept 0". The
// caller owns the result.
VqData* dataWithRows(int kind, int deleted, int kept)
{
    auto* data = new VqData(kind);
    for (int i = 0; i < deleted; ++i)
        data->addItem(new VqAbstractItem(QStringList{QStringLiteral("gone %1").arg(i)}, ItemDeleted));
    for (int i = 0; i < kept; ++i)
        data->addItem(new VqAbstractItem(QStringList{QStringLiteral("kept %1").arg(i)}));
    return data;
}
} // namespace

void TstGoBackTip::init()
{
    // The setting is removed, not set to false, so a test starts as if the question had never been
    // answered.
    JxSettings::instance()->removeApplicationParam(kGoBack);
    JxProductInfo::instance()->reset();
}

// The first four columns are the situation and the user's answer, the last three what must follow.
// In "not reminded" ok is false and yet goesBack is true, so the result can't have come from a
// pressed button.
void TstGoBackTip::goBack_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<bool>("restoreMode");
    QTest::addColumn<bool>("remind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("goesBack");
    QTest::addColumn<bool>("rememberedAfter");
    QTest::newRow("ok") << false << false << false << true << true << true << false;
    QTest::newRow("cancel") << false << false << false << false << true << false << false;
    QTest::newRow("ok, don't remind") << false << false << true << true << true << true << true;
    // Ticking the box and then cancelling keeps asking next time.
    QTest::newRow("cancel, don't remind") << false << false << true << false << true << false << false;
    QTest::newRow("restore, ok") << false << true << false << true << true << true << false;
    QTest::newRow("not reminded") << true << false << false << false << false << true << true;
}

void TstGoBackTip::goBack()
{
    QFETCH(bool, remembered);
    QFETCH(bool, restoreMode);
    QFETCH(bool, remind);
    QFETCH(bool, ok);
    QFETCH(bool, asked);
    QFETCH(bool, goesBack);
    QFETCH(bool, rememberedAfter);
    if (remembered)
        JxSettings::instance()->setApplicationParam(kGoBack, true);
    QWidget window;
    window.show();
    Answerer answer;
    answer.remind = remind;
    answer.ok = ok;
    answer.arm();
    // The answer comes by the callback, once the dialog was answered.
    int answered = -1;
    // An int holds the answer so that -1 can mean "no callback yet"; the bool turns it into 0 or
    // 1. The wait below accepts a callback that comes at once as well as a later one.
    DlgGoBack::askGoBack(&window, restoreMode, &window, [&answered](bool back) { answered = back; });
    QTRY_VERIFY(answered >= 0);
    QCOMPARE(bool(answered), goesBack);
    QCOMPARE(answer.asked, asked);
    QCOMPARE(JxSettings::instance()->applicationParam(kGoBack, false).toBool(), rememberedAfter);
    if (asked) {
        QCOMPARE(answer.text,
                 restoreMode ? QStringLiteral("Would you like to go back? If back, the current scanning results will "
                                              "not be saved.")
                             : QStringLiteral("Would you like to go back and choose other modes?\nIf back, the "
                                              "current scanning results will not be saved."));
    }
    // Asked once with the box ticked: never again.
    if (rememberedAfter) {
        Answerer again;
        // Cancel is chosen on purpose: if a dialog did come, backAgain would be 0 instead of 1.
        again.ok = false;
        again.arm();
        int backAgain = -1;
        DlgGoBack::askGoBack(&window, restoreMode, &window, [&backAgain](bool back) { backAgain = back; });
        // There is no waiting here, so with the setting stored the callback has to run before
        // askGoBack returns.
        QCOMPARE(backAgain, 1);
        // Lets the armed timer fire. Without this, asked would be false merely because the
        // Answerer never got to look.
        QCoreApplication::processEvents();
        QVERIFY(!again.asked);
    }
}

void TstGoBackTip::dialogText()
{
    DlgGoBack dlg;
    QCOMPARE(dlg.size(), QSize(307, 111));
    QVERIFY(!dlg.dontRemindChecked());
    dlg.findChild<QCheckBox*>(QStringLiteral("chkRemind"))->setChecked(true);
    QVERIFY(dlg.dontRemindChecked());
    dlg.setMessage(QStringLiteral("other"));
    QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("other"));
    QCOMPARE(dlg.findChild<QCheckBox*>(QStringLiteral("chkRemind"))->text(), QStringLiteral("Don't remind me again"));
    // Escape is a Cancel.
    QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    // exec() blocks until the key press queued above is delivered by its own event loop; 0 is
    // QDialog::Rejected.
    QCOMPARE(dlg.exec(), 0);
}

// The tip needs three things at once: a product value that counts as on, at least one deleted row,
// and one of the kinds in the loop. The rows before the loop each break one of these; the loop
// uses a single deleted row to show that one is enough.
void TstGoBackTip::tryShow_data()
{
    QTest::addColumn<QString>("productValue");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("shows");
    QTest::newRow("value empty") << "" << 6 << 3 << false;
    QTest::newRow("value 0") << "0" << 6 << 3 << false;
    QTest::newRow("value not a number") << "yes" << 6 << 3 << false;
    QTest::newRow("nothing deleted") << "1" << 6 << 0 << false;
    QTest::newRow("photos") << "1" << 0 << 3 << false;
    QTest::newRow("notes from files") << "1" << 12 << 3 << false;
    for (int kind : {6, 8, 9, 11, 13, 14, 15})
        QTest::newRow(qPrintable(QStringLiteral("kind %1").arg(kind))) << "1" << kind << 1 << true;
}

void TstGoBackTip::tryShow()
{
    QFETCH(QString, productValue);
    QFETCH(int, kind);
    QFETCH(int, deleted);
    QFETCH(bool, shows);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("showDataInvalidTip"), QString(), productValue);
    FrmDataInvalidTip tip;
    // Two kept rows are added in each case, so "nothing deleted" means a filled model without
    // deleted rows, not an empty one.
    std::unique_ptr<VqData> data(dataWithRows(kind, deleted, 2));
    QCOMPARE(tip.tryShow(data.get()), shows);
    // The first label has text exactly when the tip shows; the second stays empty either way.
    QCOMPARE(tip.findChild<QLabel*>(QStringLiteral("lblTip1"))->text().isEmpty(), !shows);
    QVERIFY(tip.findChild<QLabel*>(QStringLiteral("lblTip2"))->text().isEmpty());
}

void TstGoBackTip::tipOncePerKindUntilReset()
{
    JxProductInfo::instance()->setExtendParam(QStringLiteral("showDataInvalidTip"), QString(), QStringLiteral("1"));
    FrmDataInvalidTip tip;
    // A null model is accepted and shows nothing.
    QVERIFY(!tip.tryShow(nullptr));
    std::unique_ptr<VqData> messages(dataWithRows(6, 2, 1));
    std::unique_ptr<VqData> contacts(dataWithRows(8, 1, 0));
    QVERIFY(tip.tryShow(messages.get()));
    // What was shown is remembered by kind: messages (6) are refused the second time, while
    // contacts (8) still get their first tip.
    QVERIFY(!tip.tryShow(messages.get()));
    QVERIFY(tip.tryShow(contacts.get()));
    // The tip hands back the caller's own pointer, not a copy; the models stay owned by the
    // unique_ptrs here.
    QCOMPARE(tip.lastData(), contacts.get());
    tip.resetShown();
    QVERIFY(tip.tryShow(messages.get()));
    QVERIFY(tip.tryShow(contacts.get()));
}

void TstGoBackTip::tipClosesAndRetranslates()
{
    FrmDataInvalidTip tip;
    QCOMPARE(tip.size(), QSize(480, 125));
    QCOMPARE(tip.property("topSpace").toInt(), 0);
    QCOMPARE(tip.property("leftSpace").toInt(), 0);
    tip.setStyleSheet(QStringLiteral("FrmDataInvalidTip { qproperty-topSpace: 7; qproperty-leftSpace: 9; }"));
    // Style sheet properties are applied when a widget is polished, which normally happens on
    // showing. The tip is still hidden, so polishing is forced before the values are read.
    tip.ensurePolished();
    QCOMPARE(tip.topSpace(), 7);
    QCOMPARE(tip.leftSpace(), 9);

    tip.show();
    tip.restartTimer();
    QVERIFY(tip.closeTimer()->isActive());
    QVERIFY(tip.closeTimer()->isSingleShot());
    // The largest int, in milliseconds about 24.8 days: in practice the tip stays until it is
    // closed by hand.
    QCOMPARE(tip.closeTimer()->interval(), 2147483647);
    QTest::mouseClick(tip.findChild<QToolButton*>(QStringLiteral("btnClose")), Qt::LeftButton);
    QVERIFY(!tip.isVisible());

    tip.show();
    // The interval is cut to 0 so that closing by timeout can be seen without the long wait.
    tip.closeTimer()->setInterval(0);
    tip.closeTimer()->start();
    QTRY_VERIFY(!tip.isVisible());

    // A language change sets the tip text again even before it was ever shown.
    auto* label = tip.findChild<QLabel*>(QStringLiteral("lblTip1"));
    QVERIFY(label->text().isEmpty());
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the label can be checked straight away.
    QCoreApplication::sendEvent(&tip, &change);
    QVERIFY(label->text().startsWith(QStringLiteral("As the new data overwrites some parts")));
}

QTEST_MAIN(TstGoBackTip)
#include "tst_gobacktip.moc"
