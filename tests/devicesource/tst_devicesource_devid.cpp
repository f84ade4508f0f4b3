// A device named on the command line with "-devID": statuses are not acted
// on until it is listed; after 3000 ms without it the first device is used.
// The program's command line here carries "-devID 4242".

#include "BoxAnswers.h"
#include "DeviceSourceFixture.h"

#include "JxMessageBox.h"

#include <QApplication>
#include "TestClock.h"

class TstDeviceSourceDevId : public QObject {
    Q_OBJECT
private slots:
    void init() { BoxAnswers::clearHistory(); }
    void namedDeviceBecomesCurrent();
    void firstDeviceAfterTheWait();
};

void TstDeviceSourceDevId::namedDeviceBecomesCurrent()
{
    SimulatedDevices* sim = freshDevices();
    // The wait for the named device runs on the test's clock.
    TestClock testClock;
    ClockElapsed clock;
    clock.start();
    frmRecoverStartup screen;
    screen.showJob(0);
    QCOMPARE(screen.wantedDeviceId(), QStringLiteral("4242"));
    QVERIFY(screen.isDeviceAwaited());

    CDevice* dev = CDevice::instance();
    QSignalSpy lists(dev, &CDevice::sgDeviceList);
    _device_st* other = sim->addDevice(deviceInfo(QStringLiteral("H1"), 1));
    QTRY_VERIFY(lists.count() > 0);
    QCoreApplication::processEvents();
    // The library picks no device by itself, and statuses are not acted on.
    QCOMPARE(dev->currentDevice(), static_cast<_device_st*>(nullptr));
    QMetaObject::invokeMethod(dev, "sgDeviceOnNormal");
    QMetaObject::invokeMethod(dev, "sgDeviceOnOther");
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneConnect"));

    _device_st* wanted = sim->addDevice(deviceInfo(QStringLiteral("H2"), 4242, QStringLiteral("iPhone 8")),
                                        DeviceRecovery);
    QTRY_COMPARE(dev->currentDevice(), wanted);
    QVERIFY(!screen.isDeviceAwaited());
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneDFUorRecovery"));

    // The end of the wait keeps the named device.
    testClock.advance(qMax<qint64>(0, 3300 - clock.elapsed()));
    QCOMPARE(dev->currentDevice(), wanted);
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneDFUorRecovery"));
    // Unplugging it lets the library take the other device again.
    sim->removeDevice(wanted);
    QTRY_COMPARE(dev->currentDevice(), other);
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
}

void TstDeviceSourceDevId::firstDeviceAfterTheWait()
{
    SimulatedDevices* sim = freshDevices();
    // The wait for the named device runs on the test's clock.
    TestClock testClock;
    ClockElapsed clock;
    clock.start();
    frmRecoverStartup screen;
    screen.showJob(0);
    _device_st* first = sim->addDevice(deviceInfo(QStringLiteral("J1"), 7));
    sim->addDevice(deviceInfo(QStringLiteral("J2"), 8), DeviceOther);
    QTRY_COMPARE(CDevice::instance()->deviceList().size(), 2);
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneConnect"));

    // Nobody is taken before the wait for the named device is over.
    testClock.advance(2900);
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneConnect"));
    testClock.advance(100);
    QTRY_VERIFY_WITH_TIMEOUT(CDevice::instance()->currentDevice() != nullptr, 5000);
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(CDevice::instance()->currentDevice(), first);
    QVERIFY(!screen.isDeviceAwaited());
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
}

int main(int argc, char** argv)
{
    // The application sees "-devID 4242" as the program would; the test
    // runner gets only its own arguments.
    static QByteArray flag("-devID"), value("4242");
    static std::vector<char*> appArgs;
    for (int i = 0; i < argc; ++i)
        appArgs.push_back(argv[i]);
    appArgs.push_back(flag.data());
    appArgs.push_back(value.data());
    appArgs.push_back(nullptr);
    static int appArgc = argc + 2;
    QApplication app(appArgc, appArgs.data());
    TstDeviceSourceDevId test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicesource_devid.moc"
