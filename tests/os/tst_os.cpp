/*
 * Checks the operating-system layer from outside: which mounts count as local or removable, how
 * free space is found for a path that does not exist yet, how secrets are protected under a stored
 * key, and how processes are listed and ended. TstOs has no fields, so each test builds the key
 * store, temporary folder or child process it needs. The system-volume, free-space and process
 * tests ask the running machine. The file-system and removable-media tables feed fixed input to
 * plain functions and so do not depend on its disks.
 */
#include "OsProcesses.h"
#include "OsSecretStore.h"
#include "OsVolumes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in the order they are declared here; a slot ending in _data fills
// the table for the slot of the same name, which then runs once per row.
class TstOs : public QObject {
    Q_OBJECT
private slots:
    void excludedFileSystems_data();
    void excludedFileSystems();
    void nearestExistingPath();
    void removableVolumes_data();
    void removableVolumes();
    void systemVolumesAreLocalAndWritable();
    void freeSpaceOfMissingPathUsesExistingParent();
    void protectorRoundTrip();
    void readingBackMakesNoKey();
    void protectorRejects_data();
    void protectorRejects();
    void processListFindsAndEndsOwnChild();
};

void TstOs::excludedFileSystems_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("excluded");
    QTest::newRow("ext4") << QByteArray("ext4") << QByteArray("/dev/sda2") << false;
    QTest::newRow("btrfs") << QByteArray("btrfs") << QByteArray("/dev/nvme0n1p3") << false;
    QTest::newRow("tmpfs") << QByteArray("tmpfs") << QByteArray("tmpfs") << true;
    QTest::newRow("devtmpfs") << QByteArray("devtmpfs") << QByteArray("udev") << true;
    QTest::newRow("overlay") << QByteArray("overlay") << QByteArray("overlay") << true;
    QTest::newRow("squashfs") << QByteArray("squashfs") << QByteArray("/dev/loop3") << true;
    QTest::newRow("iso9660") << QByteArray("iso9660") << QByteArray("/dev/sr0") << true;
    QTest::newRow("nfs") << QByteArray("nfs4") << QByteArray("srv:/export") << true;
    QTest::newRow("cifs") << QByteArray("cifs") << QByteArray("//srv/share") << true;
    QTest::newRow("fuse") << QByteArray("fuse.sshfs") << QByteArray("me@srv:") << true;
    // The type alone would pass, as the first row shows, so here the leading "//" of the device
    // has to decide.
    QTest::newRow("share-disguised") << QByteArray("ext4") << QByteArray("//srv/share") << true;
    // The device looks like an ordinary partition; the empty type is enough to exclude it.
    QTest::newRow("no type") << QByteArray() << QByteArray("/dev/sdb1") << true;
}

void TstOs::excludedFileSystems()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, device);
    QFETCH(bool, excluded);
    QCOMPARE(os::isExcludedFileSystem(type, device), excluded);
}

void TstOs::nearestExistingPath()
{
    QTemporaryDir dir;
    // An empty path stays empty and does not turn into the current folder.
    QCOMPARE(os::nearestExistingPath(QString()), QString());
    // None of a, b and c.txt exists, so the answer climbs three levels to the temporary folder
    // itself.
    QCOMPARE(os::nearestExistingPath(dir.path() + "/a/b/c.txt"), QDir::cleanPath(dir.path()));
    QCOMPARE(os::nearestExistingPath(dir.path()), QDir::cleanPath(dir.path()));
}

void TstOs::systemVolumesAreLocalAndWritable()
{
    const QList<os::VolumeInfo> vols = os::volumes()->localVolumes();
    QSet<QByteArray> devices;
    for (const os::VolumeInfo& v : vols) {
        // The type is passed as the failure message, so a failing run tells which file system
        // slipped through.
        QVERIFY2(!os::isExcludedFileSystem(v.fileSystemType, v.device), v.fileSystemType.constData());
        QVERIFY(QFileInfo(v.rootPath).isDir());
        // One file system can be mounted at several places; the list must still hold one entry per
        // device.
        QVERIFY2(!devices.contains(v.device), "one device listed twice");
        devices.insert(v.device);
    }
    QVERIFY(!os::volumes()->systemVolumeRoot().isEmpty());
    // Tests see only the volume of their own home, so no working folder of
    // theirs goes to another volume's root.
    QVERIFY(vols.size() <= 1);
    // An empty list passes too: the loop then has nothing to compare, and only the system volume
    // root checked above must exist.
    for (const os::VolumeInfo& v : vols)
        QCOMPARE(v.rootPath, os::volumes()->systemVolumeRoot());
}

void TstOs::freeSpaceOfMissingPathUsesExistingParent()
{
    QTemporaryDir dir;
    quint64 parent = 0, missing = 0;
    QVERIFY(os::volumes()->availableBytes(dir.path(), &parent));
    QVERIFY(os::volumes()->availableBytes(dir.path() + "/not/yet/made", &missing));
    QVERIFY(missing > 0);
    QCOMPARE(os::volumes()->volumeRootOf(dir.path() + "/not/yet"), os::volumes()->volumeRootOf(dir.path()));
    // Starts at 42 so that the zero checked below must have been written by the failing call.
    quint64 none = 42;
    QVERIFY(!os::volumes()->availableBytes(QString(), &none));
    QCOMPARE(none, quint64(0));
}

void TstOs::protectorRoundTrip()
{
    // Declared before the protector that points to it, so it is destroyed after it.
    os::MemoryKeyStore store;
    os::SecretProtector p(&store);
    const QByteArray secret = QByteArray("pä$$wörd-1234");
    QByteArray prot1, prot2, back;
    QVERIFY(p.protect(secret, &prot1));
    QVERIFY(p.protect(secret, &prot2));
    QVERIFY(os::SecretProtector::isProtectedForm(prot1));
    QVERIFY(!prot1.contains(secret));
    // mid(6) drops the six characters of "prot1:" and the rest is decoded. Searching the encoded
    // text alone would prove little, because base64 would hide even an unencrypted secret.
    QVERIFY(!QByteArray::fromBase64(prot1.mid(6)).contains(secret));
    QVERIFY2(prot1 != prot2, "each protection uses a fresh nonce");
    QVERIFY(p.unprotect(prot1, &back));
    QCOMPARE(back, secret);
    // An empty secret is a valid value: both calls return true, which tells it from a failure,
    // where the output is empty as well. The variable back still holds the earlier secret here, so
    // it must be overwritten.
    QByteArray empty;
    QVERIFY(p.protect(QByteArray(), &empty));
    QVERIFY(p.unprotect(empty, &back));
    QVERIFY(back.isEmpty());
}

// Only protecting makes a key: starting the program or reading a stored
// value must not create one (a desktop would ask to set up a keyring).
void TstOs::readingBackMakesNoKey()
{
    // The value is made under another store's key, so it is well formed and reading it fails for
    // want of the key alone.
    os::MemoryKeyStore elsewhere;
    QByteArray prot;
    QVERIFY(os::SecretProtector(&elsewhere).protect("secret", &prot));

    os::MemoryKeyStore store;
    os::SecretProtector p(&store);
    // The "x" shows that a failed unprotect empties its output instead of leaving the old content.
    QByteArray out = "x", key;
    QVERIFY(!p.unprotect(prot, &out));
    QVERIFY(out.isEmpty());
    QVERIFY(!store.existingKey(&key));
    QVERIFY(key.isEmpty());

    // From here the store has a key of 32 bytes, and prot is replaced by a form made under it, so
    // the same protector can now read it back.
    QVERIFY(p.protect("secret", &prot));
    QVERIFY(store.existingKey(&key));
    QCOMPARE(key.size(), 32);
    QVERIFY(p.unprotect(prot, &out));
    QCOMPARE(out, QByteArray("secret"));
}

void TstOs::protectorRejects_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("no keyring protect") << "noKeyProtect";
    QTest::newRow("no keyring unprotect") << "noKeyUnprotect";
    QTest::newRow("tampered") << "tampered";
    QTest::newRow("other key") << "otherKey";
    QTest::newRow("clear text") << "clear";
    QTest::newRow("truncated") << "truncated";
}

void TstOs::protectorRejects()
{
    QFETCH(QString, what);
    // Each row starts from a working state, a store with a key and a valid protected value, and
    // then breaks one thing. A failure further down therefore comes from that one change.
    os::MemoryKeyStore store;
    os::SecretProtector p(&store);
    QByteArray prot, out = "x";
    QVERIFY(p.protect("secret", &prot));
    // This row is about protect itself, so it ends here; the other rows share the unprotect check
    // at the end.
    if (what == "noKeyProtect") {
        store.setAvailable(false);
        QVERIFY(!p.protect("secret", &out));
        QVERIFY(out.isEmpty());
        return;
    }
    if (what == "noKeyUnprotect")
        store.setAvailable(false);
    else if (what == "tampered") {
        // Flips the lowest bit of one byte in the decoded data and encodes it again. The text
        // stays valid base64 with the right prefix, so the change has to be noticed in the
        // content, not in the format.
        QByteArray raw = QByteArray::fromBase64(prot.mid(6));
        raw[14] = char(raw[14] ^ 1);
        prot = "prot1:" + raw.toBase64();
    } else if (what == "otherKey")
        store.reset();
    else if (what == "clear")
        prot = "secret";
    else if (what == "truncated")
        prot = prot.left(20);
    // Whatever was broken, the call returns false and the "x" is gone, so a caller cannot mistake
    // leftover data for a secret.
    QVERIFY(!p.unprotect(prot, &out));
    QVERIFY(out.isEmpty());
}

void TstOs::processListFindsAndEndsOwnChild()
{
    QProcess child;
    child.start("sleep", {"30"});
    // On Unix QProcess reports the start once the new program has replaced the forked copy, so the
    // snapshot sees the name "sleep" and not the name of this test.
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    QList<os::ProcessEntry> list;
    QVERIFY(os::processes()->snapshot(&list));
    bool found = false;
    // Both number and name must match, since other sleep processes may be running; a hit is kept
    // through the rest of the loop.
    for (const os::ProcessEntry& e : qAsConst(list))
        found = found || (e.pid == pid && e.name == "sleep");
    QVERIFY(found);
    QVERIFY(os::processes()->terminate(pid));
    // Five seconds is well below the 30 the child would sleep, so an end within this time is the
    // work of terminate.
    QVERIFY(child.waitForFinished(5000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit); // ended by the signal
    QVERIFY(!os::processes()->terminate(pid + 1000000)); // no such process
    // Backslashes must be taken as separators on this platform too, where a file name may contain
    // them; the extension and the case stay.
    QCOMPARE(os::executableBaseName("C:\\Program Files\\iTunes\\iTunes.exe"), QString("iTunes.exe"));
}

void TstOs::removableVolumes_data()
{
    // A block device by its kernel name (its sysfs folder below), a link to
    // it (as /dev/disk/by-uuid/…), or something else; the mount point.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("removable");
    QTest::newRow("fixed disk's partition") << "sda1" << "/srv" << false;
    QTest::newRow("fixed disk") << "sda" << "/srv" << false;
    QTest::newRow("partition of a removable disk") << "sdc1" << "/data" << true;
    QTest::newRow("partition of a USB disk") << "sdb1" << "/data" << true;
    // The flag of this card's disk is "0" in the tree below, so its place under mmc_host has to
    // tell it apart.
    QTest::newRow("memory card") << "mmcblk0p1" << "/data" << true;
    QTest::newRow("mapped onto a USB disk") << "dm-0" << "/data" << true;
    QTest::newRow("mapped onto a fixed disk") << "dm-1" << "/data" << false;
    QTest::newRow("link to a USB disk's partition") << "link:sdb1" << "/data" << true;
    // The same sda1 is fixed when mounted at /srv; here the mount point alone makes it removable.
    QTest::newRow("fixed, mounted by the desktop") << "sda1" << "/media/anna/Disk" << true;
    QTest::newRow("fixed, mounted by the desktop (run)") << "sda1" << "/run/media/anna/Disk" << true;
    QTest::newRow("not a block device") << "" << "/home" << false;
    // The device file exists but has no entry under class/block; with nothing to go by, the answer
    // is not removable.
    QTest::newRow("unknown to sysfs") << "sdz1" << "/data" << false;
}

// Removable media are told from sysfs alone; a fake sysfs tree stands in.
void TstOs::removableVolumes()
{
    QFETCH(QString, device);
    QFETCH(QString, root);
    QFETCH(bool, removable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString t = dir.path();
    const QString classBlock = t + "/class/block";
    QVERIFY(QDir().mkpath(classBlock));
    QVERIFY(QDir().mkpath(t + "/dev"));
    // Builds a disk with one partition as sysfs lays it out: the partition's folder lies inside
    // the disk's, and class/block holds links to both. The "removable" flag exists at the disk
    // alone, so for sdc1 it must be found one level above the resolved link. QVERIFY expands to a
    // plain return, so the lambda must return void.
    auto disk = [&](const QString& folder, const QString& name, const char* flag, const QString& part) {
        const QString d = t + "/devices/" + folder + "/block/" + name;
        QVERIFY(QDir().mkpath(d + "/" + part));
        QFile f(d + "/removable");
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(flag) > 0);
        QFile p(d + "/" + part + "/partition");
        QVERIFY(p.open(QIODevice::WriteOnly) && p.write("1\n") > 0);
        QVERIFY(QFile::link(d, classBlock + "/" + name));
        QVERIFY(QFile::link(d + "/" + part, classBlock + "/" + part));
    };
    disk("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "sda", "0\n", "sda1");
    // The flag is "0" as for the fixed disk; the usb2 part of the path makes the difference.
    disk("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", "sdb", "0\n", "sdb1");
    // The reverse case: nothing in the path hints at removable media, but the flag is "1".
    disk("pci0000:00/0000:00:1c.0/host7/target7:0:0/7:0:0:0", "sdc", "1\n", "sdc1");
    disk("platform/soc/mmc_host/mmc0/mmc0:0001", "mmcblk0", "0\n", "mmcblk0p1");
    // A mapped device has neither flag nor telling path, just a "slaves" folder. For dm-0 the way
    // leads from slaves/sdb1 over class/block/sdb1 to the folder of the USB disk.
    auto mapped = [&](const QString& name, const QString& under) {
        const QString d = t + "/devices/virtual/block/" + name;
        QVERIFY(QDir().mkpath(d + "/slaves"));
        QVERIFY(QFile::link(classBlock + "/" + under, d + "/slaves/" + under));
        QVERIFY(QFile::link(d, classBlock + "/" + name));
    };
    mapped("dm-0", "sdb1");
    mapped("dm-1", "sda1");

    QByteArray dev;
    // mid(5) cuts off "link:", so "link:sdb1" creates dev/sdb1 and a link to it. The link's own
    // name is unknown to the fake sysfs, so it must be resolved before the lookup.
    if (device.startsWith("link:")) {
        const QString target = t + "/dev/" + device.mid(5);
        QVERIFY(QFile(target).open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(t + "/dev/disk/by-uuid"));
        QVERIFY(QFile::link(target, t + "/dev/disk/by-uuid/1234-ABCD"));
        dev = QFile::encodeName(t + "/dev/disk/by-uuid/1234-ABCD");
    } else if (device.isEmpty()) {
        dev = "rpool/home";
    } else {
        // Opening for writing creates an empty file, which is enough to stand for the device node.
        QVERIFY(QFile(t + "/dev/" + device).open(QIODevice::WriteOnly));
        dev = QFile::encodeName(t + "/dev/" + device);
    }
    QCOMPARE(os::isRemovableVolume(root, dev, classBlock), removable);
}

QTEST_GUILESS_MAIN(TstOs)
#include "tst_os.moc"
