// The real-device backend without hardware: the translation of lockdownd
// answers, pairing errors, recovery modes and idevicebackup2 output on
// recorded answers, and the backend itself over a stand-in of the device
// libraries and a stand-in idevicebackup2 script.

#include "BackupFixture.h"
#include "CDevice.h"
#include "DeviceBackend.h"
#include "DeviceLib.h"
#include "AsyncTask.h"
#include "FakeDeviceLib.h"
#include "Log.h"
#include "RealDeviceTranslate.h"
#include "RealDevices.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <plist/plist.h>

using namespace RealDevice;

// Lets Trust be a column of test data and be fetched again by QFETCH; the type is also registered
// at run time in initTestCase().
Q_DECLARE_METATYPE(RealDevice::Trust)

namespace {

// The part after the dash is kEcid in hex, padded with zeros to 16 digits.
const char* const kUdid = "00008030-001A2B3C4D5E6F70";
const quint64 kEcid = 0x1A2B3C4D5E6F70ULL;

// The values lockdownd gives a paired host, as an iPhone 7 sends them.
plist_t pairedValues()
{
    // The dictionary takes over each value set in it, so only the dictionary itself has to be
    // released by whoever receives it.
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "DeviceName", plist_new_string("Anna's iPhone"));
    plist_dict_set_item(d, "ProductType", plist_new_string("iPhone9,1"));
    plist_dict_set_item(d, "ProductVersion", plist_new_string("15.7.9"));
    plist_dict_set_item(d, "UniqueDeviceID", plist_new_string(kUdid));
    plist_dict_set_item(d, "SerialNumber", plist_new_string("F2LXK0AAHG7F"));
    plist_dict_set_item(d, "UniqueChipID", plist_new_uint(kEcid));
    plist_dict_set_item(d, "HardwareModel", plist_new_string("D10AP"));
    plist_dict_set_item(d, "BuildVersion", plist_new_string("19H365"));
    return d;
}

// What an unpaired host may read.
plist_t publicValues()
{
    // Name, serial number and ECID are left out, which lets the tests tell a paired reading from a
    // public one.
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "ProductType", plist_new_string("iPhone9,1"));
    plist_dict_set_item(d, "ProductVersion", plist_new_string("15.7.9"));
    plist_dict_set_item(d, "UniqueDeviceID", plist_new_string(kUdid));
    return d;
}

// Builds the answer of a device that was reached. With pairError 0 it carries the full values and
// the backup domain; with another code only the public values are filled, and willEncrypt has no
// effect.
LockdownAnswer answer(int pairError, bool willEncrypt = false)
{
    LockdownAnswer a;
    a.reached = true;
    a.pairError = pairError;
    a.publicValues = holdPlist(publicValues());
    if (pairError == 0) {
        a.values = holdPlist(pairedValues());
        plist_t backup = plist_new_dict();
        plist_dict_set_item(backup, "WillEncrypt", plist_new_bool(willEncrypt ? 1 : 0));
        a.backupDomain = holdPlist(backup);
    }
    return a;
}

// Records CDevice's signals by name.
class Signals : public QObject {
public:
    // Connects to CDevice and not to the backend. The connections end with this object, so
    // deleting it stops the recording.
    explicit Signals(CDevice* d)
    {
// The signal name is turned into text by the preprocessor, so the recorded names match the code
// exactly.
#define REC(sig) connect(d, &CDevice::sig, this, [this] { names << QStringLiteral(#sig); })
        REC(sgDeviceList);
        REC(sgDeviceOff);
        REC(sgDeviceOnNormal);
        REC(sgDeviceOnDFU);
        REC(sgDeviceOnRecovery);
        REC(sgDeviceOnOther);
        REC(sgBackupTestDone);
        REC(sgBackupOK);
        REC(sgBackupNoLockDown);
        REC(sgBackupNoKey);
        REC(sgBackupKeyError);
        REC(sgBackupNoExe);
        REC(sgBackupFail);
        REC(sgBackupUserCancel);
        REC(sgBackupDeviceDrop);
        REC(sgBackupLocked);
        REC(sgBackupNoSpace);
#undef REC
        // Kept out of names: a progress entry would begin with sgBackup as well and would show up
        // in ends().
        connect(d, &CDevice::sgBackupProgress, this, [this](int p) { progress << p; });
        // The result becomes part of the name, so a test can wait for sgRebootResult(0) or
        // sgRebootResult(-1) as plain text.
        connect(d, &CDevice::sgRebootResult, this, [this](int r) { names << QStringLiteral("sgRebootResult(%1)").arg(r); });
    }
    // Gives how backups and password tests ended, in order of arrival and with repeats. Tests
    // compare the whole list, so an extra or doubled end signal fails them too.
    QStringList ends() const
    {
        QStringList out;
        for (const QString& n : names)
            if (n.startsWith(QLatin1String("sgBackup")))
                out << n;
        return out;
    }
    QStringList names;
    QList<int> progress;
};

// A recorded "idevicebackup2 backup" run: the overall bar after each
// message, a file's own bar in between, then the closing lines.
const char* const kSuccessTranscript =
    "Backup directory is \"$DIR\"\n"
    "Started \"com.apple.mobilebackup2\" service on port 49474.\n"
    "Negotiated Protocol Version 2.1\n"
    "Starting backup...\n"
    "Full backup mode.\n"
    "Backup will be unencrypted.\n"
    "Requesting backup from device...\n"
    "Receiving files\n"
    "\r[==                                                ]   3% Finished\n"
    "\r[=========================                         ]  50% (1.0 MB/2.0 MB)     "
    "\r[==================================================] 100% (2.0 MB/2.0 MB)     \n"
    "\r[=====================                             ]  41% Finished\n"
    "\r[==================================================] 100% Finished\n"
    "Received 1234 files from device.\n"
    "Backup Successful.\n";

} // namespace

// The first group of tests calls the translation functions directly with tables of answers. The
// second runs CDevice with a RealDevices backend that talks to FakeDeviceLib, a local socket and
// shell scripts. CDevice lives for the whole run, while the fake library and the backend are made
// anew for each test.
class TstRealDevices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pairingErrorsBecomeTrustStates_data();
    void pairingErrorsBecomeTrustStates();
    void recoveryModesBecomeStatus_data();
    void recoveryModesBecomeStatus();
    void lockdownAnswersBecomeDeviceInfo();
    void backupOutputProgressAndSuccess();
    void backupOutputFailures_data();
    void backupOutputFailures();
    void serviceAddressFromEnvironment_data();
    void serviceAddressFromEnvironment();

    void noServiceSaysSoAndRecovers();
    void deviceListedWithLockdownInfo();
    void untrustedDeviceBlocksBackupUntilTrusted();
    void sameDeviceAcrossRecoveryAndDfu();
    void backupThroughProgramOnlyWhenComplete();
    void backupFailureKeepsNoHalfBackup();
    void backupStopEndsProgram();
    void backupWithoutProgramOrPassword();
    void passwordCheckedOnTheBackupKeyBag();
    void libraryCallsCountAsRunningWork();

private:
    void useBackend(const QString& socketPath);
    void plugInTrusted(bool encrypted = false);
    QString script(const QString& body);

    QTemporaryDir m_tmp;
    CDevice* m_dev = nullptr;
    // Shared with the backend, so a test can change answers and fire events while the backend is
    // using it.
    std::shared_ptr<FakeDeviceLib> m_lib;
    // Handed over to CDevice by setBackend(); this pointer is only for reaching the backend's own
    // methods and is never deleted here.
    RealDevices* m_real = nullptr;
    Signals* m_sig = nullptr;
    // Listens where usbmuxd would. The tests never answer its connections: that something listens
    // is enough for the backend to take the service as present.
    QLocalServer* m_service = nullptr;
};

void TstRealDevices::initTestCase()
{
    qRegisterMetaType<RealDevice::Trust>();
    QVERIFY(m_tmp.isValid());
    SetLogfile2(m_tmp.filePath(QStringLiteral("test.log")).toLocal8Bit().constData(), 0x500000);
    // The same CDevice serves all tests; only its backend is exchanged between them.
    m_dev = CDevice::instance();
    m_dev->setTmpPrefixPath(m_tmp.filePath(QStringLiteral("work")));
}

// Runs before each data row, so canned answers and subscription counts start from nothing every
// time.
void TstRealDevices::init()
{
    m_lib = std::make_shared<FakeDeviceLib>();
}

// The recorder goes first, so signals of the teardown are not noted. The backend leaves before the
// server does and so never sees the service vanish. After a translation test all these pointers
// are null, which delete accepts.
void TstRealDevices::cleanup()
{
    delete m_sig;
    m_sig = nullptr;
    m_dev->setBackend(nullptr);
    m_real = nullptr;
    delete m_service;
    m_service = nullptr;
    // Removes the backups, because later tests check whether a folder for the same UDID exists.
    QDir(m_dev->backupPath()).removeRecursively();
}

void TstRealDevices::useBackend(const QString& socketPath)
{
    // The backend finds the service where libusbmuxd would.
    qputenv("USBMUXD_SOCKET_ADDRESS", "UNIX:" + QFile::encodeName(socketPath));
    // The address is taken up while the object is constructed, so the variable is needed for this
    // line only and is removed right after it.
    m_real = new RealDevices(m_lib);
    qunsetenv("USBMUXD_SOCKET_ADDRESS");
    // Short intervals let changes of the service and of the trust state be noticed well within the
    // time the polling checks allow.
    m_real->setServicePollMs(20);
    m_real->setTrustRetryMs(20);
    m_real->setStopKillMs(2000);
    m_dev->setBackend(m_real);
    // The tests rely on currentDevice() being the device that was plugged in, without selecting
    // it.
    m_dev->setEnabledAutoCurrentDevice(true);
    // Made last, so signals caused by exchanging the backend are not in the record.
    m_sig = new Signals(m_dev);
}

// Brings the backend to the state most device tests start from: service present, one paired device
// on the cable, listed and announced as normal. With encrypted set, the device reports that its
// backups are encrypted.
void TstRealDevices::plugInTrusted(bool encrypted)
{
    m_service = new QLocalServer;
    // The socket is named after the running test function, so two tests do not meet on one path.
    QVERIFY(m_service->listen(m_tmp.filePath(QStringLiteral("usbmuxd-%1").arg(QTest::currentTestFunction()))));
    useBackend(m_service->fullServerName());
    // The answer has to be in place before the event is fired, since the arrival makes the backend
    // ask for it.
    m_lib->setAnswer(kUdid, answer(0, encrypted));
    QCOMPARE(m_dev->startMonitor(QString()), 0);
    QCOMPARE(m_lib->subscribedUsbmux(), 1);
    // The last field tells a Wi-Fi connection from a cable; false is the cable.
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Added, kUdid, false});
    QTRY_COMPARE(m_dev->deviceList().size(), 1);
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgDeviceOnNormal")));
}

QString TstRealDevices::script(const QString& body)
{
    // Called as: idevicebackup2 -u UDID backup DIR
    const QString path = m_tmp.filePath(QStringLiteral("idevicebackup2-%1").arg(QTest::currentTestFunction()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // By the calling order, $1 is -u, $2 the UDID, $3 the word backup and $4 the folder; the body
    // can use the two names set here.
    f.write("#!/bin/sh\nUDID=\"$2\"\nDIR=\"$4\"\n");
    f.write(body.toUtf8());
    // Closing writes out what is still buffered, so the script is complete before the backend can
    // start it.
    f.close();
    // Without the execute permission the backend could not start the file as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// ------------------------------------------------------------ translation

void TstRealDevices::pairingErrorsBecomeTrustStates_data()
{
    // The further columns give what follows from the trust state: the result that blocks a backup,
    // and whether asking the device again may bring another answer.
    QTest::addColumn<int>("error");
    QTest::addColumn<RealDevice::Trust>("trust");
    QTest::addColumn<int>("backup");
    QTest::addColumn<bool>("askAgain");
    const int ok = int(BackupResult::OK), noLockdown = int(BackupResult::NoLockDown), locked = int(BackupResult::Locked);
    QTest::newRow("paired") << 0 << Trust::Trusted << ok << false;
    QTest::newRow("dialog pending") << -19 << Trust::PairingPending << noLockdown << true;
    QTest::newRow("passcode") << -17 << Trust::PasscodeRequired << locked << true;
    // A refusal by the user is final for this connection, so unlike a pending dialog it is not
    // asked about again.
    QTest::newRow("user denied") << -18 << Trust::Denied << noLockdown << false;
    QTest::newRow("invalid host id") << -21 << Trust::NotPaired << noLockdown << true;
    QTest::newRow("missing pair record") << -29 << Trust::NotPaired << noLockdown << true;
    QTest::newRow("ssl error") << -5 << Trust::NotPaired << noLockdown << true;
    // An error of the connection says nothing about pairing: it reads as unreachable, but a backup
    // is still blocked with the no-lockdown result.
    QTest::newRow("mux error") << -8 << Trust::Unreachable << noLockdown << false;
}

// Follows one code through the chain. For -17 the trust is PasscodeRequired, the backup ends as
// Locked, and asking again is worthwhile.
void TstRealDevices::pairingErrorsBecomeTrustStates()
{
    QFETCH(int, error);
    QFETCH(RealDevice::Trust, trust);
    QFETCH(int, backup);
    QFETCH(bool, askAgain);
    QCOMPARE(trustOfLockdownError(error), trust);
    QCOMPARE(int(backupBlockOf(trust)), backup);
    QCOMPARE(trustMayChange(trust), askAgain);
}

void TstRealDevices::recoveryModesBecomeStatus_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::newRow("DFU") << 0x1227 << int(DeviceDFU);
    // Two different modes count as DFU; the recovery modes in the table run from 0x1280 to 0x1283.
    QTest::newRow("WTF") << 0x1222 << int(DeviceDFU);
    QTest::newRow("recovery 1") << 0x1280 << int(DeviceRecovery);
    QTest::newRow("recovery 4") << 0x1283 << int(DeviceRecovery);
    // A mode outside the known ones still gives a status, so such a device is not lost.
    QTest::newRow("unknown") << 0x1290 << int(DeviceOther);
}

void TstRealDevices::recoveryModesBecomeStatus()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QCOMPARE(statusOfRecoveryMode(mode), status);
}

void TstRealDevices::lockdownAnswersBecomeDeviceInfo()
{
    const LockdownReading paired = readLockdownAnswer(answer(0, true), kUdid);
    QCOMPARE(paired.trust, Trust::Trusted);
    // This comes from WillEncrypt in the backup domain, which a device answers only to a paired
    // host.
    QVERIFY(paired.encrypted);
    QCOMPARE(paired.info.name, QStringLiteral("Anna's iPhone"));
    QCOMPARE(paired.info.productType, QStringLiteral("iPhone9,1"));
    QCOMPARE(paired.info.version, QStringLiteral("15.7.9"));
    QCOMPARE(paired.info.serial, QStringLiteral("F2LXK0AAHG7F"));
    QCOMPARE(paired.info.hardwareModel, QStringLiteral("D10AP"));
    QCOMPARE(paired.info.udid, QString::fromLatin1(kUdid));
    QCOMPARE(paired.info.ecid, kEcid);

    // Waiting for the trust answer: only what lockdownd tells anyone.
    const LockdownReading pending = readLockdownAnswer(answer(-19), kUdid);
    QCOMPARE(pending.trust, Trust::PairingPending);
    QCOMPARE(pending.info.productType, QStringLiteral("iPhone9,1"));
    QVERIFY(pending.info.name.isEmpty());
    // Zero stands for an ECID that is not known yet.
    QCOMPARE(pending.info.ecid, quint64(0));
    QVERIFY(!pending.encrypted);

    // The ECID as decimal text, as some devices give it.
    plist_t values = plist_new_dict();
    plist_dict_set_item(values, "UniqueChipID", plist_new_string("7375932463468400"));
    plist_dict_set_item(values, "DeviceName", plist_new_string("  iPad  "));
    const DeviceInfo text = deviceInfoFromValues(values);
    // Reading the values does not take the dictionary over, so it is freed here; the strings in
    // the result are copies and stay valid.
    plist_free(values);
    QCOMPARE(text.ecid, quint64(7375932463468400ULL));
    // The spaces around the name are trimmed.
    QCOMPARE(text.name, QStringLiteral("iPad"));

    // A default answer was never reached and carries no values. The UDID in the reading can then
    // come only from the argument, so even an unreachable device keeps its identity.
    LockdownAnswer none;
    const LockdownReading unreachable = readLockdownAnswer(none, kUdid);
    QCOMPARE(unreachable.trust, Trust::Unreachable);
    QCOMPARE(unreachable.info.udid, QString::fromLatin1(kUdid));
}

void TstRealDevices::backupOutputProgressAndSuccess()
{
    Backup2Output out;
    QList<int> seen;
    // Delivered in small pieces that cut lines and bars in two.
    const QByteArray all(kSuccessTranscript);
    // Seven bytes at a time split both the carriage returns from their bars and the numbers from
    // their percent signs, so feed() has to keep an unfinished piece for the next call.
    for (int i = 0; i < all.size(); i += 7)
        seen << out.feed(all.mid(i, 7));
    // Only bars followed by the word Finished count. The 50% and the first 100% carry sizes in MB
    // and belong to a single file; reporting them would make the progress jump to 100 and fall
    // back to 41.
    QCOMPARE(seen, QList<int>({3, 41, 100}));
    QVERIFY(out.succeeded());
    QVERIFY(!out.namedFailure());
}

void TstRealDevices::backupOutputFailures_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("result");
    // The number at the end is read with the same meaning as a pairing error, so -17 is a locked
    // device and -19 one that waits for trust.
    QTest::newRow("locked") << QByteArray("ERROR: Could not connect to lockdownd, error code -17\n") << int(BackupResult::Locked);
    QTest::newRow("trust pending") << QByteArray("ERROR: Could not connect to lockdownd, error code -19\n")
                                   << int(BackupResult::NoLockDown);
    QTest::newRow("no device") << QByteArray("No device found.\n") << int(BackupResult::DeviceDrop);
    // The progress bar ahead of the error changes nothing; code 105 decides the result.
    QTest::newRow("no space") << QByteArray("Receiving files\n\r[=   ]   2% Finished\nErrorCode 105: Insufficient free disk "
                                            "space on drive to backup (MBErrorDomain/105)\nBackup Failed (Error Code 105).\n")
                              << int(BackupResult::NoSpace);
    QTest::newRow("device locked") << QByteArray("ErrorCode 208: Device locked (MBErrorDomain/208)\n")
                                   << int(BackupResult::Locked);
    QTest::newRow("cancel on device") << QByteArray("User has cancelled the backup process on the device.\nBackup Aborted.\n")
                                      << int(BackupResult::UserCancel);
    // A code without a meaning of its own falls back to the general failure.
    QTest::newRow("protocol") << QByteArray("Could not perform backup protocol version exchange, error code -1\n")
                              << int(BackupResult::Fail);
    // Output that just stops, with neither an error nor the success line, must count as a failure
    // too.
    QTest::newRow("silent end") << QByteArray("Requesting backup from device...\n") << int(BackupResult::Fail);
}

void TstRealDevices::backupOutputFailures()
{
    QFETCH(QByteArray, output);
    QFETCH(int, result);
    Backup2Output out;
    // The percentages returned are of no interest here; the call is made for what the parser
    // remembers.
    out.feed(output);
    QVERIFY(!out.succeeded());
    QCOMPARE(int(out.failure()), result);
}

void TstRealDevices::serviceAddressFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("unixPath");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // Without the variable the usual socket path applies.
    QTest::newRow("unset") << QByteArray() << "/var/run/usbmuxd" << QString() << 0;
    QTest::newRow("unix") << QByteArray("UNIX:/tmp/mux.sock") << "/tmp/mux.sock" << QString() << 0;
    // Text without the UNIX prefix is split into host and port, and the socket path stays empty.
    QTest::newRow("tcp") << QByteArray("127.0.0.1:27015") << QString() << "127.0.0.1" << 27015;
    // A value that fits neither form is treated as if the variable were unset.
    QTest::newRow("garbage") << QByteArray("nonsense") << "/var/run/usbmuxd" << QString() << 0;
}

void TstRealDevices::serviceAddressFromEnvironment()
{
    QFETCH(QByteArray, env);
    QFETCH(QString, unixPath);
    QFETCH(QString, host);
    QFETCH(int, port);
    const ServiceAddress a = serviceAddress(env);
    QCOMPARE(a.unixPath, unixPath);
    QCOMPARE(a.host, host);
    QCOMPARE(int(a.port), port);
}

// ---------------------------------------------------------------- backend

void TstRealDevices::noServiceSaysSoAndRecovers()
{
    // Nothing listens on this path yet; the same path is used further down, when the service
    // appears.
    const QString path = m_tmp.filePath(QStringLiteral("no-usbmuxd"));
    useBackend(path);
    // The missing service has a return value of its own, and the problem text names the command
    // that starts it.
    QCOMPARE(m_dev->startMonitor(QString()), -2);
    QVERIFY(m_dev->monitorProblem().contains(QLatin1String("usbmuxd")));
    QVERIFY(m_dev->monitorProblem().contains(QLatin1String("systemctl start usbmuxd")));
    QVERIFY(m_dev->deviceList().isEmpty());
    // Nothing asks usbmuxd while it is not there; recovery devices are
    // still watched.
    QCOMPARE(m_lib->subscribedUsbmux(), 0);
    QCOMPARE(m_lib->recoverySubscriptions, 1);

    // The service starts (as udev starts it when a device is plugged in).
    m_service = new QLocalServer;
    QVERIFY(m_service->listen(path));
    // The polling set up in useBackend() finds the new socket; startMonitor() is not called again
    // for this.
    QTRY_COMPARE(m_lib->subscribedUsbmux(), 1);
    QTRY_VERIFY(m_dev->monitorProblem().isEmpty());
    // The list is announced although it holds no device, so the pages can drop the problem text.
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgDeviceList")));
    QCOMPARE(m_dev->startMonitor(QString()), 0);
}

void TstRealDevices::libraryCallsCountAsRunningWork()
{
    // The end of the program waits (bounded) for every call into the device
    // library, as for any other work off the interface thread.
    plugInTrusted();
    _device_st* d = m_dev->currentDevice();
    QVERIFY(d);
    // Lets the calls caused by plugging in finish first, so the work counted below is that of the
    // reboot.
    QVERIFY(Async::waitAll(20000));
    QSignalSpy finished(m_real, &DeviceBackend::rebootFinished);
    // Makes the fake library's restart call block until the flag is cleared, which keeps one call
    // running for as long as the test needs it.
    m_lib->holdRestart = true;
    m_real->reboot(d);
    QTRY_VERIFY(Async::running() >= 1);
    // With the call still held, waiting 10 ms must give up and say so by returning false.
    QVERIFY(!Async::waitAll(10));
    m_lib->holdRestart = false;
    QVERIFY(Async::waitAll(20000));
    // The signal may reach this thread only through its event loop, so the count is polled even
    // though the work itself has ended.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), 0);
}

void TstRealDevices::deviceListedWithLockdownInfo()
{
    plugInTrusted();
    _device_st* d = m_dev->currentDevice();
    QVERIFY(d);
    QCOMPARE(m_dev->currentDeviceStatus(), int(DeviceNormal));
    QCOMPARE(m_dev->deviceName(), QStringLiteral("Anna's iPhone"));
    QCOMPARE(m_dev->deviceType(), QStringLiteral("iPhone 7"));
    QCOMPARE(m_dev->deviceVer(), QStringLiteral("15.7.9"));
    QCOMPARE(m_dev->deviceSN(), QStringLiteral("F2LXK0AAHG7F"));
    QCOMPARE(m_dev->deviceUDID(), QString::fromLatin1(kUdid));
    QCOMPARE(m_dev->deviceECID(), kEcid);
    QCOMPARE(m_real->trustOf(d), Trust::Trusted);
    // Contacts and notes are never written to a real device.
    QCOMPARE(m_dev->openRecordWriter(m_dev->getDeviceHandle(d))->begin(1, 1), RecordWriteResult::NotSupported);

    // Devices over Wi-Fi are not offered; unplugging ends the listing.
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Added, QStringLiteral("wifi-device"), true});
    // With the cable device gone the list must become empty, which also shows that the Wi-Fi
    // device announced just before was not added.
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Removed, kUdid, false});
    QTRY_VERIFY(m_dev->deviceList().isEmpty());
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgDeviceOff")));

    // Back on the cable: the same record again.
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Added, kUdid, false});
    QTRY_COMPARE(m_dev->deviceList().size(), 1);
    // Compares the pointer, not the content: the record outlives the unplugging, so pointers kept
    // elsewhere mean the same device when it returns.
    QCOMPARE(m_dev->deviceList().first(), d);
}

void TstRealDevices::untrustedDeviceBlocksBackupUntilTrusted()
{
    // Set up by hand, because plugInTrusted() would answer with a paired device from the start.
    m_service = new QLocalServer;
    QVERIFY(m_service->listen(m_tmp.filePath(QStringLiteral("usbmuxd-trust"))));
    useBackend(m_service->fullServerName());
    m_lib->setAnswer(kUdid, answer(-19));
    QCOMPARE(m_dev->startMonitor(QString()), 0);
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Added, kUdid, false});
    QTRY_COMPARE(m_dev->deviceList().size(), 1);
    // Listed and usable for the pages; the name comes once it is trusted.
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgDeviceOnNormal")));
    QCOMPARE(m_dev->deviceType(), QStringLiteral("iPhone 7"));
    QVERIFY(m_dev->deviceName().isEmpty());
    QCOMPARE(m_real->trustOf(m_dev->currentDevice()), Trust::PairingPending);
    QCOMPARE(m_dev->openRecordWriter(m_dev->getDeviceHandle(m_dev->currentDevice()))->begin(1, 0),
             RecordWriteResult::NotTrusted);

    m_dev->backupStart(false);
    // The expected list holds every end so far and grows by one entry with each attempt.
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupNoLockDown"}));

    // The user unlocks the device but has not answered yet.
    m_lib->setAnswer(kUdid, answer(-17));
    m_dev->backupStart(false);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupNoLockDown", "sgBackupLocked"}));

    // The user trusts this computer: asked again, the device is trusted.
    m_lib->setAnswer(kUdid, answer(0));
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Paired, kUdid, false});
    QTRY_COMPARE(m_real->trustOf(m_dev->currentDevice()), Trust::Trusted);
    // The name is among the paired values only, so its arrival shows that the device was read
    // again after the pairing.
    QTRY_COMPARE(m_dev->deviceName(), QStringLiteral("Anna's iPhone"));
}

void TstRealDevices::sameDeviceAcrossRecoveryAndDfu()
{
    plugInTrusted();
    _device_st* d = m_dev->currentDevice();
    // Drops what plugging in recorded, so the checks below can be met only by new signals.
    m_sig->names.clear();

    // Into recovery mode: usbmuxd loses it, libirecovery finds it.
    m_lib->fire(UsbmuxEvent {UsbmuxEvent::Removed, kUdid, false});
    RecoveryEvent rec;
    rec.added = true;
    rec.mode = 0x1280;
    // The event carries no UDID. The ECID read from lockdownd earlier is what ties the recovery
    // device to the known record.
    rec.ecid = kEcid;
    m_lib->fire(rec);
    QTRY_COMPARE(m_dev->currentDeviceStatus(), int(DeviceRecovery));
    QCOMPARE(m_dev->currentDevice(), d);
    // Recovery mode gives no name; it is still there from the time the device was in normal mode.
    QCOMPARE(m_dev->deviceName(), QStringLiteral("Anna's iPhone"));
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgDeviceOnRecovery")));

    // Out of recovery mode: auto-boot set and saved, then a reboot.
    m_dev->slReboot();
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgRebootResult(0)")));
    // The fake library notes the ECID of each device it was told to take out of recovery mode, so
    // this also shows that it happened once.
    QCOMPARE(m_lib->leftRecovery, QList<quint64>({kEcid}));

    // A DFU device cannot be rebooted from here, and says so.
    rec.added = false;
    // The device leaves before it comes back in DFU mode; the event object is reused and so keeps
    // the same ECID.
    m_lib->fire(rec);
    rec.added = true;
    rec.mode = 0x1227;
    m_lib->fire(rec);
    QTRY_COMPARE(m_dev->currentDeviceStatus(), int(DeviceDFU));
    QCOMPARE(m_dev->currentDevice(), d);
    m_dev->slReboot();
    QTRY_VERIFY(m_sig->names.contains(QStringLiteral("sgRebootResult(-1)")));

    // The backup needs normal mode.
    m_dev->backupStart(false);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupFail"}));
}

void TstRealDevices::backupThroughProgramOnlyWhenComplete()
{
    plugInTrusted();
    // The transcript becomes the format string of a shell printf in single quotes. Percent signs
    // are doubled so that printf prints them, and carriage returns are written as an escape that
    // it expands. Line breaks can stay as they are, and $DIR is not expanded inside the quotes.
    QString body = QStringLiteral("mkdir -p \"$DIR/$UDID\"\nprintf '");
    body += QString::fromLatin1(kSuccessTranscript)
                .replace(QLatin1String("%"), QLatin1String("%%"))
                .replace(QLatin1String("\r"), QLatin1String("\\r"));
    // A complete backup needs more than the success line: the script also leaves a Status.plist
    // with the state finished and a Manifest.db.
    body += QStringLiteral("'\n"
                           "printf '<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SnapshotState</key>"
                           "<string>finished</string></dict></plist>' > \"$DIR/$UDID/Status.plist\"\n"
                           "echo data > \"$DIR/$UDID/Manifest.db\"\nexit 0\n");
    m_real->setBackupProgram(script(body));

    m_dev->backupStart(false);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupOK"}));
    // The transcript starts at 3, so the 0 comes from the start of the backup and not from the
    // program.
    QCOMPARE(m_sig->progress.first(), 0);
    QVERIFY(m_sig->progress.contains(41));
    QCOMPARE(m_sig->progress.last(), 100);
    const QDir root(m_dev->backupPath());
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("%1/Manifest.db").arg(kUdid))));
    // The finished backup stands under its UDID, and no copy of it remains in the .partial folder.
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral(".partial/%1").arg(kUdid))));
}

void TstRealDevices::backupFailureKeepsNoHalfBackup()
{
    plugInTrusted();
    // Half the files arrive, then the device gives up; the program still
    // writes a Status.plist, and exits with success.
    m_real->setBackupProgram(script(QStringLiteral(
        "mkdir -p \"$DIR/$UDID\"\necho half > \"$DIR/$UDID/Manifest.db\"\n"
        "printf '\\r[==   ]  12%% Finished\\n'\n"
        "printf 'ErrorCode 105: Insufficient free disk space on drive to backup (MBErrorDomain/105)\\n'\n"
        "printf '<plist version=\"1.0\"><dict><key>SnapshotState</key><string>uploading</string></dict></plist>'"
        " > \"$DIR/$UDID/Status.plist\"\nexit 0\n")));
    m_dev->backupStart(false);
    // The error in the output decides, although the script ends with exit code 0.
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupNoSpace"}));
    QVERIFY(m_sig->progress.contains(12));
    // The Manifest.db the script wrote must not turn up where a finished backup is looked for.
    QVERIFY(!QFile::exists(QDir(m_dev->backupPath()).filePath(kUdid)));
}

void TstRealDevices::backupStopEndsProgram()
{
    plugInTrusted();
    const QString marker = m_tmp.filePath(QStringLiteral("program-ended"));
    // A shell runs a trap only after the current command has ended, so the loop sleeps in steps of
    // 0.05 seconds to react soon. The trap is set before the bar is printed: once 5 percent is
    // seen, the script is ready to be stopped.
    m_real->setBackupProgram(script(QStringLiteral(
        "trap 'echo \"Backup Aborted.\"; touch \"%1\"; exit 1' TERM\n"
        "printf '\\r[=    ]   5%% Finished\\n'\n"
        "while true; do sleep 0.05; done\n").arg(marker)));
    m_dev->backupStart(false);
    QTRY_VERIFY(m_sig->progress.contains(5));
    // Pausing and resuming first checks that the program can still be ended afterwards.
    m_dev->backupPause(true);
    m_dev->backupPause(false);
    m_dev->backupStop();
    // The script exits with 1, but a stop that was asked for must be reported as a cancel and not
    // as a failure.
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupUserCancel"}));
    QTRY_VERIFY(QFile::exists(marker));
    QVERIFY(!m_dev->isBackuping());
}

void TstRealDevices::backupWithoutProgramOrPassword()
{
    plugInTrusted(true);
    // The script creates this file when it runs, so its absence proves that the program was never
    // started.
    const QString ran = m_tmp.filePath(QStringLiteral("program-ran"));
    m_real->setBackupProgram(script(QStringLiteral("touch \"%1\"\nexit 1\n").arg(ran)));

    // The device encrypts its backups and no password was given.
    m_dev->backup(QString());
    m_dev->backupStart(false);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupNoKey"}));
    // A password test without any earlier backup waits for the real run.
    m_dev->backup(QStringLiteral("secret"));
    // True asks for a test of the password instead of a real backup. With no backup to test on, it
    // ends as done, without a verdict on the password.
    m_dev->backupStart(true);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupNoKey", "sgBackupTestDone"}));
    QVERIFY(!QFile::exists(ran));

    // The password set above is still in place, so the start gets past that check and fails on the
    // missing program.
    m_real->setBackupProgram(m_tmp.filePath(QStringLiteral("no-such-program")));
    m_dev->backupStart(false);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupNoKey", "sgBackupTestDone", "sgBackupNoExe"}));
}

void TstRealDevices::passwordCheckedOnTheBackupKeyBag()
{
    plugInTrusted(true);
    // What the device sends for an encrypted backup, key bag included.
    BackupFixture::Options o;
    o.udid = QString::fromLatin1(kUdid);
    o.encrypted = true;
    o.password = QStringLiteral("right");
    const QString made = m_tmp.filePath(QStringLiteral("device-sends"));
    QVERIFY(BackupFixture::write(made, o).ok);
    // The old folder is removed first, since cp -r would otherwise copy into it instead of
    // replacing it. Only %1 is filled in by arg(); the doubled percent sign is left for printf.
    m_real->setBackupProgram(script(QStringLiteral(
        "mkdir -p \"$DIR\"\nrm -rf \"$DIR/$UDID\"\ncp -r \"%1/$UDID\" \"$DIR/$UDID\"\n"
        "printf '\\r[=====]  100%% Finished\\nBackup Successful.\\n'\nexit 0\n").arg(made)));

    // A wrong password: the backup is made, and the password is refused.
    m_dev->backup(QStringLiteral("wrong"));
    m_dev->backupStart(false);
    // The run itself succeeds. The password can be checked only afterwards, because the key bag
    // arrives with the backup.
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupKeyError"}));
    QVERIFY(QFile::exists(QDir(m_dev->backupPath()).filePath(QStringLiteral("%1/Manifest.plist").arg(kUdid))));

    // The password prompt tests on that backup, without another run.
    m_real->setBackupProgram(m_tmp.filePath(QStringLiteral("no-such-program")));
    m_dev->backupStart(true);
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupKeyError", "sgBackupKeyError"}));
    m_dev->backup(QStringLiteral("right"));
    m_dev->backupStart(true);
    // The right password is accepted on the same stored backup that refused the wrong one.
    QTRY_COMPARE(m_sig->ends(), QStringList({"sgBackupKeyError", "sgBackupKeyError", "sgBackupTestDone"}));
}

// Supplies the main function with an application object, whose event loop the polling checks need
// for timers, sockets and queued signals.
QTEST_MAIN(TstRealDevices)
#include "tst_realdevices.moc"
