#include "JxProductInfo.h"
#include "JxRecommend.h"
#include "JxSettings.h"
#include "dlgRecommend.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// The recommendation data (what is accepted, when the offer is hidden, what
// the dialog shows and opens).
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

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

private:
    QTemporaryDir m_tmp;
    UrlRecorder m_opened;
};

namespace {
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

QByteArray doc(const QString& body)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><recommend>" + body + "</recommend>").toUtf8();
}

QString info(const QString& lang, const QString& inner)
{
    return QStringLiteral("<info lang=\"%1\">%2</info>").arg(lang, inner);
}
} // namespace

void TstRecommend::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    JxSettings::instance()->setFileName(m_tmp.filePath(QStringLiteral("settings.ini")));
    for (const char* scheme : {"https", "http", "file", "ftp"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_opened, "open");
}

void TstRecommend::cleanupTestCase()
{
    for (const char* scheme : {"https", "http", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    JxRecommend::release();
}

void TstRecommend::init()
{
    JxRecommend::release();
    for (const char* key : {"Recommend/data", "Recommend/enabled", "Recommend/mirelleExport", "Recommend/dont"})
        JxSettings::instance()->removeApplicationParam(QLatin1String(key));
    m_opened.urls.clear();
}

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

    const QString en = info("en", "<title>Phone <b>Manager</b></title><tips>Back up</tips><tips></tips><tips>Move</tips>"
                                  "<link> https://example.org/get </link><image>" + pictureBase64() + "</image>");
    QTest::newRow("complete") << doc("<id>p1</id>" + en) << true << false << false << "Phone <b>Manager</b>"
                              << QStringList{"Back up", "Move"} << "https://example.org/get" << true;
    QTest::newRow("switched off") << doc("<id>p1</id><reommend>0</reommend>" + en) << true << true << false
                                  << "Phone <b>Manager</b>" << QStringList{"Back up", "Move"} << "https://example.org/get" << true;
    QTest::newRow("switched on, contacts for the partner")
        << doc("<id>p1</id><reommend>1</reommend><mirelleExport>1</mirelleExport>" + info("en", "<title>T</title>"))
        << true << false << true << "T" << QStringList() << "" << false;
    QTest::newRow("no offer in any language: nothing to show")
        << doc("<id>p1</id><mirelleExport>1</mirelleExport>" + info("en", "<link>https://example.org</link>"))
        << true << true << true << "" << QStringList() << "https://example.org" << false;
    QTest::newRow("later entry of a language wins, bad picture dropped")
        << doc("<id>p1</id>" + info("en", "<title>Old</title>") + info("en", "<title>New</title><image>bm90IGFuIGltYWdl</image>"))
        << true << false << false << "New" << QStringList() << "" << false;
    QTest::newRow("other languages only: nothing in English")
        << doc("<id>p1</id>" + info("fr", "<title>Bonjour</title>")) << true << false << false << "" << QStringList() << "" << false;
    QTest::newRow("no id") << doc(en) << false << true << false << "" << QStringList() << "" << false;
    QTest::newRow("empty id") << doc("<id></id>" + en) << false << true << false << "" << QStringList() << "" << false;
    QTest::newRow("two ids") << doc("<id>a</id><id>b</id>" + en) << false << true << false << "" << QStringList() << "" << false;
    QTest::newRow("not XML") << QByteArray("<id>p1</id") << false << true << false << "" << QStringList() << "" << false;
}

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
    QVERIFY(r->isHidden());
    QCOMPARE(r->loadXml(xml), accepted);
    QCOMPARE(r->isHidden(), hidden);
    QCOMPARE(r->mirelleExport(), mirelle);
    QCOMPARE(r->title(), title);
    QCOMPARE(r->tips(), tips);
    QCOMPARE(r->link(), link);
    float scale = 0;
    const QPixmap shown = r->pixmapForScreen(&scale);
    QCOMPARE(shown.isNull(), !picture);
    if (picture)
        QCOMPARE(shown.size(), QSize(8, 6));
    QCOMPARE(scale, 1.0f);
    // What was accepted is what the next start reads.
    JxRecommend::release();
    r = JxRecommend::instance();
    QCOMPARE(r->isHidden(), hidden);
    QCOMPARE(r->title(), title);
    QCOMPARE(r->mirelleExport(), mirelle);
}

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
    r->reloadFromSettings();
    QCOMPARE(r->title(), QStringLiteral("Reworded"));
    // A new offer: at once, and "don't remind me" no longer holds.
    QVERIFY(r->loadXml(doc("<id>b</id>" + info("en", "<title>Second</title>"))));
    QVERIFY(!r->isHidden());
    QCOMPARE(r->title(), QStringLiteral("Second"));
}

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
    QVERIFY(JxRecommend::instance()->loadXml(doc("<id>kept</id>" + info("en", "<title>Kept</title>"))));
    JxRecommend::release();
    JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(), address);
    JxRecommend* r = JxRecommend::instance();
    JxProductInfo::instance()->setExtendParam(QStringLiteral("urlRecommend"), QString(), QString());
    QCOMPARE(r->requestStarted(), asked);
    // Its own manager, not the program's shared one.
    QCOMPARE(r->findChild<QNetworkAccessManager*>() != nullptr, asked);
    // A failed answer changes nothing.
    QTRY_VERIFY(!r->requestPending());
    QCOMPARE(r->title(), QStringLiteral("Kept"));
    QVERIFY(!r->isHidden());
}

void TstRecommend::dialogShowsAndOpensWebLinksOnly_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("dontRemind");
    QTest::addColumn<bool>("opened");
    QTest::newRow("download, remind again") << "https://example.org/get" << true << false << true;
    QTest::newRow("download, don't remind") << "http://example.org/get" << true << true << true;
    QTest::newRow("closed, don't remind") << "https://example.org/get" << false << true << false;
    QTest::newRow("a file address is not opened") << "file:///etc/passwd" << true << false << false;
    QTest::newRow("another scheme is not opened") << "ftp://example.org/x" << true << false << false;
}

void TstRecommend::dialogShowsAndOpensWebLinksOnly()
{
    QFETCH(QString, link);
    QFETCH(bool, accept);
    QFETCH(bool, dontRemind);
    QFETCH(bool, opened);
    JxRecommend* r = JxRecommend::instance();
    QVERIFY(r->loadXml(doc("<id>x</id>" + info("en", "<title>&lt;a href=\"file:///x\" style=\"color:$COLOR\"&gt;Get&lt;/a&gt; it</title>"
                                                     "<tips>First $COLOR</tips><tips>Second</tips><link>" + link + "</link>"))));
    dlgRecommend dlg;
    dlg.setStyleSheet(QStringLiteral("dlgRecommend { qproperty-colorLink: #12ab34; }"));
    dlg.ensurePolished();
    QCOMPARE(dlg.colorLink(), QColor("#12ab34"));
    dlg.buildContent();
    QCOMPARE(dlg.findChild<QLabel*>("lblTitle")->text(), QStringLiteral("<a href=\"file:///x\" style=\"color:#12ab34\">Get</a> it"));
    QCOMPARE(dlg.findChild<QLabel*>("lblTips1")->text(), QStringLiteral("1. "));
    QCOMPARE(dlg.findChild<QLabel*>("lblTipsText1")->text(), QStringLiteral("First #12ab34"));
    QCOMPARE(dlg.findChild<QLabel*>("lblTipsText2")->text(), QStringLiteral("Second"));
    QVERIFY(!dlg.findChild<QLabel*>("lblTips3"));
    QVERIFY(!dlg.findChild<QToolButton*>("btnDownload")->isHidden());
    QVERIFY(dlg.findChild<QToolButton*>("btnLaunch")->isHidden());
    // A link in the texts leads nowhere but the web either.
    emit dlg.findChild<QLabel*>("lblTitle")->linkActivated(QStringLiteral("file:///x"));
    QVERIFY(m_opened.urls.isEmpty());

    dlg.findChild<QCheckBox*>("chkDontRemindAgain")->setChecked(dontRemind);
    if (accept)
        dlg.findChild<QToolButton*>("btnDownload")->click();
    else
        dlg.reject();
    QCOMPARE(dlg.result(), int(accept ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(m_opened.urls, opened ? QList<QUrl>{QUrl(link)} : QList<QUrl>());
    QCOMPARE(r->isHidden(), dontRemind);
}

QTEST_MAIN(TstRecommend)
#include "tst_recommend.moc"
