// The wait for the reboot out of scanning mode: how it ends after the
// device library's answer. A refusal is explained in a box that opens
// without waiting; the dialog closes only once the box is answered, a moment
// later, as it always did.

#include "BoxAnswers.h"
#include "CDevice.h"
#include "TestClock.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "dlgExitDFU.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
JxMessageBox* openBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<JxMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}
} // namespace

class TstExitWait : public QObject {
    Q_OBJECT
private slots:
    void endsAfterTheAnswer_data();
    void endsAfterTheAnswer();
};

void TstExitWait::endsAfterTheAnswer_data()
{
    QTest::addColumn<int>("answer");  // the library's answer; 0 rebooted
    QTest::newRow("rebooted") << 0;
    QTest::newRow("refused") << 4;
    QTest::newRow("no answer in time") << -1;
}

void TstExitWait::endsAfterTheAnswer()
{
    QFETCH(int, answer);
    JxProductInfo::instance()->setValue("name", "Test Product");
    // The real box this time, not the seam's answer.
    BoxAnswers::clearHistory();
    BoxAnswers::setTestMode(false);
    auto restore = qScopeGuard([] { BoxAnswers::setTestMode(true); });
    TestClock clock;
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QPointer<dlgExitDFU> dlg = new dlgExitDFU(&parent);
    QSignalSpy finished(dlg.data(), &QDialog::finished);
    dlg->open();
    if (answer == -1) {
        // The library never answers: its time limit counts as a refusal.
        dlg->setAnswerTimeout(500);
        QObject::disconnect(CDevice::instance(), nullptr, dlg.data(), nullptr);
        dlg->slReboot();
        clock.advance(499);
        QVERIFY(!openBox());
        clock.advance(1);
    } else {
        dlg->slRebootResult(answer);
    }

    if (answer == 0) {
        QVERIFY(!openBox());
    } else {
        JxMessageBox* box = openBox();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->parentWidget(), dlg.data());
        // While the box is up the dialog stays, however long it takes.
        clock.advance(dlgExitDFU::kDefaultAnswerTimeoutMs);
        QVERIFY(finished.isEmpty());
        QVERIFY(dlg->isVisible());
        auto* buttons = box->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        QVERIFY(ok && ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(!openBox());
        const auto h = BoxAnswers::history();
        QCOMPARE(h.size(), 1);
        QCOMPARE(h[0].title, QString("Test Product"));
        QCOMPARE(h[0].text, QString("Exit scanning mode failed\nPlease try to:\nHold Home and Power button at the same "
                                    "time till the Apple logo appears."));
        QCOMPARE(h[0].icon, int(JxMessageBox::iconWarning));
        QCOMPARE(h[0].buttons, int(JxMessageBox::Ok));
        QCOMPARE(h[0].escapeButton, int(JxMessageBox::Cancel));
    }
    // A moment after the answer (and its box) the dialog ends.
    clock.advance(99);
    QVERIFY(finished.isEmpty());
    clock.advance(1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toInt(), answer == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // A late answer changes nothing.
    dlg->slRebootResult(0);
    clock.advance(1000);
    QCOMPARE(finished.count(), 1);
    delete dlg;
}

QTEST_MAIN(TstExitWait)
#include "tst_exitwait.moc"
