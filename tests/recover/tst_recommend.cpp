/*
 * Drives the recommendation object and its dialog through their public calls, mostly with tables
 * of rows. The object is a single shared instance that reads settings, product values and resource
 * files when it is created, so a program start is played by setting those up, releasing the old
 * instance and asking for a new one. Documents then go in through loadXml, and the tests compare
 * what the object reports, what reaches the settings and what the dialog shows. Settings, product
 * values and the link opener outlive a test, so init() resets them before each row.
 */
#include "BoxAnswers.h"
#include "JxLinkOpener.h"
#include "JxMessageBox.h"
#include "JxProductInfo.h"
#include "JxRecommend.h"
#include "JxSettings.h"
#include "dlgRecommend.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTextDocument>
#include <QtTest>

// The recommendation data (what is accepted, when the offer is hidden, what
// the dialog shows and opens).
struct UrlRecorder {
    // In the order handed over, since init() last emptied the list.
    QList<QUrl> urls;
    // What the desktop is handed goes here, never to a browser.
    void record()
    {
        // The lambda keeps a pointer to this recorder, so the recorder must live until another
        // opener is set; cleanupTestCase() does that at the end. Returning true reports the
        // address as opened, so no "no browser" message follows.
        JxLinkOpener::setOpener([this](const QUrl& url) {
            urls << url;
            return true;
        });
    }
};

// Qt Test finds the tests by their slots: a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row with init() before it. A new test has to be declared
// among the private slots to run at all.
class TstRecommend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void readsTheData_data();
    void readsTheData();
    void newIdClearsDontRemindSameIdWaits();
    void dontRemindSurvivesRestarts();
    void deeplyNestedReplyIsRefused();
    void serverIsAskedInTheBackground_data();
    void serverIsAskedInTheBackground();
    void dialogShowsAndOpensWebLinksOnly_data();
    void dialogShowsAndOpensWebLinksOnly();
    void affiliateTable_data();
    void affiliateTable();
    void affiliateTitles_data();
    void affiliateTitles();
    void affiliateLinks_data();
    void affiliateLinks();
    void startUpPath_data();
    void startUpPath();

private:
    // A new start of the recommendation object with this edition's resource
    // folder: its "affiliate.xml" and "recommend.xml" (null: no such file).
    JxRecommend* startWith(bool affiliate, const QByteArray& table, const QByteArray& shipped = QByteArray());

    // Holds the settings file and, for the length of a startWith() call, a resource folder. It is
    // removed together with the test object.
    QTemporaryDir m_tmp;
    UrlRecorder m_opened;
};

namespace {
// A small PNG as text, ready to go into an image element. readsTheData() expects the pixmap to
// come back as 8 by 6, so the size here and the one there must change together.
QString pictureBase64()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The body goes in as it is, so callers must escape text that is not meant as markup. The result
// is encoded as UTF-8 to match the declaration at its start.
QByteArray doc(const QString& body)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend>" + body + "</recommend>").toUtf8();
}

QString info(const QString& lang, const QString& inner)
{
    // Both values are filled in by one arg() call, so a "%1" or "%2" inside the inner text is left
    // alone; two chained calls would replace it.
    return QStringLiteral("<info lang=\"%1\">%2</info>").arg(lang, inner);
}
} // namespace

// Points the settings at a temporary file before any test creates the recommendation object, so
// that the tests neither read nor change the user's own. If the folder cannot be made, the failure
// here keeps the tests from running.
void TstRecommend::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    JxSettings::instance()->setFileName(m_tmp.filePath(QStringLiteral("settings.ini")));
}

void TstRecommend::cleanupTestCase()
{
    // Drops the lambda that points into m_opened before the test object goes away.
    JxLinkOpener::setOpener({});
    JxRecommend::release();
}

void TstRecommend::init()
{
    // The instance goes first, so the next one is created from the emptied settings and not from
    // what the previous row left.
    JxRecommend::release();
    for (const char* key : {"Recommend/data", "Recommend/enabled", "Recommend/mirelleExport", "Recommend/dont"})
        JxSettings::instance()->removeApplicationParam(QLatin1String(key));
    JxProductInfo::instance()->setValue(QStringLiteral("affiliate"), QStringLiteral("0"));
    // With an empty address a new instance asks no server; tests that want a request set one
    // themselves.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(), QString());
    m_opened.urls.clear();
    // Needed before every row, not just once: dialogShowsAndOpensWebLinksOnly() leaves no opener
    // behind when it ends.
    m_opened.record();
}

// The resource folder and the environment variable exist just for this call. Both files must
// therefore be read while instance() creates the object; if reading were put off until later, the
// folder would be gone. The settings are left alone, so an offer stored by an earlier start is
// still there for this one.
JxRecommend* TstRecommend::startWith(bool affiliate, const QByteArray& table, const QByteArray& shipped)
{
    JxRecommend::release();
    QTemporaryDir resources(m_tmp.filePath(QStringLiteral("resources-XXXXXX")));
    const auto put = [&resources](const char* name, const QByteArray& content) {
        // Null and empty differ: null writes no file, while an empty array writes a file of no
        // bytes. The "no file" and "empty file" rows of affiliateTable_data() rely on it.
        if (content.isNull())
            return;
        QFile file(resources.filePath(QLatin1String(name)));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    };
    put("affiliate.xml", table);
    put("recommend.xml", shipped);
    JxProductInfo::instance()->setValue(QStringLiteral("affiliate"),
                                        affiliate ? QStringLiteral("1") : QStringLiteral("0"));
    const QByteArray before = qgetenv("KALDERON_RESOURCES");
    qputenv("KALDERON_RESOURCES", resources.path().toLocal8Bit());
    JxRecommend* r = JxRecommend::instance();
    // A null value means the variable was not set before, so it is removed again instead of being
    // left behind as an empty one.
    if (before.isNull())
        qunsetenv("KALDERON_RESOURCES");
    else
        qputenv("KALDERON_RESOURCES", before);
    return r;
}

// Rows are of two kinds: documents that are accepted, though perhaps hidden, and documents that
// are refused. For a refused one all that follows is empty, because init() has left nothing stored
// to fall back on.
void TstRecommend::readsTheData_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("mirelle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("tips");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("picture");

    // The rows using this expect two tips, as the empty one in the middle is dropped, and the link
    // without the blanks around it.
    const QString en = info("en", "<title>Phone <b>Manager</b></title><tips>Back up</tips><tips></tips><tips>Move</tips>"
                                  "<link> https://example.org/get </link><image>" + pictureBase64() + "</image>");
    QTest::newRow("complete") << doc("<id>p1</id>" + en) << true << false << false << "Phone <b>Manager</b>"
                              << QStringList{"Back up", "Move"} << "https://example.org/get" << true;
    // Switching off is not refusing: the document is accepted, and title, tips, link and picture
    // can still be read. Just isHidden() changes.
    QTest::newRow("switched off") << doc("<id>p1</id><reommend>0</reommend>" + en) << true << true << false
                                  << "Phone <b>Manager</b>" << QStringList{"Back up", "Move"} << "https://example.org/get" << true;
    QTest::newRow("switched on, contacts for the partner")
        << doc("<id>p1</id><reommend>1</reommend><mirelleExport>1</mirelleExport>" + info("en", "<title>T</title>"))
        << true << false << true << "T" << QStringList() << "" << false;
    // A link alone is no offer, so this counts as hidden although the document is accepted and its
    // link and partner flag are read.
    QTest::newRow("no offer in any language: nothing to show")
        << doc("<id>p1</id><mirelleExport>1</mirelleExport>" + info("en", "<link>https://example.org</link>"))
        << true << true << true << "" << QStringList() << "https://example.org" << false;
    QTest::newRow("later entry of a language wins, bad picture dropped")
        << doc("<id>p1</id>" + info("en", "<title>Old</title>") + info("en", "<title>New</title><image>bm90IGFuIGltYWdl</image>"))
        << true << false << false << "New" << QStringList() << "" << false;
    // Hiding looks at all languages, the texts at the current one: a French title keeps the offer
    // from being hidden while the English title stays empty.
    QTest::newRow("other languages only: nothing in English")
        << doc("<id>p1</id>" + info("fr", "<title>Bonjour</title>")) << true << false << false << "" << QStringList() << "" << false;
    // An id is required, exactly one and not empty. These rows carry the same complete English
    // entry as the first, so the id alone decides.
    QTest::newRow("no id") << doc(en) << false << true << false << "" << QStringList() << "" << false;
    QTest::newRow("empty id") << doc("<id></id>" + en) << false << true << false << "" << QStringList() << "" << false;
    QTest::newRow("two ids") << doc("<id>a</id><id>b</id>" + en) << false << true << false << "" << QStringList() << "" << false;
    QTest::newRow("not XML") << QByteArray("<id>p1</id") << false << true << false << "" << QStringList() << "" << false;
}

// Goes through three states: a fresh object with nothing stored, the same object after loadXml(),
// and a new object that has just the settings to read from.
void TstRecommend::readsTheData()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, accepted);
    QFETCH(bool, hidden);
    QFETCH(bool, mirelle);
    QFETCH(QString, title);
    QFETCH(QStringList, tips);
    QFETCH(QString, link);
    QFETCH(bool, picture);
    JxRecommend* r = JxRecommend::instance();
    // No address in this edition: nothing is asked of any server.
    QVERIFY(!r->requestStarted());
    // With nothing stored there is nothing to show, so a fresh object starts hidden.
    QVERIFY(r->isHidden());
    QCOMPARE(r->loadXml(xml), accepted);
    QCOMPARE(r->isHidden(), hidden);
    QCOMPARE(r->mirelleExport(), mirelle);
    QCOMPARE(r->title(), title);
    QCOMPARE(r->tips(), tips);
    QCOMPARE(r->link(), link);
    // Starts at 0 so that the check for 1 below proves the call wrote it, also in the rows where
    // no picture comes back.
    float scale = 0;
    const QPixmap shown = r->pixmapForScreen(&scale);
    QCOMPARE(shown.isNull(), !picture);
    if (picture)
        QCOMPARE(shown.size(), QSize(8, 6));
    QCOMPARE(scale, 1.0f);
    // What was accepted is what the next start reads.
    JxRecommend::release();
    r = JxRecommend::instance();
    // For the refused rows this shows that nothing was stored: the new object is again hidden and
    // has no title.
    QCOMPARE(r->isHidden(), hidden);
    QCOMPARE(r->title(), title);
    QCOMPARE(r->mirelleExport(), mirelle);
}

// The id decides what a newly loaded document does. With a known id the text goes to the settings
// while the object keeps showing the old one; with a new id the object switches at once and the
// user's choice is dropped.
void TstRecommend::newIdClearsDontRemindSameIdWaits()
{
    JxRecommend* r = JxRecommend::instance();
    QVERIFY(r->loadXml(doc("<id>a</id>" + info("en", "<title>First</title>"))));
    r->setDontRemind(true);
    QVERIFY(r->isHidden());
    // The same offer again, reworded: stored, shown from the next start on.
    QVERIFY(r->loadXml(doc("<id>a</id>" + info("en", "<title>Reworded</title>"))));
    QVERIFY(r->isHidden());
    QCOMPARE(r->title(), QStringLiteral("First"));
    // Does what a new start would do with the stored offer, on the same object.
    r->reloadFromSettings();
    QCOMPARE(r->title(), QStringLiteral("Reworded"));
    // A new offer: at once, and "don't remind me" no longer holds.
    QVERIFY(r->loadXml(doc("<id>b</id>" + info("en", "<title>Second</title>"))));
    QVERIFY(!r->isHidden());
    QCOMPARE(r->title(), QStringLiteral("Second"));
}

// The tags balance, so this is well-formed XML, with the id 60000 elements below the root. A
// reader that calls itself for each level could run out of stack here; what is expected is a plain
// false and no offer.
void TstRecommend::deeplyNestedReplyIsRefused()
{
    JxRecommend* r = JxRecommend::instance();
    const QByteArray deep = QByteArray("<a>").repeated(60000) + "<id>x</id>" + QByteArray("</a>").repeated(60000);
    QVERIFY(!r->loadXml(doc(QString::fromLatin1(deep))));
    QVERIFY(!r->hasRecommendation());
}

void TstRecommend::dontRemindSurvivesRestarts()
{
    const QByteArray offer = doc("<id>a</id>" + info("en", "<title>First</title>"));
    QVERIFY(JxRecommend::instance()->loadXml(offer));
    JxRecommend::instance()->setDontRemind(true);
    // The second pass matters: it shows that loading the same offer in the first one did not clear
    // the stored choice.
    for (int start = 0; start < 2; ++start) {
        // A new start reads the settings file afresh.
        JxSettings::instance()->sync();
        JxSettings::instance()->setFileName(JxSettings::instance()->fileName());
        JxRecommend::release();
        JxRecommend* r = JxRecommend::instance();
        QVERIFY(r->isHidden());
        // The copy every start fetches again names the same offer.
        QVERIFY(r->loadXml(offer));
        QVERIFY(r->isHidden());
    }
}

// The addresses point at this machine, so no outside server is involved. Just the HTTPS one may
// start a request, and that request is meant to fail.
void TstRecommend::serverIsAskedInTheBackground_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("asked");
    QTest::newRow("none") << "" << false;
    QTest::newRow("plain HTTP is not trusted") << "http://127.0.0.1:1/recommend.xml" << false;
    QTest::newRow("HTTPS, nobody answers") << "https://127.0.0.1:1/recommend.xml" << true;
}

void TstRecommend::serverIsAskedInTheBackground()
{
    QFETCH(QString, address);
    QFETCH(bool, asked);
    // Stores an offer first, so that there is something a failed request could spoil.
    QVERIFY(JxRecommend::instance()->loadXml(doc("<id>kept</id>" + info("en", "<title>Kept</title>"))));
    JxRecommend::release();
    JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(), address);
    JxRecommend* r = JxRecommend::instance();
    // The address was read when the instance was created, so it can be emptied at once; otherwise
    // the next instance would ask again.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(), QString());
    QCOMPARE(r->requestStarted(), asked);
    // Its own manager, not the program's shared one.
    QCOMPARE(r->findChild<QNetworkAccessManager*>() != nullptr, asked);
    // A failed answer changes nothing.
    QTRY_VERIFY(!r->requestPending());
    // The title comes from the settings, read at the start, and has to survive the failed request.
    QCOMPARE(r->title(), QStringLiteral("Kept"));
    QVERIFY(!r->isHidden());
}

void TstRecommend::dialogShowsAndOpensWebLinksOnly_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("dontRemind");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("browser"); // a browser takes web pages
    QTest::addColumn<QString>("told"); // what the user is told; empty: nothing
    const QString notWeb = QStringLiteral("it is not the address of a web page");
    const QString noBrowser = QStringLiteral("no web browser answered");
    QTest::newRow("download, remind again") << "https://example.org/get" << true << false << true << true << "";
    QTest::newRow("download, don't remind") << "http://example.org/get" << true << true << true << true << "";
    // The choice not to be reminded counts even when the dialog is closed without a download,
    // while nothing is opened.
    QTest::newRow("closed, don't remind") << "https://example.org/get" << false << true << false << true << "";
    QTest::newRow("a file address is not opened, and said so") << "file:///etc/passwd" << true << false << false
                                                                << true << notWeb;
    QTest::newRow("another scheme is not opened, and said so") << "ftp://example.org/x" << true << false << false
                                                               << true << notWeb;
    QTest::newRow("no address at all, said so") << "" << true << false << false << true
                                                << "No web address is known";
    // The "&" in this address has to be escaped twice on its way: for the XML that carries it, and
    // in the message that shows it to the user.
    QTest::newRow("no browser: said so, with the address") << "https://example.org/get?a=1&b=2" << true << false
                                                          << false << false << noBrowser;
}

// Loads an offer, builds the dialog without showing it, tries a link inside the title, then leaves
// by the download button or by closing. Both the title's link and the button may open web
// addresses alone, and a refusal has to end in a message.
void TstRecommend::dialogShowsAndOpensWebLinksOnly()
{
    QFETCH(QString, link);
    QFETCH(bool, accept);
    QFETCH(bool, dontRemind);
    QFETCH(bool, opened);
    QFETCH(bool, browser);
    QFETCH(QString, told);
    BoxAnswers::clearHistory();
    // Collects what the failing opener is given. That opener replaces the recorder, so in the "no
    // browser" row m_opened stays empty and the address turns up here.
    QList<QUrl> handed;
    if (!browser)
        JxLinkOpener::setOpener([&handed](const QUrl& url) {
            handed << url;
            return false;
        });
    // Runs also when a failed check returns early. Declared after `handed`, it is destroyed before
    // it, so the opener never refers to a list that is gone.
    auto restore = qScopeGuard([] { JxLinkOpener::setOpener({}); });
    JxRecommend* r = JxRecommend::instance();
    // The title's markup is escaped, so the XML reader hands it on as text, and $COLOR is left for
    // the dialog to fill in. Without escaping the link, an "&" in it would make the document
    // malformed.
    QVERIFY(r->loadXml(doc("<id>x</id>" + info("en", "<title>&lt;a href=\"file:///x\" style=\"color:$COLOR\"&gt;Get&lt;/a&gt; it</title>"
                                                     "<tips>First $COLOR</tips><tips>Second</tips><link>" + link.toHtmlEscaped() + "</link>"))));
    // The dialog sits over the review's window; what it cannot open is told there.
    QWidget review;
    dlgRecommend dlg(&review);
    dlg.setStyleSheet(QStringLiteral("dlgRecommend { qproperty-colorLink: #12ab34; }"));
    // The style sheet sets the property when the widget is polished. That has to come before
    // buildContent(), which writes the colour into the texts.
    dlg.ensurePolished();
    QCOMPARE(dlg.colorLink(), QColor("#12ab34"));
    dlg.buildContent();
    QCOMPARE(dlg.findChild<QLabel*>("lblTitle")->text(), QStringLiteral("<a href=\"file:///x\" style=\"color:#12ab34\">Get</a> it"));
    // Tips are numbered from 1, each with a label for the number and one for the text; two tips
    // must leave no third pair.
    QCOMPARE(dlg.findChild<QLabel*>("lblTips1")->text(), QStringLiteral("1. "));
    QCOMPARE(dlg.findChild<QLabel*>("lblTipsText1")->text(), QStringLiteral("First #12ab34"));
    QCOMPARE(dlg.findChild<QLabel*>("lblTipsText2")->text(), QStringLiteral("Second"));
    QVERIFY(!dlg.findChild<QLabel*>("lblTips3"));
    // Asks for isHidden() and not isVisible(): the dialog is never shown, so isVisible() would be
    // false for both buttons.
    QVERIFY(!dlg.findChild<QToolButton*>("btnDownload")->isHidden());
    QVERIFY(dlg.findChild<QToolButton*>("btnLaunch")->isHidden());
    // A link in the texts leads nowhere but the web either, and says so.
    emit dlg.findChild<QLabel*>("lblTitle")->linkActivated(QStringLiteral("file:///x"));
    QVERIFY(m_opened.urls.isEmpty());
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    QVERIFY2(BoxAnswers::history().first().text.contains(QStringLiteral("file:///x")),
             qPrintable(BoxAnswers::history().first().text));
    // Forgets the message about the title's link, so the count of one further down belongs to the
    // download button.
    BoxAnswers::clearHistory();

    dlg.findChild<QCheckBox*>("chkDontRemindAgain")->setChecked(dontRemind);
    if (accept)
        dlg.findChild<QToolButton*>("btnDownload")->click();
    else
        dlg.reject();
    // The download button accepts the dialog even when its address cannot be opened, as the rows
    // with a file address and with none show.
    QCOMPARE(dlg.result(), int(accept ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(m_opened.urls, opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    QCOMPARE(handed, !browser ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    QCOMPARE(r->isHidden(), dontRemind);
    // Gives a message that is still queued the chance to appear, so that a count of zero means
    // none was asked for.
    QCoreApplication::processEvents();
    if (told.isEmpty()) {
        QCOMPARE(BoxAnswers::history().size(), 0);
        return;
    }
    QTRY_COMPARE(BoxAnswers::history().size(), 1);
    const QString text = BoxAnswers::history().first().text;
    QVERIFY2(text.contains(told), qPrintable(text));
    // The message is compared with the escaped address, so "a=1&b=2" has to appear there with its
    // "&" written as an entity.
    if (!link.isEmpty())
        QVERIFY2(text.contains(link.toHtmlEscaped()), qPrintable(text));
}

// ---------------------------------------------------------- affiliate edition

namespace {
using Table = QMap<QString, QString>;
// Followed by the language code to form the key, for example "Recommend_download_url_en".
const QString kUrlKey = QStringLiteral("Recommend_download_url_");
} // namespace

void TstRecommend::affiliateTable_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<Table>("table");
    // When the part exists right under the root, it replaces the root's children instead of being
    // merged with them: Recommend is 0 here, not 1.
    QTest::newRow("the recommendation's own part wins over the root")
        << QByteArray("<affiliate><Recommend value=\"1\"/><affext_recommend><Recommend value=\"0\"/>"
                      "<Recommend_download_url_en value=\"https://partner.example/en\"/>"
                      "</affext_recommend></affiliate>")
        << Table{{"Recommend", "0"}, {kUrlKey + "en", "https://partner.example/en"}};
    // Just the value attribute counts, not the element's text, and it keeps its blanks: " x "
    // stays as it is. Addresses are trimmed later, when they are used.
    QTest::newRow("without it: the root's children")
        << QByteArray("<?xml version=\"1.0\"?><affiliate><Recommend value=\"2\"/><Other value=\" x \">text</Other>"
                      "</affiliate>")
        << Table{{"Recommend", "2"}, {"Other", " x "}};
    // The part is looked for directly under the root. Here it sits inside another element that has
    // no value of its own, so "c" is all that remains.
    QTest::newRow("a deeper part of that name is just a child")
        << QByteArray("<a><b><affext_recommend><Recommend value=\"1\"/></affext_recommend></b><c value=\"3\"/></a>")
        << Table{{"c", "3"}};
    QTest::newRow("empty and missing values skipped")
        << QByteArray("<a><Recommend value=\"\"/><NoValue/><!-- note --><Kept value=\"1\"/></a>")
        << Table{{"Kept", "1"}};
    // A value read before the error is not kept; a broken file gives an empty table.
    QTest::newRow("not XML") << QByteArray("<a><Recommend value=\"1\"></a") << Table();
    QTest::newRow("empty file") << QByteArray("") << Table();
    QTest::newRow("no file") << QByteArray() << Table();
}

void TstRecommend::affiliateTable()
{
    QFETCH(QByteArray, xml);
    // The alias is needed here: a map type written out has a comma, which the macro would take for
    // the end of its first argument.
    QFETCH(Table, table);
    // Read in any edition; only an affiliate one uses it.
    for (bool affiliate : {true, false}) {
        // No shipped document is passed, so this start has a table but no "recommend.xml".
        JxRecommend* r = startWith(affiliate, xml);
        QCOMPARE(r->affiliateTable(), table);
        QCOMPARE(r->affiliateValue(QStringLiteral("Recommend")), table.value(QStringLiteral("Recommend")));
        QCOMPARE(r->affiliateValue(QStringLiteral("absent")), QString());
    }
}

// Shows how an affiliate edition turns a title into plain text. It makes no difference whether the
// markup is written as elements or escaped. Whatever lies between "<" and ">" goes, a ">" without
// a partner goes alone, and an open "<" takes the rest with it.
void TstRecommend::affiliateTitles_data()
{
    QTest::addColumn<QString>("title"); // as written in <title>
    QTest::addColumn<QString>("shown");
    QTest::newRow("markup: the whole title without it")
        << "<b>Phone</b> Manager" << "Phone Manager";
    QTest::newRow("the offer of the shipped file") << "<b>Try</b> Phone Transfer" << "Try Phone Transfer";
    QTest::newRow("escaped markup too") << "&lt;b&gt;Try&lt;/b&gt; Phone Transfer" << "Try Phone Transfer";
    QTest::newRow("'>' first: the word up to '<'") << "&gt;Word&lt;" << "Word";
    QTest::newRow("a link's text kept, its address dropped")
        << "Get <a href=\"https://maker.example\">the</a><i> app</i> now" << "Get the app now";
    QTest::newRow("no tags: as written") << "Plain title" << "Plain title";
    QTest::newRow("a tag inside a word") << "x&lt;y&gt;z" << "xz";
    // Unescaped this reads a<b>c>d: the tag is removed, then the ">" that closes nothing, leaving
    // "acd".
    QTest::newRow("a stray '>' dropped") << "a&lt;b&gt;c&gt;d" << "acd";
    // Everything from the "<" on is dropped, and the blank before it is trimmed as well.
    QTest::newRow("a '<' never closed: what follows dropped") << "Keep &lt;a href=\"x" << "Keep";
    QTest::newRow("nothing but tags: no title") << "&gt;&lt;" << "";
}

// Checks the same title on three ways in: from the shipped file at an affiliate start, through
// loadXml() on that object, and through loadXml() in another edition, where it must stay
// untouched.
void TstRecommend::affiliateTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    const QByteArray xml = doc("<id>t</id>" + info("en", "<title>" + title + "</title><tips>Tip</tips>"));
    JxRecommend* r = startWith(true, QByteArray("<a><Recommend value=\"1\"/></a>"), xml);
    QCOMPARE(r->title(), shown);
    // The offer's dialog shows it whole, as text.
    if (!shown.isEmpty()) {
        // The dialog is given no offer; it takes the one of the shared instance that startWith()
        // has just created.
        dlgRecommend dlg;
        dlg.ensurePolished();
        dlg.buildContent();
        auto* label = dlg.findChild<QLabel*>("lblTitle");
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        // A label left to detect its format would treat text that looks like HTML as rich text, so
        // the cleaned title must not look like it.
        QVERIFY(!Qt::mightBeRichText(label->text()));
    }
    QVERIFY(r->loadXml(xml));
    QCOMPARE(r->title(), shown);
    // Any other edition shows the title as written.
    r = startWith(false, QByteArray("<a><Recommend value=\"1\"/></a>"));
    // A different id makes this a new offer, which is shown at once; under the id used above the
    // old title could stay until the next start.
    QVERIFY(r->loadXml(doc("<id>u</id>" + info("en", "<title>" + title + "</title>"))));
    QString asWritten = title;
    // Undoes the two escapes that occur in the rows, while elements such as b are expected back
    // just as written. A row with another escape would need it added here.
    asWritten.replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&lt;"), QLatin1String("<"));
    QCOMPARE(r->title(), asWritten);
}

void TstRecommend::affiliateLinks_data()
{
    QTest::addColumn<bool>("affiliate");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("link");   // the document's; null: no <link>
    QTest::addColumn<QString>("kept");
    QTest::newRow("partner's address, trimmed") << true << "fr" << "https://maker.example/fr"
                                                << "https://partner.example/fr";
    // A value of blanks alone does get into the table, but trimmed it is no address, so the
    // document's own link is kept, trimmed too.
    QTest::newRow("partner's address is blank: the document's") << true << "en" << " https://maker.example/en "
                                                                << "https://maker.example/en";
    QTest::newRow("no address of the partner's for it") << true << "it" << "https://maker.example/it"
                                                        << "https://maker.example/it";
    QTest::newRow("the partner's address without one in the document") << true << "de" << QString()
                                                                       << "https://partner.example/de";
    QTest::newRow("other editions ignore the table") << false << "fr" << "https://maker.example/fr"
                                                     << "https://maker.example/fr";
}

// Looks at the stored data rather than at link(), because most rows use a language other than the
// English one the object reports. The partner's address must already be in place when the document
// is stored.
void TstRecommend::affiliateLinks()
{
    QFETCH(bool, affiliate);
    QFETCH(QString, lang);
    QFETCH(QString, link);
    QFETCH(QString, kept);
    const QByteArray table("<a><affext_recommend><Recommend value=\"1\"/>"
                           "<Recommend_download_url_fr value=\"  https://partner.example/fr \"/>"
                           "<Recommend_download_url_en value=\"   \"/>"
                           "<Recommend_download_url_de value=\"https://partner.example/de\"/>"
                           "</affext_recommend></a>");
    JxRecommend* r = startWith(affiliate, table);
    const QString linkElement = link.isNull() ? QString() : "<link>" + link + "</link>";
    QVERIFY(r->loadXml(doc("<id>l</id>" + info(lang, "<tips>Tip</tips>" + linkElement))));
    // The offer is stored as a map from language code to a map of that language's values.
    const QVariantMap data =
        JxSettings::instance()->applicationParam(QStringLiteral("Recommend/data"), QVariantMap()).toMap();
    QCOMPARE(data.value(lang).toMap().value(QStringLiteral("link")).toString(), kept);
}

void TstRecommend::startUpPath_data()
{
    QTest::addColumn<bool>("affiliate");
    QTest::addColumn<bool>("shipped");    // the edition has a "recommend.xml"
    QTest::addColumn<QString>("title");   // of the offer in use
    QTest::addColumn<bool>("dont");       // "Recommend/dont" after the start
    QTest::addColumn<bool>("asked");      // the server was asked
    // The stored offer and the user's choice both give way to the shipped copy, whose title loses
    // its markup. The server is not asked, although an address is set.
    QTest::newRow("affiliate: the shipped copy only, afresh") << true << true << "Shipped" << false << false;
    // The stored offer is not used as a substitute: the title is empty, and the flag stays as it
    // was set.
    QTest::newRow("affiliate without a shipped copy: nothing") << true << false << "" << true << false;
    // The shipped file is there but the stored offer is used, still hidden by the user's choice,
    // and the server is asked.
    QTest::newRow("other editions: what was stored, server asked") << false << true << "Stored" << true << true;
}

void TstRecommend::startUpPath()
{
    QFETCH(bool, affiliate);
    QFETCH(bool, shipped);
    QFETCH(QString, title);
    QFETCH(bool, dont);
    QFETCH(bool, asked);
    const QByteArray table("<a><Recommend value=\"1\"/></a>");
    const QByteArray copy = doc("<id>shipped</id>" + info("en", "<title><b>Shipped</b></title>"));
    // An offer accepted at an earlier start, which the user asked not to see again.
    QVERIFY(startWith(false, table)->loadXml(doc("<id>stored</id>" + info("en", "<title>Stored</title>"))));
    JxRecommend::instance()->setDontRemind(true);

    // Each start behaves the same: an affiliate edition never keeps the
    // user's "don't remind me" of a start before.
    for (int start = 0; start < 2; ++start) {
        // Set again for each pass, since the affiliate start with a shipped copy clears it and the
        // second pass would otherwise prove nothing.
        JxSettings::instance()->setApplicationParam(QStringLiteral("Recommend/dont"), true);
        // Set for every edition, so a request that is not made is due to the edition and not to a
        // missing address. It has to come before startWith(), which creates the object.
        JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(),
                                                  QStringLiteral("https://127.0.0.1:1/recommend.xml"));
        JxRecommend* r = startWith(affiliate, table, shipped ? copy : QByteArray());
        JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(), QString());
        QCOMPARE(r->requestStarted(), asked);
        QCOMPARE(r->findChild<QNetworkAccessManager*>() != nullptr, asked);
        QCOMPARE(r->title(), title);
        QCOMPARE(JxSettings::instance()->applicationParam(QStringLiteral("Recommend/dont"), false).toBool(), dont);
        // Two reasons to hide: no title, as in the second row, or the user's choice, as in the
        // third. The first row has neither and is shown.
        QCOMPARE(r->isHidden(), title.isEmpty() || dont);
        // Lets the request end before the next pass releases the object that made it.
        QTRY_VERIFY(!r->requestPending());
    }
}

// Creates the application object before the tests run; the pixmaps and the dialogs need it. The
// include after it brings in the meta-object code for the class declared in this source file,
// without which the slots could not be found.
QTEST_MAIN(TstRecommend)
#include "tst_recommend.moc"
