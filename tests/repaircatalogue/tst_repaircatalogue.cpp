// The firmware catalogue as the repair pages use it: reading a catalogue
// (order, same-name replacement, nameless models, documents that are not
// catalogues), the firmware of a choice, the connected device's own entry
// with simulated devices, the first start and the refresh from a loopback
// server (only a reply that reads as a catalogue replaces the data copy,
// never the catalogue in memory), and the model-number help dialog.

#include "CDevice.h"
#include "DeviceBackend.h"
#include "DeviceIpswUrlHelper.h"
#include "Framework.h"
#include "JxProductInfo.h"
#include "JxResourceMgr.h"
#include "LoopbackHttpServer.h"
#include "ProductTypes.h"
#include "SimulatedDevices.h"
#include "dlgDeviceANumber.h"

#include <QApplication>
#include <QDomDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {
// Waits are long: the suite runs on loaded machines and under sanitizers.
constexpr int kLong = 60000;

// Two devices, listed out of order. Under iPhone: a type given twice (the
// later one stays) whose model has no name and no idfcode; a type whose first
// typekey has no model; a model number given twice under one typekey (the
// later one stays); a model number shared by two typekeys with different
// versions. The idfcode D201AP is used twice (the later record stays).
const char kFixture[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<anyroot>\n"
    "  <device name='iPod'>\n"
    "    <type name='iPod touch 6'>\n"
    "      <typekey name='iPod7,1'><model name='A1574' version='12.5.7' url='' hash='' idfcode='N102AP'/></typekey>\n"
    "    </type>\n"
    "    <type name='iPhone 8'>\n"
    "      <typekey name='iPhone10,4'><model name='A1905' version='16.7' url='https://fw.test/ipod-8.ipsw' hash='p8' idfcode='D201AP'/></typekey>\n"
    "    </type>\n"
    "  </device>\n"
    "  <device name='iPhone'>\n"
    "    <type name='iPhone SE'>\n"
    "      <typekey name='iPhone8,4'><model name='A1662' version='1.0' url='https://fw.test/replaced.ipsw' hash='xx' idfcode='GONE'/></typekey>\n"
    "    </type>\n"
    "    <type name='iPhone SE'>\n"
    "      <typekey name='iPhone8,4'><model version='15.8' url='https://fw.test/se.ipsw' hash='hse'/></typekey>\n"
    "    </type>\n"
    "    <type name='iPhone 8'>\n"
    "      <typekey name='iPhone10,1'/>\n"
    "      <typekey name='iPhone10,4'><model name='A1905' version='16.7.9' url='https://fw.test/iphone-8.ipsw' hash='h8' idfcode='D201AP'/></typekey>\n"
    "    </type>\n"
    "    <type name='iPhone 7'>\n"
    "      <typekey name='iPhone9,3'><model name='A1778' version='15.8' url='https://fw.test/93.ipsw' hash='h93' idfcode='D101AP' size='about 6 GB'/></typekey>\n"
    "      <typekey name='iPhone9,1'>\n"
    "        <model name='A1660' version='15.7' url='https://fw.test/old.ipsw' hash='hold' idfcode='D10AP'/>\n"
    "        <model name='A1660' version='15.8' url='https://fw.test/91.ipsw' hash='h91' idfcode='D10AP' size=' 6442450944 '/>\n"
    "        <model name='A1778' version='15.7.1' url='https://fw.test/91b.ipsw' hash='h91b' idfcode='D10AP-2' size='-5'/>\n"
    "      </typekey>\n"
    "    </type>\n"
    "  </device>\n"
    "</anyroot>\n";

// Shares no device name with kFixture, so deviceNames() alone tells which catalogue is loaded:
// {"iPad"} for this one, {"iPhone", "iPod"} for the fixture. The refresh cases serve it as the
// reply, and several refused documents are cut from it.
const char kNewCatalogue[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<devicelist>\n"
    "  <device name='iPad'>\n"
    "    <type name='iPad 4'>\n"
    "      <typekey name='iPad3,4'><model name='A1458' version='10.3.3' url='https://fw.test/ipad4.ipsw' hash='h4' idfcode='P101AP'/></typekey>\n"
    "    </type>\n"
    "  </device>\n"
    "</devicelist>\n";

// For lists whose order the helper's callers may not rely on. A set also swallows duplicates, so a
// check through it needs a separate look at the list's size.
QSet<QString> setOf(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// True only when the file opened and took all the bytes. It creates no folders: the parent has to
// exist, which is why the refresh cases call mkpath first.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that can't be opened yields a marker text, not an empty array, so a missing file can't be
// mistaken for an empty one and the marker shows up in the failed comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The network manager is the parent of the replies it creates, so they can be counted from outside
// the helper. A finished reply stays a child until it is deleted, hence the test of isRunning()
// and not of mere presence.
int runningReplies()
{
    int n = 0;
    for (QNetworkReply* r : Framework::networkAccessManager()->findChildren<QNetworkReply*>())
        n += r->isRunning() ? 1 : 0;
    return n;
}

// The folder that holds the data copy. init() deletes it with all its contents before every test
// row, so nothing may be kept there between rows.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Catches the dialog's strings, so a language change can be seen.
class MarkingTranslator : public QTranslator {
public:
    // QTranslator calls itself empty when no file was loaded. installTranslator() then returns
    // false and sends no LanguageChange event, so the dialog would never be asked to retranslate.
    bool isEmpty() const override { return false; }
    // Puts "[x] " before the source text of the dialog's own context. For other contexts the null
    // string tells Qt to look further and finally use the source text, so strings from elsewhere
    // stay unmarked.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "dlgDeviceANumber") == 0)
            return QStringLiteral("[x] ") + QString::fromUtf8(source);
        return {};
    }
};
} // namespace

// Qt Test runs each private slot as a case, feeds it the rows of the slot with the same name plus
// _data, and wraps every row in init() and cleanup(). The catalogue, the firmware address and the
// environment belong to the whole process, so a row must not count on what an earlier one left.
class TstRepairCatalogue : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parsing();
    void notACatalogue_data();
    void notACatalogue();
    void shippedCatalogue();
    void findIpsw_data();
    void findIpsw();
    void currentDevice_data();
    void currentDevice();
    void firstStart_data();
    void firstStart();
    void refresh_data();
    void refresh();
    void noAddressNoRequest_data();
    void noAddressNoRequest();
    void helpDialog_data();
    void helpDialog();

private:
    // Made anew by init() for each row. Resetting the pointer destroys the QTemporaryDir, which
    // deletes the folder and whatever a case wrote into it.
    std::unique_ptr<QTemporaryDir> m_resources;
};

// Brings the process back to a first start: no catalogue in memory, no data copy, an empty
// resources folder and no firmware address. If a check fails here, Qt Test skips the case itself.
void TstRepairCatalogue::init()
{
    // Loading happens once per process, so without this a later loadDeviceList() would do nothing
    // and the case would see the catalogue of the row before.
    DeviceIpswUrlHelper::resetCatalogue();
    // firstStart() requires that the folder does not exist at all, so emptying it would not be
    // enough.
    QDir(dataFolder()).removeRecursively();
    // A resources folder of the case's own: no shipped catalogue unless the
    // case puts one there.
    m_resources = std::make_unique<QTemporaryDir>();
    QVERIFY(m_resources->isValid());
    qputenv("KALDERON_RESOURCES", QFile::encodeName(m_resources->path()));
    // With an empty address loadDeviceList() sends no request. A case that wants a refresh sets
    // its own server's address afterwards.
    JxProductInfo::instance()->setExtendParam(QStringLiteral("firmwareUrl"), QString(), QString());
}

// The loopback server is a local of the test function and is gone by now, so its address must not
// stay behind in the shared product settings.
void TstRepairCatalogue::cleanup()
{
    JxProductInfo::instance()->setExtendParam(QStringLiteral("firmwareUrl"), QString(), QString());
    m_resources.reset();
}

// Fills the catalogue through the static parser and reads it through an instance, which works
// because the instances share one catalogue. The replaced records of kFixture carry their own
// versions and digests, so a wrong survivor shows in the values.
void TstRepairCatalogue::parsing()
{
    QVERIFY(DeviceIpswUrlHelper::parseCatalogue(QString::fromUtf8(kFixture)));
    DeviceIpswUrlHelper h;
    // Ordered by plain string comparison, whatever the document's order.
    QCOMPARE(h.deviceNames(), QStringList({"iPhone", "iPod"}));
    // In a plain string comparison digits come before letters, so "iPhone 8" precedes "iPhone SE".
    QCOMPARE(h.deviceTypes("iPhone"), QStringList({"iPhone 7", "iPhone 8", "iPhone SE"}));
    // The fixture lists a type called "iPhone 8" under iPod too. Types are kept per device, so it
    // must appear here without mixing with iPhone's entry of that name.
    QCOMPARE(h.deviceTypes("iPod"), QStringList({"iPhone 8", "iPod touch 6"}));
    QVERIFY(h.deviceTypes("iPad").isEmpty());

    // A1778 stands under both iPhone9,1 and iPhone9,3 but is one model number to choose. The order
    // is left open, so the comparison uses a set, and the size check below catches a repeat that
    // the set would hide.
    QCOMPARE(setOf(h.deviceANumbers("iPhone", "iPhone 7")), QSet<QString>({"A1660", "A1778"}));
    QCOMPARE(h.deviceANumbers("iPhone", "iPhone 7").size(), 2); // distinct
    // The later "iPhone SE" replaced the earlier one; its model has no name.
    QCOMPARE(h.deviceANumbers("iPhone", "iPhone SE"), QStringList({QString()}));
    // The empty typekey iPhone10,1 adds nothing, not even an empty model number.
    QCOMPARE(h.deviceANumbers("iPhone", "iPhone 8"), QStringList({"A1905"}));
    // An unknown type or device gives an empty list and is no error.
    QVERIFY(h.deviceANumbers("iPhone", "iPhone 9").isEmpty());
    QVERIFY(h.deviceANumbers("iPad", "iPhone 7").isEmpty());

    // The later A1660 under iPhone9,1 replaced the earlier one.
    QCOMPARE(h.firmwareVersions("iPhone", "iPhone 7", "A1660"), QStringList({"15.8"}));
    // A shared model number offers the versions of all its typekeys: 15.7.1 from iPhone9,1 and
    // 15.8 from iPhone9,3.
    QCOMPARE(setOf(h.firmwareVersions("iPhone", "iPhone 7", "A1778")), QSet<QString>({"15.7.1", "15.8"}));
    QCOMPARE(h.firmwareVersions("iPhone", "iPhone SE", QString()), QStringList({"15.8"}));
    QVERIFY(h.firmwareVersions("iPhone", "iPhone 7", "A9999").isEmpty());

    // The idfcode index: the later D201AP (iPhone's) stays; models without
    // an address have nothing to download.
    const QMap<QString, QString> expected{{"https://fw.test/93.ipsw", "h93"},
                                          {"https://fw.test/91.ipsw", "h91"},
                                          {"https://fw.test/91b.ipsw", "h91b"},
                                          {"https://fw.test/se.ipsw", "hse"},
                                          {"https://fw.test/iphone-8.ipsw", "h8"},
                                          {"https://fw.test/replaced.ipsw", "xx"}};
    // The fixture has seven distinct idfcodes, counting the missing one of iPhone SE as an empty
    // key. N102AP drops out for its empty address, which leaves six. replaced.ipsw is still here
    // although its type was replaced, because no later record reuses the idfcode GONE; old.ipsw is
    // not, because D10AP came twice.
    QCOMPARE(h.urlHashMap(), expected);

    // The firmware's size bounds its download: given in bytes (past 4 GiB),
    // else unknown (0), as for a size that is no count of bytes.
    QCOMPARE(h.firmwareSize("https://fw.test/91.ipsw"), qint64(6442450944));
    // The three ways to an unknown size: the words "about 6 GB", the negative -5 and no size
    // attribute. Callers must read 0 as "not known", not as an empty file.
    QCOMPARE(h.firmwareSize("https://fw.test/93.ipsw"), qint64(0));
    QCOMPARE(h.firmwareSize("https://fw.test/91b.ipsw"), qint64(0));
    QCOMPARE(h.firmwareSize("https://fw.test/se.ipsw"), qint64(0));
    QCOMPARE(h.firmwareSize("https://fw.test/unknown.ipsw"), qint64(0));
    // The iPod touch 6 record has an empty address, yet asking with an empty address still gives
    // 0.
    QCOMPARE(h.firmwareSize(QString()), qint64(0));

    // The reset is static but empties what the existing instance sees, so h holds no copy of its
    // own.
    DeviceIpswUrlHelper::resetCatalogue();
    QVERIFY(h.deviceNames().isEmpty());
}

// Each row is a text that parseCatalogue() must refuse. Several are sound apart from one trait, so
// the refusal can be pinned on that trait.
void TstRepairCatalogue::notACatalogue_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray good(kNewCatalogue);
    // The unclosed br makes this ill-formed XML, as a sign-in page often is. The next row is
    // well-formed and has to fail for its content instead.
    QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body><p>Sign in<br></body></html>");
    QTest::newRow("well-formed html") << QByteArray("<html><body><p>Sign in</p></body></html>");
    // Cuts 20 characters after the start of the model tag, leaving <model name='A1458' and a
    // blank. The text ends inside a tag, after a device, type and typekey that already looked
    // right.
    QTest::newRow("truncated") << good.left(good.indexOf("<model") + 20);
    // Device, type and typekey are all there, but a catalogue needs at least one model to count as
    // one.
    QTest::newRow("no model") << QByteArray("<list><device name=\"iPhone\"><type name=\"iPhone 7\">"
                                            "<typekey name=\"iPhone9,1\"/></type></device></list>");
    QTest::newRow("empty list") << QByteArray("<devicelist/>");
    QTest::newRow("empty") << QByteArray();
    // With its entities expanded this would be a complete catalogue whose device name is 4 * 10 =
    // 40 letters. Only the entity declarations set it apart, so it must be refused even though the
    // expansion is small.
    QTest::newRow("entities") << QByteArray("<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                            "<l><device name=\"&b;\"><type name=\"t\"><typekey name=\"k\">"
                                            "<model name=\"m\"/></typekey></type></device></l>");
    // Complete down to the model, so only the 200000 nested elements inside it can be the ground
    // for refusal. Code that recursed once per level could exhaust the stack here, so the row also
    // guards against a crash.
    QByteArray deep = "<l><device name=\"d\"><type name=\"t\"><typekey name=\"k\"><model name=\"m\">";
    deep += QByteArray("<x>").repeated(200000) + QByteArray("</x>").repeated(200000);
    deep += "</model></typekey></type></device></l>";
    QTest::newRow("deep nesting") << deep;
}

// Loads the fixture first, so there is something to lose: a refused text must leave the catalogue
// in memory as it was, not cleared and not half replaced. A parser that filled the shared
// catalogue while still reading would fail here.
void TstRepairCatalogue::notACatalogue()
{
    QFETCH(QByteArray, text);
    QVERIFY(DeviceIpswUrlHelper::parseCatalogue(QString::fromUtf8(kFixture)));
    DeviceIpswUrlHelper h;
    const QStringList before = h.deviceNames();
    QVERIFY(!DeviceIpswUrlHelper::parseCatalogue(QString::fromUtf8(text)));
    QCOMPARE(h.deviceNames(), before);
    QCOMPARE(h.deviceTypes("iPhone"), QStringList({"iPhone 7", "iPhone 8", "iPhone SE"}));
}

void TstRepairCatalogue::shippedCatalogue()
{
    // The catalogue shipped with the program names types as the device layer
    // names a connected device, carries every field a choice needs except the
    // address and digest, which only the server's catalogue can give.
    QFile shipped(QStringLiteral(KAL_SOURCE_RESOURCES "/device.xml"));
    // The path is built at compile time from the source tree's resources folder, so the case
    // checks the real file and not the temporary folder set by init().
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(shipped.readAll());
    QVERIFY(DeviceIpswUrlHelper::parseCatalogue(text));
    DeviceIpswUrlHelper h;
    QCOMPARE(h.deviceNames(), QStringList({"iPad", "iPhone", "iPod"}));
    QVERIFY(h.deviceTypes("iPhone").contains("iPhone 7"));
    QVERIFY(h.deviceTypes("iPhone").contains("iPhone 7 Plus"));

    // Reads the text a second time with plain DOM calls, because the helper merges same-name
    // entries. This way every record in the file is checked, also one that a later record would
    // replace.
    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    int models = 0;
    for (QDomElement d = doc.documentElement().firstChildElement("device"); !d.isNull(); d = d.nextSiblingElement("device"))
        for (QDomElement t = d.firstChildElement("type"); !t.isNull(); t = t.nextSiblingElement("type"))
            for (QDomElement k = t.firstChildElement("typekey"); !k.isNull(); k = k.nextSiblingElement("typekey"))
                for (QDomElement m = k.firstChildElement("model"); !m.isNull(); m = m.nextSiblingElement("model")) {
                    // Printed when a check fails, for example "iPhone9,3/A1778", since the loop
                    // gives no other hint of the record at fault.
                    const QString where = k.attribute("name") + QLatin1Char('/') + m.attribute("name");
                    // findCurrentDeviceIpsw() looks a connected device up by its type name and
                    // then by its hardware model. A spelling here that differs from ProductTypes
                    // would keep that device from being found.
                    QVERIFY2(ProductTypes::nameOf(k.attribute("name")) == t.attribute("name"), qPrintable(where));
                    QVERIFY2(ProductTypes::hardwareModelOf(k.attribute("name")) == m.attribute("idfcode"), qPrintable(where));
                    QVERIFY2(m.attribute("name").startsWith('A'), qPrintable(where));
                    QVERIFY2(!m.attribute("version").isEmpty(), qPrintable(where));
                    QVERIFY2(m.attribute("url").isEmpty() && m.attribute("hash").isEmpty(), qPrintable(where));
                    ++models;
                }
    // Without a lower bound the checks above would pass on a document in which the loops find
    // nothing.
    QVERIFY(models >= 20);
    QString typekey, url, hash;
    // A choice is found although the shipped record has no address: true means that a record
    // matched, not that there is something to download.
    QVERIFY(h.findIpsw("iPhone", "iPhone 7", "A1778", "15.8.3", typekey, url, hash));
    QCOMPARE(typekey, QStringLiteral("iPhone9,3"));
    QVERIFY(h.findIpsw("iPhone", "iPhone 7 Plus", "A1661", "15.8.3", typekey, url, hash));
    QCOMPARE(typekey, QStringLiteral("iPhone9,2"));
}

// Typekeys are tried in key order, so iPhone9,1 comes before iPhone9,3 although the fixture lists
// them the other way round. "First" in the row names means this order.
void TstRepairCatalogue::findIpsw_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("aNumber");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("typekey");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("hash");

    QTest::newRow("model number") << "iPhone" << "iPhone 7" << "A1660" << "15.8" << true << "iPhone9,1"
                                  << "https://fw.test/91.ipsw" << "h91";
    // Only iPhone9,1 has A1660, so the model number settles the choice and asking for 1.0 still
    // gives the 15.8 record.
    QTest::newRow("model number, one typekey, version not compared")
        << "iPhone" << "iPhone 7" << "A1660" << "1.0" << true << "iPhone9,1" << "https://fw.test/91.ipsw" << "h91";
    QTest::newRow("shared model number, later typekey's version")
        << "iPhone" << "iPhone 7" << "A1778" << "15.8" << true << "iPhone9,3" << "https://fw.test/93.ipsw" << "h93";
    QTest::newRow("shared model number, first typekey's version")
        << "iPhone" << "iPhone 7" << "A1778" << "15.7.1" << true << "iPhone9,1" << "https://fw.test/91b.ipsw" << "h91b";
    // No A1778 has version 9.9, so the first typekey with that number is used instead of reporting
    // nothing.
    QTest::newRow("shared model number, no such version: first typekey")
        << "iPhone" << "iPhone 7" << "A1778" << "9.9" << true << "iPhone9,1" << "https://fw.test/91b.ipsw" << "h91b";
    QTest::newRow("no model number, exact version")
        << "iPhone" << "iPhone SE" << "" << "15.8" << true << "iPhone8,4" << "https://fw.test/se.ipsw" << "hse";
    // With no model number the version alone decides. A1660 under iPhone9,1 and A1778 under
    // iPhone9,3 both have 15.8, and the lower typekey wins.
    QTest::newRow("no model number, first model of that version")
        << "iPhone" << "iPhone 7" << "" << "15.8" << true << "iPhone9,1" << "https://fw.test/91.ipsw" << "h91";
    // "15.8.0" and "15.8" differ as strings. Without a model number there is no fallback, so the
    // search fails, unlike the 9.9 row above.
    QTest::newRow("no model number, version compared exactly")
        << "iPhone" << "iPhone SE" << "" << "15.8.0" << false << "" << "" << "";
    QTest::newRow("unknown model number") << "iPhone" << "iPhone 7" << "A9999" << "15.8" << false << "" << "" << "";
    QTest::newRow("unknown device") << "iPad" << "iPhone 7" << "A1660" << "15.8" << false << "" << "" << "";
    QTest::newRow("unknown type") << "iPhone" << "iPhone 9" << "A1660" << "15.8" << false << "" << "" << "";
    QTest::newRow("type of another device") << "iPod" << "iPhone 7" << "A1660" << "15.8" << false << "" << "" << "";
}

void TstRepairCatalogue::findIpsw()
{
    QFETCH(QString, device);
    QFETCH(QString, type);
    QFETCH(QString, aNumber);
    QFETCH(QString, version);
    QFETCH(bool, found);
    QVERIFY(DeviceIpswUrlHelper::parseCatalogue(QString::fromUtf8(kFixture)));
    DeviceIpswUrlHelper h;
    // Marker values show whether a failed search writes to its output arguments. It must leave
    // them alone, so a caller can keep an earlier choice in the same variables.
    QString typekey = "untouched-k", url = "untouched-u", hash = "untouched-h";
    QCOMPARE(h.findIpsw(device, type, aNumber, version, typekey, url, hash), found);
    if (found) {
        // QTEST compares the variable with the current row's column of the given name.
        QTEST(typekey, "typekey");
        QTEST(url, "url");
        QTEST(hash, "hash");
    } else {
        QCOMPARE(typekey, QStringLiteral("untouched-k"));
        QCOMPARE(url, QStringLiteral("untouched-u"));
        QCOMPARE(hash, QStringLiteral("untouched-h"));
    }
}

// The lookup goes by type name first and by idfcode only when no type gives a model. Rows with a
// product code that points elsewhere show which of the two won.
void TstRepairCatalogue::currentDevice_data()
{
    QTest::addColumn<bool>("plugged");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("productType");
    QTest::addColumn<QString>("productCode");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("record"); // device, type, typekey, model, version, idfcode

    QTest::newRow("type") << true << "iPhone 7" << "" << "" << true
                          << QStringList{"iPhone", "iPhone 7", "iPhone9,1", "A1660", "15.8", "D10AP"};
    // The product type serves only to find the type name "iPhone 7". The record is then that
    // type's first model in key order, so an iPhone9,3 still yields iPhone9,1 and A1660.
    QTest::newRow("type from the product type")
        << true << "" << "iPhone9,3" << "" << true
        << QStringList{"iPhone", "iPhone 7", "iPhone9,1", "A1660", "15.8", "D10AP"};
    // iPhone's "iPhone 8" begins with iPhone10,1, which has no model. The search then moves on to
    // the next device with such a type, iPod, and not to iPhone10,4 beside it. The code N102AP
    // would give iPod touch 6, so the type match has won.
    QTest::newRow("first typekey empty: next device")
        << true << "iPhone 8" << "" << "N102AP" << true
        << QStringList{"iPod", "iPhone 8", "iPhone10,4", "A1905", "16.7", "D201AP"};
    QTest::newRow("no type match: idfcode") << true << "Mystery Phone" << "" << "N102AP" << true
                                            << QStringList{"iPod", "iPod touch 6", "iPod7,1", "A1574", "12.5.7", "N102AP"};
    // iPod stands first in the document, so iPhone's D201AP with 16.7.9 is the later record and
    // replaces 16.7 in the index.
    QTest::newRow("idfcode given twice: the later")
        << true << "Mystery Phone" << "" << "D201AP" << true
        << QStringList{"iPhone", "iPhone 8", "iPhone10,4", "A1905", "16.7.9", "D201AP"};
    QTest::newRow("unknown idfcode") << true << "Mystery Phone" << "" << "ZZZ" << false << QStringList();
    QTest::newRow("no type, no idfcode") << true << "" << "" << "" << false << QStringList();
    // Both type and code are known to the catalogue, but no device is plugged in, so the row
    // proves that the lookup needs a current device.
    QTest::newRow("no device") << false << "iPhone 7" << "" << "D10AP" << false << QStringList();
}

void TstRepairCatalogue::currentDevice()
{
    QFETCH(bool, plugged);
    QFETCH(QString, type);
    QFETCH(QString, productType);
    QFETCH(QString, productCode);
    QFETCH(bool, found);
    QFETCH(QStringList, record);
    QVERIFY(DeviceIpswUrlHelper::parseCatalogue(QString::fromUtf8(kFixture)));

    // The simulated backend goes in before the monitor starts, so that the monitor reports the
    // simulated devices.
    SimulatedDevices* sim = SimulatedDevices::install();
    CDevice* dev = CDevice::instance();
    dev->setEnabledAutoCurrentDevice(true);
    QCOMPARE(dev->startMonitor(QString()), 0);
    if (plugged) {
        DeviceInfo info;
        info.udid = QStringLiteral("sim-catalogue");
        info.name = QStringLiteral("Test device");
        info.type = type;
        info.productType = productType;
        info.productCode = productCode;
        // Version 12.0 occurs in no fixture record, so the version compared below can only have
        // come from the catalogue.
        info.version = QStringLiteral("12.0");
        _device_st* d = sim->addDevice(info, DeviceRecovery);
        // The device becomes current some time after it is added, so this runs the event loop
        // until then. Looking it up at once could find no current device.
        QTRY_COMPARE_WITH_TIMEOUT(dev->currentDevice(), d, kLong);
    }
    // Compares presence with the flag. In the row without a device it also shows that none was
    // left over from an earlier row, CDevice being a shared instance.
    QVERIFY(!dev->currentDevice() == !plugged);

    DeviceIpswUrlHelper h;
    DeviceIpswInfo out;
    // Only this field is preset. The others start empty, so the failure branch expects the marker
    // here and an empty type.
    out.device = QStringLiteral("untouched");
    QCOMPARE(h.findCurrentDeviceIpsw(out), found);
    if (found) {
        QCOMPARE(QStringList({out.device, out.type, out.typekey, out.model, out.version, out.idfcode}), record);
    } else {
        QCOMPARE(out.device, QStringLiteral("untouched"));
        QVERIFY(out.type.isEmpty());
    }
}

void TstRepairCatalogue::firstStart_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::newRow("shipped copy") << true;
    QTest::newRow("no shipped copy") << false;
}

void TstRepairCatalogue::firstStart()
{
    QFETCH(bool, shipped);
    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    // The server offers a different catalogue from the shipped one, so the data copy tells which
    // of the two was written last.
    server.setResource(QStringLiteral("/fw/device.xml"), QByteArray(kNewCatalogue));
    JxProductInfo::instance()->setExtendParam(QStringLiteral("firmwareUrl"), QString(), server.url("/fw/"));

    // An installed resources folder may be read-only: the data copy is still
    // ours to replace.
    const QString shippedPath = m_resources->path() + QStringLiteral("/device.xml");
    if (shipped) {
        QVERIFY(writeFile(shippedPath, kFixture));
        // A file copy takes over the permissions of its source. With a read-only source, the data
        // copy is writable only if the helper sees to that itself.
        QVERIFY(QFile::setPermissions(shippedPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    // loadDeviceList() has to create the folder on its own.
    QVERIFY(!QFileInfo::exists(dataFolder()));

    DeviceIpswUrlHelper h;
    // The spy is attached before loading so that no signal can be missed.
    QSignalSpy refreshed(&h, &DeviceIpswUrlHelper::refreshFinished);
    h.loadDeviceList();
    if (!shipped) {
        // Nothing to read: an empty catalogue and no request.
        QVERIFY(h.deviceNames().isEmpty());
        QVERIFY(!QFileInfo::exists(DeviceIpswUrlHelper::dataCopyPath()));
        QCOMPARE(runningReplies(), 0);
        QCOMPARE(server.requestCount("/fw/device.xml"), 0);
        return;
    }
    // Checked before the event loop runs again, so the reply can't have been handled yet: this is
    // still the shipped text, copied byte for byte.
    QCOMPARE(readFile(DeviceIpswUrlHelper::dataCopyPath()), QByteArray(kFixture));
    QVERIFY(QFileInfo(DeviceIpswUrlHelper::dataCopyPath()).permissions() & QFileDevice::WriteOwner);
    QCOMPARE(h.deviceNames(), QStringList({"iPhone", "iPod"}));

    // The reply is handled while wait() runs the event loop. The data copy changes only then, and
    // the shipped file must not change at all.
    QVERIFY(refreshed.wait(kLong));
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(refreshed.at(0).at(0).toBool(), true);
    QCOMPARE(readFile(DeviceIpswUrlHelper::dataCopyPath()), QByteArray(kNewCatalogue));
    QCOMPARE(readFile(shippedPath), QByteArray(kFixture));

    // Loaded once per process: a later call changes nothing and asks nothing.
    DeviceIpswUrlHelper again;
    // The loaded state is shared, so a second instance sees the fixture, although the data copy on
    // disk already holds the new catalogue.
    again.loadDeviceList();
    QCOMPARE(again.deviceNames(), QStringList({"iPhone", "iPod"}));
    QCOMPARE(runningReplies(), 0);
    QCOMPARE(server.requestCount("/fw/device.xml"), 1);
}

// The good row shows that status 0 and dropAfter -1 stand for an ordinary, complete answer. The
// other rows depart from it in one respect each.
void TstRepairCatalogue::refresh_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("dropAfter");
    QTest::addColumn<bool>("replaced");

    const QByteArray good(kNewCatalogue);
    QTest::newRow("good catalogue") << good << 0 << qint64(-1) << true;
    QTest::newRow("html page") << QByteArray("<!DOCTYPE html>\n<html><head><title>Wi-Fi</title></head><body>"
                                             "<p>Sign in to continue<br><a href=/login>Login</a></body></html>")
                               << 0 << qint64(-1) << false;
    QTest::newRow("truncated body") << good.left(good.size() / 2) << 0 << qint64(-1) << false;
    QTest::newRow("empty catalogue") << QByteArray("<?xml version=\"1.0\"?>\n<devicelist></devicelist>\n") << 0
                                     << qint64(-1) << false;
    // The body alone would be accepted, so the refusal here and in the redirect row must come from
    // the status.
    QTest::newRow("404 with a catalogue body") << good << 404 << qint64(-1) << false;
    QTest::newRow("redirect not followed") << good << 302 << qint64(-1) << false;
    QTest::newRow("connection dropped") << good << 0 << qint64(good.size() / 2) << false;
    // A catalogue in itself, but past any size a catalogue has.
    QByteArray large = good;
    // Adds a comment of 17 * 1024 * 1024 = 17825792 bytes just before the closing tag. The
    // document stays well-formed, so only its size can be the reason to refuse it.
    large.insert(large.indexOf("</devicelist>"), "<!--" + QByteArray(17 * 1024 * 1024, 'x') + "-->");
    QTest::newRow("too large") << large << 0 << qint64(-1) << false;
}

// Starts from an existing data copy, so the load needs no shipped file, and then checks the three
// things a refresh touches: the signal, the file on disk and the catalogue in memory.
void TstRepairCatalogue::refresh()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(qint64, dropAfter);
    QFETCH(bool, replaced);

    LoopbackHttpServer server;
    QVERIFY(server.port() != 0);
    LoopbackHttpServer::Resource res;
    res.body = body;
    res.status = status;
    res.dropAfter = dropAfter;
    res.contentType = "text/xml";
    // Integer division picks the redirects: 302 / 100 is 3, while 0 and 404 give 0 and 4. The
    // target has no resource on the server.
    if (status / 100 == 3)
        res.location = server.url("/fw/moved.xml").toUtf8();
    server.setResource(QStringLiteral("/fw/device.xml"), res);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("firmwareUrl"), QString(), server.url("/fw/"));

    // init() removed the folder, and writeFile() can't create it.
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(writeFile(DeviceIpswUrlHelper::dataCopyPath(), kFixture));

    DeviceIpswUrlHelper h;
    QSignalSpy refreshed(&h, &DeviceIpswUrlHelper::refreshFinished);
    h.loadDeviceList();
    QCOMPARE(h.deviceNames(), QStringList({"iPhone", "iPod"}));
    // The request goes out within loadDeviceList(), but without an event loop no answer has been
    // handled, so exactly one reply is running.
    QCOMPARE(runningReplies(), 1);
    QVERIFY(refreshed.wait(kLong));
    QCOMPARE(refreshed.count(), 1);
    // The signal comes after a failure as well, with false, so a listener is not left waiting.
    QCOMPARE(refreshed.at(0).at(0).toBool(), replaced);
    // One request in every row: a failed refresh is not repeated and the redirect is not fetched
    // from the same path.
    QCOMPARE(server.requestCount("/fw/device.xml"), 1);

    QCOMPARE(readFile(DeviceIpswUrlHelper::dataCopyPath()), replaced ? QByteArray(kNewCatalogue) : QByteArray(kFixture));
    // The catalogue in memory stays as loaded until the next start.
    QCOMPARE(h.deviceNames(), QStringList({"iPhone", "iPod"}));
    QVERIFY(h.deviceTypes("iPad").isEmpty());
    // No temporary file is left beside the data copy.
    QCOMPARE(QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden), QStringList({"device.xml"}));
}

// Addresses that must not lead to a request. Plain http is refused for other computers only; the
// loopback address of the refresh cases is accepted.
void TstRepairCatalogue::noAddressNoRequest_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("unset") << QString();
    QTest::newRow("empty") << QString("");
    QTest::newRow("blanks") << QString("   ");
    QTest::newRow("not a web address") << QString("file:///etc/");
    QTest::newRow("plain http to another computer") << QString("http://192.0.2.10/fw/");
    QTest::newRow("plain http to a named host") << QString("http://firmware.example.com/fw/");
    QTest::newRow("user name in the address") << QString("https://user@firmware.example.com/fw/");
}

// A useless address costs only the refresh: the local data copy is still loaded and stays as it
// is.
void TstRepairCatalogue::noAddressNoRequest()
{
    QFETCH(QString, address);
    JxProductInfo::instance()->setExtendParam(QStringLiteral("firmwareUrl"), QString(), address);
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(writeFile(DeviceIpswUrlHelper::dataCopyPath(), kFixture));
    // Taken as the baseline, so a reply still running from elsewhere would not be blamed on this
    // load.
    const int before = runningReplies();
    DeviceIpswUrlHelper h;
    h.loadDeviceList();
    QCOMPARE(h.deviceNames(), QStringList({"iPhone", "iPod"}));
    // Checking right after the load is enough, because a request would have been started inside
    // loadDeviceList(), as refresh() shows.
    QCOMPARE(runningReplies(), before);
    QCOMPARE(readFile(DeviceIpswUrlHelper::dataCopyPath()), QByteArray(kFixture));
}

void TstRepairCatalogue::helpDialog_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

void TstRepairCatalogue::helpDialog()
{
    QFETCH(QString, skin);
    // The skins live in the source resources, so the empty folder from init() is replaced before
    // the skin is set. The next init() points the variable elsewhere again.
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));

    // Declared before the dialog so that it is destroyed after it. In the other order the parent
    // would try to delete a child that lives on the stack.
    QWidget screen;
    dlgDeviceANumber dlg(&screen);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), JxProductInfo::instance()->productName());
    QVERIFY(dlg.titleBar());
    auto* picture = dlg.findChild<QLabel*>(QStringLiteral("lblDeviceANumber"));
    auto* text = dlg.findChild<QLabel*>(QStringLiteral("label_2"));
    QVERIFY(picture && text);
    QVERIFY2(!picture->pixmap(Qt::ReturnByValue).isNull(), "the skin gives the picture");
    const QString words = QStringLiteral("Check the back of the device, the model behind the Model characters.");
    QCOMPARE(text->text(), words);

    // A language change retranslates the text and keeps the product name.
    MarkingTranslator marking;
    // Succeeds only because MarkingTranslator::isEmpty() returns false.
    QVERIFY(QCoreApplication::installTranslator(&marking));
    // Qt passes the language change on to the windows through posted events, so the text changes
    // only once the event loop has run.
    QTRY_COMPARE_WITH_TIMEOUT(text->text(), QStringLiteral("[x] ") + words, kLong);
    // A title taken from the dialog's translatable strings would now begin with "[x] ".
    QCOMPARE(dlg.windowTitle(), JxProductInfo::instance()->productName());
    // Removing the translator is a language change too, so the label must return to the source
    // text, not keep the marked one.
    QVERIFY(QCoreApplication::removeTranslator(&marking));
    QTRY_COMPARE_WITH_TIMEOUT(text->text(), words, kLong);
}

// Creates the QApplication that the dialog needs and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstRepairCatalogue)
#include "tst_repaircatalogue.moc"
