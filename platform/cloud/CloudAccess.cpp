#include "CloudAccess.h"

#include "CheckedName.h"

#include "Clock.h"
#include "TransferStall.h"
#include "CloudDisk.h"
#include "CloudHttp.h"
#include "DataTypeQuery.h"
#include "DownloadProgress.h"
#include "Log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRecursiveMutex>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <cstring>

namespace {

const char kTag[] = "cloud";

// Bounds on what the service (or a file on disk) may hand us.
constexpr qint64 kMaxJsonReply = 16 * 1024 * 1024;
// A whole phone's file list runs to some hundred thousand entries of a few
// hundred bytes each; Qt's JSON reader takes up to about 128 MiB.
constexpr qint64 kMaxFileListReply = 96 * 1024 * 1024;
constexpr int kMaxBackups = 1000;
constexpr int kMaxFiles = 500000;
constexpr qint64 kMaxFileSize = qint64(1) << 40;
constexpr int kMaxTokenChars = 512;
constexpr int kMaxAccountChars = 256;
constexpr int kMaxTextChars = 256;
constexpr int kMaxDomainChars = 512;
constexpr int kMaxPathChars = 4096;
constexpr qint64 kMaxRecordFiles = 128 * 1024 * 1024;
constexpr qint64 kMaxSmallFile = 1024 * 1024;
constexpr int kMaxCachedDirs = 10000;
// Retries of a file that brought new bytes before the connection broke;
// they do not use up the caller's attempts, but are bounded all the same.
constexpr int kMaxResumes = 1000;
constexpr qint64 kCopyPiece = 1024 * 1024;

const QString kMetaFile = QStringLiteral("KalderonCloud.plist");

bool isLowerHex(const QString& s, int length)
{
    if (s.size() != length)
        return false;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

bool isValidBackupId(const QString& id)
{
    // It names a folder: one part by the path rule, and plain characters.
    CheckedName::Limits limits;
    limits.maxChars = 128;
    if (!CheckedName::part(id, limits, nullptr, "iCloud").isValid())
        return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
              || u == '-'))
            return false;
    }
    return true;
}

bool isValidUdid(const QString& udid)
{
    if (udid.size() > 64)
        return false;
    for (const QChar c : udid) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'))
            return false;
    }
    return true;
}

bool intIn(const QJsonValue& v, qint64 lo, qint64 hi, qint64* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(lo) || d > double(hi))
        return false;
    *out = qint64(d);
    return true;
}

// A text field of a reply: strings only, clipped, without control characters.
QString textOf(const QJsonObject& o, const char* key, int maxChars = kMaxTextChars)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return QString();
    QString s = v.toString().left(maxChars);
    for (QChar& c : s)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return s;
}

QString cleanText(const QVariant& v, int maxChars = kMaxTextChars)
{
    QString s = v.type() == QVariant::String ? v.toString().left(maxChars) : QString();
    for (QChar& c : s)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return s;
}

QString fileIdFor(const QString& domain, const QString& relativePath)
{
    return CloudDisk::sha1Hex((domain + QLatin1Char('-') + relativePath).toUtf8());
}

// A file's path and domain from a list: the one path rule, with this
// format's limits. The domain is no folder name (files are kept by id), so
// only its whole length is bounded.
bool isSafeRelativePath(const QString& path)
{
    CheckedName::Limits limits;
    limits.maxChars = kMaxPathChars;
    return CheckedName::relative(path, limits, nullptr, "iCloud").isValid();
}

bool isSafeDomain(const QString& domain)
{
    CheckedName::Limits limits;
    limits.maxChars = kMaxDomainChars;
    limits.maxPartBytes = 4 * kMaxDomainChars;
    return CheckedName::part(domain, limits, nullptr, "iCloud").isValid();
}

// One entry of a file list (from the service or our own record); false when
// it must be dropped.
bool parseFileEntry(const QJsonObject& o, DeviceBackup::_ICloudFile* f)
{
    const QJsonValue id = o.value(QLatin1String("fileId"));
    const QJsonValue domain = o.value(QLatin1String("domain"));
    const QJsonValue path = o.value(QLatin1String("relativePath"));
    const QJsonValue digest = o.value(QLatin1String("sha256"));
    if (!id.isString() || !domain.isString() || !path.isString() || !digest.isString())
        return false;
    f->fileId = id.toString();
    f->domain = domain.toString();
    f->relativePath = path.toString();
    if (!isLowerHex(f->fileId, 40) || !isSafeDomain(f->domain) || !isSafeRelativePath(f->relativePath))
        return false;
    if (fileIdFor(f->domain, f->relativePath) != f->fileId)
        return false;
    if (!intIn(o.value(QLatin1String("size")), 0, kMaxFileSize, &f->size))
        return false;
    const QString hex = digest.toString();
    if (!isLowerHex(hex, 64))
        return false;
    f->sha256 = QByteArray::fromHex(hex.toLatin1());
    qint64 mode = 0100644;
    if (o.contains(QLatin1String("mode")) && !intIn(o.value(QLatin1String("mode")), 0, 0177777, &mode))
        return false;
    if ((mode & 0170000) != 0100000)
        return false;  // only regular files are ever written
    f->mode = int(mode);
    f->modified = 0;
    if (o.contains(QLatin1String("modified"))
        && !intIn(o.value(QLatin1String("modified")), 0, kMaxFileSize, &f->modified))
        return false;
    return true;
}

QJsonObject fileEntryJson(const DeviceBackup::_ICloudFile& f)
{
    QJsonObject o;
    o.insert(QStringLiteral("fileId"), f.fileId);
    o.insert(QStringLiteral("domain"), f.domain);
    o.insert(QStringLiteral("relativePath"), f.relativePath);
    o.insert(QStringLiteral("size"), double(f.size));
    o.insert(QStringLiteral("sha256"), QString::fromLatin1(f.sha256.toHex()));
    o.insert(QStringLiteral("mode"), f.mode);
    o.insert(QStringLiteral("modified"), double(f.modified));
    return o;
}

QJsonArray kindsJson(const QSet<int>& kinds)
{
    QList<int> sorted = kinds.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray a;
    for (int k : sorted)
        a.append(k);
    return a;
}

QSet<int> kindsFrom(const QJsonValue& v)
{
    QSet<int> out;
    const QJsonArray a = v.toArray();
    for (const QJsonValue& e : a) {
        qint64 k = 0;
        if (intIn(e, 0, CDT_Count - 1, &k))
            out.insert(int(k));
    }
    return out;
}

QSet<int> kindsFrom(const QVariant& v)
{
    QSet<int> out;
    if (v.type() != QVariant::List)
        return out;
    const QVariantList list = v.toList();
    for (const QVariant& e : list) {
        bool ok = false;
        const qlonglong k = e.toLongLong(&ok);
        if (ok && k >= 0 && k < CDT_Count)
            out.insert(int(k));
    }
    return out;
}

QVariantList kindsPlist(const QSet<int>& kinds)
{
    QList<int> sorted = kinds.values();
    std::sort(sorted.begin(), sorted.end());
    QVariantList out;
    for (int k : sorted)
        out << k;
    return out;
}

// "https://host[:port]" or "http://<loopback>[:port]"; empty when the text is
// not such an address.
QString normalisedServer(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QString();
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return QString();
    QUrl clean;
    clean.setScheme(scheme);
    clean.setHost(url.host().toLower());
    clean.setPort(url.port());
    return CloudHttp::addressAllowed(clean) ? clean.toString(QUrl::FullyEncoded) : QString();
}

// The folder name of a backup: never taken from the service's text itself.
// `account` is the keyed digest of the Apple ID; folders of earlier versions
// were named with the Apple ID itself, and keep their names.
QString keyFor(const QString& server, const QString& account, const QString& id)
{
    return CloudDisk::sha1Hex((server + QLatin1Char('\n') + account + QLatin1Char('\n') + id).toUtf8());
}

bool isValidKey(const QString& key)
{
    return isLowerHex(key, 40);
}

// A folder of ours: a link or file in its place is removed, then it is made.
bool ensureRealDir(const QString& path)
{
    if (CloudDisk::isRealDir(path))
        return true;
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
        QFile::remove(path);
    return QDir().mkpath(path) && CloudDisk::isRealDir(path);
}

bool sha256OfFile(const QString& path, QByteArray* digest)
{
    if (!CloudDisk::isRegularFile(path))
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return false;
    *digest = hash.result();
    return true;
}

struct StopHook {
    DownloadProgress* progress;
    bool operator()() const { return !progress || progress->setProgress(progress->current()); }
};

} // namespace

// A GET whose reply is a JSON object; the status code, or 0 on a failed
// transfer or a reply that is not a JSON object.
struct HttpReplyJson {
    int status = 0;
    bool stopped = false;
};

// What the library knows about one of its backups beyond DeviceBackup itself.
struct BackupMeta {
    // accountDigest: the keyed digest of the Apple ID it belongs to (never
    // the Apple ID). legacyAccount: the Apple ID a file of an earlier version
    // held, kept in memory until the digest replaces it in the file.
    QString id, accountDigest, legacyAccount, server, udid, key;
    bool listed = false;   // in the listing of the account signed in now
    bool onDisk = false;   // has a local copy (metadata file written or found)
    QString cacheRoot;     // the backup-cache root its folder is in
    // The current download list: the kinds it was made for, and per file the
    // kinds it belongs to.
    QSet<int> listKinds;
    QHash<QString, QSet<int>> fileKinds;
    // Files of that list that had changed on the service since the list before.
    int changedFiles = 0;
};

struct LastDownload {
    bool read = false;
    bool exists = false;
    bool finished = false;
    QSet<int> kinds;
};

// A backup as the service lists it, before it is matched with ours.
struct ListedBackup {
    BackupMeta meta;
    QString legacyKey;   // the folder an earlier version named with the Apple ID
    DeviceBackupInfo info;
};

struct CloudAccess::Private {
    mutable QRecursiveMutex mutex;
    QString backupRoot, dataRoot;
    QString serverText, server;  // as set, and normalised (empty: none usable)
    QString configPath;
    QStringList dataPaths;
    QStringList backupPaths;
    QByteArray token;
    QString account;         // the signed-in Apple ID (memory only)
    QString accountDigest;   // its keyed digest
    std::function<QByteArray()> keyProvider;
    QByteArray accountKey;   // the key of the digests, once obtained
    QList<DeviceBackup*> list;
    QHash<DeviceBackup*, BackupMeta> meta;
    // Backups that left the list: a caller may still hold them, so they
    // live as long as this object.
    QList<DeviceBackup*> graveyard;
    QHash<QString, LastDownload> records;  // by backup key
    QString lastError;

    // The keyed digest that stands for an Apple ID in every file written
    // (HMAC-SHA256 under the per-install key, hex). Worker threads only: the
    // key may have to be fetched from the desktop's keyring.
    QString digestOf(const QString& account)
    {
        if (account.isEmpty())
            return QString();
        QByteArray key;
        std::function<QByteArray()> provider;
        {
            QMutexLocker lock(&mutex);
            key = accountKey;
            provider = keyProvider;
        }
        if (key.isEmpty()) {
            if (provider)
                key = provider();
            if (key.isEmpty()) {
                // Nothing keeps a key for the next run: this run's digests
                // match only in this run, so earlier downloads then show as
                // another account's. Still never the Apple ID itself.
                Log(kTag, 1, "no protected key for account digests; they hold for this run only");
                key.resize(32);
                QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
            }
            QMutexLocker lock(&mutex);
            if (accountKey.isEmpty())
                accountKey = key;
            key = accountKey;
        }
        return QString::fromLatin1(
            QMessageAuthenticationCode::hash(account.toUtf8(), key, QCryptographicHash::Sha256).toHex());
    }
    void fail(const QString& why)
    {
        QMutexLocker lock(&mutex);
        lastError = why;
        Log(kTag, 2, "%s", qPrintable(why));
    }
    BackupMeta metaOf(DeviceBackup* b) const
    {
        QMutexLocker lock(&mutex);
        return meta.value(b);
    }
    template <typename F> void updateMeta(DeviceBackup* b, F f)
    {
        QMutexLocker lock(&mutex);
        auto it = meta.find(b);
        if (it != meta.end())
            f(*it);
    }
    QString session(QByteArray* bearer) const
    {
        QMutexLocker lock(&mutex);
        if (bearer)
            *bearer = token;
        return server;
    }
    void endSession()
    {
        QMutexLocker lock(&mutex);
        token.fill('\0');
        token.clear();
    }
    QString recordPath(const QString& key, bool files) const
    {
        QMutexLocker lock(&mutex);
        if (configPath.isEmpty() || key.isEmpty())
            return QString();
        return QDir(configPath).filePath(QStringLiteral("cloud-download-") + key
                                         + (files ? QStringLiteral(".files.json") : QStringLiteral(".json")));
    }
    QStringList dataRoots() const
    {
        QMutexLocker lock(&mutex);
        QStringList roots{dataRoot};
        for (const QString& p : dataPaths)
            if (!roots.contains(QDir::cleanPath(p)))
                roots << QDir::cleanPath(p);
        return roots;
    }
    // The complete downloaded copy of a file in any data cache, or empty.
    QString cachedFile(const QString& key, const DeviceBackup::_ICloudFile& f) const
    {
        if (key.isEmpty())
            return QString();
        for (const QString& root : dataRoots()) {
            const QString path = root + QLatin1Char('/') + key + QLatin1Char('/') + f.fileId;
            if (CloudDisk::regularFileSize(path) == f.size)
                return path;
        }
        return QString();
    }
    static QString unpackedPath(const QString& folder, const QString& fileId)
    {
        return folder + QLatin1Char('/') + fileId.left(2) + QLatin1Char('/') + fileId;
    }
    LastDownload lastDownload(const QString& key);
    void writeLastDownload(const QString& key, const BackupMeta& m, const QSet<int>& kinds, bool finished,
                           const DeviceBackup::FileMap* files);
    bool writeMetaFile(DeviceBackup* b, const BackupMeta& m);
    BackupMeta metaFromFile(const QVariantMap& plist, DeviceBackupInfo* info, QSet<int>* kinds) const;
    // Drops the local copies of the files of `fresh` that differ from the
    // backup's recorded earlier list; how many did.
    int dropChangedFiles(DeviceBackup* backup, const QString& key, const DeviceBackup::FileMap& fresh);
    HttpReplyJson getJson(const QString& path, DownloadProgress* progress, QJsonObject* out,
                          qint64 maxBody = kMaxJsonReply);
    class FileFetch;
    void digestLegacyRecords();
    DeviceBackup* adoptListed(const ListedBackup& l, const QString& digest, const QString& backupRoot);
    DeviceBackup* newListedBackup(const ListedBackup& l, const QString& backupRoot);
    void keepUnlisted(const QList<DeviceBackup*>& fresh);
    bool chooseFiles(const QJsonArray& array, const QList<int>& kinds, DataTypeQuery* query,
                     DownloadProgress* progress, DeviceBackup::FileMap* chosen,
                     QHash<QString, QSet<int>>* fileKinds);
    enum class Unpacked { Fatal, Skipped, Done };
    Unpacked unpackFile(const DeviceBackup::_ICloudFile& f, const QString& source, const QString& folder,
                        DownloadProgress* progress);
    bool describeBackup(DeviceBackup* backup, const BackupMeta& m, const QString& folder,
                        const DeviceBackup::FileMap& files, const QSet<QString>& present);
    void recordUnpacked(DeviceBackup* backup, const BackupMeta& m, const DeviceBackup::FileMap& files,
                        const QSet<QString>& present);
};

LastDownload CloudAccess::Private::lastDownload(const QString& key)
{
    {
        QMutexLocker lock(&mutex);
        const auto it = records.constFind(key);
        if (it != records.constEnd() && it->read)
            return *it;
    }
    LastDownload r;
    r.read = true;
    const QString path = recordPath(key, false);
    QByteArray data;
    if (!path.isEmpty() && CloudDisk::readRegularFile(path, kMaxSmallFile, &data)) {
        const QJsonObject o = QJsonDocument::fromJson(data).object();
        r.exists = o.value(QLatin1String("key")).toString() == key;
        r.finished = o.value(QLatin1String("finished")).toBool();
        r.kinds = kindsFrom(o.value(QLatin1String("kinds")));
    }
    QMutexLocker lock(&mutex);
    if (!key.isEmpty())
        records.insert(key, r);
    return r;
}

void CloudAccess::Private::writeLastDownload(const QString& key, const BackupMeta& m, const QSet<int>& kinds,
                                             bool finished, const DeviceBackup::FileMap* files)
{
    const QString path = recordPath(key, false);
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (files) {
        QJsonArray entries;
        for (const DeviceBackup::_ICloudFile& f : *files) {
            QJsonObject o = fileEntryJson(f);
            o.insert(QStringLiteral("kinds"), kindsJson(m.fileKinds.value(f.fileId)));
            entries.append(o);
        }
        QJsonObject doc;
        doc.insert(QStringLiteral("key"), key);
        doc.insert(QStringLiteral("files"), entries);
        if (!CloudDisk::writeFileAtomically(recordPath(key, true), QJsonDocument(doc).toJson(QJsonDocument::Compact)))
            Log(kTag, 2, "the file list of the download could not be recorded");
    }
    // What the record holds names the backup; no credential, session or
    // Apple ID is kept (a record of an earlier version loses its Apple ID
    // here).
    QJsonObject o;
    o.insert(QStringLiteral("key"), key);
    o.insert(QStringLiteral("backupId"), m.id);
    o.insert(QStringLiteral("server"), m.server);
    o.insert(QStringLiteral("kinds"), kindsJson(kinds));
    o.insert(QStringLiteral("finished"), finished);
    if (!CloudDisk::writeFileAtomically(path, QJsonDocument(o).toJson()))
        Log(kTag, 2, "the download could not be recorded");
    LastDownload r;
    r.read = r.exists = true;
    r.finished = finished;
    r.kinds = kinds;
    QMutexLocker lock(&mutex);
    records.insert(key, r);
}

bool CloudAccess::Private::writeMetaFile(DeviceBackup* b, const BackupMeta& m)
{
    const DeviceBackupInfo info = b->backupInfo();
    // The account only as its keyed digest; a file of an earlier version
    // that held the Apple ID is rewritten without it.
    QString digest = m.accountDigest;
    if (digest.isEmpty() && !m.legacyAccount.isEmpty()) {
        digest = digestOf(m.legacyAccount);
        updateMeta(b, [&digest](BackupMeta& meta) {
            meta.accountDigest = digest;
            meta.legacyAccount.clear();
        });
    }
    QVariantMap p;
    p.insert(QStringLiteral("Version"), 2);
    p.insert(QStringLiteral("BackupId"), m.id);
    p.insert(QStringLiteral("AccountDigest"), digest);
    // The folder's name: for an earlier version's folder it was made from
    // the Apple ID, which is no longer here to make it again.
    p.insert(QStringLiteral("Key"), m.key);
    p.insert(QStringLiteral("Server"), m.server);
    p.insert(QStringLiteral("UniqueDeviceID"), m.udid);
    p.insert(QStringLiteral("DeviceName"), info.deviceName);
    p.insert(QStringLiteral("ProductClass"), info.productClass);
    p.insert(QStringLiteral("ProductType"), info.productType);
    p.insert(QStringLiteral("SerialNumber"), info.serialNumber);
    p.insert(QStringLiteral("IOSVersion"), info.iosVersion);
    p.insert(QStringLiteral("BackupTime"), qMax(0, info.backupTime));
    p.insert(QStringLiteral("DownloadedKinds"), kindsPlist(b->downloadedTypes()));
    const QString folder = b->getBackupPath();
    return ensureRealDir(folder) && CloudDisk::writePlist(QDir(folder).filePath(kMetaFile), p, false);
}

BackupMeta CloudAccess::Private::metaFromFile(const QVariantMap& p, DeviceBackupInfo* info, QSet<int>* kinds) const
{
    BackupMeta m;
    m.id = cleanText(p.value(QStringLiteral("BackupId")), 128);
    m.server = normalisedServer(cleanText(p.value(QStringLiteral("Server")), 2048));
    m.udid = cleanText(p.value(QStringLiteral("UniqueDeviceID")), 64);
    // An earlier version wrote the Apple ID itself ("Account"); this one
    // writes its keyed digest and the folder's key.
    const QString digest = cleanText(p.value(QStringLiteral("AccountDigest")), 64);
    const QString key = cleanText(p.value(QStringLiteral("Key")), 40);
    m.legacyAccount = cleanText(p.value(QStringLiteral("Account")), kMaxAccountChars);
    if (isLowerHex(digest, 64))
        m.accountDigest = digest;
    if (!isValidBackupId(m.id) || m.server.isEmpty())
        return BackupMeta();
    if (!m.legacyAccount.isEmpty())
        m.key = keyFor(m.server, m.legacyAccount, m.id);
    else if (isValidKey(key) && !m.accountDigest.isEmpty())
        m.key = key;
    else if (!m.accountDigest.isEmpty())
        m.key = keyFor(m.server, m.accountDigest, m.id);
    else
        return BackupMeta();
    if (!m.legacyAccount.isEmpty())
        m.accountDigest.clear();  // made afresh from the Apple ID when the file is rewritten
    if (!isValidUdid(m.udid))
        m.udid.clear();
    // The table shows the Apple ID only of the account signed in now.
    info->account.clear();
    info->deviceName = cleanText(p.value(QStringLiteral("DeviceName")));
    info->productClass = cleanText(p.value(QStringLiteral("ProductClass")));
    info->productType = cleanText(p.value(QStringLiteral("ProductType")));
    info->serialNumber = cleanText(p.value(QStringLiteral("SerialNumber")));
    info->iosVersion = cleanText(p.value(QStringLiteral("IOSVersion")));
    bool ok = false;
    const qlonglong t = p.value(QStringLiteral("BackupTime")).toLongLong(&ok);
    info->backupTime = ok && t >= 0 && t <= INT_MAX ? int(t) : 0;
    *kinds = kindsFrom(p.value(QStringLiteral("DownloadedKinds")));
    return m;
}

// ---------------------------------------------------------------------------

CloudAccess::CloudAccess(const QString& backupCacheRoot, const QString& dataCacheRoot)
    : d(new Private)
{
    d->backupRoot = QDir::cleanPath(backupCacheRoot);
    d->dataRoot = QDir::cleanPath(dataCacheRoot);
    CloudHttp::globalInit();
}

CloudAccess::~CloudAccess()
{
    d->endSession();
    qDeleteAll(d->list);
    qDeleteAll(d->graveyard);
    delete d;
}

void CloudAccess::setServerUrl(const QString& url)
{
    QMutexLocker lock(&d->mutex);
    d->serverText = url;
    const QString normal = normalisedServer(url);
    if (normal != d->server) {
        // A session belongs to the server that gave it.
        d->token.fill('\0');
        d->token.clear();
    }
    d->server = normal;
}

QString CloudAccess::serverUrl() const
{
    QMutexLocker lock(&d->mutex);
    return d->serverText;
}

bool CloudAccess::isServiceAvailable() const
{
    QMutexLocker lock(&d->mutex);
    return !d->server.isEmpty();
}

void CloudAccess::setAccountKeyProvider(std::function<QByteArray()> provider)
{
    QMutexLocker lock(&d->mutex);
    d->keyProvider = std::move(provider);
    d->accountKey.clear();
}

void CloudAccess::setConfigPath(const QString& path)
{
    QMutexLocker lock(&d->mutex);
    d->configPath = path.isEmpty() ? QString() : QDir::cleanPath(path);
    d->records.clear();
}

void CloudAccess::setDataCachePaths(const QStringList& paths)
{
    QMutexLocker lock(&d->mutex);
    d->dataPaths = paths;
}

bool CloudAccess::loadCachedBackups(const QStringList& backupCachePaths)
{
    bool found = false;
    QStringList seen;
    for (const QString& rootText : backupCachePaths) {
        const QString root = QDir::cleanPath(rootText);
        if (rootText.isEmpty() || seen.contains(root) || !QFileInfo(root).isDir())
            continue;
        seen << root;
        {
            QMutexLocker lock(&d->mutex);
            if (!d->backupPaths.contains(root))
                d->backupPaths << root;
        }
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        int visited = 0;
        while (it.hasNext() && visited++ < kMaxCachedDirs) {
            const QString folder = it.next();
            if (!CloudDisk::isRealDir(folder))
                continue;
            const QVariantMap plist = CloudDisk::readPlistDict(QDir(folder).filePath(kMetaFile), kMaxSmallFile);
            if (plist.isEmpty())
                continue;
            DeviceBackupInfo info;
            QSet<int> kinds;
            BackupMeta m = d->metaFromFile(plist, &info, &kinds);
            if (m.key.isEmpty()) {
                Log(kTag, 1, "%s: not a usable download record", qPrintable(folder));
                continue;
            }
            found = true;
            m.onDisk = true;
            m.cacheRoot = root;
            QMutexLocker lock(&d->mutex);
            DeviceBackup* same = nullptr;
            for (DeviceBackup* b : qAsConst(d->list))
                if (d->meta.value(b).key == m.key)
                    same = b;
            if (same) {
                // Already listed (by the account or an earlier root): one object.
                BackupMeta& known = d->meta[same];
                if (!known.onDisk) {
                    known.onDisk = true;
                    known.cacheRoot = root;
                    same->setBackupPath(folder);
                    same->setDownloadedTypes(kinds);
                }
                continue;
            }
            auto* b = new DeviceBackup(folder, kinds);
            b->setBackupInfo(info);
            b->setBackupId(m.id);
            d->meta.insert(b, m);
            d->list.append(b);
        }
    }
    return found;
}

unsigned CloudAccess::getBackupCount() const
{
    QMutexLocker lock(&d->mutex);
    return unsigned(d->list.size());
}

DeviceBackup* CloudAccess::getBackup(unsigned index) const
{
    QMutexLocker lock(&d->mutex);
    return index < unsigned(d->list.size()) ? d->list.at(int(index)) : nullptr;
}

void CloudAccess::logOutBackup()
{
    QMutexLocker lock(&d->mutex);
    d->token.fill('\0');
    d->token.clear();
    d->account.clear();
    d->accountDigest.clear();
    QList<DeviceBackup*> kept;
    for (DeviceBackup* b : qAsConst(d->list)) {
        BackupMeta& m = d->meta[b];
        if (m.listed && !m.onDisk) {
            d->graveyard.append(b);
            continue;
        }
        m.listed = false;
        // Signed out, the Apple ID is no longer shown beside its downloads.
        DeviceBackupInfo info = b->backupInfo();
        info.account.clear();
        b->setBackupInfo(info);
        kept.append(b);
    }
    d->list = kept;
}

bool CloudAccess::isSignedIn() const
{
    QMutexLocker lock(&d->mutex);
    return !d->token.isEmpty();
}

int CloudAccess::auth(const QString& appleId, const QString& password, DownloadProgress* progress)
{
    QString server;
    {
        QMutexLocker lock(&d->mutex);
        d->token.fill('\0');
        d->token.clear();
        d->account.clear();
        d->accountDigest.clear();
        server = d->server;
    }
    if (server.isEmpty()) {
        d->fail(QStringLiteral("No usable iCloud service address is set."));
        return AuthConnectionError;
    }
    CloudHttp::Request request;
    request.method = "POST";
    request.url = QUrl(server + QStringLiteral("/auth"));
    request.headers << "Content-Type: application/json" << "Accept: application/json";
    request.maxBody = kMaxJsonReply;
    request.keepGoing = StopHook{progress};
    {
        QJsonObject body;
        body.insert(QStringLiteral("appleId"), appleId);
        body.insert(QStringLiteral("password"), password);
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    CloudHttp::Reply reply = CloudHttp::perform(request);
    request.body.fill('\0');
    if (reply.status == 401) {
        d->fail(QStringLiteral("Sign-in refused: wrong Apple ID or password."));
        return AuthWrongCredentials;
    }
    const QJsonDocument doc = reply.complete() ? QJsonDocument::fromJson(reply.body) : QJsonDocument();
    if (reply.status == 409 && doc.object().value(QLatin1String("error")).toString() == QLatin1String("two-factor")) {
        d->fail(QStringLiteral("Sign-in needs two-factor authentication."));
        return AuthTwoFactor;
    }
    if (reply.status != 200 || !reply.complete()) {
        d->fail(QStringLiteral("Sign-in failed: %1")
                    .arg(reply.error.isEmpty() ? QStringLiteral("status %1").arg(reply.status) : reply.error));
        return AuthConnectionError;
    }
    const QJsonValue token = doc.object().value(QLatin1String("token"));
    const QJsonValue account = doc.object().value(QLatin1String("account"));
    if (!token.isString() || token.toString().isEmpty() || token.toString().size() > kMaxTokenChars
        || !account.isString() || account.toString().trimmed().isEmpty()
        || account.toString().size() > kMaxAccountChars) {
        d->fail(QStringLiteral("Sign-in failed: the service's answer has the wrong shape."));
        return AuthConnectionError;
    }
    // The token goes into a header line: anything but visible ASCII is refused.
    const QByteArray tokenBytes = token.toString().toUtf8();
    for (const char c : tokenBytes) {
        if (c <= 0x20 || c >= 0x7f) {
            d->fail(QStringLiteral("Sign-in failed: the service's session token is not usable."));
            return AuthConnectionError;
        }
    }
    const QString signedIn = cleanText(account.toVariant(), kMaxAccountChars).trimmed();
    const QString digest = d->digestOf(signedIn);
    QMutexLocker lock(&d->mutex);
    if (d->server != server)
        return AuthConnectionError;  // the address changed meanwhile
    d->token = tokenBytes;
    d->account = signedIn;
    d->accountDigest = digest;
    Log(kTag, 1, "signed in to the iCloud service");
    return AuthOk;
}

HttpReplyJson CloudAccess::Private::getJson(const QString& path, DownloadProgress* progress, QJsonObject* out,
                                            qint64 maxBody)
{
    HttpReplyJson r;
    QByteArray sessionToken;
    const QString base = session(&sessionToken);
    if (base.isEmpty() || sessionToken.isEmpty()) {
        fail(QStringLiteral("Not signed in to the iCloud service."));
        return r;
    }
    CloudHttp::Request request;
    request.url = QUrl(base + path);
    request.headers << "Accept: application/json" << "Authorization: Bearer " + sessionToken;
    request.maxBody = maxBody;
    request.keepGoing = StopHook{progress};
    const CloudHttp::Reply reply = CloudHttp::perform(request);
    r.stopped = reply.stopped;
    if (reply.status == 401) {
        endSession();
        fail(QStringLiteral("The iCloud session ended."));
        r.status = 401;
        return r;
    }
    if (!reply.complete()) {
        fail(reply.tooLarge ? QStringLiteral("The service's answer is too large.")
                            : QStringLiteral("The service did not answer: %1").arg(reply.error));
        return r;
    }
    if (reply.status != 200) {
        fail(QStringLiteral("The service answered with status %1.").arg(reply.status));
        r.status = reply.status;
        return r;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        fail(QStringLiteral("The service's answer is not a JSON object."));
        return r;
    }
    *out = doc.object();
    r.status = 200;
    return r;
}

namespace {
// The service's list of backups: one entry per valid, distinct id.
QList<ListedBackup> readBackupList(const QJsonArray& array, const QString& server, const QString& account,
                                   const QString& digest)
{
    QList<ListedBackup> listed;
    QSet<QString> ids;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QLatin1String("id")).toString();
        if (!isValidBackupId(id) || ids.contains(id)) {
            Log(kTag, 1, "a listed backup with a bad or repeated id was skipped");
            continue;
        }
        ids.insert(id);
        ListedBackup l;
        l.meta.id = id;
        l.meta.accountDigest = digest;
        l.meta.server = server;
        l.meta.udid = textOf(o, "udid", 64);
        if (!isValidUdid(l.meta.udid))
            l.meta.udid.clear();
        l.meta.key = keyFor(server, digest, id);
        l.legacyKey = keyFor(server, account, id);
        l.meta.listed = true;
        l.info.account = account;
        l.info.deviceName = textOf(o, "deviceName");
        l.info.productType = textOf(o, "productType");
        l.info.productClass = textOf(o, "productClass");
        l.info.serialNumber = textOf(o, "serialNumber");
        l.info.iosVersion = textOf(o, "iosVersion");
        qint64 time = 0;
        l.info.backupTime = intIn(o.value(QLatin1String("backupTime")), 0, INT_MAX, &time) ? int(time) : 0;
        listed.append(l);
    }
    return listed;
}
} // namespace

// Backups found on disk that an earlier version recorded with the Apple ID:
// their digest is made now (off the interface thread), so they match the
// account they belong to.
void CloudAccess::Private::digestLegacyRecords()
{
    QHash<DeviceBackup*, QString> legacy;
    {
        QMutexLocker lock(&mutex);
        for (auto it = meta.constBegin(); it != meta.constEnd(); ++it)
            if (it->accountDigest.isEmpty() && !it->legacyAccount.isEmpty())
                legacy.insert(it.key(), it->legacyAccount);
    }
    for (auto it = legacy.begin(); it != legacy.end(); ++it)
        it.value() = digestOf(it.value());
    QMutexLocker lock(&mutex);
    for (auto it = legacy.constBegin(); it != legacy.constEnd(); ++it) {
        auto m = meta.find(it.key());
        if (m != meta.end() && m->accountDigest.isEmpty())
            m->accountDigest = it.value();
    }
}

// The backup of ours a listed one is (updated from the list), or a new one.
// Called with the mutex held.
DeviceBackup* CloudAccess::Private::adoptListed(const ListedBackup& l, const QString& digest,
                                                const QString& backupRoot)
{
    DeviceBackup* b = nullptr;
    for (DeviceBackup* known : qAsConst(list)) {
        const BackupMeta& k = meta[known];
        // Ours by its key (made from the digest, or from the Apple ID by an
        // earlier version), or by the account's digest.
        if (k.key == l.meta.key || k.key == l.legacyKey
            || (k.id == l.meta.id && k.server == l.meta.server && !digest.isEmpty() && k.accountDigest == digest))
            b = known;
    }
    if (!b)
        return newListedBackup(l, backupRoot);
    BackupMeta& m = meta[b];
    m.listed = true;
    m.udid = l.meta.udid;
    m.accountDigest = digest;
    m.legacyAccount.clear();
    b->setBackupInfo(l.info);
    return b;
}

// Downloaded in this cache before, though not found by a search: under the
// digest's key, or under an earlier version's.
DeviceBackup* CloudAccess::Private::newListedBackup(const ListedBackup& l, const QString& backupRoot)
{
    BackupMeta m = l.meta;
    DeviceBackupInfo ignored;
    QSet<int> kinds;
    bool onDisk = false;
    for (const QString& key : {l.meta.key, l.legacyKey}) {
        const BackupMeta found = metaFromFile(
            CloudDisk::readPlistDict(QDir(backupRoot + QLatin1Char('/') + key).filePath(kMetaFile), kMaxSmallFile),
            &ignored, &kinds);
        if (!found.key.isEmpty() && found.key == key) {
            m.key = key;
            onDisk = true;
            break;
        }
    }
    auto* b = new DeviceBackup(backupRoot + QLatin1Char('/') + m.key);
    b->setBackupId(l.meta.id);
    b->setBackupInfo(l.info);
    m.cacheRoot = backupRoot;
    if (onDisk) {
        m.onDisk = true;
        b->setDownloadedTypes(kinds);
    }
    meta.insert(b, m);
    return b;
}

// The list becomes the listed backups, then those of ours the service did
// not list; one listed before and never downloaded goes. Called with the
// mutex held.
void CloudAccess::Private::keepUnlisted(const QList<DeviceBackup*>& fresh)
{
    QList<DeviceBackup*> rest;
    for (DeviceBackup* b : qAsConst(list)) {
        if (fresh.contains(b))
            continue;
        BackupMeta& m = meta[b];
        if (m.listed && !m.onDisk) {
            graveyard.append(b);
            continue;
        }
        m.listed = false;
        rest.append(b);
    }
    list = fresh + rest;
}

bool CloudAccess::loadiCloudBackups(bool, DownloadProgress* progress)
{
    QJsonObject root;
    if (d->getJson(QStringLiteral("/backups"), progress, &root).status != 200)
        return false;
    const QJsonValue backups = root.value(QLatin1String("backups"));
    if (!backups.isArray() || backups.toArray().size() > kMaxBackups) {
        d->fail(QStringLiteral("The backup list has the wrong shape."));
        return false;
    }
    QString server, account, digest, backupRoot;
    {
        QMutexLocker lock(&d->mutex);
        server = d->server;
        account = d->account;
        digest = d->accountDigest;
        backupRoot = d->backupRoot;
    }
    d->digestLegacyRecords();
    const QList<ListedBackup> listed = readBackupList(backups.toArray(), server, account, digest);
    QMutexLocker lock(&d->mutex);
    QList<DeviceBackup*> fresh;
    for (const ListedBackup& l : listed)
        fresh.append(d->adoptListed(l, digest, backupRoot));
    d->keepUnlisted(fresh);
    Log(kTag, 1, "%d backups listed by the service", int(listed.size()));
    return true;
}

bool CloudAccess::backupInLastDownload(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty())
        return false;
    const LastDownload r = d->lastDownload(m.key);
    return r.exists && !r.finished;
}

bool CloudAccess::backupInCurrentAccount(DeviceBackup* backup)
{
    QMutexLocker lock(&d->mutex);
    const auto it = d->meta.constFind(backup);
    return it != d->meta.constEnd() && it->listed && !d->accountDigest.isEmpty()
        && it->accountDigest == d->accountDigest;
}

DeviceBackup* CloudAccess::listedAgain(DeviceBackup* earlier)
{
    QMutexLocker lock(&d->mutex);
    const auto known = d->meta.constFind(earlier);
    if (!earlier || known == d->meta.constEnd() || known->key.isEmpty() || d->accountDigest.isEmpty())
        return nullptr;
    // A backup listed before its first download was written down leaves the
    // list at a sign-out, and the next listing makes a new object for it:
    // its key (service, account digest, backup id) is what stays the same.
    for (DeviceBackup* b : qAsConst(d->list)) {
        const BackupMeta& m = d->meta[b];
        if (m.listed && m.accountDigest == d->accountDigest && m.key == known->key)
            return b;
    }
    return nullptr;
}

QSet<int> CloudAccess::typeSetForLastDownload(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty())
        return {};
    const LastDownload r = d->lastDownload(m.key);
    return r.exists ? r.kinds : QSet<int>();
}

bool CloudAccess::loadFiles2Download(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty())
        return false;
    const LastDownload r = d->lastDownload(m.key);
    QByteArray data;
    if (!r.exists || !CloudDisk::readRegularFile(d->recordPath(m.key, true), kMaxRecordFiles, &data)) {
        d->fail(QStringLiteral("No file list of an earlier download was found."));
        return false;
    }
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    const QJsonValue files = root.value(QLatin1String("files"));
    if (root.value(QLatin1String("key")).toString() != m.key || !files.isArray()
        || files.toArray().size() > kMaxFiles) {
        d->fail(QStringLiteral("The file list of the earlier download is damaged."));
        return false;
    }
    DeviceBackup::FileMap map;
    QHash<QString, QSet<int>> fileKinds;
    const QJsonArray array = files.toArray();
    for (const QJsonValue& v : array) {
        DeviceBackup::_ICloudFile f;
        const QSet<int> kinds = kindsFrom(v.toObject().value(QLatin1String("kinds"))) & r.kinds;
        if (!parseFileEntry(v.toObject(), &f) || map.contains(f.fileId) || kinds.isEmpty())
            continue;
        map.insert(f.fileId, f);
        fileKinds.insert(f.fileId, kinds);
    }
    backup->setFiles(map);
    d->updateMeta(backup, [&](BackupMeta& meta) {
        meta.listKinds = r.kinds;
        meta.fileKinds = fileKinds;
    });
    return true;
}

// The files of the service's list that belong to the kinds asked for, each
// with the kinds it belongs to; false when the user stopped it.
bool CloudAccess::Private::chooseFiles(const QJsonArray& array, const QList<int>& kinds, DataTypeQuery* query,
                                       DownloadProgress* progress, DeviceBackup::FileMap* chosen,
                                       QHash<QString, QSet<int>>* fileKinds)
{
    QSet<QString> seen;
    int dropped = 0;
    for (int i = 0; i < array.size(); ++i) {
        if (progress && (i % 256) == 0 && !progress->setProgress(i)) {
            fail(QStringLiteral("Building the download list was stopped."));
            return false;
        }
        DeviceBackup::_ICloudFile f;
        if (!parseFileEntry(array.at(i).toObject(), &f) || seen.contains(f.fileId)) {
            ++dropped;
            continue;
        }
        seen.insert(f.fileId);
        // Asked kind by kind, so the list knows which kinds each file completes.
        QSet<int> belongs;
        for (int k : kinds)
            if (query->query(QSet<int>{k}, f))
                belongs.insert(k);
        if (belongs.isEmpty())
            continue;
        chosen->insert(f.fileId, f);
        fileKinds->insert(f.fileId, belongs);
    }
    if (progress && !progress->setProgress(array.size())) {
        fail(QStringLiteral("Building the download list was stopped."));
        return false;
    }
    if (dropped)
        Log(kTag, 1, "%d entries of the backup's file list were dropped as unusable", dropped);
    return true;
}

bool CloudAccess::initFiles2Download(DeviceBackup* backup, DownloadProgress* fileListProgress, QSet<int> kinds,
                                     DataTypeQuery* query)
{
    BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty() || m.id.isEmpty() || !query) {
        d->fail(QStringLiteral("This backup cannot be downloaded."));
        return false;
    }
    QJsonObject root;
    const HttpReplyJson r =
        d->getJson(QStringLiteral("/backups/") + m.id + QStringLiteral("/files"), fileListProgress, &root,
                   kMaxFileListReply);
    if (r.status != 200)
        return false;
    const QJsonValue files = root.value(QLatin1String("files"));
    if (!files.isArray() || files.toArray().size() > kMaxFiles) {
        d->fail(QStringLiteral("The backup's file list has the wrong shape."));
        return false;
    }
    const QJsonArray array = files.toArray();
    if (fileListProgress)
        fileListProgress->setTotal(array.size());
    QList<int> single = kinds.values();
    std::sort(single.begin(), single.end());
    single.erase(std::remove_if(single.begin(), single.end(), [](int k) { return k < 0 || k >= CDT_Count; }),
                 single.end());
    DeviceBackup::FileMap chosen;
    QHash<QString, QSet<int>> fileKinds;
    if (!d->chooseFiles(array, single, query, fileListProgress, &chosen, &fileKinds))
        return false;
    // A backup can change on the service between a download and its resume
    // (the device backed up again). Downloaded copies are trusted by their
    // size, so a file whose listed size or digest moved since the earlier
    // list must lose what this computer holds of it, or the old bytes would
    // be unpacked (or a resumed part would never match).
    const int changed = d->dropChangedFiles(backup, m.key, chosen);
    if (changed > 0)
        Log(kTag, 1, "%d of %d files of the download changed on the service; they are fetched again", changed,
            int(chosen.size()));
    const QSet<int> listKinds(single.begin(), single.end());
    backup->setFiles(chosen);
    d->updateMeta(backup, [&](BackupMeta& meta) {
        meta.listKinds = listKinds;
        meta.fileKinds = fileKinds;
        meta.onDisk = true;
        meta.changedFiles = changed;
    });
    m = d->metaOf(backup);
    d->writeLastDownload(m.key, m, listKinds, false, &chosen);
    // The backup folder's own metadata makes an unfinished download show up
    // again in a later run, before any sign-in.
    if (!d->writeMetaFile(backup, m))
        Log(kTag, 2, "the backup folder's metadata could not be written");
    Log(kTag, 1, "download list: %d of %d files", int(chosen.size()), int(array.size()));
    return true;
}

int CloudAccess::changedFilesInList(DeviceBackup* backup)
{
    return d->metaOf(backup).changedFiles;
}

int CloudAccess::Private::dropChangedFiles(DeviceBackup* backup, const QString& key,
                                           const DeviceBackup::FileMap& fresh)
{
    QByteArray data;
    const QString path = recordPath(key, true);
    if (path.isEmpty() || !CloudDisk::readRegularFile(path, kMaxRecordFiles, &data))
        return 0;
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    if (root.value(QLatin1String("key")).toString() != key)
        return 0;
    QHash<QString, DeviceBackup::_ICloudFile> earlier;
    const QJsonArray array = root.value(QLatin1String("files")).toArray();
    for (const QJsonValue& v : array) {
        DeviceBackup::_ICloudFile f;
        if (parseFileEntry(v.toObject(), &f))
            earlier.insert(f.fileId, f);
    }
    const QString folder = backup->getBackupPath();
    const QStringList roots = dataRoots();
    int changed = 0;
    for (const DeviceBackup::_ICloudFile& f : fresh) {
        const auto it = earlier.constFind(f.fileId);
        if (it == earlier.constEnd() || (it->size == f.size && it->sha256 == f.sha256))
            continue;
        ++changed;
        for (const QString& dataFolder : roots) {
            const QString base = dataFolder + QLatin1Char('/') + key + QLatin1Char('/') + f.fileId;
            QFile::remove(base);
            QFile::remove(base + QStringLiteral(".part"));
        }
        if (!folder.isEmpty())
            QFile::remove(unpackedPath(folder, f.fileId));
    }
    return changed;
}

bool CloudAccess::backupDataFilesDownloaded(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty())
        return false;
    const DeviceBackup::FileMap files = backup->getFiles();
    // No list yet (a new download, or one taken up after a restart): nothing
    // is known to be there.
    if (files.isEmpty())
        return false;
    const QString folder = backup->getBackupPath();
    for (const DeviceBackup::_ICloudFile& f : files) {
        if (d->cachedFile(m.key, f).isEmpty()
            && CloudDisk::regularFileSize(Private::unpackedPath(folder, f.fileId)) != f.size)
            return false;
    }
    return true;
}

bool CloudAccess::loadDataFilesFromCache(DeviceBackup* backup)
{
    // The extraction reads every data cache in place; nothing to move.
    if (!backupDataFilesDownloaded(backup)) {
        d->fail(QStringLiteral("Some files of the download list are not in the cache."));
        return false;
    }
    return true;
}

// One run of downloadDataFiles: the files still missing fetched one at a
// time, each resumed from its part, under one stall rule for the whole run.
class CloudAccess::Private::FileFetch
{
public:
    struct Todo {
        DeviceBackup::_ICloudFile file;
        qint64 present = 0;  // bytes of its part at the start
    };

    FileFetch(Private* d, const BackupMeta& m, const QString& folder, DownloadProgress* progress, int attempts,
              int stallSeconds);
    // The session and the download folder; false: d->fail said why.
    bool begin();
    // One file, in as many attempts as the budget allows; false when the
    // run must end (d->fail said why). *done: the file is in place.
    bool fetch(const Todo& t, bool* done);
    bool stopped();

private:
    enum class Outcome {
        Fatal,    // the run ends
        Failed,   // the attempt is used up
        Go,       // look at what arrived
        Placed,   // the file is in place
        Bad,      // what arrived cannot be trusted
    };
    // What one transfer of a file saw.
    struct Transfer {
        QFile* part = nullptr;
        qint64 have = 0;                 // bytes of the part before it
        qint64 pos = 0;
        qint64* countedUpTo = nullptr;   // bytes below this offset are in the progress
        qint64 size = 0;                 // the file's listed size
        bool first = true;
        bool bad = false;
        bool stopped = false;
        bool writeFailed = false;
        bool stalled = false;
        bool heldBack = false;
        qint64 receivedNow = 0;
    };

    bool silentTooLong() const { return m_silenceLimitMs > 0 && m_stall.stalled(); }
    bool openPart(const QString& partPath, qint64 size, qint64* have);
    Outcome transfer(const DeviceBackup::_ICloudFile& f, const QString& partPath, qint64* countedUpTo,
                     Transfer* seen);
    CloudHttp::Request request(const DeviceBackup::_ICloudFile& f, Transfer* seen);
    bool keepGoing(Transfer* seen);
    bool take(Transfer* seen, int status, const QByteArray& range, const char* data, size_t size);
    Outcome judge(const CloudHttp::Reply& reply, const Transfer& seen, const QString& partPath);
    Outcome place(const DeviceBackup::_ICloudFile& f, const QString& partPath, const QString& finalPath);
    bool takeBack(const Todo& t, const QString& partPath, qint64* countedUpTo);

    Private* d;
    BackupMeta m_meta;
    QString m_folder;
    DownloadProgress* m_progress;
    int m_budget;
    qint64 m_silenceLimitMs;
    TransferStall m_stall;
    QString m_base;
    QByteArray m_token;
};

CloudAccess::Private::FileFetch::FileFetch(Private* d, const BackupMeta& m, const QString& folder,
                                           DownloadProgress* progress, int attempts, int stallSeconds)
    : d(d)
    , m_meta(m)
    , m_folder(folder)
    , m_progress(progress)
    , m_budget(qMax(1, attempts))
    // The downloads' one stall rule (too little over stallSeconds, or under
    // the rule's floor over its longer window), measured over the whole
    // download: a server that stops sending, or trickles,
    // ends the download once, not once per file left. On the program's
    // clock, like every other time limit.
    , m_silenceLimitMs(stallSeconds > 0 ? qint64(stallSeconds) * 1000 : 0)
    , m_stall(m_silenceLimitMs)
{
}

bool CloudAccess::Private::FileFetch::stopped()
{
    d->fail(QStringLiteral("The download was stopped."));
    return false;
}

bool CloudAccess::Private::FileFetch::begin()
{
    m_base = d->session(&m_token);
    if (m_base.isEmpty() || m_token.isEmpty()) {
        d->fail(QStringLiteral("Not signed in to the iCloud service."));
        return false;
    }
    if (!ensureRealDir(m_folder)) {
        d->fail(QStringLiteral("The download folder cannot be made."));
        return false;
    }
    m_stall.start(0);
    return true;
}

bool CloudAccess::Private::FileFetch::fetch(const Todo& t, bool* done)
{
    *done = false;
    if (m_progress && !m_progress->addProgress(0))
        return stopped();
    const DeviceBackup::_ICloudFile& f = t.file;
    const QString partPath = m_folder + QLatin1Char('/') + f.fileId + QStringLiteral(".part");
    const QString finalPath = m_folder + QLatin1Char('/') + f.fileId;
    qint64 countedUpTo = t.present;
    int failed = 0, resumes = 0;
    while (!*done && failed < m_budget) {
        Transfer seen;
        if (!openPart(partPath, f.size, &seen.have))
            return false;
        if (seen.have < f.size) {
            const Outcome o = transfer(f, partPath, &countedUpTo, &seen);
            if (o == Outcome::Fatal)
                return false;
            if (o == Outcome::Failed) {
                ++failed;
                continue;
            }
        }
        if (!seen.bad && seen.have == f.size) {
            const Outcome o = place(f, partPath, finalPath);
            if (o == Outcome::Fatal)
                return false;
            *done = o == Outcome::Placed;
            seen.bad = !*done;
            if (*done)
                continue;
        }
        if (seen.bad) {
            if (!takeBack(t, partPath, &countedUpTo))
                return false;
            ++failed;
            continue;
        }
        // The connection broke: a transfer that brought bytes resumes without
        // using up an attempt. A transfer held back by a pause may have been
        // cut for its silence: that is no fault of the file either.
        if ((seen.receivedNow > 0 || seen.heldBack) && resumes < kMaxResumes)
            ++resumes;
        else
            ++failed;
    }
    if (!*done)
        Log(kTag, 2, "a file could not be downloaded after %d attempts", failed);
    return true;
}

// The part as it is, or a new, empty one (never written through a link
// placed there).
bool CloudAccess::Private::FileFetch::openPart(const QString& partPath, qint64 size, qint64* have)
{
    *have = CloudDisk::regularFileSize(partPath);
    if (*have < 0 || *have > size) {
        QFile::remove(partPath);  // a link or a wrong entry in its place, or too long
        *have = 0;
    }
    if (*have == 0) {
        QFile::remove(partPath);
        QFile fresh(partPath);
        if (!fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            d->fail(QStringLiteral("A downloaded file cannot be written."));
            return false;
        }
    }
    return true;
}

CloudAccess::Private::FileFetch::Outcome CloudAccess::Private::FileFetch::transfer(
    const DeviceBackup::_ICloudFile& f, const QString& partPath, qint64* countedUpTo, Transfer* seen)
{
    QFile part(partPath);
    if (!CloudDisk::isRegularFile(partPath) || !part.open(QIODevice::WriteOnly | QIODevice::Append)) {
        d->fail(QStringLiteral("A downloaded file cannot be written."));
        return Outcome::Fatal;
    }
    seen->part = &part;
    seen->pos = seen->have;
    seen->countedUpTo = countedUpTo;
    seen->size = f.size;
    const CloudHttp::Reply reply = CloudHttp::perform(request(f, seen));
    seen->heldBack = reply.heldBack;
    part.close();
    seen->part = nullptr;
    const Outcome o = judge(reply, *seen, partPath);
    if (o == Outcome::Go)
        seen->have = CloudDisk::regularFileSize(partPath);
    return o;
}

CloudHttp::Request CloudAccess::Private::FileFetch::request(const DeviceBackup::_ICloudFile& f, Transfer* seen)
{
    CloudHttp::Request request;
    request.url = QUrl(m_base + QStringLiteral("/backups/") + m_meta.id + QStringLiteral("/files/") + f.fileId);
    request.headers << "Authorization: Bearer " + m_token;
    if (seen->have > 0)
        request.headers << "Range: bytes=" + QByteArray::number(seen->have) + '-';
    // The transfer's own limits are what is left of the silence allowed (its
    // "no byte for so long", not the floor, which keepGoing judges); the
    // watch in keepGoing ends it to the millisecond.
    const int left = m_silenceLimitMs > 0 ? int(qMax<qint64>(1, (m_stall.silenceMsLeft() + 999) / 1000)) : 0;
    request.stallSeconds = left;
    request.connectSeconds = left > 0 ? qMin(left, 60) : 30;
    request.keepGoing = [this, seen] { return keepGoing(seen); };
    request.sink = [this, seen](int status, const QByteArray& range, const char* data, size_t size) {
        return take(seen, status, range, data, size);
    };
    return request;
}

bool CloudAccess::Private::FileFetch::keepGoing(Transfer* seen)
{
    ClockElapsed held;
    held.start();
    if (!StopHook{m_progress}()) {
        seen->stopped = true;
        return false;
    }
    // Time the user held the download (a pause while a question is open) is
    // not the service's silence: the count stands still meanwhile and goes on
    // from there (a call that returns at once takes far less than this).
    const qint64 heldNow = held.elapsed();
    if (heldNow >= 500)
        m_stall.leaveOut(heldNow);
    if (silentTooLong()) {
        seen->stalled = true;
        return false;
    }
    return true;
}

// The bytes of a reply as they arrive, written to the part.
bool CloudAccess::Private::FileFetch::take(Transfer* seen, int status, const QByteArray& range, const char* data,
                                           size_t size)
{
    if (seen->first) {
        seen->first = false;
        if (status == 206) {
            // "bytes <from>-<to>/<size>" must continue our part.
            const QByteArray expect = "bytes " + QByteArray::number(seen->have) + '-';
            if (!range.startsWith(expect) || !range.endsWith('/' + QByteArray::number(seen->size))) {
                seen->bad = true;
                return false;
            }
        } else if (status == 200) {
            if (seen->have > 0 && !seen->part->resize(0)) {
                seen->bad = true;
                return false;
            }
            seen->part->seek(0);
            seen->pos = 0;
        } else {
            return false;  // an error page is not file content
        }
    }
    if (seen->pos + qint64(size) > seen->size) {
        seen->bad = true;  // longer than the listed size
        return false;
    }
    if (seen->part->write(data, qint64(size)) != qint64(size)) {
        seen->writeFailed = true;
        return false;
    }
    const qint64 end = seen->pos + qint64(size);
    const qint64 fresh = end - qMax(seen->pos, *seen->countedUpTo);
    seen->pos = end;
    seen->receivedNow += qint64(size);
    m_stall.add(qint64(size));
    if (fresh > 0) {
        *seen->countedUpTo = end;
        if (m_progress && !m_progress->addProgress(fresh)) {
            seen->stopped = true;
            return false;
        }
    }
    return true;
}

CloudAccess::Private::FileFetch::Outcome CloudAccess::Private::FileFetch::judge(const CloudHttp::Reply& reply,
                                                                              const Transfer& seen,
                                                                              const QString& partPath)
{
    if (reply.status == 401) {
        d->endSession();
        d->fail(QStringLiteral("The iCloud session ended."));
        return Outcome::Fatal;
    }
    if (seen.stopped) {
        stopped();
        return Outcome::Fatal;  // the part stays for a later resume
    }
    if (seen.stalled || (!reply.complete() && silentTooLong())) {
        d->fail(QStringLiteral("The download stalled: %1.").arg(m_stall.describe()));
        return Outcome::Fatal;  // the part stays for a later resume
    }
    if (seen.writeFailed) {
        d->fail(QStringLiteral("A downloaded file cannot be written (is the disk full?)."));
        return Outcome::Fatal;
    }
    if (!seen.bad && reply.status != 200 && reply.status != 206) {
        if (reply.status == 416)
            QFile::remove(partPath);
        Log(kTag, 2, "file download: %s",
            reply.status ? qPrintable(QStringLiteral("status %1").arg(reply.status)) : qPrintable(reply.error));
        return Outcome::Failed;
    }
    return Outcome::Go;
}

// A complete part goes in place once its digest is the listed one.
CloudAccess::Private::FileFetch::Outcome CloudAccess::Private::FileFetch::place(const DeviceBackup::_ICloudFile& f,
                                                                              const QString& partPath,
                                                                              const QString& finalPath)
{
    QByteArray digest;
    if (!sha256OfFile(partPath, &digest) || digest != f.sha256) {
        Log(kTag, 2, "a downloaded file does not match its listed digest");
        return Outcome::Bad;
    }
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath)) {
        d->fail(QStringLiteral("A downloaded file cannot be put in place."));
        return Outcome::Fatal;
    }
    return Outcome::Placed;
}

// The part cannot be trusted: the file starts again, and what of it this
// run had counted is taken back.
bool CloudAccess::Private::FileFetch::takeBack(const Todo& t, const QString& partPath, qint64* countedUpTo)
{
    QFile::remove(partPath);
    if (m_progress && *countedUpTo > t.present) {
        if (!m_progress->setProgress(qMax<qint64>(0, m_progress->current() - (*countedUpTo - t.present))))
            return stopped();
    }
    *countedUpTo = t.present;
    return true;
}

bool CloudAccess::downloadDataFiles(DeviceBackup* backup, DownloadProgress* progress, int transfers, int attempts,
                                    int stallSeconds)
{
    Q_UNUSED(transfers)  // one file at a time
    const BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty()) {
        d->fail(QStringLiteral("This backup cannot be downloaded."));
        return false;
    }
    const QString folder = backupDataCacheRoot(backup);
    const QString backupFolder = backup->getBackupPath();
    const DeviceBackup::FileMap files = backup->getFiles();
    Private::FileFetch fetch(d, m, folder, progress, attempts, stallSeconds);
    QList<Private::FileFetch::Todo> todo;
    // The whole list is the total, and what is here already counts as done,
    // so a resumed download goes on from where its bar stood.
    qint64 whole = 0, present = 0;
    for (const DeviceBackup::_ICloudFile& f : files) {
        whole += f.size;
        if (!d->cachedFile(m.key, f).isEmpty()
            || CloudDisk::regularFileSize(Private::unpackedPath(backupFolder, f.fileId)) == f.size) {
            present += f.size;
            continue;
        }
        const qint64 part = CloudDisk::regularFileSize(folder + QLatin1Char('/') + f.fileId + QStringLiteral(".part"));
        Private::FileFetch::Todo t{f, part >= 0 && part <= f.size ? part : 0};
        present += t.present;
        todo.append(t);
    }
    // The count first, so that the total's free-space check asks only for
    // the room still needed; then once more to report it.
    if (progress && !progress->setProgress(present))
        return fetch.stopped();
    if (progress) {
        progress->setTotal(whole);
        if (!progress->setProgress(present))
            return fetch.stopped();
    }
    if (todo.isEmpty())
        return true;
    if (!fetch.begin())
        return false;
    bool allThere = true;
    for (const Private::FileFetch::Todo& t : qAsConst(todo)) {
        bool done = false;
        if (!fetch.fetch(t, &done))
            return false;
        allThere = allThere && done;
    }
    if (!allThere)
        d->fail(QStringLiteral("Some files could not be downloaded."));
    return allThere;
}

bool CloudAccess::backupCanExtractFiles(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    const QString folder = backup ? backup->getBackupPath() : QString();
    if (folder.isEmpty())
        return false;
    if (CloudDisk::isRegularFile(QDir(folder).filePath(QStringLiteral("Manifest.db"))))
        return true;
    const DeviceBackup::FileMap files = backup->getFiles();
    for (const DeviceBackup::_ICloudFile& f : files)
        if (CloudDisk::regularFileSize(Private::unpackedPath(folder, f.fileId)) != f.size
            && !d->cachedFile(m.key, f).isEmpty())
            return true;
    return false;
}

qint64 CloudAccess::sizeForExistsFilesInExtractList(DeviceBackup* backup)
{
    if (!backup)
        return 0;
    const QString folder = backup->getBackupPath();
    qint64 sum = 0;
    const DeviceBackup::FileMap files = backup->getFiles();
    for (const DeviceBackup::_ICloudFile& f : files)
        if (CloudDisk::regularFileSize(Private::unpackedPath(folder, f.fileId)) == f.size)
            sum += f.size;
    return sum;
}

namespace {

// The device facts a backup folder's Info.plist gives.
QVariantMap infoPlistOf(const DeviceBackupInfo& info, const QString& udid, const QDateTime& date)
{
    QVariantMap infoPlist;
    infoPlist.insert(QStringLiteral("Device Name"), info.deviceName);
    infoPlist.insert(QStringLiteral("Display Name"), info.deviceName);
    infoPlist.insert(QStringLiteral("Product Type"), info.productType);
    infoPlist.insert(QStringLiteral("Product Version"), info.iosVersion);
    infoPlist.insert(QStringLiteral("Serial Number"), info.serialNumber);
    infoPlist.insert(QStringLiteral("Unique Identifier"), udid.toUpper());
    infoPlist.insert(QStringLiteral("Target Identifier"), udid);
    infoPlist.insert(QStringLiteral("Target Type"), QStringLiteral("Device"));
    infoPlist.insert(QStringLiteral("Last Backup Date"), date);
    return infoPlist;
}

QVariantMap manifestPlistOf(const DeviceBackupInfo& info, const QString& udid, const QDateTime& date)
{
    QVariantMap lockdown;
    lockdown.insert(QStringLiteral("DeviceName"), info.deviceName);
    lockdown.insert(QStringLiteral("ProductType"), info.productType);
    lockdown.insert(QStringLiteral("ProductVersion"), info.iosVersion);
    lockdown.insert(QStringLiteral("SerialNumber"), info.serialNumber);
    lockdown.insert(QStringLiteral("UniqueDeviceID"), udid);
    QVariantMap manifest;
    manifest.insert(QStringLiteral("IsEncrypted"), false);
    manifest.insert(QStringLiteral("Version"), QStringLiteral("10.0"));
    manifest.insert(QStringLiteral("Date"), date);
    manifest.insert(QStringLiteral("WasPasscodeSet"), false);
    manifest.insert(QStringLiteral("Lockdown"), lockdown);
    manifest.insert(QStringLiteral("Applications"), QVariantMap());
    return manifest;
}

QVariantMap statusPlistOf(const QDateTime& date)
{
    QVariantMap status;
    status.insert(QStringLiteral("SnapshotState"), QStringLiteral("finished"));
    status.insert(QStringLiteral("IsFullBackup"), false);
    status.insert(QStringLiteral("Version"), QStringLiteral("3.3"));
    status.insert(QStringLiteral("BackupState"), QStringLiteral("new"));
    status.insert(QStringLiteral("Date"), date);
    status.insert(QStringLiteral("UUID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return status;
}

} // namespace

// One downloaded file copied into the backup folder under a temporary name
// and named once its digest is the listed one. A damaged cached copy is of
// no use: it goes, and the file counts as missing (Skipped).
CloudAccess::Private::Unpacked CloudAccess::Private::unpackFile(const DeviceBackup::_ICloudFile& f,
                                                                const QString& source, const QString& folder,
                                                                DownloadProgress* progress)
{
    const QString sub = folder + QLatin1Char('/') + f.fileId.left(2);
    if (!ensureRealDir(sub)) {
        fail(QStringLiteral("A folder of the backup cannot be made."));
        return Unpacked::Fatal;
    }
    const QString target = sub + QLatin1Char('/') + f.fileId;
    const QString temp = target + QStringLiteral(".kcpart");
    QFile::remove(temp);
    QFile in(source);
    QFile out(temp);
    if (!CloudDisk::isRegularFile(source) || !in.open(QIODevice::ReadOnly)) {
        Log(kTag, 2, "a downloaded file cannot be read");
        return Unpacked::Skipped;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(QStringLiteral("A file of the backup cannot be written."));
        return Unpacked::Fatal;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 copied = 0;
    bool failed = false;
    while (copied < f.size) {
        const QByteArray buffer = in.read(qMin(kCopyPiece, f.size - copied));
        if (buffer.isEmpty() || out.write(buffer) != buffer.size()) {
            failed = true;
            break;
        }
        hash.addData(buffer);
        copied += buffer.size();
        if (progress && !progress->addProgress(buffer.size())) {
            out.close();
            QFile::remove(temp);
            fail(QStringLiteral("Unpacking was stopped."));
            return Unpacked::Fatal;
        }
    }
    out.close();
    if (failed || hash.result() != f.sha256) {
        QFile::remove(temp);
        if (!failed)
            QFile::remove(source);
        Log(kTag, 2, "a downloaded file is damaged and was not unpacked");
        return Unpacked::Skipped;
    }
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        fail(QStringLiteral("A file of the backup cannot be put in place."));
        return Unpacked::Fatal;
    }
    return Unpacked::Done;
}

// The folder's file list, device facts and description, for the backup
// reader.
bool CloudAccess::Private::describeBackup(DeviceBackup* backup, const BackupMeta& m, const QString& folder,
                                          const DeviceBackup::FileMap& files, const QSet<QString>& present)
{
    QList<CloudDisk::ManifestRow> rows;
    for (const DeviceBackup::_ICloudFile& f : files) {
        if (!present.contains(f.fileId))
            continue;
        CloudDisk::ManifestRow r;
        r.fileId = f.fileId;
        r.domain = f.domain;
        r.relativePath = f.relativePath;
        r.size = f.size;
        r.mode = f.mode;
        r.modified = f.modified;
        rows.append(r);
    }
    QString error;
    if (!CloudDisk::mergeManifestDb(folder, rows, &error)) {
        fail(QStringLiteral("The backup's file list cannot be written: %1").arg(error));
        return false;
    }
    const DeviceBackupInfo info = backup->backupInfo();
    const QDateTime date = QDateTime::fromSecsSinceEpoch(qMax(0, info.backupTime), Qt::UTC);
    const QString udid = m.udid.isEmpty() ? m.key : m.udid;
    const QDir dir(folder);
    if (!CloudDisk::writePlist(dir.filePath(QStringLiteral("Info.plist")), infoPlistOf(info, udid, date), false)
        || !CloudDisk::writePlist(dir.filePath(QStringLiteral("Manifest.plist")), manifestPlistOf(info, udid, date),
                                  true)
        || !CloudDisk::writePlist(dir.filePath(QStringLiteral("Status.plist")), statusPlistOf(date), true)) {
        fail(QStringLiteral("The backup's description cannot be written."));
        return false;
    }
    return true;
}

// Kinds: all of the list when every file is there; otherwise only the kinds
// none of whose files is missing.
void CloudAccess::Private::recordUnpacked(DeviceBackup* backup, const BackupMeta& m,
                                          const DeviceBackup::FileMap& files, const QSet<QString>& present)
{
    const bool complete = present.size() == files.size();
    QSet<int> gained = m.listKinds;
    if (!complete) {
        for (const DeviceBackup::_ICloudFile& f : files)
            if (!present.contains(f.fileId))
                gained -= m.fileKinds.value(f.fileId);
    }
    backup->setDownloadedTypes(backup->downloadedTypes() | gained);
    updateMeta(backup, [](BackupMeta& meta) { meta.onDisk = true; });
    if (!writeMetaFile(backup, m))
        Log(kTag, 2, "the backup folder's metadata could not be written");
    if (complete) {
        const LastDownload last = lastDownload(m.key);
        writeLastDownload(m.key, m, last.exists ? last.kinds : m.listKinds, true, nullptr);
    }
}

bool CloudAccess::extractBackup(DeviceBackup* backup, DownloadProgress* progress, bool extractDownloadedPart)
{
    const BackupMeta m = d->metaOf(backup);
    const QString folder = backup ? backup->getBackupPath() : QString();
    if (m.key.isEmpty() || folder.isEmpty()) {
        d->fail(QStringLiteral("This backup cannot be unpacked."));
        return false;
    }
    const DeviceBackup::FileMap files = backup->getFiles();
    QList<QPair<DeviceBackup::_ICloudFile, QString>> jobs;   // a file and its downloaded copy
    QSet<QString> present;  // fileIds in the folder when done
    qint64 total = 0, existing = 0;
    int absent = 0;
    for (const DeviceBackup::_ICloudFile& f : files) {
        if (CloudDisk::regularFileSize(Private::unpackedPath(folder, f.fileId)) == f.size) {
            present.insert(f.fileId);
            total += f.size;
            existing += f.size;
            continue;
        }
        const QString source = d->cachedFile(m.key, f);
        if (source.isEmpty()) {
            ++absent;
            continue;
        }
        jobs.append(qMakePair(f, source));
        total += f.size;
    }
    if (absent && !extractDownloadedPart) {
        d->fail(QStringLiteral("%1 files of the download list are not downloaded.").arg(absent));
        return false;
    }
    if (!ensureRealDir(folder)) {
        d->fail(QStringLiteral("The backup folder cannot be made."));
        return false;
    }
    if (progress) {
        progress->setTotal(total);
        if (!progress->setProgress(existing)) {
            d->fail(QStringLiteral("Unpacking was stopped."));
            return false;
        }
    }
    for (const auto& job : qAsConst(jobs)) {
        const Private::Unpacked r = d->unpackFile(job.first, job.second, folder, progress);
        if (r == Private::Unpacked::Fatal)
            return false;
        if (r == Private::Unpacked::Done)
            present.insert(job.first.fileId);
    }
    if (!d->describeBackup(backup, m, folder, files, present))
        return false;
    d->recordUnpacked(backup, m, files, present);
    if (present.size() != files.size() && !extractDownloadedPart) {
        d->fail(QStringLiteral("Some files of the backup could not be unpacked."));
        return false;
    }
    Log(kTag, 1, "unpacked %d files into the backup folder", int(jobs.size()));
    return true;
}

QString CloudAccess::backupDataCacheRoot(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    QMutexLocker lock(&d->mutex);
    return m.key.isEmpty() ? d->dataRoot : d->dataRoot + QLatin1Char('/') + m.key;
}

bool CloudAccess::deleteBackup(DeviceBackup* backup)
{
    const BackupMeta m = d->metaOf(backup);
    if (m.key.isEmpty())
        return false;
    bool gone = true;
    const QString folder = QDir::cleanPath(backup->getBackupPath());
    QStringList backupRoots;
    {
        QMutexLocker lock(&d->mutex);
        backupRoots = d->backupPaths;
        backupRoots << d->backupRoot;
    }
    // Only a folder directly inside one of our backup caches is removed.
    if (backupRoots.contains(QFileInfo(folder).absolutePath()))
        gone = CloudDisk::removeTree(folder) && gone;
    for (const QString& root : d->dataRoots())
        gone = CloudDisk::removeTree(root + QLatin1Char('/') + m.key) && gone;
    for (bool files : {true, false}) {
        const QString record = d->recordPath(m.key, files);
        if (!record.isEmpty())
            gone = CloudDisk::removeTree(record) && gone;
    }
    backup->setDownloadedTypes({});
    backup->setFiles({});
    QMutexLocker lock(&d->mutex);
    d->records.remove(m.key);
    BackupMeta& meta = d->meta[backup];
    meta.listKinds.clear();
    meta.fileKinds.clear();
    meta.onDisk = !gone;
    if (meta.listed) {
        // Still the account's: it stays listed, to be downloaded afresh.
        backup->setBackupPath(d->backupRoot + QLatin1Char('/') + m.key);
    } else if (gone) {
        d->list.removeAll(backup);
        d->graveyard.append(backup);
    }
    if (!gone)
        d->lastError = QStringLiteral("Some of the backup's local files could not be removed.");
    return gone;
}

QString CloudAccess::lastError() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastError;
}
