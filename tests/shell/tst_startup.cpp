#include "StartupHelpers.h"

#include <QSharedMemory>
#include <QtTest>

using namespace startup;

class TstStartup : public QObject {
    Q_OBJECT
private slots:
    void splashArguments();
    void splashFontFlag_data();
    void splashFontFlag();
    void copyrightYear_data();
    void copyrightYear();
    void guardKey_data();
    void guardKey();
    void splashHold_data();
    void splashHold();
    void fontFallback_data();
    void fontFallback();
    void guardRefusesBesideAnotherProduct();
    void guardTakesOverItsOwnStaleSegment();
    void guardCreatesSegmentWithName();
};

// Reverses the Base64 step of an argument value. fromBase64 skips characters it doesn't know and
// doesn't insist on padding, so this round trip alone can't pin the encoded form.
static QString decode(const QString& v)
{
    return QString::fromUtf8(QByteArray::fromBase64(v.toLatin1()));
}

static SplashTexts sampleTexts()
{
    // passFont keeps its default here. splashArguments expects "-f" for these texts, so that
    // default has to be true.
    SplashTexts t;
    t.language = "de";
    t.messageColor = "#111111";
    t.copyrightColor = "#222222";
    t.versionColor = "#333333";
    t.loadingLanguage = "Sprache wird geladen...";
    t.copyright = "Copyright \u00A9 2026 Velmor";
    t.versionLabel = "Version:";
    t.version = "1.2.3";
    t.frameworkInit = "F";
    t.loadingSkin = "S";
    t.preparingWindow = "W";
    t.font = "DejaVu Sans";
    return t;
}

void TstStartup::splashArguments()
{
    const QStringList a = buildSplashArguments(sampleTexts());
    const QStringList flags{"-l", "-m1", "-c", "-v", "-m2", "-m3", "-m4", "-f"};
    // Flags sit at even positions with their values right after them: "-m2" is flag 4, so it is
    // a[8] and its value a[9]. Checking for 16 entries first keeps the indexing below in range,
    // because a failed QCOMPARE leaves the slot.
    QCOMPARE(a.size(), flags.size() * 2);
    for (int i = 0; i < flags.size(); ++i)
        QCOMPARE(a[2 * i], flags[i]);
    QCOMPARE(decode(a[1]), QString("de"));
    QCOMPARE(decode(a[3]), QString("<font color = #111111>Sprache wird geladen...</font>"));
    QCOMPARE(decode(a[5]), QString("<font color = #222222>Copyright \u00A9 2026 Velmor</font>"));
    QCOMPARE(decode(a[7]), QString("<b><font color = #333333>Version: 1.2.3</font>"));
    QCOMPARE(decode(a[9]), QString("<font color = #111111>F</font>"));
    QCOMPARE(decode(a[15]), QString("DejaVu Sans"));
    // Standard alphabet with padding.
    QCOMPARE(a[1], QString("ZGU="));
}

void TstStartup::splashFontFlag_data()
{
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("hasF");
    // passFont alone decides whether the flag appears: an empty font still yields "-f" with an
    // empty value, and a set font without passFont yields nothing.
    QTest::newRow("flag with empty font") << true << "" << true;
    QTest::newRow("flag with font") << true << "Noto" << true;
    QTest::newRow("no flag") << false << "Noto" << false;
}

void TstStartup::splashFontFlag()
{
    QFETCH(bool, pass);
    QFETCH(QString, font);
    QFETCH(bool, hasF);
    SplashTexts t = sampleTexts();
    t.passFont = pass;
    t.font = font;
    const QStringList a = buildSplashArguments(t);
    QCOMPARE(a.contains("-f"), hasF);
    // last() is the font only because "-f" and its value close the list.
    if (hasF)
        QCOMPARE(decode(a.last()), font);
}

void TstStartup::copyrightYear_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("range") << "2010-2026" << "2026";
    QTest::newRow("single") << "2026" << "2026";
    // The text after the last dash counts, and input without a dash comes back whole.
    QTest::newRow("several dashes") << "a-b-2025" << "2025";
}

void TstStartup::copyrightYear()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The qualification is needed: inside this slot the plain name would find the slot itself.
    QCOMPARE(startup::copyrightYear(in), out);
}

void TstStartup::guardKey_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("key");
    QTest::newRow("with blank") << "Acme Ltd" << "Acme Ltd";
    // A company name containing a blank is the key as it stands; one without gets "Tessaly"
    // appended.
    QTest::newRow("without blank") << "Acme" << "AcmeTessaly";
}

void TstStartup::guardKey()
{
    QFETCH(QString, company);
    QFETCH(QString, key);
    QCOMPARE(productGuardKey(company), key);
}

void TstStartup::splashHold_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("remaining");
    // Empty, non-numeric, zero and negative values all fall back to a hold of 3500 ms, so "-5"
    // after 100 ms leaves 3400. A valid 1000 after 1500 ms would be -500 and is raised to 0.
    QTest::newRow("unset") << "" << 0 << 3500;
    QTest::newRow("not a number") << "abc" << 500 << 3000;
    QTest::newRow("zero") << "0" << 0 << 3500;
    QTest::newRow("already past") << "1000" << 1500 << 0;
    QTest::newRow("partly past") << "1000" << 400 << 600;
    QTest::newRow("negative") << "-5" << 100 << 3400;
}

void TstStartup::splashHold()
{
    QFETCH(QString, value);
    QFETCH(int, elapsed);
    QFETCH(int, remaining);
    QCOMPARE(splashRemainingMs(value, elapsed), remaining);
}

void TstStartup::fontFallback_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<bool>("system");
    // With nothing configured the family stays empty and no fallback is reported, even though the
    // English font is installed.
    QTest::newRow("no configured font") << "" << "Arial" << "" << true << false;
    QTest::newRow("configured installed") << "Meiryo" << "Arial" << "Meiryo" << true << false;
    QTest::newRow("case differs") << "meiryo" << "Arial" << "meiryo" << true << false;
    QTest::newRow("only english installed") << "Missing" << "Arial" << "Arial" << true << false;
    QTest::newRow("neither installed") << "Missing" << "Gone" << "" << false << true;
}

void TstStartup::fontFallback()
{
    QFETCH(QString, configured);
    QFETCH(QString, english);
    QFETCH(QString, family);
    QFETCH(bool, pass);
    QFETCH(bool, system);
    // "arial" is in lower case on purpose of the match: the rows expecting "Arial" pass only if
    // case is ignored and the requested spelling is returned.
    const QStringList installed{"Meiryo", "arial", "DejaVu Sans"};
    const FontChoice c = chooseFont(configured, english, installed);
    QCOMPARE(c.family, family);
    QCOMPARE(c.passFont, pass);
    QCOMPARE(c.fellBackToSystem, system);
}

// The process id keeps test runs going on at the same time from meeting in one segment.
static QString uniqueKey(const char* tag)
{
    return QStringLiteral("tst-guard-%1-%2").arg(QLatin1String(tag)).arg(QCoreApplication::applicationPid());
}

// Needs an attached segment larger than the name. Zeroing it all first supplies the terminator,
// since the copy takes just the name's two-byte units.
static void writeUtf16(QSharedMemory& mem, const QString& name)
{
    mem.lock();
    memset(mem.data(), 0, size_t(mem.size()));
    memcpy(mem.data(), name.utf16(), size_t(name.size()) * 2);
    mem.unlock();
}

void TstStartup::guardRefusesBesideAnotherProduct()
{
    const QString key = uniqueKey("other");
    QSharedMemory other(key);
    QVERIFY(other.create(2048));
    writeUtf16(other, "Other Product");

    QSharedMemory mine(key);
    QString otherName;
    QCOMPARE(acquireProductGuard(mine, "My Product", &otherName), GuardResult::OtherProductRunning);
    QCOMPARE(otherName, QString("Other Product"));
}

void TstStartup::guardTakesOverItsOwnStaleSegment()
{
    // A segment with our own name outlives a crashed run on this system.
    const QString key = uniqueKey("stale");
    // Stays attached until the slot ends, so the guard meets an existing segment and has to decide
    // by the name inside it.
    QSharedMemory leftover(key);
    QVERIFY(leftover.create(2048));
    writeUtf16(leftover, "My Product");

    QSharedMemory mine(key);
    QString otherName;
    QCOMPARE(acquireProductGuard(mine, "My Product", &otherName), GuardResult::Acquired);
    QVERIFY(otherName.isEmpty());
}

void TstStartup::guardCreatesSegmentWithName()
{
    const QString key = uniqueKey("new");
    QSharedMemory mine(key);
    QCOMPARE(acquireProductGuard(mine, "My Product", nullptr), GuardResult::Acquired);
    // The system may round a segment up, so only the lower bound is fixed.
    QCOMPARE(mine.size() >= 2048, true);

    // Another product now sees our name, zero-terminated UTF-16.
    QSharedMemory other(key);
    QString seen;
    QCOMPARE(acquireProductGuard(other, "Other Product", &seen), GuardResult::OtherProductRunning);
    QCOMPARE(seen, QString("My Product"));
}

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
