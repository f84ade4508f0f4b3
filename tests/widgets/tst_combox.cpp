#include "CustomCombox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

class TstCombox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void appendShowsAndIconComesFromSkin();
    void deleteByPress_data();
    void deleteByPress();
    void deletingTheOnlyRowHides();
    void pressBesideIconSelectsAndCloses();
    void withoutPictureNothingIsDeleted();

private:
    void build(QWidget* window, CustomCombox*& combo, int rows, bool picture);
    bool openPopup(CustomCombox* combo);
    QRect iconRect(CustomCombox* combo, int row);
    QTemporaryDir m_dir;
    QString m_icon;
};

void TstCombox::initTestCase()
{
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(Qt::red);
    m_icon = m_dir.filePath("delete.png");
    QVERIFY(img.save(m_icon));
}

void TstCombox::build(QWidget* window, CustomCombox*& combo, int rows, bool picture)
{
    combo = new CustomCombox(window);
    if (picture)
        combo->listWidget()->setProperty("deletedPicture", m_icon);
    combo->setGeometry(10, 10, 260, 28);
    for (int i = 0; i < rows; ++i)
        combo->appendItem(QStringLiteral("file%1.txt").arg(i), QStringLiteral("/data/file%1.txt").arg(i));
    window->resize(300, 300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    combo->grab();   // first paint: the text offset
}

bool TstCombox::openPopup(CustomCombox* combo)
{
    combo->showPopup();
    // The drop-down ignores a release within the double-click interval of
    // its opening only when no press came first (a release that ends the
    // press which opened it); every click here starts with its own press, so
    // nothing has to wait that interval out. QTest's `delay` argument would
    // not help: it sleeps for real before the event, besides moving the
    // event's timestamp, and the guard reads the wall clock, not timestamps.
    return QTest::qWaitFor([combo] { return combo->view()->isVisible(); });
}

QRect TstCombox::iconRect(CustomCombox* combo, int row)
{
    auto* delegate = qobject_cast<PrivateListWidgetDelegate*>(combo->view()->itemDelegate());
    return delegate->deleteIconRect(combo->view()->visualRect(combo->model()->index(row, 0)));
}

void TstCombox::appendShowsAndIconComesFromSkin()
{
    qApp->setStyleSheet(QStringLiteral("#privateListWidget { qproperty-deletedPicture: \"%1\"; }").arg(m_icon));
    QWidget window;
    auto* combo = new CustomCombox(&window);
    qApp->setStyleSheet(QString());
    QCOMPARE(combo->listWidget()->objectName(), QString("privateListWidget"));
    QCOMPARE(combo->listWidget()->deletedPicture(), m_icon);
    QVERIFY(!combo->listWidget()->deletePixmap().isNull());
    QVERIFY(combo->isHidden());
    QVERIFY(!combo->isEditable());
    combo->appendItem("a.txt", "/x/a.txt");
    QVERIFY(!combo->isHidden());
    QCOMPARE(combo->itemDatas(), QList<QVariant>{QVariant("/x/a.txt")});
    QCOMPARE(combo->itemText(0), QString());   // the items carry no text
}

void TstCombox::deleteByPress_data()
{
    QTest::addColumn<bool>("releaseAfterRemoval");
    QTest::newRow("tap: release at once") << false;
    QTest::newRow("release after the removal") << true;
}

void TstCombox::deleteByPress()
{
    QFETCH(bool, releaseAfterRemoval);
    QWidget window;
    CustomCombox* combo = nullptr;
    build(&window, combo, 3, true);
    QVERIFY(combo->textOffset() >= 0);
    QVERIFY(openPopup(combo));
    QWidget* vp = combo->view()->viewport();
    const QPoint at = iconRect(combo, 1).center();
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    if (releaseAfterRemoval)
        QTRY_COMPARE(combo->itemDatas().size(), 2);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    QTRY_COMPARE(combo->itemDatas().size(), 2);
    QCOMPARE(combo->itemDatas(), (QList<QVariant>{"/data/file0.txt", "/data/file2.txt"}));
    QCOMPARE(combo->listWidget()->texts(), (QStringList{"file0.txt", "file2.txt"}));
    QCOMPARE(combo->listWidget()->currentRow(), 1);   // the former row 2
    QCOMPARE(combo->count(), 2);
    QVERIFY(combo->view()->isVisible());   // the drop-down stays open
    QVERIFY(combo->isVisible());
}

void TstCombox::deletingTheOnlyRowHides()
{
    QWidget window;
    CustomCombox* combo = nullptr;
    build(&window, combo, 1, true);
    QVERIFY(openPopup(combo));
    const QPoint at = iconRect(combo, 0).center();
    QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(combo->itemDatas().isEmpty());
    QVERIFY(combo->isHidden());
}

void TstCombox::pressBesideIconSelectsAndCloses()
{
    QWidget window;
    CustomCombox* combo = nullptr;
    build(&window, combo, 3, true);
    QVERIFY(openPopup(combo));
    const QRect row = combo->view()->visualRect(combo->model()->index(2, 0));
    const QPoint at(iconRect(combo, 2).right() + 40, row.center().y());
    QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentIndex(), 2);
    // A press that marked a row for removal keeps the drop-down open: its
    // closing shows that nothing is to be removed.
    QCOMPARE(combo->itemDatas().size(), 3);
}

void TstCombox::withoutPictureNothingIsDeleted()
{
    QWidget window;
    CustomCombox* combo = nullptr;
    build(&window, combo, 3, false);
    QVERIFY(openPopup(combo));
    const QRect row = combo->view()->visualRect(combo->model()->index(1, 0));
    const QPoint at(row.left() + combo->textOffset() + 2, row.center().y());
    QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {}, at);
    // The click chose the row and closed the drop-down, which a press that
    // marked a row for removal would have kept open.
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(combo->itemDatas().size(), 3);
}

QTEST_MAIN(TstCombox)
#include "tst_combox.moc"
