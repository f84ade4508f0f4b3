// The device page where no device can appear: without device access, and
// while the device service (usbmuxd) is not running, it says why instead of
// waiting; once the service answers, it asks for the device again and shows
// the device that arrives. Real-device backend over a stand-in of the
// device libraries: nothing here touches hardware.

#include "DeviceSourceFixture.h"
#include "FakeDeviceLib.h"
#include "NoDeviceBackend.h"
#include "RealDevices.h"

#include <QLabel>
#include <QLocalServer>
#include <QTemporaryDir>

#include <plist/plist.h>

namespace {
const QString kConnectPrompt = QStringLiteral("Please connect your iOS device to computer via USB cable");
}

class TstDeviceSourceService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noDeviceAccessSaysWhy();
    void serviceNotRunningSaysHowToStart();

private:
    QTemporaryDir m_tmp;
};

void TstDeviceSourceService::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The screen's settings and working folders stay in this test's folder.
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(m_tmp.filePath(QString::fromLatin1(var))));
}

void TstDeviceSourceService::noDeviceAccessSaysWhy()
{
    CDevice::instance()->setBackend(new NoDeviceBackend);
    frmRecoverStartup screen;
    screen.showJob(0);
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneConnect"));
    const QString text = child<QLabel>(screen, "lblFromiPhoneConnect")->text();
    QVERIFY(text.contains(QLatin1String("libimobiledevice")));
}

void TstDeviceSourceService::serviceNotRunningSaysHowToStart()
{
    const QString socket = m_tmp.filePath(QStringLiteral("usbmuxd"));
    auto lib = std::make_shared<FakeDeviceLib>();
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:" + QFile::encodeName(socket));
    auto* real = new RealDevices(lib);
    qunsetenv("USBMUXD_SOCKET_ADDRESS");
    real->setServicePollMs(20);
    CDevice::instance()->setBackend(real);
    CDevice::instance()->setEnabledAutoCurrentDevice(true);

    frmRecoverStartup screen;
    screen.showJob(0);
    auto* prompt = child<QLabel>(screen, "lblFromiPhoneConnect");
    QCOMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneConnect"));
    QVERIFY(prompt->text().contains(QLatin1String("usbmuxd")));
    QVERIFY(prompt->text().contains(QLatin1String("sudo systemctl start usbmuxd")));

    QLocalServer service;
    QVERIFY(service.listen(socket));
    QTRY_COMPARE(prompt->text(), kConnectPrompt);

    // A trusted iPhone arrives.
    LockdownAnswer a;
    a.reached = true;
    a.pairError = 0;
    plist_t values = plist_new_dict();
    plist_dict_set_item(values, "DeviceName", plist_new_string("Anna's iPhone"));
    plist_dict_set_item(values, "ProductType", plist_new_string("iPhone9,1"));
    plist_dict_set_item(values, "ProductVersion", plist_new_string("15.7.9"));
    a.values = holdPlist(values);
    lib->setAnswer(QStringLiteral("U1"), a);
    lib->fire(UsbmuxEvent {UsbmuxEvent::Added, QStringLiteral("U1"), false});
    QTRY_COMPARE(devicePage(screen), QStringLiteral("pageFromiPhoneStartUseBackup"));
    QCOMPARE(child<QLabel>(screen, "lblScaniPhoneUseBackupConnectedDevice")->text(), QStringLiteral("Anna's iPhone"));
    CDevice::instance()->setBackend(nullptr);
}

QTEST_MAIN(TstDeviceSourceService)
#include "tst_devicesource_service.moc"
