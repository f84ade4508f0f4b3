// The device guidance dialogs: naming an unrecognised device by hand, the
// unlock/trust notice by iOS version, and the passcode tip.

#include "DeviceSourceFixture.h"

#include "DlgManuallyConnect.h"
#include "DlgNoLockDown.h"
#include "frmLockdown.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTranslator>

namespace {
// Stands in for a loaded translation by wrapping each source text with its context, so a matching
// label proves both that the widget was translated again and which context it looked up. For
// example, "Close" in context "Foo" becomes "[Foo]Close".
class MarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        return QStringLiteral("[%1]%2").arg(QString::fromLatin1(context), QString::fromUtf8(source));
    }
    // A QTranslator with no file loaded reports itself empty, and installing an empty one sends no
    // language change. Without this override the widgets would never be told to retranslate.
    bool isEmpty() const override { return false; }
};

QStringList items(QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}
} // namespace

class TstGuidanceDialogs : public QObject {
    Q_OBJECT
private slots:
    void manualConnectChoices();
    void noLockDownWording_data();
    void noLockDownWording();
    void lockdownTipClosesAndRetranslates();
};

void TstGuidanceDialogs::manualConnectChoices()
{
    DlgManuallyConnect dlg;
    auto* category = dlg.findChild<QComboBox*>("cbbDevice");
    auto* type = dlg.findChild<QComboBox*>("cbbType");
    auto* version = dlg.findChild<QComboBox*>("cbbVersion");
    QCOMPARE(category->currentText(), QStringLiteral("iPhone"));
    QCOMPARE(type->currentText(), QStringLiteral("iPhone 4"));
    QCOMPARE(version->currentText(), QStringLiteral("iOS 5"));
    QCOMPARE(type->count(), 10);
    QCOMPARE(version->count(), 19);
    // Rows count from zero, so this is the fifth entry. The comparison is exact, spacing included.
    QCOMPARE(version->itemText(4), QStringLiteral("iOS8.0.1"));

    category->setCurrentText(QStringLiteral("iPad"));
    QCOMPARE(items(type).size(), 11);
    QCOMPARE(type->itemText(0), QStringLiteral("iPad2 "));
    QCOMPARE(version->count(), 19);
    // Picking another model must leave the version list at its full length.
    type->setCurrentIndex(5);
    QCOMPARE(version->count(), 19);
    category->setCurrentText(QStringLiteral("iPod"));
    QCOMPARE(items(type), (QStringList{"iPod touch 4", "iPod touch 5", "iPod touch 6"}));

    // The tables are built once per process.
    const QStringList* before = &DlgManuallyConnect::categories();
    // Comparing the address of an element, not its text, is what shows the second dialog reused
    // the table: rebuilt lists would hold equal strings elsewhere. The "iPhone" key must exist, as
    // the iterator is dereferenced unchecked.
    const QString* firstData = &DlgManuallyConnect::models().constFind("iPhone")->at(0);
    DlgManuallyConnect second;
    QCOMPARE(&DlgManuallyConnect::categories(), before);
    QCOMPARE(DlgManuallyConnect::categories().size(), 3);
    QCOMPARE(&DlgManuallyConnect::models().constFind("iPhone")->at(0), firstData);

    QSignalSpy finished(&second, &QDialog::finished);
    second.show();
    second.findChild<QAbstractButton*>("btnOk")->click();
    QVERIFY(!second.isVisible());
}

void TstGuidanceDialogs::noLockDownWording_data()
{
    QTest::addColumn<QString>("version"); // "-" = no device
    QTest::addColumn<bool>("trust");
    QTest::newRow("6.1.3") << "6.1.3" << false;
    QTest::newRow("7.0") << "7.0" << true;
    // Guards the numeric comparison of the major version: as text, "10.2" would sort before "7"
    // and get the passcode wording.
    QTest::newRow("10.2") << "10.2" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("not a number") << "abc" << false;
    // The marker differs from "" so that a connected device with an empty version and no device at
    // all stay separate cases.
    QTest::newRow("no device") << "-" << false;
}

void TstGuidanceDialogs::noLockDownWording()
{
    QFETCH(QString, version);
    QFETCH(bool, trust);
    SimulatedDevices* sim = freshDevices();
    if (version != QLatin1String("-")) {
        CDevice::instance()->startMonitor(QString());
        sim->addDevice(deviceInfo(QStringLiteral("M1"), 5, QStringLiteral("iPhone 6"), version));
        // The device arrives asynchronously, and the labels are read straight after the dialog is
        // constructed, so it must be current before that.
        QTRY_VERIFY(CDevice::instance()->currentDevice() != nullptr);
    }
    DlgNoLockDown dlg;
    const QString first = dlg.findChild<QLabel*>("lblLockdownTip_2")->text();
    const QString tips = dlg.findChild<QLabel*>("lblLockdownTips_2")->text();
    if (trust) {
        QVERIFY(first.startsWith(QLatin1String("For the device that is running iOS 7")));
        QCOMPARE(tips, QStringLiteral("Tips: If backup failed, please reconnect your device and try again."));
    } else {
        QCOMPARE(first, QStringLiteral("Your device is passcode protected. Please follow the steps below to continue:"));
        QCOMPARE(dlg.findChild<QLabel*>("lblLockdownTip2_2")->text(), QStringLiteral("2. Click the \"Retry\" button again."));
    }
}

void TstGuidanceDialogs::lockdownTipClosesAndRetranslates()
{
    QWidget host;
    // The host owns the tip and deletes it, so the test must not.
    auto* tip = new frmLockdown(&host);
    DlgNoLockDown notice;
    host.show();
    tip->show();
    QVERIFY(tip->isVisible());
    tip->findChild<QAbstractButton*>("btnLockdownClose")->click();
    QVERIFY(!tip->isVisible());
    // Closing only hides the tip; the same object must be able to open again.
    tip->show();
    QVERIFY(tip->isVisible());

    MarkingTranslator translator;
    // Installing sends a language change through the application. The notice already exists at
    // this point, so its unchanged label below shows that it ignores the change.
    QCoreApplication::installTranslator(&translator);
    QTRY_COMPARE(tip->findChild<QLabel*>("lblLockdownTip2")->text(),
             QStringLiteral("[frmLockdown]2. Click the \"Start Scan\" button again."));
    // The notice keeps the texts it opened with.
    QCOMPARE(notice.findChild<QLabel*>("lblLockdownTip1_2")->text(), QStringLiteral("1. Enter the passcode on your device."));
    // Removal triggers a second language change, which must bring the source text back.
    QCoreApplication::removeTranslator(&translator);
    QTRY_COMPARE(tip->findChild<QLabel*>("lblLockdownTip2")->text(), QStringLiteral("2. Click the \"Start Scan\" button again."));
}

QTEST_MAIN(TstGuidanceDialogs)
#include "tst_guidancedialogs.moc"
