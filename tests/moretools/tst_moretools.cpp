// The "More tools" page: reading the product list, the tiles in their rows,
// the refresh from the edition's server (against a loopback server) and what
// a click on a tile starts or opens.

#include "BoxAnswers.h"
#include "FakeOpener.h"
#include "JxDesktopOpener.h"
#include "JxInstallInfo.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "LoopbackHttpServer.h"
#include "MoreToolsPage.h"
#include "ProgramLauncher.h"
#include "RecommendHelper.h"
#include "frmButtonWithProgress.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A solid 4x4 picture. PNG is lossless, so tileIconsAreTheProducts() can read the same colour back
// from a single pixel of the button's icon.
QByteArray pngBytes(const QColor& colour = Qt::red)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray pngBase64()
{
    return pngBytes().toBase64();
}

// One <language> entry; icon "" leaves the icon out.
QByteArray entry(const QByteArray& lan, const QByteArray& name, const QByteArray& icon = QByteArray(),
                 const QByteArray& url = "https://example.com/get")
{
    // Name and address go into the XML as they are, so a caller whose address holds an ampersand
    // has to escape it first, as openProduct() does. The tag iocnUrl is spelled the way the reader
    // expects it; with another spelling the icon tests would find no icons.
    QByteArray e = "<language lan=\"" + lan + "\"><productname>" + name + "</productname><downloadurl>" + url
        + "</downloadurl>";
    if (!icon.isEmpty())
        e += "<iocnUrl>" + icon + "</iocnUrl>";
    return e + "<tooltip>tip " + name + "</tooltip><productUrl>https://example.com/p</productUrl></language>";
}

QByteArray product(const QByteArray& tag, const QByteArray& attributes, const QByteArray& entries)
{
    return "<" + tag + " " + attributes + ">" + entries + "</" + tag + ">";
}

QByteArray list(const QByteArray& products)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend>" + products + "</recommend>";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // init() removes the whole rec folder, so the parent folders have to be made again before a
    // list can be written there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker keeps a missing file apart from an empty one, so a comparison with empty contents
    // cannot pass by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString cachePath()
{
    return RecommendHelper::recDir() + QStringLiteral("/rec2.xml");
}

// "name|type|idx|icon file name" of one entry, or "-" for the empty record.
QString describe(const RecommendProduct& p)
{
    if (p.id.isEmpty())
        return QStringLiteral("-");
    // The normal answer shows just the icon's file name, which would hide a wrong folder. A path
    // elsewhere therefore gives a different text and fails the comparison in parseList().
    if (!p.iconPath.isEmpty() && QFileInfo(p.iconPath).absolutePath() != QDir(RecommendHelper::recDir()).absolutePath())
        return QStringLiteral("icon outside rec: ") + p.iconPath;
    return QStringLiteral("%1|%2|%3|%4").arg(p.productName, p.type).arg(p.idx).arg(QFileInfo(p.iconPath).fileName());
}

// The start screen's rows in small: three boxes, each row ending in a spacer.
struct Host {
    // Parent of the boxes, and through them of the layouts and the label, so the raw pointers
    // below stay valid as long as the Host does. Tiles inserted into the rows belong to this tree
    // too and can outlive the page that made them.
    QWidget widget;
    QHBoxLayout* rows[3];
    QGroupBox* boxes[3];
    QLabel* existing = nullptr;
    Host()
    {
        auto* page = new QVBoxLayout(&widget);
        for (int i = 0; i < 3; ++i) {
            boxes[i] = new QGroupBox(&widget);
            rows[i] = new QHBoxLayout(boxes[i]);
            rows[i]->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding));
            page->addWidget(boxes[i]);
        }
        page->addStretch();
        // Something the first row held before any tile came. Expected rows list it after the tiles
        // and before the spacer, which shows that tiles go in front of older content.
        existing = new QLabel(QStringLiteral("existing"), boxes[0]);
        rows[0]->insertWidget(0, existing);
    }
    // Object names of the row's tile buttons, or "spacer" / the widget's name.
    QStringList row(int i) const
    {
        QStringList out;
        for (int k = 0; k < rows[i]->count(); ++k) {
            QLayoutItem* item = rows[i]->itemAt(k);
            if (auto* tile = qobject_cast<frmButtonWithProgress*>(item->widget())) {
                const auto* button = tile->findChild<QAbstractButton*>();
                out << tile->productId() + QLatin1Char(':') + button->objectName();
            } else if (item->widget()) {
                // The label has no object name, so its text alone appears in the list, as
                // "existing".
                out << item->widget()->objectName() + item->widget()->property("text").toString();
            } else {
                out << QStringLiteral("spacer");
            }
        }
        return out;
    }
};

struct UrlSink {
    QList<QUrl> opened;
    // What the desktop is handed goes here, never to a browser.
    void record()
    {
        // The function keeps a pointer to this sink, so it has to be taken out again before the
        // sink is destroyed. Returning true reports the address as taken, so no message about a
        // missing browser follows.
        JxLinkOpener::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
};

} // namespace

// The tests share process-wide state: the product info, the current language, the link opener, the
// launcher's history and the rec folder on disk. init() puts these back before each test function
// and each data row, so a test sets just what differs from that start and has to do so before it
// creates a helper or a page.
class TstMoreTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void parseList_data();
    void parseList();
    void bounds();
    void productLookup();
    void tilesInRows();
    void tileIconsAreTheProducts();
    void tileLayoutByBrand_data();
    void tileLayoutByBrand();
    void languageChangeRefreshesTiles();
    void emptyPageSaysSo();
    void firstStartUsesShippedList();
    void cachedListWins();
    void refresh_data();
    void refresh();
    void refusedAddressSendsNothing_data();
    void refusedAddressSendsNothing();
    void pendingRequestEndsWithPage();
    void openProduct_data();
    void openProduct();
    void noBrowserSaysSo_data();
    void noBrowserSaysSo();
    void tileOpenerEnds_data();
    void tileOpenerEnds();

private:
    // One folder serves the whole run because the environment variable is set once with its path.
    // init() empties it instead of replacing it.
    QTemporaryDir m_resources;
    UrlSink m_urls;
};

void TstMoreTools::initTestCase()
{
    QVERIFY(m_resources.isValid());
    // Has to happen before the first helper looks for the shipped list, which
    // firstStartUsesShippedList() then places in this folder.
    qputenv("KALDERON_RESOURCES", QFile::encodeName(m_resources.path()));
    ProgramLauncher::setTestMode(true);
}

void TstMoreTools::cleanupTestCase()
{
    // The recording function points into m_urls, a member of this object, so it is dropped while
    // the object still exists.
    JxLinkOpener::setOpener({});
}

void TstMoreTools::init()
{
    // Without a cached rec2.xml a new helper falls back to the shipped list, so a leftover from an
    // earlier test would change what the next one reads.
    QDir(RecommendHelper::recDir()).removeRecursively();
    QDir res(m_resources.path());
    // Files and folders need different calls: firstStartUsesShippedList() leaves a folder named
    // folder.ico behind, which a plain file removal would not delete.
    for (const QString& name : res.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        QFileInfo(res.filePath(name)).isDir() ? QDir(res.filePath(name)).removeRecursively() : res.remove(name);
    // An empty address means no request, as the "empty" row of refusedAddressSendsNothing()
    // checks. Tests that want a refresh set their own address after this.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("recommendserverUrl"), QString(), QString());
    JxProductInfo::instance()->setValue(QStringLiteral("brand"), QStringLiteral("Velmor"));
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("en"));
    ProgramLauncher::clearHistory();
    m_urls.opened.clear();
    // Installed anew each time because tileOpenerEnds() takes the recorder out.
    m_urls.record();
}

void TstMoreTools::parseList_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("ids");
    // "id#lan" -> describe() of what product(id, lan) answers.
    QTest::addColumn<QStringList>("queries");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("icons");
    const QByteArray png = pngBase64();

    // The extended entry stands first in the document, yet plain products are read first. "plain"
    // therefore gets 0.png and "ex" gets 1.png, and as the later one with the same ID and language
    // "ex" replaces the record. Both picture files stay in the folder.
    QTest::newRow("plain list before extended list, later replaces")
        << list(product("Rec_Product_Ex", "ID=\"x\" idx=\"1\"", entry("en", "ex", png))
                + product("Rec_Product", "ID=\"x\" idx=\"2\"", entry("en", "plain", png)))
        << QStringList{"x"} << QStringList{"x#en"} << QStringList{"ex|iOS|1|1.png"}
        << QStringList{"0.png", "1.png"};
    // An ID of blanks counts as no ID. The product that remains also shows the defaults: type iOS,
    // number 0 and no icon.
    QTest::newRow("blank or missing ID skipped")
        << list(product("Rec_Product", "ID=\"  \"", entry("en", "blank"))
                + product("Rec_Product", "idx=\"3\"", entry("en", "none"))
                + product("Rec_Product", "ID=\"ok\"", entry("en", "ok")))
        << QStringList{"ok"} << QStringList{"ok#en"} << QStringList{"ok|iOS|0|"}
        << QStringList{};
    // The type keeps its case: "android" is not turned into "Android". That matters for the rows,
    // which tilesInRows() shows to be chosen by exact spelling.
    QTest::newRow("type default and others kept as written")
        << list(product("Rec_Product", "ID=\"a\"", entry("en", "A"))
                + product("Rec_Product", "ID=\"b\" type=\"Video\"", entry("en", "B"))
                + product("Rec_Product", "ID=\"c\" type=\"android\"", entry("en", "C")))
        << QStringList{"a", "b", "c"} << QStringList{"a#en", "b#en", "c#en"}
        << QStringList{"A|iOS|0|", "B|Video|0|", "C|android|0|"} << QStringList{};
    QTest::newRow("bad idx reads 0")
        << list(product("Rec_Product", "ID=\"a\" idx=\"seven\"", entry("en", "A"))
                + product("Rec_Product", "ID=\"b\" idx=\"12\"", entry("en", "B")))
        << QStringList{"a", "b"} << QStringList{"a#en", "b#en"} << QStringList{"A|iOS|0|", "B|iOS|12|"}
        << QStringList{};
    // The second English entry replaces the first and leaves the German one between them alone, so
    // "a" answers "second" for en and "erst" for de.
    QTest::newRow("same ID and language: later replaces, other languages stay")
        << list(product("Rec_Product", "ID=\"a\"", entry("en", "first") + entry("de", "erst") + entry("en", "second")))
        << QStringList{"a"} << QStringList{"a#en", "a#de"} << QStringList{"second|iOS|0|", "erst|iOS|0|"}
        << QStringList{};
    // The counter moves on for entries without an icon as well. A takes 0, the German entry takes
    // 1 but writes no file and inherits 0.png, and B takes 2. That is why 1.png is missing from
    // the folder.
    QTest::newRow("icon counter runs over every entry; entries without icon inherit")
        << list(product("Rec_Product", "ID=\"a\"", entry("en", "A", png) + entry("de", "Ad"))
                + product("Rec_Product", "ID=\"b\"", entry("en", "B", png)))
        << QStringList{"a", "b"} << QStringList{"a#en", "a#de", "b#en"}
        << QStringList{"A|iOS|0|0.png", "Ad|iOS|0|0.png", "B|iOS|0|2.png"} << QStringList{"0.png", "2.png"};
    // Inheritance looks backwards only: the English entry, number 0, has nothing before it and
    // stays without an icon, although the German one after it, number 1, brings a picture.
    QTest::newRow("entry without icon after none has no icon")
        << list(product("Rec_Product", "ID=\"a\"", entry("en", "A") + entry("de", "Ad", png)))
        << QStringList{"a"} << QStringList{"a#en", "a#de"} << QStringList{"A|iOS|0|", "Ad|iOS|0|1.png"}
        << QStringList{"1.png"};
    QTest::newRow("product without language entries is not listed")
        << list(product("Rec_Product", "ID=\"a\"", "") + product("Rec_Product", "ID=\"b\"", entry("en", "B")))
        << QStringList{"b"} << QStringList{"a#en"} << QStringList{"-"} << QStringList{};
    QTest::newRow("ids sorted, not in document order")
        << list(product("Rec_Product", "ID=\"zeta\"", entry("en", "Z")) + product("Rec_Product", "ID=\"Alpha\"", entry("en", "A"))
                + product("Rec_Product", "ID=\"beta\"", entry("en", "B")))
        << QStringList{"Alpha", "beta", "zeta"} << QStringList{} << QStringList{} << QStringList{};
    // The text breaks off inside an open product. A list that does not parse to its end yields no
    // products at all, not the part read so far.
    QTest::newRow("not XML") << QByteArray("<recommend><Rec_Product ID=\"a\">") << QStringList{} << QStringList{"a#en"}
                             << QStringList{"-"} << QStringList{};
    // The icon decodes to three bytes more than kMaxIconBytes. Just the icon is dropped: the
    // product is still listed, with an empty icon path and no file on disk.
    QTest::newRow("oversized icon not written")
        << list(product("Rec_Product", "ID=\"a\"",
                        entry("en", "A", QByteArray(RecommendHelper::kMaxIconBytes + 3, 'A').toBase64())))
        << QStringList{"a"} << QStringList{"a#en"} << QStringList{"A|iOS|0|"} << QStringList{};
    // ID and language both look like paths here. The file is named after the counter, so 0.png
    // lands inside the rec folder and neither text reaches the file system.
    QTest::newRow("icon names never come from the list")
        << list(product("Rec_Product", "ID=\"../../a\"", entry("../x", "A", png)))
        << QStringList{"../../a"} << QStringList{"../../a#../x"} << QStringList{"A|iOS|0|0.png"}
        << QStringList{"0.png"};
}

void TstMoreTools::parseList()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, queries);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, icons);
    // Written before the helper is created, because the helper reads the list while it is being
    // constructed.
    QVERIFY(writeFile(cachePath(), xml));

    RecommendHelper helper;
    QCOMPARE(helper.productIds(), ids);
    QStringList got;
    for (const QString& q : queries) {
        // Splits at the first '#': "a#en" gives cut 1, so the ID is "a" and the language "en".
        const int cut = q.indexOf(QLatin1Char('#'));
        got << describe(helper.product(q.left(cut), q.mid(cut + 1)));
    }
    QCOMPARE(got, answers);
    QCOMPARE(QDir(RecommendHelper::recDir()).entryList({"*.png"}, QDir::Files, QDir::Name), icons);
    // The one extra entry is rec2.xml itself. Counting every entry, not just the pictures, also
    // catches a file written under some other name.
    QCOMPARE(QDir(RecommendHelper::recDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), icons.size() + 1);
}

void TstMoreTools::bounds()
{
    QByteArray products;
    // Five plain products more than the bound. Numbering from 1000 gives each its own ID, so none
    // replaces another and the bound is really reached.
    for (int i = 0; i < RecommendHelper::kMaxProducts + 5; ++i)
        products += product("Rec_Product", "ID=\"p" + QByteArray::number(1000 + i) + "\"", entry("en", "P"));
    QByteArray languages;
    for (int i = 0; i < RecommendHelper::kMaxLanguages + 1; ++i)
        languages += entry("l" + QByteArray::number(i), "L");
    // Extended products are read after the plain ones, so this one comes when the list is already
    // full and has to be missing from it.
    products += product("Rec_Product_Ex", "ID=\"langs\"", languages);
    QVERIFY(writeFile(cachePath(), list(products)));

    RecommendHelper helper;
    QCOMPARE(helper.productIds().size(), RecommendHelper::kMaxProducts);
    QVERIFY(!helper.productIds().contains(QStringLiteral("langs")));

    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"langs\"", languages))));
    RecommendHelper second;
    // Codes run from l0, so with l49 kept and l50 dropped the bound is 50 languages for a product.
    // Asking for l50 gives the empty record because the product has no English entry to fall back
    // on either.
    QCOMPARE(second.product("langs", "l49").productName, QStringLiteral("L"));
    QVERIFY(second.product("langs", "l50").id.isEmpty());
}

// An exact language match wins, and an empty language stands for the current one. With English
// current, a language the product lacks ("it") is answered in English. A product that has neither
// the wanted language nor English gives the empty record; its French entry is not put in instead.
void TstMoreTools::productLookup()
{
    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"a\"", entry("en", "A-en") + entry("de", "A-de"))
                                        + product("Rec_Product", "ID=\"b\"", entry("fr", "B-fr")))));
    RecommendHelper helper;
    QCOMPARE(helper.product("a", "de").productName, QStringLiteral("A-de"));
    QCOMPARE(helper.product("a", "it").productName, QStringLiteral("A-en"));
    QCOMPARE(helper.product("a", "").productName, QStringLiteral("A-en"));
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("de"));
    QCOMPARE(helper.product("a", "").productName, QStringLiteral("A-de"));
    QCOMPARE(describe(helper.product("b", "")), QStringLiteral("-"));
    QCOMPARE(describe(helper.product("missing", "en")), QStringLiteral("-"));
    const RecommendProduct empty = helper.product("b", "de");
    // The defaults given to listed products, such as type iOS, must not show up in an empty
    // record, or a caller could take it for a product.
    QVERIFY(empty.type.isEmpty() && empty.downloadUrl.isEmpty() && empty.idx == 0);
}

void TstMoreTools::tilesInRows()
{
    // The type picks the row by exact spelling: iOS goes to the first, Android to the second and
    // the rest to the third, where "ios" and "Video" end up. A missing type counts as iOS, so
    // a_prod joins b_prod. Product f has no English entry and gets no tile, which leaves five
    // tiles from six products.
    QVERIFY(writeFile(cachePath(),
                      list(product("Rec_Product", "ID=\"b_prod\" type=\"iOS\" idx=\"1\"", entry("en", "B"))
                           + product("Rec_Product", "ID=\"a_prod\" idx=\"7\"", entry("en", "A"))
                           + product("Rec_Product", "ID=\"c\" type=\"Android\" idx=\"3\"", entry("en", "C"))
                           + product("Rec_Product", "ID=\"d\" type=\"ios\" idx=\"4\"", entry("en", "D"))
                           + product("Rec_Product_Ex", "ID=\"e\" type=\"Video\" idx=\"5\"", entry("en", "E"))
                           + product("Rec_Product", "ID=\"f\" type=\"iOS\" idx=\"6\"", entry("de", "F")))));
    Host host;
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();

    // By the products' numbers, not by their IDs.
    QCOMPARE(host.row(0), (QStringList{"b_prod:btnApp1", "a_prod:btnApp7", "existing", "spacer"}));
    QCOMPARE(host.row(1), (QStringList{"c:btnApp3", "spacer"}));
    QCOMPARE(host.row(2), (QStringList{"d:btnApp4", "e:btnApp5", "spacer"}));
    QCOMPARE(page.tileCount(), 5);
    QVERIFY(!page.emptyLabel());

    auto* tile = qobject_cast<frmButtonWithProgress*>(host.rows[0]->itemAt(1)->widget());
    QVERIFY(tile);
    // The first row is ordered by number, 1 before 7, so the tile at position 1 is a_prod.
    QCOMPARE(tile->findChild<QLabel*>("lblName")->text(), QStringLiteral("A"));
    QCOMPARE(tile->findChild<QAbstractButton*>("btnApp7")->toolTip(), QStringLiteral("tip A"));

    // Buttons of a row line up even when one name wraps.
    tile->setInfo(page.helper(), QStringLiteral("A name long enough to wrap over several lines"), QString(), "a_prod");
    // As the skin has it: one width for every tile.
    for (auto* t : host.widget.findChildren<frmButtonWithProgress*>())
        t->setFixedWidth(112);
    host.widget.resize(900, 700);
    host.widget.show();
    // The rows are laid out for real once the window is shown; before that the positions compared
    // below would mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));
    // A button's own position is relative to its parent inside the tile, so it is mapped to the
    // common host widget before two tiles are compared.
    auto buttonTop = [&](const char* name) {
        auto* b = host.widget.findChild<QAbstractButton*>(QLatin1String(name));
        return b->mapTo(&host.widget, QPoint(0, 0)).y();
    };
    QCOMPARE(buttonTop("btnApp7"), buttonTop("btnApp1"));

    // A later tile still goes in front of what the row held.
    RecommendProduct extra;
    extra.id = QStringLiteral("z");
    extra.type = QStringLiteral("Android");
    extra.idx = 9;
    extra.productName = QStringLiteral("Z");
    page.addMoreToolTile(extra);
    QCOMPARE(host.row(1), (QStringList{"c:btnApp3", "z:btnApp9", "spacer"}));
}

// Each tile shows the icon its product's entry gives (sent with the list, or
// a shipped icon named by its file name), in front of the skin's general
// picture and through a change of skin; an entry without one, or naming a
// file that is not there, shows the general picture.
void TstMoreTools::tileIconsAreTheProducts()
{
    const QString rec = RecommendHelper::recDir();
    // Put straight into the rec folder: with a cached list present the shipped icons are not
    // copied over, as cachedListWins() checks.
    QVERIFY(writeFile(rec + "/shipped-b.png", pngBytes(Qt::green)));
    const QByteArray sent = pngBytes(Qt::red).toBase64();
    QVERIFY(writeFile(cachePath(),
                      list(product("Rec_Product", "ID=\"a\" idx=\"2\"", entry("en", "A", sent))
                           + product("Rec_Product", "ID=\"b\" idx=\"1\"", entry("en", "B", "shipped-b.png"))
                           + product("Rec_Product", "ID=\"c\" idx=\"4\"", entry("en", "C", "missing.ico"))
                           + product("Rec_Product", "ID=\"d\" idx=\"3\"", entry("en", "D")))));
    QTemporaryDir skin;
    QVERIFY(writeFile(skin.filePath("tool.png"), pngBytes(Qt::blue)));
    QVERIFY(writeFile(skin.filePath("tool2.png"), pngBytes(Qt::yellow)));
    const auto skinSheet = [&skin](const char* picture) {
        // A qproperty rule writes the button's icon property itself whenever the style is applied.
        // A product icon that was merely set on the button once would be overwritten by it.
        return QStringLiteral("frmButtonWithProgress ButtonWithProgress { qproperty-icon: url(%1); }")
            .arg(skin.filePath(QLatin1String(picture)));
    };
    Host host;
    host.widget.setStyleSheet(skinSheet("tool.png"));
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    // The tiles follow the numbers 1 to 4, so the buttons stand for b, a, d and c. The colours
    // below are listed in that order: green from the shipped file, red from the list, and the
    // skin's picture for the last two.
    QCOMPARE(host.row(0), (QStringList{"b:btnApp1", "a:btnApp2", "d:btnApp3", "c:btnApp4", "existing", "spacer"}));
    host.widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.widget));

    // Reads one inner pixel, which is enough because every test picture has a single colour. An
    // empty icon gives "none", so it cannot be mistaken for a colour.
    const auto colourOf = [&host](const char* button) {
        auto* b = host.widget.findChild<QAbstractButton*>(QLatin1String(button));
        const QImage image = b->icon().pixmap(4, 4).toImage();
        return image.isNull() ? QStringLiteral("none") : QColor(image.pixel(1, 1)).name();
    };
    const auto colours = [&] {
        return QStringList{colourOf("btnApp1"), colourOf("btnApp2"), colourOf("btnApp3"), colourOf("btnApp4")};
    };
    QCOMPARE(colours(), (QStringList{"#00ff00", "#ff0000", "#0000ff", "#0000ff"}));
    // Another skin brings another general picture: only the tiles without
    // an icon of their own take it.
    host.widget.setStyleSheet(skinSheet("tool2.png"));
    // Lets posted events run first, so the colours are read after the tiles have dealt with the
    // new style.
    QCoreApplication::processEvents();
    QCOMPARE(colours(), (QStringList{"#00ff00", "#ff0000", "#ffff00", "#ffff00"}));
    // Products a and b count. Product c names a file that does not exist, and that is treated like
    // having no icon.
    int own = 0;
    for (auto* t : host.widget.findChildren<frmButtonWithProgress*>())
        own += t->hasProductIcon() ? 1 : 0;
    QCOMPARE(own, 2);
}

void TstMoreTools::tileLayoutByBrand_data()
{
    QTest::addColumn<QString>("brand");
    QTest::addColumn<bool>("sideBySide");
    // The brands laid out side by side are those for which brands() in tst_startpanel.cpp expects
    // isAltBrandLayout() to hold, again by exact case.
    QTest::newRow("Velmor") << "Velmor" << false;
    QTest::newRow("Torvik") << "Torvik" << true;
    QTest::newRow("Zandor") << "Zandor" << true;
    QTest::newRow("Lumera") << "Lumera" << true;
    QTest::newRow("lumera (other case)") << "lumera" << false;
}

void TstMoreTools::tileLayoutByBrand()
{
    QFETCH(QString, brand);
    QFETCH(bool, sideBySide);
    // Set before the tile is built, so that the tile sees the brand from its construction on.
    JxProductInfo::instance()->setValue(QStringLiteral("brand"), brand);
    frmButtonWithProgress tile(2);
    tile.setInfo(nullptr, QStringLiteral("Name"), QStringLiteral("Tip"), QStringLiteral("id"));
    auto* below = tile.findChild<QLabel*>("lblName");
    auto* beside = tile.findChild<QLabel*>("lblName_2");
    QCOMPARE(below->text(), QStringLiteral("Name"));
    QCOMPARE(beside->text(), QStringLiteral("Name"));
    // The tile is never shown, so isVisible() would be false for both labels. isHidden() tells
    // which of them was hidden on purpose.
    QCOMPARE(below->isHidden(), sideBySide);
    QCOMPARE(beside->isHidden(), !sideBySide);
    // The row holds the two spacers only in the centred layout.
    auto* row = tile.findChild<QFrame*>("frame")->layout();
    // Two items plus two spacers make four. The leading spacer moves the button from position 0 to
    // position 1, which the next check follows.
    QCOMPARE(row->count(), sideBySide ? 2 : 4);
    QCOMPARE(row->itemAt(sideBySide ? 0 : 1)->widget(), static_cast<QWidget*>(tile.findChild<QAbstractButton*>("btnApp2")));
    tile.findChild<QAbstractButton*>("btnApp2")->click(); // no list: nothing happens
}

void TstMoreTools::languageChangeRefreshesTiles()
{
    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"a\"", entry("en", "A-en") + entry("de", "A-de")))));
    Host host;
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    auto* tile = qobject_cast<frmButtonWithProgress*>(host.rows[0]->itemAt(0)->widget());
    QVERIFY(tile);
    QCOMPARE(tile->findChild<QLabel*>("lblName")->text(), QStringLiteral("A-en"));

    // The language is changed before the event is sent, because the tile asks the list again while
    // it handles the event and gets the text of whatever language is current then.
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("de"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent() returns after the tile has handled the event, so the labels can be checked at
    // once without waiting.
    QCoreApplication::sendEvent(tile, &change);
    QCOMPARE(tile->findChild<QLabel*>("lblName")->text(), QStringLiteral("A-de"));
    QCOMPARE(tile->findChild<QLabel*>("lblName_2")->text(), QStringLiteral("A-de"));
    QCOMPARE(tile->findChild<QAbstractButton*>("btnApp0")->toolTip(), QStringLiteral("tip A-de"));
}

void TstMoreTools::emptyPageSaysSo()
{
    // The list is valid and has a product, but none with an English text. The notice thus depends
    // on the tiles made, not on the list being empty.
    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"f\"", entry("de", "only German")))));
    Host host;
    // Shown before the page is filled, since isVisible() is true only when all the parents are
    // visible too.
    host.widget.show();
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    QCOMPARE(page.tileCount(), 0);
    QVERIFY(page.emptyLabel());
    QVERIFY(page.emptyLabel()->isVisible());
    QVERIFY(!page.emptyLabel()->text().isEmpty());
    for (QGroupBox* box : host.boxes)
        QVERIFY(!box->isVisible());

    // The first tile replaces the notice; rows without tiles stay hidden.
    RecommendProduct p;
    p.id = QStringLiteral("x");
    p.type = QStringLiteral("Android");
    p.productName = QStringLiteral("X");
    page.addMoreToolTile(p);
    QVERIFY(!page.emptyLabel()->isVisible());
    // The first box stays hidden although it holds the "existing" label: what a row held before
    // does not bring its box back.
    QVERIFY(!host.boxes[0]->isVisible());
    QVERIFY(host.boxes[1]->isVisible());
}

void TstMoreTools::firstStartUsesShippedList()
{
    const QString res = m_resources.path();
    QVERIFY(writeFile(res + "/recommend2.xml", list(product("Rec_Product", "ID=\"shipped\"", entry("en", "S")))));
    QVERIFY(writeFile(res + "/a.ico", "icon a"));
    QVERIFY(writeFile(res + "/b.ico", "icon b"));
    QVERIFY(writeFile(res + "/notes.txt", "not an icon"));
    QVERIFY(QDir(res).mkpath("folder.ico"));
    const QString rec = RecommendHelper::recDir();
    // An icon already in the rec folder under the same name as a shipped one; copying must leave
    // it as it is.
    QVERIFY(writeFile(rec + "/b.ico", "kept"));

    RecommendHelper helper;
    QCOMPARE(helper.productIds(), QStringList{"shipped"});
    // Of the shipped files only a.ico is added: the text file and the folder named like an icon
    // are passed over. rec2.xml is absent as well, so the shipped list is read where it lies and
    // not copied into the cache.
    QCOMPARE(QDir(rec).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), (QStringList{"a.ico", "b.ico"}));
    QCOMPARE(readFile(rec + "/a.ico"), QByteArray("icon a"));
    QCOMPARE(readFile(rec + "/b.ico"), QByteArray("kept"));
}

void TstMoreTools::cachedListWins()
{
    const QString res = m_resources.path();
    QVERIFY(writeFile(res + "/recommend2.xml", list(product("Rec_Product", "ID=\"shipped\"", entry("en", "S")))));
    QVERIFY(writeFile(res + "/a.ico", "icon a"));
    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"cached\"", entry("en", "C")))));

    RecommendHelper helper;
    QCOMPARE(helper.productIds(), QStringList{"cached"});
    // With rec2.xml there, neither the shipped list nor its icons are touched, so a.ico must not
    // appear.
    QCOMPARE(QDir(RecommendHelper::recDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"rec2.xml"});
}

void TstMoreTools::refresh_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // -1 where the row's own body is to be served. The oversized row leaves the body empty and
    // gives a size to generate instead, so no huge text has to be kept in the test data.
    QTest::addColumn<qint64>("generatedSize");
    QTest::addColumn<bool>("replaced");
    const QByteArray good = list(product("Rec_Product", "ID=\"new\"", entry("en", "N")));

    QTest::newRow("good list, shorter than the cached one") << 0 << good << qint64(-1) << true;
    QTest::newRow("extended products only") << 0 << list(product("Rec_Product_Ex", "ID=\"n\"", entry("en", "n"))) << qint64(-1) << true;
    // The body would pass on its own, so it is the status that has to refuse it.
    QTest::newRow("server error with a list") << 500 << good << qint64(-1) << false;
    QTest::newRow("not found") << 404 << QByteArray("<html>no</html>") << qint64(-1) << false;
    QTest::newRow("portal page") << 0 << QByteArray("<html><body>Sign in to the Wi-Fi</body></html>") << qint64(-1)
                                 << false;
    QTest::newRow("HTML that is not XML") << 0 << QByteArray("<html><body><p>Sign in<br></body></html>")
                                          << qint64(-1) << false;
    QTest::newRow("empty body") << 0 << QByteArray() << qint64(-1) << false;
    // The twelve bytes cut off are exactly the closing </recommend> tag. The product inside is
    // complete, yet the list is refused because the document does not end.
    QTest::newRow("truncated list") << 0 << good.left(good.size() - 12) << qint64(-1) << false;
    QTest::newRow("well-formed without products") << 0 << list("") << qint64(-1) << false;
    QTest::newRow("only blank IDs") << 0 << list(product("Rec_Product", "ID=\" \"", entry("en", "x"))) << qint64(-1)
                                    << false;
    // Deep enough to overflow the stack of a recursive parser (a crash
    // before the depth check), yet far below the size bound.
    QTest::newRow("nested 60,000 levels deep") << 0
        << QByteArray("<products>" + QByteArray("<a>").repeated(60000) + QByteArray("</a>").repeated(60000) + "</products>")
        << qint64(-1) << false;
    // The product alone would make this list acceptable, so the refusal has to come from the depth
    // check. The innermost element is the 41st level, counting the root.
    QTest::newRow("a list with a product, nested 40 levels deep inside") << 0
        << list(product("Rec_Product", "ID=\"new\"", entry("en", "N")) + QByteArray("<a>").repeated(40) + QByteArray("</a>").repeated(40))
        << qint64(-1) << false;
    QTest::newRow("oversized") << 0 << QByteArray() << qint64(RecommendHelper::kMaxListBytes + 100000) << false;
}

void TstMoreTools::refresh()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(qint64, generatedSize);
    QFETCH(bool, replaced);

    QByteArray cached = list(product("Rec_Product", "ID=\"old\"", entry("en", "Old one with a long name")));
    // Blanks after the root element keep the XML valid and make the old file longer than the new
    // list. If the new one were written over it without cutting the file, the old tail would
    // remain and the byte comparison below would fail.
    cached += QByteArray(400, ' ');
    QVERIFY(writeFile(cachePath(), cached));
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    LoopbackHttpServer::Resource resource;
    resource.body = body;
    resource.status = status;
    resource.generatedSize = generatedSize;
    resource.contentType = "application/xml";
    server.setResource(QStringLiteral("/tools.xml"), resource);
    // Set before the page is created, because its helper starts the request on its own and the
    // test expects it to be under way right after fillMoreTools().
    JxProductInfo::instance()->setExtendParam(QStringLiteral("recommendserverUrl"), QString(),
                                              server.url(QStringLiteral("/tools.xml")));

    Host host;
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    // Connected before the event loop runs again. The answer is handled in that loop, so the
    // signal cannot come before the spy is there.
    QSignalSpy finished(page.helper(), &RecommendHelper::updateFinished);
    QVERIFY(page.helper()->isRequestPending());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), replaced);
    QVERIFY(!page.helper()->isRequestPending());
    // One request even when the answer is refused: a failed refresh is not tried again.
    QCOMPARE(server.requestCount(QStringLiteral("/tools.xml")), 1);
    QCOMPARE(server.requests().at(0).method, QByteArray("GET"));

    // A refused answer must leave the cached list exactly as it was, including its trailing
    // blanks, so the bytes are compared and not the products.
    const QByteArray now = readFile(cachePath());
    if (replaced)
        QCOMPARE(now, body);
    else
        QCOMPARE(now, cached);
    // The tiles of this run stay as they were.
    QCOMPARE(page.helper()->productIds(), QStringList{"old"});
    QCOMPARE(host.row(0), (QStringList{"old:btnApp0", "existing", "spacer"}));
    // Nothing but the list (and icons) goes into the folder.
    QCOMPARE(QDir(RecommendHelper::recDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"rec2.xml"});

    // The downloaded list takes effect with the next helper that is created; the running one still
    // answers "old" above.
    if (replaced) {
        RecommendHelper next;
        QCOMPARE(next.productIds().size(), 1);
        QVERIFY(next.productIds() != QStringList{"old"});
    }
}

void TstMoreTools::refusedAddressSendsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("plain HTTP to another machine") << QStringLiteral("http://example.com/tools.xml");
    // The port is filled in so that the address points at the running server. A request sent in
    // spite of the scheme would have somewhere to go.
    QTest::newRow("FTP to this machine") << QStringLiteral("ftp://127.0.0.1:%1/tools.xml");
    QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
    QTest::newRow("no host") << QStringLiteral("https:///tools.xml");
}

void TstMoreTools::refusedAddressSendsNothing()
{
    QFETCH(QString, address);
    LoopbackHttpServer server;
    server.setResource(QStringLiteral("/tools.xml"), list(product("Rec_Product", "ID=\"n\"", entry("en", "N"))));
    // Just the FTP row has the placeholder; QString::arg() would print a warning for an address
    // without one.
    if (address.contains(QLatin1String("%1")))
        address = address.arg(server.port());
    JxProductInfo::instance()->setExtendParam(QStringLiteral("recommendserverUrl"), QString(), address);
    const QByteArray cached = list(product("Rec_Product", "ID=\"old\"", entry("en", "O")));
    QVERIFY(writeFile(cachePath(), cached));

    RecommendHelper helper;
    QSignalSpy finished(&helper, &RecommendHelper::updateFinished);
    // A refused address is no failed request: nothing starts, so updateFinished is not emitted
    // either, not even with false.
    QVERIFY(!helper.isRequestPending());
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(readFile(cachePath()), cached);
}

void TstMoreTools::pendingRequestEndsWithPage()
{
    LoopbackHttpServer server;
    LoopbackHttpServer::Resource stalled;
    stalled.body = list(product("Rec_Product", "ID=\"n\"", entry("en", "N")));
    // The server stops partway through the answer, so the request is still open when the page is
    // destroyed.
    stalled.stallAfter = 10;
    server.setResource(QStringLiteral("/tools.xml"), stalled);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("recommendserverUrl"), QString(),
                                              server.url(QStringLiteral("/tools.xml")));
    const QByteArray cached = list(product("Rec_Product", "ID=\"old\"", entry("en", "O")));
    QVERIFY(writeFile(cachePath(), cached));

    Host host;
    auto page = std::make_unique<MoreToolsPage>(host.rows[0], host.rows[1], host.rows[2]);
    page->fillMoreTools();
    // A QPointer turns null when its object is deleted. Checked right after page.reset(), it shows
    // that the helper goes together with the page and not at some later event.
    QPointer<RecommendHelper> helper = page->helper();
    QVERIFY(helper->isRequestPending());
    // Waits until the server has the request, so that the page is destroyed during the transfer
    // and not before it began.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 60000);
    page.reset();
    QVERIFY(helper.isNull());
    QCoreApplication::processEvents();
    // The part of the list that had arrived must not have reached the cache.
    QCOMPARE(readFile(cachePath()), cached);
    // A tile left behind does nothing once its list is gone.
    auto* tile = qobject_cast<frmButtonWithProgress*>(host.rows[0]->itemAt(0)->widget());
    QVERIFY(tile);
    tile->findChild<QAbstractButton*>()->click();
    QCOMPARE(m_urls.opened.size(), 0);
}

void TstMoreTools::openProduct_data()
{
    QTest::addColumn<QString>("installed"); // "none", "present", "gone" (removed after start), "missing at start"
    QTest::addColumn<QString>("download");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("opened");

    QTest::newRow("installed copy started") << "present" << "https://example.com/get" << true << "";
    // A copy that was there when the page was filled but is gone at the click does nothing, and
    // the download address is not opened in its place. In the next row the copy was missing from
    // the start, so that click opens the address.
    QTest::newRow("installed copy gone: nothing") << "gone" << "https://example.com/get" << false << "";
    QTest::newRow("missing at start counts as not installed")
        << "missing at start" << "https://example.com/get" << false << "https://example.com/get";
    QTest::newRow("https opened") << "none" << "https://example.com/get?x=1" << false << "https://example.com/get?x=1";
    QTest::newRow("http opened") << "none" << "http://example.com/get" << false << "http://example.com/get";
    // Blanks around the address are cut off, and QUrl turns the scheme into lower case, so the
    // check for http and https accepts HTTPS too.
    QTest::newRow("surrounding blanks") << "none" << "  HTTPS://example.com/a  " << false << "https://example.com/a";
    QTest::newRow("file refused") << "none" << "file:///usr/bin/xterm" << false << "";
    QTest::newRow("javascript refused") << "none" << "javascript:alert(1)" << false << "";
    QTest::newRow("ftp refused") << "none" << "ftp://example.com/x" << false << "";
    QTest::newRow("mailto refused") << "none" << "mailto:a@example.com" << false << "";
    // An address without a scheme is refused like the foreign schemes above, so a local path in
    // the list is not opened.
    QTest::newRow("relative refused") << "none" << "/usr/bin/xterm" << false << "";
    QTest::newRow("blank: nothing") << "none" << "   " << false << "";
}

void TstMoreTools::openProduct()
{
    QFETCH(QString, installed);
    QFETCH(QString, download);
    QFETCH(bool, started);
    QFETCH(QString, opened);

    QTemporaryDir programs;
    const QString program = programs.filePath(QStringLiteral("tool"));
    // The program file is made for "present" and "gone". For "missing at start" the path is
    // registered below without a file behind it.
    if (installed != QLatin1String("none") && installed != QLatin1String("missing at start"))
        QVERIFY(writeFile(program, "#!/bin/sh\n"));
    // Registered as "tool" while the list says "tool_linux": the installed copy is looked up under
    // the ID without its ending. With the full ID the first row would open the download address
    // instead of starting the program.
    JxInstallInfo::setInstalledForTest(QStringLiteral("tool"), installed == QLatin1String("none") ? QString() : program);
    // The URL goes into the XML as text.
    QString escaped = download.toHtmlEscaped();
    QVERIFY(writeFile(cachePath(),
                      list(product("Rec_Product", "ID=\"tool_linux\" idx=\"4\"", entry("en", "Tool", "", escaped.toUtf8())))));

    Host host;
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    // Taken back once the tiles exist. The click has to use the path found while the page was set
    // up, or the "present" row would no longer start anything.
    JxInstallInfo::setInstalledForTest(QStringLiteral("tool"), QString());
    if (installed == QLatin1String("gone"))
        QVERIFY(QFile::remove(program));

    auto* button = host.widget.findChild<QAbstractButton*>(QStringLiteral("btnApp4"));
    QVERIFY(button);
    button->click();

    const QList<ProgramLauncher::Started> history = ProgramLauncher::history();
    QCOMPARE(history.size(), started ? 1 : 0);
    if (started) {
        QCOMPARE(history.at(0).program, program);
        QCOMPARE(history.at(0).args, QStringList());
        QVERIFY(history.at(0).detached);
    }
    // A refused or blank address ends without any call to the opener, and so does a click that
    // starts the program.
    if (opened.isEmpty()) {
        QCOMPARE(m_urls.opened.size(), 0);
    } else {
        QCOMPARE(m_urls.opened.size(), 1);
        QCOMPARE(m_urls.opened.at(0), QUrl(opened));
    }
}

void TstMoreTools::noBrowserSaysSo_data()
{
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("shown"); // the address as the message shows it (rich text)
    QTest::newRow("plain") << "https://example.com/get" << "https://example.com/get";
    // The message is rich text, so the ampersand has to appear escaped for the reader to see the
    // address as it is and copy it correctly.
    QTest::newRow("markup in the address") << "https://example.com/get?a=1&b=2"
                                           << "https://example.com/get?a=1&amp;b=2";
}

// Where no browser takes the address, the click says so and gives the
// address to copy, instead of doing nothing.
void TstMoreTools::noBrowserSaysSo()
{
    QFETCH(QString, download);
    QFETCH(QString, shown);
    JxInstallInfo::setInstalledForTest(QStringLiteral("tool"), QString());
    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"tool_linux\" idx=\"4\"",
                                                entry("en", "Tool", "", download.toHtmlEscaped().toUtf8())))));
    QList<QUrl> handed;
    // Returning false stands for a desktop where nothing takes the address. The address is noted
    // first, so the test can tell a refused hand-over from one that was not tried.
    RecommendHelper::setUrlOpenerForTest([&handed](const QUrl& url) {
        handed << url;
        return false;
    });
    // The function refers to the local list handed. The guard is declared after the list and so
    // runs before the list is destroyed, also when a failed check leaves the test early.
    auto restore = qScopeGuard([] { RecommendHelper::setUrlOpenerForTest(nullptr); });
    BoxAnswers::clearHistory();
    // Queued before the click, so the warning finds its answer waiting. The last line of the test
    // checks that it was used up.
    BoxAnswers::pushAnswer(JxMessageBox::Ok);

    Host host;
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    auto* button = host.widget.findChild<QAbstractButton*>(QStringLiteral("btnApp4"));
    QVERIFY(button);
    button->click();

    QCOMPARE(handed, QList<QUrl>{QUrl(download)});
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    const JxMessageBox::Record told = BoxAnswers::history().first();
    QVERIFY2(told.text.contains(QLatin1String("no web browser answered")), qPrintable(told.text));
    QVERIFY2(told.text.contains(shown), qPrintable(told.text));
    QCOMPARE(told.icon, int(JxMessageBox::iconWarning));
    QCOMPARE(told.buttons, int(JxMessageBox::Ok));
    // The replaced opener stands in front of JxLinkOpener, so the usual recorder has to stay
    // empty.
    QCOMPARE(m_urls.opened.size(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(BoxAnswers::pendingAnswers(), 0);
}

// The two functions defined below this macro are declared in the class, so they run like the
// others.
QTEST_MAIN(TstMoreTools)
void TstMoreTools::tileOpenerEnds_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("the opener fails (exit 3)") << 3;
    QTest::newRow("the opener succeeds") << 0;
}

// A tile hands its address to the desktop's opener (a stand-in xdg-open
// first on PATH) and judges it by how it ended: a failure is told with the
// address, a success says nothing. Twenty clicks, each judged on its own.
void TstMoreTools::tileOpenerEnds()
{
    QFETCH(int, status);
    const QString download = QStringLiteral("https://example.com/get?a=1&b=2");
    JxInstallInfo::setInstalledForTest(QStringLiteral("tool"), QString());
    QVERIFY(writeFile(cachePath(), list(product("Rec_Product", "ID=\"tool_linux\" idx=\"4\"",
                                                entry("en", "Tool", "", download.toHtmlEscaped().toUtf8())))));
    // The desktop's own opener, not the recorder.
    JxLinkOpener::setOpener({});
    FakeOpener opener(FakeOpener::ExitsWith, status);

    Host host;
    MoreToolsPage page(host.rows[0], host.rows[1], host.rows[2]);
    page.fillMoreTools();
    auto* button = host.widget.findChild<QAbstractButton*>(QStringLiteral("btnApp4"));
    QVERIFY(button);
    // The message history is cleared each round while the opener's calls add up. Hence round + 1
    // calls but a single message: in the third round the test waits for three calls and one
    // warning.
    for (int round = 0; round < 20; ++round) {
        BoxAnswers::clearHistory();
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), round + 1, 30000);
        if (status != 0)
            QTRY_COMPARE_WITH_TIMEOUT(BoxAnswers::history().size(), 1, 30000);
        // A message could follow only once the opener has ended. Waiting for that, and then
        // running the posted events, makes the check for silence in the successful case mean
        // something.
        QTRY_COMPARE_WITH_TIMEOUT(JxDesktopOpener::runningOpeners(), 0, 30000);
        QCoreApplication::processEvents();
        // The opener gets the address with its plain ampersand; only the message text carries the
        // escaped form.
        QCOMPARE(opener.calls().value(round), download);
        if (status == 0) {
            QCOMPARE(BoxAnswers::history().size(), 0);
            continue;
        }
        QCOMPARE(BoxAnswers::history().size(), 1);
        const JxMessageBox::Record told = BoxAnswers::history().first();
        QVERIFY2(told.text.contains(QLatin1String("ended with exit status 3")), qPrintable(told.text));
        QVERIFY2(told.text.contains(download.toHtmlEscaped()), qPrintable(told.text));
        QCOMPARE(told.icon, int(JxMessageBox::iconWarning));
    }
    // The recorder was taken out at the start, so an entry here would mean the clicks had gone
    // another way than through the desktop's opener.
    QCOMPARE(m_urls.opened.size(), 0);
}

#include "tst_moretools.moc"
