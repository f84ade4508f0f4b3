// The review screen as each skin dresses it, looked at in pixels: its
// buttons carry the skin's colours and their texts stand out from them, its
// check boxes (the deleted-only box and the category tree) are the skin's
// pictures, the overview shows the picture of the reviewed kind of device,
// and the tree's headings follow the skin's size.

#include "BoxAnswers.h"
#include "BackupFixture.h"
#include "DataTypeId.h"
#include "FileFilterConfiguration.h"
#include "JxMessageBox.h"
#include "JxResourceMgr.h"
#include "NotePasswordCache.h"
#include "PasswordTestEnv.h"
#include "RecordFixture.h"
#include "VqFileItemDelegate.h"
#include "frmRecoverReview.h"
#include "../support/LeaveAnswer.h"
#include "../support/PixelCompare.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The review screen's size inside the program's window at its default size.
const QSize kReviewSize(1034, 641);

// The colour each skin gives the review's actions.
QColor accentOf(const QString& skin)
{
    return skin == QLatin1String("dark") ? QColor(0x4c, 0x9b, 0xf5) : QColor(0x1d, 0x6f, 0xd1);
}

double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

bool near(QRgb a, const QColor& b, int tolerance = 24)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
        && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

// What the user sees of a widget: the screen's picture of its rectangle,
// with the backgrounds of what lies below it.
QImage seen(QWidget* screen, QWidget* w, const QRect& part = QRect())
{
    const QRect rect = part.isNull() ? w->rect() : part;
    return screen->grab(QRect(w->mapTo(screen, rect.topLeft()), rect.size())).toImage().convertToFormat(QImage::Format_RGB32);
}

int countNear(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += near(image.pixel(x, y), colour) ? 1 : 0;
    return n;
}

} // namespace

class TstReviewSkins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void buttonsCarryTheSkin_data();
    void buttonsCarryTheSkin();
    void checkBoxesAreTheSkinsPictures_data();
    void checkBoxesAreTheSkinsPictures();
    void overviewShowsTheDeviceKind_data();
    void overviewShowsTheDeviceKind();
    void headingsFollowTheSkinsSize_data();
    void headingsFollowTheSkinsSize();
    void gridCellsFollowTheSkin_data();
    void gridCellsFollowTheSkin();

private:
    // A review of a backup of `productType` under `skin`, loaded.
    frmRecoverReview* openReview(const QString& skin, const QString& productType = QStringLiteral("iPhone12,1"));

    QTemporaryDir m_home;
    int m_made = 0;
    std::unique_ptr<frmRecoverReview> m_screen;
};

void TstReviewSkins::initTestCase()
{
    QVERIFY(m_home.isValid());
    usePrivateHome(m_home);
    BoxAnswers::setTestMode(true);
    QVERIFY(FileFilterConfiguration::instance()->init(QStringLiteral(KAL_RECOVERY_INI)));
}

void TstReviewSkins::cleanup()
{
    if (m_screen)
        QVERIFY(QTest::qWaitFor([this] { return !m_screen->isLoading(); }, 60000));
    m_screen.reset();
    qApp->setStyleSheet(QString());
}

frmRecoverReview* TstReviewSkins::openReview(const QString& skin, const QString& productType)
{
    if (!JxResourceMgr::instance()->setCurrentSkin(skin))
        return nullptr;
    BackupFixture::Options o;
    o.udid = QStringLiteral("skins-%1").arg(++m_made);
    o.productType = productType;
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    // The fixture's locked note opens with its password, remembered for the
    // device: no question holds the loading.
    NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
    const BackupFixture::Result r = BackupFixture::write(m_home.filePath(QStringLiteral("backups")), o);
    if (!r.ok)
        return nullptr;
    m_screen.reset(new frmRecoverReview);
    m_screen->resize(kReviewSize);
    m_screen->show();
    m_screen->setBackupPathSource(r.path, false, {});
    if (!leaveanswer::start(m_screen.get()))
        return nullptr;
    auto* top = m_screen->findChild<QStackedWidget*>(QStringLiteral("stackedTop"));
    if (!QTest::qWaitFor([this, top] { return m_screen->isLoadingFinished()
                                              && top->currentWidget()->objectName() == QLatin1String("pageTopRecover"); },
                         60000))
        return nullptr;
    return m_screen.get();
}

void TstReviewSkins::buttonsCarryTheSkin_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<bool>("restoreMode");
    QTest::addColumn<QString>("button");
    for (const char* skin : {"default", "dark"}) {
        for (const char* name : {"btnBack", "btnRecover", "btnTopLoadingPause", "btnTopLoadingResume", "btnTopLoadingStop"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(skin, name))) << skin << false << name;
        for (const char* name : {"btnRestore", "btnExportPC"})
            QTest::newRow(qPrintable(QStringLiteral("%1, restore mode, %2").arg(skin, name))) << skin << true << name;
    }
}

// Each button of the review is drawn in the skin's colour, not as the
// platform's grey button, and its text stands out from its background.
void TstReviewSkins::buttonsCarryTheSkin()
{
    QFETCH(QString, skin);
    QFETCH(bool, restoreMode);
    QFETCH(QString, button);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    m_screen.reset(new frmRecoverReview);
    m_screen->resize(kReviewSize);
    // The buttons of the mode: restore mode shows its two restore buttons.
    m_screen->setBackupPathSource(m_home.filePath(QStringLiteral("none")), restoreMode, {});
    m_screen->show();
    auto* stack = m_screen->findChild<QStackedWidget*>(QStringLiteral("stackedTop"));
    stack->setCurrentWidget(m_screen->findChild<QWidget*>(QStringLiteral("pageTopLoading")));
    auto* b = m_screen->findChild<QToolButton*>(button);
    QVERIFY(b);
    b->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    QTRY_VERIFY(b->isVisible() && b->width() > 20 && b->height() > 10);

    const QImage image = seen(m_screen.get(), b);
    const int middle = image.height() / 2;
    // The outline (all of the review's buttons have one) is the skin's colour.
    // (after the margin the skin may keep around it).
    int edge = 0;
    while (edge < 10 && !near(image.pixel(edge, middle), accentOf(skin)))
        ++edge;
    QVERIFY2(edge < 10, qPrintable(QStringLiteral("edge %1").arg(QColor(image.pixel(0, middle)).name())));
    // The text: the pixel that differs most from the background beside it.
    const QRgb background = image.pixel(edge + 4, middle);
    double best = 1;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = edge + 6; x < image.width() - 6; ++x)
            best = qMax(best, contrast(image.pixel(x, y), background));
    QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("text contrast %1 on %2").arg(best).arg(QColor(background).name())));
}

void TstReviewSkins::checkBoxesAreTheSkinsPictures_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

// A checked box shows the skin's filled box, an unchecked one a box that
// stands out from the background: the deleted-only box and the tree's rows.
void TstReviewSkins::checkBoxesAreTheSkinsPictures()
{
    QFETCH(QString, skin);
    frmRecoverReview* screen = openReview(skin);
    QVERIFY(screen);
    auto* box = screen->findChild<QCheckBox*>(QStringLiteral("checkOnlyDisplayDeleted"));
    auto* tree = screen->findChild<QTreeWidget*>(QStringLiteral("treeList"));
    tree->setCurrentItem(screen->categoryItem(DT_Contact));
    QCOMPARE(screen->currentType(), int(DT_Contact));
    QTRY_VERIFY(box->isVisible());

    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QVERIFY(indicator.width() >= 12);
    box->setChecked(true);
    QCoreApplication::processEvents();
    QVERIFY2(countNear(seen(screen, box, indicator), accentOf(skin)) >= 40, "checked box without the skin's fill");
    box->setChecked(false);
    QCoreApplication::processEvents();
    const QImage off = seen(screen, box, indicator);
    const QRgb outside = seen(screen, box, QRect(indicator.right() + 2, indicator.center().y(), 1, 1)).pixel(0, 0);
    int edge = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x)
            edge += contrast(off.pixel(x, y), outside) >= 1.8 ? 1 : 0;
    QVERIFY2(edge >= 20, qPrintable(QStringLiteral("unchecked box barely visible (%1 pixels)").arg(edge)));

    // The tree: a checked kind shows the filled box in its first column.
    QTreeWidgetItem* checkedRow = screen->categoryItem(DT_Note);
    QCOMPARE(checkedRow->checkState(0), Qt::Checked);
    tree->setCurrentItem(screen->categoryItem(DT_Contact));
    const QRect row = tree->visualItemRect(checkedRow);
    const QRect checkPart(row.left(), row.top(), tree->columnWidth(0), row.height());
    QVERIFY2(countNear(seen(screen, tree->viewport(), checkPart), accentOf(skin)) >= 40,
             "the tree's check box is not the skin's");
}

void TstReviewSkins::overviewShowsTheDeviceKind_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("kind");
    for (const char* skin : {"default", "dark"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, iPhone").arg(skin))) << skin << "iPhone12,1" << "iphone";
        QTest::newRow(qPrintable(QStringLiteral("%1, iPad").arg(skin))) << skin << "iPad8,1" << "ipad";
        QTest::newRow(qPrintable(QStringLiteral("%1, iPod").arg(skin))) << skin << "iPod9,1" << "ipod";
    }
}

// The overview's picture is the skin's picture of the kind of device the
// backup was made of; the next review shows its own, and leaving clears it.
void TstReviewSkins::overviewShowsTheDeviceKind()
{
    QFETCH(QString, skin);
    QFETCH(QString, productType);
    QFETCH(QString, kind);
    frmRecoverReview* screen = openReview(skin, productType);
    QVERIFY(screen);
    const QString pattern = screen->deviceTypePixture();
    QVERIFY2(pattern.contains(QLatin1String("%1")), qPrintable(pattern));
    const QImage expected(pattern.arg(kind));
    QVERIFY2(!expected.isNull(), qPrintable(pattern.arg(kind)));
    auto* label = screen->findChild<QLabel*>(QStringLiteral("lblDeviceInfoPix"));
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
    QString why;
    QVERIFY2(pixelcompare::samePicture(label->pixmap(Qt::ReturnByValue).toImage(), expected, &why), qPrintable(why));
    // The three kinds have pictures of their own.
    for (const char* other : {"iphone", "ipad", "ipod"})
        if (kind != QLatin1String(other))
            QVERIFY(QImage(pattern.arg(QLatin1String(other))) != expected);
    QVERIFY(label->isVisible());
    // Back home: no picture of a device that is no longer reviewed.
    BoxAnswers::pushAnswer(JxMessageBox::Yes);
    QVERIFY(leaveanswer::goHome(screen));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isReviewActive() && !screen->isLeaving(), 30000);
    QVERIFY(label->pixmap(Qt::ReturnByValue).isNull());
}

void TstReviewSkins::headingsFollowTheSkinsSize_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

// The overview row and the group rows take the point size the skin gives
// (one more than the rows' own when it gives none), by size, not bold.
void TstReviewSkins::headingsFollowTheSkinsSize()
{
    QFETCH(QString, skin);
    frmRecoverReview* screen = openReview(skin);
    QVERIFY(screen);
    auto* tree = screen->findChild<QTreeWidget*>(QStringLiteral("treeList"));
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QVERIFY(root);
    QList<QTreeWidgetItem*> headings{root};
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->data(0, Qt::UserRole).toInt() == DT_Group)
            headings << root->child(i);
    QCOMPARE(headings.size(), 4);
    const int skinSize = screen->treeGrouTextFontSize();
    QVERIFY2(skinSize > 0, "the skin gives the headings no size");
    auto sizes = [&] {
        QList<qreal> out;
        for (QTreeWidgetItem* h : qAsConst(headings))
            out << (h->font(0).bold() ? -1 : h->font(0).pointSizeF());
        return out;
    };
    for (qreal s : sizes())
        QCOMPARE(s, qreal(skinSize));
    // A kind's row keeps the tree's own font.
    QVERIFY(!screen->categoryItem(DT_Contact)->data(0, Qt::FontRole).isValid());
    // Another size applies to the tree as it stands; none: one point more
    // than the rows'.
    screen->setProperty("treeGrouTextFontSize", skinSize + 3);
    for (qreal s : sizes())
        QCOMPARE(s, qreal(skinSize + 3));
    screen->setProperty("treeGrouTextFontSize", 0);
    for (qreal s : sizes())
        QCOMPARE(s, tree->font().pointSizeF() + 1);
}

void TstReviewSkins::gridCellsFollowTheSkin_data()
{
    QTest::addColumn<QString>("skin");       // empty: the style sheet below instead
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("padding"); // top, right, bottom, left
    QTest::addColumn<int>("correct");
    QTest::newRow("default") << "default" << QString() << 120 << 150 << QList<int>{12, 5, 12, 5} << -5;
    QTest::newRow("dark") << "dark" << QString() << 120 << 150 << QList<int>{12, 5, 12, 5} << -5;
    QTest::newRow("a skin of other sizes")
        << QString()
        << QStringLiteral("frmRecoverReview { qproperty-defaultItemWidth: 96; qproperty-defaultItemHeight: 131; "
                          "qproperty-defaultItemPadding: \"3,4,7,9\"; qproperty-viewportCorrect: -11; }")
        << 96 << 131 << QList<int>{3, 4, 7, 9} << -11;
}

// The thumbnail grid's cells take the size, padding and viewport correction
// the skin gives; the skins give the sizes the grid was made for, and name
// animations that exist.
void TstReviewSkins::gridCellsFollowTheSkin()
{
    QFETCH(QString, skin);
    QFETCH(QString, sheet);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<int>, padding);
    QFETCH(int, correct);
    if (!skin.isEmpty())
        QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    else
        qApp->setStyleSheet(sheet);
    frmRecoverReview screen;
    screen.ensurePolished();
    VqFileItemDelegate* cells = screen.fileItemDelegate();
    QCOMPARE(screen.defaultItemWidth(), width);
    QCOMPARE(screen.defaultItemHeight(), height);
    QCOMPARE(cells->itemWidth(), width);
    QCOMPARE(cells->itemHeight(), height);
    QCOMPARE((QList<int>{cells->paddingTop(), cells->paddingRight(), cells->paddingBottom(), cells->paddingLeft()}),
             padding);
    QCOMPARE(cells->viewportCorrect(), correct);
    QCOMPARE(screen.viewportCorrect(), correct);
    // The grid lays its cells out at that size, or wider where a camera's
    // file name would not fit beside the check box.
    QVERIFY(cells->cellWidth() >= width);
    QCOMPARE(cells->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(cells->cellWidth() + 10, height));
    if (skin.isEmpty())
        return;
    QCOMPARE(screen.defaultItemPadding(), QStringLiteral("12,5"));
    for (const QString& picture : {screen.gifScan(), screen.progressPasswordGif()}) {
        QVERIFY2(!picture.contains(QLatin1String("%SKIN%")) && QFileInfo(picture).isFile(), qPrintable(picture));
        QVERIFY(!QImage(picture).isNull());
    }
    QVERIFY(screen.gifScanRatio() >= 1 && screen.progressPasswordGifRatio() >= 1);
}

QTEST_MAIN(TstReviewSkins)
#include "tst_reviewskins.moc"
