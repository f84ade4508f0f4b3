#include "CiTunesBackup.h"

#include <HeapReturn.h>

#include "BackupCrypto.h"
#include "BackupKeyBag.h"
#include "BackupPath.h"
#include "BackupPlist.h"
#include <DataTypeId.h>
#include "CIProgressCallback.h"
#include "CiTunesBackupManager.h"
#include "OnDemandFiles.h"
#include "collect/CollectUtil.h"
#include "collect/Collector.h"
#include "collect/KindRunner.h"

#include <VqBackup.h>

#include <Log.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>

#include <array>
#include <atomic>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kTag = "BackupReader";

QString firstString(const QVariantMap& m, std::initializer_list<const char*> keys)
{
    for (const char* k : keys) {
        const QVariant v = m.value(QLatin1String(k));
        if (v.type() == QVariant::String && !v.toString().trimmed().isEmpty())
            return v.toString().trimmed();
    }
    return QString();
}

QDateTime firstDate(const QVariantMap& m, const char* key)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.type() == QVariant::DateTime ? v.toDateTime() : QDateTime();
}

// Reads one plist of the backup as a dictionary, mapping failures to a status.
CiTunesBackup::Status loadDict(const QString& path, QVariantMap* out)
{
    QVariant v;
    switch (BackupPlist::load(path, &v)) {
    case BackupPlist::LoadResult::Missing: return CiTunesBackup::Status::MissingFile;
    case BackupPlist::LoadResult::Unreadable: return CiTunesBackup::Status::Unreadable;
    case BackupPlist::LoadResult::Malformed: return CiTunesBackup::Status::MalformedPlist;
    case BackupPlist::LoadResult::Ok: break;
    }
    if (v.type() != QVariant::Map)
        return CiTunesBackup::Status::MalformedPlist;
    *out = v.toMap();
    return CiTunesBackup::Status::Ok;
}

QByteArray verifierFor(const BackupKeyBag& bag, const QString& password)
{
    QByteArray material("kalderon-backup-password-verifier");
    material += bag.uuid();
    material += bag.salt();
    material += bag.dpsl();
    material += password.toUtf8();
    const QByteArray v = BackupCrypto::sha256(material);
    BackupCrypto::wipe(material);
    return v;
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// A folder we create for decrypted data is the user's alone. An existing
// folder is the caller's (it may be the system's temp folder): its
// permissions are left alone, and our data goes into a private subfolder.
bool ensureFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The volume of a folder has no free block left for us.
bool noRoomLeft(const QString& folder)
{
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_bavail == 0;
}

CiTunesBackup::ExtractResult fromStream(BackupCrypto::StreamResult r)
{
    using S = BackupCrypto::StreamResult;
    using E = CiTunesBackup::ExtractResult;
    switch (r) {
    case S::Ok: return E::Ok;
    case S::ReadError: return E::ReadError;
    case S::WriteError: return E::WriteError;
    case S::BadLength: return E::BadLength;
    case S::BadPadding: return E::BadPadding;
    case S::SizeMismatch: return E::SizeMismatch;
    case S::Cancelled: return E::Cancelled;
    case S::NoSpace: return E::NoSpace;
    }
    return E::ReadError;
}

} // namespace

struct CiTunesBackup::PasswordCheck::Link {
    QMutex mutex;
    CiTunesBackup* reader = nullptr;
};

CiTunesBackup::CiTunesBackup(CiTunesBackupManager* manager)
    : m_manager(manager), m_link(std::make_shared<PasswordCheck::Link>())
{
    m_link->reader = this;
    if (manager)
        manager->registerBackup(this);
}

CiTunesBackup::~CiTunesBackup()
{
    {
        // A check still running hands nothing back from now on.
        QMutexLocker lock(&m_link->mutex);
        m_link->reader = nullptr;
    }
    if (CiTunesBackupManager* m = m_manager.load())
        m->unregisterBackup(this);
    m_classKeys.unwraps.clear();
    for (auto it = m_classKeys.keys.begin(); it != m_classKeys.keys.end(); ++it)
        BackupCrypto::wipe(it.value());
}

QString CiTunesBackup::statusText() const
{
    const auto fileOrAny = [](const QString& f) { return f.isEmpty() ? QStringLiteral("a backup file") : f; };
    switch (m_status) {
    case Status::Empty: return QStringLiteral("not read");
    case Status::Ok: return QStringLiteral("ok");
    case Status::NotABackup: return QStringLiteral("not a backup folder");
    case Status::MissingFile: return QStringLiteral("%1 is missing").arg(fileOrAny(m_statusFile));
    case Status::Unreadable: return QStringLiteral("%1 cannot be read").arg(fileOrAny(m_statusFile));
    case Status::MalformedPlist: return QStringLiteral("%1 is malformed").arg(fileOrAny(m_statusFile));
    case Status::Incomplete: return QStringLiteral("the backup is incomplete (still being written)");
    case Status::EncryptionUnknown:
        return QStringLiteral("Manifest.plist is missing and Manifest.db is not a plain database, so whether the "
                              "backup is encrypted cannot be known");
    }
    return QString();
}

namespace {

// Why a folder is refused: the status and the file of the folder it is
// about (none for the folder itself). Status::Ok refuses nothing.
struct Refusal {
    CiTunesBackup::Status status = CiTunesBackup::Status::Ok;
    const char* file = nullptr;
    explicit operator bool() const { return status != CiTunesBackup::Status::Ok; }
};

// What the folder itself tells before any of its files is read.
struct FolderLook {
    Refusal refusal;
    bool hasDb = false;
    bool hasMbdb = false;
};

// The property lists of a backup folder as read so far.
struct BackupPlists {
    QVariantMap status;
    QVariantMap manifest;
    QVariantMap lockdown;  // the manifest's copy of the device facts
    QVariantMap info;
    QStringList absent;    // the plists a partial copy lacks
};

FolderLook lookAtFolder(const QString& given, const QString& path)
{
    FolderLook look;
    const QFileInfo dirInfo(path);
    if (given.trimmed().isEmpty() || !dirInfo.isDir()) {
        look.refusal.status = CiTunesBackup::Status::NotABackup;
        return look;
    }
    if (!dirInfo.isReadable() || !dirInfo.isExecutable()) {
        look.refusal.status = CiTunesBackup::Status::Unreadable;
        return look;
    }
    const QDir dir(path);
    const bool hasInfo = dir.exists(QStringLiteral("Info.plist"));
    const bool hasManifest = dir.exists(QStringLiteral("Manifest.plist"));
    const bool hasStatus = dir.exists(QStringLiteral("Status.plist"));
    look.hasDb = dir.exists(QStringLiteral("Manifest.db"));
    look.hasMbdb = dir.exists(QStringLiteral("Manifest.mbdb"));
    if (!hasInfo && !hasManifest && !hasStatus && !look.hasDb && !look.hasMbdb)
        look.refusal.status = CiTunesBackup::Status::NotABackup;
    return look;
}

// Status.plist and Manifest.plist are often left out of copies made by
// forensic tools or trimmed by hand; such a copy is still read, from
// Info.plist and the file list, and marked as a partial copy.
Refusal readStatusPlist(const QDir& dir, BackupPlists* p)
{
    const CiTunesBackup::Status s = loadDict(dir.filePath(QStringLiteral("Status.plist")), &p->status);
    if (s == CiTunesBackup::Status::MissingFile) {
        p->absent << QStringLiteral("Status.plist");
        return Refusal();
    }
    if (s != CiTunesBackup::Status::Ok)
        return {s, "Status.plist"};
    // idevicebackup2 and iTunes write "new" while a backup runs and
    // "finished" once it is complete.
    const QString snapshot = p->status.value(QStringLiteral("SnapshotState")).toString();
    if (snapshot.compare(QLatin1String("finished"), Qt::CaseInsensitive) != 0)
        return {CiTunesBackup::Status::Incomplete, "Status.plist"};
    return Refusal();
}

Refusal readManifestPlist(const QDir& dir, BackupPlists* p)
{
    const CiTunesBackup::Status s = loadDict(dir.filePath(QStringLiteral("Manifest.plist")), &p->manifest);
    if (s == CiTunesBackup::Status::MissingFile)
        p->absent << QStringLiteral("Manifest.plist");
    else if (s != CiTunesBackup::Status::Ok)
        return {s, "Manifest.plist"};
    p->lockdown = p->manifest.value(QStringLiteral("Lockdown")).toMap();
    return Refusal();
}

Refusal readInfoPlist(const QDir& dir, const QString& path, BackupPlists* p)
{
    const CiTunesBackup::Status s = loadDict(dir.filePath(QStringLiteral("Info.plist")), &p->info);
    if (s == CiTunesBackup::Status::MissingFile || s == CiTunesBackup::Status::MalformedPlist) {
        // Info.plist only repeats what the device told the backup: the
        // manifest's copy of the device facts serves as well.
        if (p->lockdown.isEmpty())
            return {s, "Info.plist"};
        Log(kTag, 1, "%s: Info.plist is %s; the device facts come from Manifest.plist", qPrintable(path),
            s == CiTunesBackup::Status::MissingFile ? "missing" : "malformed");
        p->info.clear();
        return Refusal();
    }
    if (s != CiTunesBackup::Status::Ok)
        return {s, "Info.plist"};
    return Refusal();
}

// Without Manifest.plist there is no key bag and no IsEncrypted: only a
// Manifest.db that is a plain SQLite database shows the backup is not
// encrypted (an encrypted backup's Manifest.db is ciphertext). Manifest.mbdb
// is plain in encrypted backups too, so it tells nothing.
Refusal plainWithoutManifestPlist(const QDir& dir, bool legacyManifest)
{
    if (legacyManifest)
        return {CiTunesBackup::Status::EncryptionUnknown, "Manifest.plist"};
    BackupPath::FileState fs;
    const int fd = BackupPath::openRegular(dir.filePath(QStringLiteral("Manifest.db")), &fs);
    if (fd < 0)
        return {CiTunesBackup::Status::Unreadable, "Manifest.db"};
    char head[16] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got != ssize_t(sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0)
        return {CiTunesBackup::Status::EncryptionUnknown, "Manifest.plist"};
    return Refusal();
}

struct DeviceFacts {
    QString name;
    QString productType;
    QString productVersion;
    QString serial;
    QString udid;
    QDateTime date;
};

// Info.plist first, then the manifest's copy; the backup's date from
// whichever plist has one.
DeviceFacts deviceFacts(const BackupPlists& p, const QString& folderName)
{
    DeviceFacts f;
    f.name = firstString(p.info, {"Device Name", "Display Name"});
    if (f.name.isEmpty())
        f.name = firstString(p.lockdown, {"DeviceName"});
    f.productType = firstString(p.info, {"Product Type"});
    if (f.productType.isEmpty())
        f.productType = firstString(p.lockdown, {"ProductType"});
    f.productVersion = firstString(p.info, {"Product Version"});
    if (f.productVersion.isEmpty())
        f.productVersion = firstString(p.lockdown, {"ProductVersion"});
    f.serial = firstString(p.info, {"Serial Number"});
    if (f.serial.isEmpty())
        f.serial = firstString(p.lockdown, {"SerialNumber"});
    f.udid = firstString(p.info, {"Target Identifier", "Unique Identifier"});
    if (f.udid.isEmpty())
        f.udid = firstString(p.lockdown, {"UniqueDeviceID"});
    if (f.udid.isEmpty())
        f.udid = folderName;
    f.date = firstDate(p.info, "Last Backup Date");
    if (!f.date.isValid())
        f.date = firstDate(p.status, "Date");
    if (!f.date.isValid())
        f.date = firstDate(p.manifest, "Date");
    return f;
}

} // namespace

bool CiTunesBackup::parseFromPath(const QString& folder)
{
    m_status = Status::Empty;
    m_statusFile.clear();
    m_absentPlists.clear();
    m_path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const FolderLook look = lookAtFolder(folder, m_path);
    if (look.refusal) {
        m_status = look.refusal.status;
        return false;
    }
    // Every failure below names the file it is about.
    auto fail = [this](const Refusal& r) {
        m_status = r.status;
        m_statusFile = QLatin1String(r.file);
        return false;
    };
    const QDir dir(m_path);
    BackupPlists plists;
    Refusal r = readStatusPlist(dir, &plists);
    if (!r)
        r = readManifestPlist(dir, &plists);
    m_absentPlists = plists.absent;
    if (r)
        return fail(r);
    const bool noManifest = plists.manifest.isEmpty() && m_absentPlists.contains(QLatin1String("Manifest.plist"));
    r = readInfoPlist(dir, m_path, &plists);
    if (r)
        return fail(r);
    if (!look.hasDb && !look.hasMbdb)
        return fail({Status::MissingFile, "Manifest.db"});
    m_legacyManifest = !look.hasDb;
    if (noManifest) {
        r = plainWithoutManifestPlist(dir, m_legacyManifest);
        if (r)
            return fail(r);
    }

    const DeviceFacts facts = deviceFacts(plists, dir.dirName());
    m_deviceName = facts.name;
    m_productType = facts.productType;
    m_productVersion = facts.productVersion;
    m_serial = facts.serial;
    m_udid = facts.udid;
    m_date = facts.date;

    const QVariant enc = plists.manifest.value(QStringLiteral("IsEncrypted"));
    if (enc.isValid() && enc.type() != QVariant::Bool)
        return fail({Status::MalformedPlist, "Manifest.plist"});
    m_encrypted = enc.toBool();
    m_keyBagBlob = plists.manifest.value(QStringLiteral("BackupKeyBag")).toByteArray();
    m_manifestKey = plists.manifest.value(QStringLiteral("ManifestKey")).toByteArray();
    m_size = -1;
    m_status = Status::Ok;
    if (isPartialCopy())
        Log(kTag, 1, "%s is a partial copy without %s; read as a finished, unencrypted backup", qPrintable(m_path),
            qPrintable(m_absentPlists.join(QStringLiteral(" and "))));
    return true;
}

QString CiTunesBackup::refusalText() const
{
    switch (m_status) {
    case Status::NotABackup:
        if (!QFileInfo(m_path).isDir())
            return QCoreApplication::translate("CiTunesBackup", "The folder does not exist.");
        return QCoreApplication::translate("CiTunesBackup",
            "The folder holds none of the files of an iTunes backup (Info.plist, Manifest.db).");
    case Status::MissingFile:
        if (m_statusFile == QLatin1String("Info.plist"))
            return QCoreApplication::translate("CiTunesBackup",
                "The folder holds no Info.plist, and no Manifest.plist that names the device, so the device of the "
                "backup is unknown.");
        return QCoreApplication::translate("CiTunesBackup",
            "The folder holds no list of the backup's files (Manifest.db or Manifest.mbdb).");
    case Status::Unreadable:
        if (m_statusFile.isEmpty())
            return QCoreApplication::translate("CiTunesBackup", "The folder cannot be read.");
        return QCoreApplication::translate("CiTunesBackup", "%1 in the folder cannot be read.").arg(m_statusFile);
    case Status::MalformedPlist:
        return QCoreApplication::translate("CiTunesBackup", "%1 in the folder is damaged.").arg(m_statusFile);
    case Status::Incomplete:
        return QCoreApplication::translate("CiTunesBackup",
            "The backup was not finished (Status.plist says it is still being written).");
    case Status::EncryptionUnknown:
        return QCoreApplication::translate("CiTunesBackup",
            "Manifest.plist is missing and Manifest.db is not a plain database: the backup may be encrypted, and "
            "an encrypted backup cannot be opened without Manifest.plist.");
    case Status::Empty:
    case Status::Ok:
        break;
    }
    return QString();
}

QString CiTunesBackup::deviceTypeName() const
{
    return CiTunesBackupManager::translateDeviceType(m_productType, true);
}

QString CiTunesBackup::backupDateString() const
{
    if (!m_date.isValid())
        return QString();
    return m_date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

qint64 CiTunesBackup::backupSize() const
{
    if (m_size >= 0 || m_path.isEmpty())
        return m_size < 0 ? 0 : m_size;
    qint64 total = 0;
    QDirIterator it(m_path, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    m_size = total;
    return total;
}

CiTunesBackup::PasswordResult CiTunesBackup::checkPassword(const QString& password)
{
    return passwordCheck().check(password);
}

CiTunesBackup::PasswordCheck CiTunesBackup::passwordCheck() const
{
    PasswordCheck c;
    c.m_link = m_link;
    c.m_readable = m_status == Status::Ok;
    c.m_encrypted = m_encrypted;
    c.m_legacyManifest = m_legacyManifest;
    c.m_keyBagBlob = m_keyBagBlob;
    c.m_manifestKey = m_manifestKey;
    c.m_udid = m_udid;
    return c;
}

CiTunesBackup::PasswordResult CiTunesBackup::PasswordCheck::check(const QString& password)
{
    QMap<quint32, QByteArray> keys;
    m_result = run(password, &keys);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        BackupCrypto::wipe(it.value());
    return m_result;
}

bool CiTunesBackup::PasswordCheck::opens(const QString& password)
{
    QMap<quint32, QByteArray> keys;
    m_result = run(password, &keys);
    if (m_result == PasswordResult::Ok && m_encrypted && !m_legacyManifest && !m_manifestKey.isEmpty()) {
        // Cheap (one unwrap), so a backup whose Manifest.db key is broken
        // shows up as damaged at the password check already, not as an
        // empty scan.
        QByteArray key = BackupKeyBag::unwrapWithClass(keys, m_manifestKey);
        if (key.size() != 32) {
            Log(kTag, 2, "The manifest key of the backup %s cannot be unwrapped", qPrintable(m_udid));
            m_result = PasswordResult::Damaged;
            handBack(m_result, nullptr, QByteArray(), QByteArray());
        }
        BackupCrypto::wipe(key);
    }
    for (auto it = keys.begin(); it != keys.end(); ++it)
        BackupCrypto::wipe(it.value());
    return m_result == PasswordResult::Ok;
}

CiTunesBackup::PasswordResult CiTunesBackup::PasswordCheck::run(const QString& password,
                                                               QMap<quint32, QByteArray>* keys)
{
    // No lock is held while the (seconds long) key derivation runs, and the
    // reader's own lock never while the manager's is taken.
    auto finish = [this](PasswordResult r) {
        handBack(r, nullptr, QByteArray(), QByteArray());
        return r;
    };
    if (!m_readable)
        return finish(PasswordResult::Damaged);
    if (!m_encrypted)
        return finish(PasswordResult::Ok);
    BackupKeyBag bag;
    if (!bag.parse(m_keyBagBlob)) {
        Log(kTag, 2, "The key bag of the backup %s cannot be parsed", qPrintable(m_udid));
        return finish(PasswordResult::Damaged);
    }
    const QByteArray verifier = verifierFor(bag, password);
    const QByteArray bagId = BackupCrypto::sha256(m_keyBagBlob);
    if (knownKeys(verifier, bagId, keys))
        return PasswordResult::Ok;
    QByteArray pw = password.toUtf8();
    const BackupKeyBag::UnlockResult r = bag.unlock(pw, keys);
    BackupCrypto::wipe(pw);
    switch (r) {
    case BackupKeyBag::UnlockResult::Ok:
        handBack(PasswordResult::Ok, keys, verifier, bagId);
        return PasswordResult::Ok;
    case BackupKeyBag::UnlockResult::WrongPassword:
        return finish(PasswordResult::WrongPassword);
    case BackupKeyBag::UnlockResult::Damaged:
        Log(kTag, 2, "The key bag of the backup %s is damaged", qPrintable(m_udid));
        return finish(PasswordResult::Damaged);
    case BackupKeyBag::UnlockResult::Refused:
        Log(kTag, 2, "The key bag of the backup %s asks for iteration counts beyond any iOS (%u, %u); refused",
            qPrintable(m_udid), bag.dpic(), bag.iterations());
        return finish(PasswordResult::Refused);
    }
    return finish(PasswordResult::Damaged);
}

bool CiTunesBackup::PasswordCheck::knownKeys(const QByteArray& verifier, const QByteArray& bagId,
                                             QMap<quint32, QByteArray>* keys)
{
    if (!m_link)
        return false;
    QMutexLocker linkLock(&m_link->mutex);
    CiTunesBackup* reader = m_link->reader;
    if (!reader)
        return false;
    {
        QMutexLocker lock(&reader->m_mutex);
        if (!reader->m_classKeys.keys.isEmpty() && sameBytes(verifier, reader->m_localVerifier)) {
            *keys = reader->m_classKeys.keys;
            reader->m_lastPassword = PasswordResult::Ok;
            return true;
        }
    }
    CiTunesBackupManager* manager = reader->m_manager.load();
    if (!manager || !manager->sessionKeys(bagId, verifier, keys))
        return false;
    QMutexLocker lock(&reader->m_mutex);
    for (auto it = reader->m_classKeys.keys.begin(); it != reader->m_classKeys.keys.end(); ++it)
        BackupCrypto::wipe(it.value());
    reader->m_classKeys.keys = *keys;
    reader->m_classKeys.keysChanged();
    reader->m_localVerifier = verifier;
    reader->m_lastPassword = PasswordResult::Ok;
    return true;
}

void CiTunesBackup::PasswordCheck::handBack(PasswordResult r, const QMap<quint32, QByteArray>* keys,
                                            const QByteArray& verifier, const QByteArray& bagId)
{
    if (!m_link)
        return;
    QMutexLocker linkLock(&m_link->mutex);
    CiTunesBackup* reader = m_link->reader;
    if (!reader)
        return;  // nobody asks any more; the keys go with the check
    {
        QMutexLocker lock(&reader->m_mutex);
        reader->m_lastPassword = r;
        if (keys) {
            for (auto it = reader->m_classKeys.keys.begin(); it != reader->m_classKeys.keys.end(); ++it)
                BackupCrypto::wipe(it.value());
            reader->m_classKeys.keys = *keys;
            reader->m_classKeys.keysChanged();
            reader->m_localVerifier = verifier;
        }
    }
    if (keys) {
        if (CiTunesBackupManager* manager = reader->m_manager.load())
            manager->storeSessionKeys(bagId, verifier, *keys);
    }
}

CiTunesBackup::PasswordResult CiTunesBackup::lastPasswordResult() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastPassword;
}

bool CiTunesBackup::isUnlocked() const
{
    QMutexLocker lock(&m_mutex);
    return !m_encrypted || !m_classKeys.keys.isEmpty();
}

bool CiTunesBackup::unlockedKeys(QMap<quint32, QByteArray>* keys) const
{
    QMutexLocker lock(&m_mutex);
    if (m_classKeys.keys.isEmpty())
        return false;
    *keys = m_classKeys.keys;
    return true;
}

bool CiTunesBackup::decryptTo(const QString& password, const QString& folder, bool check, CIProgressCallback* progress)
{
    if (progress)
        progress->setRange(100);
    if (checkPassword(password) != PasswordResult::Ok)
        return false;
    if (!manifestKeyUsable())
        return false;
    if (check)
        return true;  // a password check writes nothing
    if (progress && !progress->advance(40))
        return false;
    CSubProgress manifestPart(progress, 60);
    if (!readManifestInto(folder.isEmpty() ? privateWorkRoot() : folder, progress ? &manifestPart : nullptr))
        return false;
    if (progress)
        progress->finish();
    return true;
}

bool CiTunesBackup::manifestKeyUsable()
{
    // Cheap (one unwrap), so a backup whose Manifest.db key is broken shows
    // up as damaged at the password check already, not as an empty scan.
    if (!m_encrypted || m_legacyManifest || m_manifestKey.isEmpty())
        return true;
    QMap<quint32, QByteArray> keys;
    if (!unlockedKeys(&keys))
        return false;
    QByteArray key = BackupKeyBag::unwrapWithClass(keys, m_manifestKey);
    for (auto it = keys.begin(); it != keys.end(); ++it)
        BackupCrypto::wipe(it.value());
    const bool ok = key.size() == 32;
    BackupCrypto::wipe(key);
    if (!ok) {
        Log(kTag, 2, "The manifest key of the backup %s cannot be unwrapped", qPrintable(m_udid));
        QMutexLocker lock(&m_mutex);
        m_lastPassword = PasswordResult::Damaged;
    }
    return ok;
}

QString CiTunesBackup::privateWorkRoot() const
{
    const QString tmp = tmpPathForRecovery();
    return tmp.isEmpty() ? QDir::tempPath() : tmp;
}

bool CiTunesBackup::loadManifest(CIProgressCallback* progress)
{
    if (m_status != Status::Ok)
        return false;
    if (m_encrypted && !isUnlocked())
        return false;
    return readManifestInto(privateWorkRoot(), progress);
}

namespace {

// How the private copy of the backup's file list came out.
enum class ListCopy {
    Ok,
    Failed,    // not there, not a regular file, or unreadable (logged)
    DiskFull,  // the disk of the working folder filled up
    Damaged,   // the manifest key or the database's ciphertext is broken
};

// Read from a private copy too: only a regular file of the backup, never
// through a link, never waiting on a FIFO.
ListCopy copyLegacyList(const QString& backupFolder, const QString& copy, const QString& udid)
{
    const BackupPath::FileState fs = BackupPath::copyRegular(backupFolder + QStringLiteral("/Manifest.mbdb"), copy);
    if (fs == BackupPath::FileState::Regular)
        return ListCopy::Ok;
    Log(kTag, 2, "Manifest.mbdb of the backup %s cannot be read (%s)", qPrintable(udid),
        fs == BackupPath::FileState::Refused ? "not a regular file" : "read error");
    return ListCopy::Failed;
}

// The backup's own Manifest.db, opened for reading in place: only a regular
// file (a link could lead anywhere, a FIFO would wait for ever). The
// descriptor (-1 when refused) keeps the very file checked open while the
// list is read through its /proc path.
int openPlainList(const QString& source, const QString& udid, QString* path)
{
    BackupPath::FileState fs;
    const int fd = BackupPath::openRegular(source, &fs);
    *path = BackupPath::descriptorPath(fd);
    if (fd >= 0 && !path->isEmpty()) {
#ifdef POSIX_FADV_WILLNEED
        // SQLite reads it a page at a time, in the order of its tree: the
        // system fetches the whole file ahead in large reads instead.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
#endif
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    Log(kTag, 2, "Manifest.db of the backup %s cannot be read (%s)", qPrintable(udid),
        fs == BackupPath::FileState::Refused ? "not a regular file" : "read error");
    return -1;
}

// Unwraps the Manifest.db key with the class keys (wiped here) and decrypts
// the database into `copy`, from the very file checked to be a regular one.
ListCopy decryptList(QMap<quint32, QByteArray>& classKeys, const QByteArray& manifestKey, const QString& source,
                     const QString& copy, const QString& udid, const QString& workFolder)
{
    QByteArray key = BackupKeyBag::unwrapWithClass(classKeys, manifestKey);
    for (auto it = classKeys.begin(); it != classKeys.end(); ++it)
        BackupCrypto::wipe(it.value());
    if (key.size() != 32) {
        Log(kTag, 2, "The manifest key of the backup %s cannot be unwrapped", qPrintable(udid));
        return ListCopy::Damaged;
    }
    BackupPath::FileState fs;
    const int fd = BackupPath::openRegular(source, &fs);
    const QString opened = BackupPath::descriptorPath(fd);
    if (fd < 0 || opened.isEmpty()) {
        if (fd >= 0)
            ::close(fd);
        BackupCrypto::wipe(key);
        Log(kTag, 2, "Manifest.db of the backup %s cannot be read (%s)", qPrintable(udid),
            fs == BackupPath::FileState::Refused ? "not a regular file" : "read error");
        return ListCopy::Failed;
    }
    const BackupCrypto::StreamResult sr =
        BackupCrypto::decryptFile(key, opened, copy, -1, nullptr, BackupCrypto::Durability::Scratch);
    ::close(fd);
    BackupCrypto::wipe(key);
    if (sr == BackupCrypto::StreamResult::Ok)
        return ListCopy::Ok;
    Log(kTag, 2, "Manifest.db of the backup %s cannot be decrypted (%d)", qPrintable(udid), int(sr));
    if (sr == BackupCrypto::StreamResult::NoSpace
        || (sr == BackupCrypto::StreamResult::WriteError && noRoomLeft(workFolder)))
        return ListCopy::DiskFull;
    if (sr == BackupCrypto::StreamResult::BadLength || sr == BackupCrypto::StreamResult::BadPadding)
        return ListCopy::Damaged;
    return ListCopy::Failed;
}

} // namespace

bool CiTunesBackup::readManifestInto(const QString& workFolder, CIProgressCallback* progress)
{
    // The file list of a phone's backup is tens of thousands of entries
    // built on this thread: its heap grows in large steps.
    const HeapReturn::LargeSteps heapSteps;
    if (progress)
        progress->setRange(2);
    {
        QMutexLocker lock(&m_mutex);
        m_diskFullFolder.clear();
    }
    if (!ensureFolder(workFolder)) {
        Log(kTag, 2, "The working folder for the backup file list cannot be made");
        return false;
    }
    // A plain Manifest.db is read once, in place and read-only; an
    // encrypted one is decrypted into a folder only we can read and read
    // from there. Manifest.mbdb is read from a private copy.
    auto manifest = std::make_unique<BackupManifest>();
    BackupManifest::LoadResult r;
    if (!m_legacyManifest && !(m_encrypted && !m_manifestKey.isEmpty())) {
        QString path;
        const int fd = openPlainList(m_path + QStringLiteral("/Manifest.db"), m_udid, &path);
        if (fd < 0)
            return false;
        if (progress && !progress->advance(1)) {
            ::close(fd);
            return false;
        }
        r = manifest->loadDb(path, BackupManifest::DbFile::InBackup);
        ::close(fd);
    } else {
        QTemporaryDir work(workFolder + QStringLiteral("/manifest-XXXXXX"));
        if (!work.isValid()) {
            Log(kTag, 2, "A private folder for the backup file list cannot be made");
            return false;
        }
        if (m_legacyManifest) {
            const QString copy = work.filePath(QStringLiteral("Manifest.mbdb"));
            if (copyLegacyList(m_path, copy, m_udid) != ListCopy::Ok)
                return false;
            r = manifest->loadMbdb(copy);
        } else {
            const QString copy = work.filePath(QStringLiteral("Manifest.db"));
            QMap<quint32, QByteArray> keys;
            if (!unlockedKeys(&keys))
                return false;
            const ListCopy made =
                decryptList(keys, m_manifestKey, m_path + QStringLiteral("/Manifest.db"), copy, m_udid, workFolder);
            if (made == ListCopy::DiskFull || made == ListCopy::Damaged) {
                QMutexLocker lock(&m_mutex);
                if (made == ListCopy::DiskFull)
                    m_diskFullFolder = workFolder;
                else
                    m_lastPassword = PasswordResult::Damaged;
            }
            if (made != ListCopy::Ok)
                return false;
            if (progress && !progress->advance(1))
                return false;
            r = manifest->loadDb(copy);
        }
    }
    if (r != BackupManifest::LoadResult::Ok) {
        Log(kTag, 2, "The file list of the backup %s cannot be read (%d)", qPrintable(m_udid), int(r));
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_manifest = std::move(manifest);
    }
    if (progress)
        progress->finish();
    return true;
}

const BackupManifest* CiTunesBackup::manifest() const
{
    QMutexLocker lock(&m_mutex);
    return m_manifest.get();
}

QString CiTunesBackup::workingPathFor(const BackupFileEntry& entry) const
{
    return workingPathUnder(tmpPathForRecovery(), entry);
}

QString CiTunesBackup::workingPathUnder(const QString& root, const BackupFileEntry& entry)
{
    if (root.isEmpty() || !BackupPath::isSafeDomain(entry.domain) || !BackupPath::isSafeRelativePath(entry.relativePath))
        return QString();
    return BackupPath::safeJoin(root, entry.domain + QLatin1Char('/') + entry.relativePath);
}

CiTunesBackup::ExtractResult CiTunesBackup::extractFile(const BackupFileEntry& entry, const QString& targetPath,
                                                       CIProgressCallback* progress, BackupCrypto::Durability durability)
{
    return extract(entry, targetPath, progress, durability, nullptr);
}

CiTunesBackup::ExtractResult CiTunesBackup::extractFile(const BackupFileEntry& entry, const QString& targetPath,
                                                       BackupCrypto::KeptFiles& kept, CIProgressCallback* progress)
{
    return extract(entry, targetPath, progress, BackupCrypto::Durability::Synced, &kept);
}

namespace {

// Prefix folders held open by every reader of the process together.
constexpr int kHeldPrefixes = 256;
std::atomic<int> g_heldPrefixes{0};

// A stored file in an open prefix folder, opened as BackupPath::openRegularAt()
// opens one name (never through a link, never waiting on a FIFO, only a
// regular file) in two system calls instead of four: O_NONBLOCK is left set,
// as it changes nothing for the reads of a regular file. Whatever is not
// plainly a regular file is left to BackupPath, which decides as always.
int openStoredName(int folderFd, const QByteArray& name, BackupPath::FileState* state, qint64* size)
{
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            *state = BackupPath::FileState::Regular;
            if (size)
                *size = qint64(st.st_size);
            return fd;
        }
        ::close(fd);
    }
    return BackupPath::openRegularAt(folderFd, name, state, size);
}

} // namespace

struct CiTunesBackup::FolderHandle {
    explicit FolderHandle(const QString& folder)
        : path(folder), fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        for (std::atomic<int>& p : prefixes)
            p.store(-1, std::memory_order_relaxed);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The stored file of an id, as BackupPath::openStoredAt() opens it, with
    // the prefix folders held open once met: opening and closing the prefix
    // folder again was two of the few system calls a small file costs.
    // Only folders that opened (never through a link) are kept; a prefix
    // that failed is tried again next time, as before. The process holds at
    // most kHeldPrefixes of them, whatever the number of readers; beyond,
    // a prefix folder is opened for each file as before.
    int openStored(const QString& fileId, BackupPath::FileState* state, qint64* size)
    {
        if (!BackupPath::isValidFileId(fileId))
            return BackupPath::openStoredAt(fd, fileId, state, size);
        const QByteArray id = fileId.toLower().toLatin1();
        std::atomic<int>& slot = prefixes[size_t(id.left(2).toUInt(nullptr, 16) & 0xFF)];
        int prefixFd = slot.load(std::memory_order_acquire);
        if (prefixFd < 0) {
            const int opened =
                ::openat(fd, id.left(2).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (opened < 0)
                return BackupPath::openStoredAt(fd, fileId, state, size);  // decides as it always did
            if (g_heldPrefixes.fetch_add(1) >= kHeldPrefixes) {
                g_heldPrefixes.fetch_sub(1);
                ::close(opened);
                return BackupPath::openStoredAt(fd, fileId, state, size);
            }
            int expected = -1;
            if (slot.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
                prefixFd = opened;
            } else {
                g_heldPrefixes.fetch_sub(1);
                ::close(opened);
                prefixFd = expected;
            }
        }
        const int file = openStoredName(prefixFd, id, state, size);
        if (file >= 0 || *state != BackupPath::FileState::Missing)
            return file;
        return BackupPath::openRegularAt(fd, id, state, size);  // flat, as older backups keep it
    }

    ~FolderHandle();
    const QString path;
    const int fd;
    std::array<std::atomic<int>, 256> prefixes;
};

CiTunesBackup::FolderHandle::~FolderHandle()
{
    for (std::atomic<int>& p : prefixes) {
        if (p.load() >= 0) {
            ::close(p.load());
            g_heldPrefixes.fetch_sub(1);
        }
    }
    if (fd >= 0)
        ::close(fd);
}

std::shared_ptr<CiTunesBackup::FolderHandle> CiTunesBackup::backupFolder() const
{
    QMutexLocker lock(&m_mutex);
    if (m_folder && m_folder->path == m_path)
        return m_folder;
    // A scan reads tens of thousands of files: opening the folder for each
    // doubled the system calls of a small file. Each stored file is still
    // opened below this descriptor and never through a link.
    auto folder = std::make_shared<FolderHandle>(m_path);
    if (folder->fd < 0)
        return nullptr;
    m_folder = folder;
    return folder;
}

namespace {

// The folder holding `path` ("" above the root).
QString parentFolder(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || path == QLatin1String("/"))
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool isFolderPath(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool CiTunesBackup::ensureTargetFolder(const QString& folder, bool* known)
{
    // The folder and those above it up to the nearest one met before,
    // deepest first. A backup's tens of thousands of files go into
    // thousands of folders: each is made with one mkdir() when first met
    // and never tried again (QDir::mkpath() tried the folders above it
    // each time, most of them there already).
    std::vector<QString> chain;
    bool anchored = false;
    {
        QMutexLocker lock(&m_mutex);
        *known = m_targetFolders.contains(folder);
        if (*known)
            return true;
        for (QString p = folder; !p.isEmpty(); p = parentFolder(p)) {
            if (m_targetFolders.contains(p)) {
                anchored = true;
                break;
            }
            chain.push_back(p);
        }
    }
    // Nothing above it met yet (the first file of a run): looked up from
    // the folder itself to the nearest one that is there.
    size_t toMake = chain.size();
    if (!anchored) {
        for (toMake = 0; toMake < chain.size(); ++toMake) {
            struct stat st;
            if (::stat(QFile::encodeName(chain[toMake]).constData(), &st) == 0) {
                if (!S_ISDIR(st.st_mode))
                    return false;
                break;
            }
        }
    }
    // Made from the top down; one made meanwhile by another thread or
    // process is as good.
    for (size_t i = toMake; i-- > 0;) {
        if (::mkdir(QFile::encodeName(chain[i]).constData(), 0777) == 0)
            continue;
        const int error = errno;
        if (error == EEXIST && isFolderPath(chain[i]))
            continue;
        // A folder met before has gone since (removed by hand between two
        // recoveries, say): the whole path is made again.
        if (error != ENOENT || !QDir().mkpath(folder))
            return false;
        break;
    }
    QMutexLocker lock(&m_mutex);
    if (m_targetFolders.size() > 100000)
        m_targetFolders.clear();
    for (const QString& p : chain)
        m_targetFolders.insert(p);
    return true;
}

void CiTunesBackup::forgetTargetFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_targetFolders.remove(folder);
}

QByteArray CiTunesBackup::fileKey(const BackupFileInfo& info) const
{
    // As BackupKeyBag::unwrapWithClass() with the class keys, without a
    // copy of them and without a new key schedule per file.
    const QByteArray& classAndKey = info.encryptionKey;
    if (classAndKey.size() < 4 + 24)
        return QByteArray();
    const quint32 cls = info.protectionClass
        ? info.protectionClass
        : qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(classAndKey.constData()));
    // The unwrap itself runs outside the lock: the scan's photo workers
    // each unwrap a key per file, and one unwrap under the lock at a time
    // held them all, and every other user of the lock, in line.
    std::unique_ptr<BackupCrypto::KeyUnwrap> unwrap;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_classKeys.poolLock);
        generation = m_classKeys.generation;
        auto pool = m_classKeys.unwraps.find(cls);
        if (pool != m_classKeys.unwraps.end() && !pool->second.empty()) {
            unwrap = std::move(pool->second.back());
            pool->second.pop_back();
        }
    }
    if (!unwrap) {
        // None of its class is free (the first file of the class, or every
        // one is in use on another thread): a new unwrapper.
        QMutexLocker lock(&m_mutex);
        const auto classKey = m_classKeys.keys.constFind(cls);
        if (classKey == m_classKeys.keys.constEnd())
            return QByteArray();
        unwrap = std::make_unique<BackupCrypto::KeyUnwrap>(classKey.value());
    }
    const QByteArray key = unwrap->unwrap(classAndKey.mid(4));
    std::lock_guard<std::mutex> lock(m_classKeys.poolLock);
    // Keys changed since the look at the pool: this one goes (its schedule
    // cleansed).
    if (m_classKeys.generation == generation)
        m_classKeys.unwraps[cls].push_back(std::move(unwrap));
    return key;
}

namespace {

// How one extracted file is written: under its temporary name, then named
// by itself (durability) or by a batch (kept).
struct Target {
    const QString& path;
    CIProgressCallback* progress;
    BackupCrypto::Durability durability;
    BackupCrypto::KeptFiles* kept;
};

// Writes the content of an opened stored file to the target: decrypted with
// `key`, or copied as it is when there is no key.
CiTunesBackup::ExtractResult writeContent(int sourceFd, qint64 storedSize, const QByteArray& key, qint64 plainSize,
                                          const Target& t)
{
    using namespace BackupCrypto;
    if (!key.isEmpty()) {
        return fromStream(t.kept ? decryptFile(key, sourceFd, t.path, plainSize, *t.kept, t.progress)
                                 : decryptFile(key, sourceFd, t.path, plainSize, t.progress, t.durability));
    }
    if (t.kept) {
        OutputFile out(t.path, *t.kept);
        return fromStream(copyFile(sourceFd, storedSize, out, t.progress));
    }
    OutputFile out(t.path, t.durability);
    return fromStream(copyFile(sourceFd, storedSize, out, t.progress));
}

bool isFolder(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

CiTunesBackup::ExtractResult CiTunesBackup::extract(const BackupFileEntry& entry, const QString& targetPath,
                                                   CIProgressCallback* progress, BackupCrypto::Durability durability,
                                                   BackupCrypto::KeptFiles* kept)
{
    if (!entry.isFile())
        return ExtractResult::NotAFile;
    if (!BackupPath::isValidFileId(entry.fileId) || !BackupPath::isSafeRelativePath(entry.relativePath)
        || !BackupPath::isSafeDomain(entry.domain) || targetPath.isEmpty() || targetPath.contains(QChar(0)))
        return ExtractResult::UnsafePath;
    // The stored content is opened once, below the backup folder and never
    // through a link (of the file or of its prefix folder); only a regular
    // file is read.
    BackupPath::FileState state = BackupPath::FileState::Missing;
    qint64 storedSize = -1;
    int sourceFd = -1;
    if (const std::shared_ptr<FolderHandle> folder = backupFolder())
        sourceFd = folder->openStored(entry.fileId, &state, &storedSize);
    if (sourceFd < 0)
        return state == BackupPath::FileState::Missing ? ExtractResult::MissingContent
               : state == BackupPath::FileState::Refused ? ExtractResult::NotAFile
                                                          : ExtractResult::ReadError;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closeSource{sourceFd};
    const QString folder = QFileInfo(targetPath).absolutePath();
    bool knownFolder = false;
    if (!ensureTargetFolder(folder, &knownFolder))
        return ExtractResult::WriteError;

    const BackupFileInfo info = BackupManifest::info(entry);
    const bool plain = !m_encrypted || info.encryptionKey.isEmpty();
    if (plain && m_encrypted && info.size != 0)
        return ExtractResult::NoKey;
    QByteArray key;
    if (!plain && (key = fileKey(info)).size() != 32) {
        BackupCrypto::wipe(key);
        return ExtractResult::NoKey;
    }
    const Target target{targetPath, progress, durability, kept};
    ExtractResult result = writeContent(sourceFd, storedSize, key, info.size, target);
    // A folder met before may have gone since (removed by hand between two
    // recoveries, say): it is made again and the file written once more.
    if (result == ExtractResult::WriteError && knownFolder && !isFolder(folder)) {
        forgetTargetFolder(folder);
        if (!ensureTargetFolder(folder, &knownFolder))
            result = ExtractResult::WriteError;
        else if (::lseek(sourceFd, 0, SEEK_SET) != 0)
            result = ExtractResult::ReadError;
        else
            result = writeContent(sourceFd, storedSize, key, info.size, target);
    }
    BackupCrypto::wipe(key);
    return result;
}

CiTunesBackup::ExtractResult CiTunesBackup::openContent(const BackupFileEntry& entry, int* fd, QByteArray* key,
                                                       qint64* storedBytes)
{
    *fd = -1;
    key->clear();
    if (!entry.isFile())
        return ExtractResult::NotAFile;
    if (!BackupPath::isValidFileId(entry.fileId))
        return ExtractResult::UnsafePath;
    BackupPath::FileState state = BackupPath::FileState::Missing;
    qint64 storedSize = -1;
    const std::shared_ptr<FolderHandle> folder = backupFolder();
    const int opened = folder ? folder->openStored(entry.fileId, &state, &storedSize) : -1;
    if (opened < 0)
        return state == BackupPath::FileState::Missing ? ExtractResult::MissingContent
               : state == BackupPath::FileState::Refused ? ExtractResult::NotAFile
                                                          : ExtractResult::ReadError;
    const BackupFileInfo info = BackupManifest::info(entry);
    if (m_encrypted && !info.encryptionKey.isEmpty()) {
        // The scan opens every photo this way: one key schedule per class,
        // no copy of the class keys per file.
        *key = fileKey(info);
        if (key->size() != 32) {
            BackupCrypto::wipe(*key);
            ::close(opened);
            return ExtractResult::NoKey;
        }
    } else if (m_encrypted && info.size != 0) {
        ::close(opened);
        return ExtractResult::NoKey;
    }
    *fd = opened;
    if (storedBytes)
        *storedBytes = storedSize;
    return ExtractResult::Ok;
}

std::shared_ptr<OnDemandFiles> CiTunesBackup::makeOnDemandFiles() const
{
    QMap<quint32, QByteArray> keys;
    if (!m_encrypted || !unlockedKeys(&keys))
        return nullptr;
    return std::make_shared<OnDemandFiles>(backupPath(), keys);
}

void CiTunesBackup::setTmpPathForRecovery(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_tmpPath = folder;
}

QString CiTunesBackup::tmpPathForRecovery() const
{
    QMutexLocker lock(&m_mutex);
    return m_tmpPath;
}

int CiTunesBackup::cloudTypeOf(int dataType)
{
    return cloudTypeOfDataType(dataType);
}

QSet<int> CiTunesBackup::dataTypesOfCloud(const QSet<int>& cloudTypes)
{
    QSet<int> out;
    for (int t = 0; t < DT_Count; ++t)
        if (cloudTypes.contains(cloudTypeOf(t)))
            out.insert(t);
    return out;
}

void CiTunesBackup::setNotePasswords(const QStringList& passwords)
{
    QMutexLocker lock(&m_mutex);
    m_notePasswords = passwords;
}

QStringList CiTunesBackup::notePasswords() const
{
    QMutexLocker lock(&m_mutex);
    return m_notePasswords;
}

QString CiTunesBackup::ensureWorkFolder()
{
    QString folder = tmpPathForRecovery();
    if (!folder.isEmpty()) {
        ensureFolder(folder);
        return folder;
    }
    // No working folder was given: a private one of our own, kept for the
    // review (decrypted files stay readable while it is shown).
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/backup-work-XXXXXX"));
    if (!dir.isValid())
        return QString();
    dir.setAutoRemove(false);
    setTmpPathForRecovery(dir.path());
    return dir.path();
}

namespace {

// The scan's type set narrows the kinds in restore mode and for a partly
// downloaded iCloud backup; an empty set means every kind.
QSet<int> wantedKinds(const QSet<int>& cloudKinds)
{
    QSet<int> wanted = CiTunesBackup::dataTypesOfCloud(cloudKinds);
    if (cloudKinds.isEmpty())
        for (int t = 0; t < DT_Count; ++t)
            wanted.insert(t);
    return wanted;
}

std::vector<Collect::KindJob> kindJobs(const QSet<int>& wanted, Collect::CollectContext& ctx)
{
    std::vector<Collect::KindJob> jobs;
    for (int t = 0; t < DT_Count; ++t)
        if (wanted.contains(t))
            jobs.push_back({t, Collect::createCollector(t), 1.0});
    Collect::weighKinds(ctx, jobs);
    return jobs;
}

// The steps the kinds share: the callback's current range, or 100 when it
// has none yet.
int progressBudget(CIProgressCallback* progress)
{
    int budget = progress ? progress->range() : 0;
    if (progress && budget <= 0) {
        progress->setRange(100);
        budget = 100;
    }
    return budget;
}

} // namespace

bool CiTunesBackup::collectDatas(VqBackup* store, CIProgressCallback* progress, QSet<int> kinds, bool useRequested)
{
    if (!store || m_status != Status::Ok)
        return false;
    if (!manifest()) {
        if (m_encrypted && !isUnlocked()) {
            Log(kTag, 2, "The encrypted backup %s is not unlocked; nothing is collected", qPrintable(m_udid));
            return false;
        }
        if (!loadManifest(nullptr))
            return false;
    }
    const QString work = ensureWorkFolder();
    if (work.isEmpty()) {
        Log(kTag, 2, "No working folder for the scan of %s", qPrintable(m_udid));
        return false;
    }
    const QSet<int> wanted = wantedKinds(kinds);
    const HeapReturn::LargeSteps heapSteps;
    HeapReturn::markThreadHeap();
    Log(kTag, 1, "Collecting %d kinds from %s%s", int(wanted.size()), qPrintable(m_udid),
        useRequested ? " (requested kinds)" : "");

    {
        QMutexLocker lock(&m_mutex);
        m_unread = Unread();
        m_diskFullFolder.clear();
    }
    Collect::forgetLocalOffsets();
    // The folders the scan held open go with it (once no other work on this
    // backup uses them); a later recovery opens what it needs again.
    struct DropFolder {
        CiTunesBackup* self;
        ~DropFolder()
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_folder.reset();
        }
    } dropFolder{this};
    Collect::CollectContext ctx(*this, store, work, notePasswords());
    // Whatever ends the collection, the damage found so far is kept.
    struct KeepDamage {
        CiTunesBackup* self;
        Collect::CollectContext& ctx;
        ~KeepDamage()
        {
            QMutexLocker lock(&self->m_mutex);
            self->m_unread.damaged = ctx.damagedSources();
            self->m_unread.missing = ctx.missingSources();
            self->m_unread.locked = ctx.lockedSources();
            self->m_unread.lostToFullDisk = ctx.lostToFullDisk();
            if (!self->m_unread.lostToFullDisk.isEmpty())
                self->m_diskFullFolder = ctx.workFolder();
        }
    } keepDamage{this, ctx};
    std::vector<Collect::KindJob> jobs = kindJobs(wanted, ctx);
    const bool stopped = !Collect::collectKinds(ctx, jobs, progress, progressBudget(progress));
    if (stopped)
        return false;
    if (progress)
        progress->finish();
    // What the full disk kept out is missing from the results: not a success.
    if (!ctx.lostToFullDisk().isEmpty()) {
        Log(kTag, 2, "The disk of the working folder %s is full; sources of %d kinds could not be read",
            qPrintable(work), int(ctx.lostToFullDisk().size()));
        return false;
    }
    return true;
}

QMap<int, QStringList> CiTunesBackup::damagedSources() const
{
    QMutexLocker lock(&m_mutex);
    return m_unread.damaged;
}

QMap<int, QStringList> CiTunesBackup::missingSources() const
{
    QMutexLocker lock(&m_mutex);
    return m_unread.missing;
}

QMap<int, QStringList> CiTunesBackup::lockedSources() const
{
    QMutexLocker lock(&m_mutex);
    return m_unread.locked;
}

QString CiTunesBackup::diskFullFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_diskFullFolder;
}

QMap<int, QStringList> CiTunesBackup::lostToFullDisk() const
{
    QMutexLocker lock(&m_mutex);
    return m_unread.lostToFullDisk;
}

QString CiTunesBackup::getDecryptedFile(const QString& password, const QString& fileName)
{
    if (m_status != Status::Ok || !BackupPath::isValidFileId(fileName))
        return QString();
    if (m_encrypted && !isUnlocked() && checkPassword(password) != PasswordResult::Ok)
        return QString();
    if (!manifest() && !loadManifest(nullptr))
        return QString();
    const BackupManifest* m = manifest();
    const BackupFileEntry* entry = m ? m->findByFileId(fileName) : nullptr;
    if (!entry || !entry->isFile())
        return QString();
    if (ensureWorkFolder().isEmpty())
        return QString();
    const QString target = workingPathFor(*entry);
    if (target.isEmpty() || extractFile(*entry, target, nullptr, BackupCrypto::Durability::Scratch) != ExtractResult::Ok)
        return QString();
    // A database's latest rows may be in its write-ahead log.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = target + QLatin1String(suffix);
        QFile::remove(companion);
        if (const BackupFileEntry* c = m->find(entry->domain, entry->relativePath + QLatin1String(suffix)))
            extractFile(*c, companion, nullptr, BackupCrypto::Durability::Scratch);
    }
    return target;
}

void CiTunesBackup::releaseCache()
{
    QMutexLocker lock(&m_mutex);
    m_manifest.reset();
}
