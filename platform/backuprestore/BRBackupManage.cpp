#include "BRBackupManage.h"

#include "BackupKindFilter.h"
#include "Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>
#include <zlib.h>

namespace {

const char kManifestName[] = "manifest.json";
const char kDataPrefix[] = "data/";
const int kFormatVersion = 1;
const int kChunk = 1024 * 1024;
const int kNonceLen = 12;
const int kTagLen = 16;
const int kSaltLen = 16;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        return QByteArray();
    return b;
}

// Key and verifier from the password; the verifier tells a wrong password
// without revealing the key.
bool deriveKey(const QString& password, const QByteArray& salt, int iterations, QByteArray* key,
               QByteArray* verifier)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(64, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), pw.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), out.size(),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return false;
    *key = out.left(32);
    *verifier = QCryptographicHash::hash(out.mid(32), QCryptographicHash::Sha256);
    out.fill('\0');
    return true;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Files that gain nothing from deflate: by name, or by their first bytes
// (device backups name their files by hash, without an extension).
bool isCompressedMedia(const QString& path, const QByteArray& head)
{
    static const QSet<QString> exts = {"jpg", "jpeg", "heic", "heif", "png", "gif", "mov", "mp4",
                                       "m4v", "m4a", "mp3", "aac", "zip", "gz", "webp", "3gp"};
    if (exts.contains(QFileInfo(path).suffix().toLower()))
        return true;
    if (head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG") || head.startsWith("GIF8")
        || head.startsWith("PK\x03\x04") || head.startsWith("\x1F\x8B") || head.startsWith("ID3"))
        return true;
    return head.size() >= 8 && head.mid(4, 4) == "ftyp";
}

// A relative path inside an archive that stays inside its destination.
bool isSafeRelativePath(const QString& rel)
{
    if (rel.isEmpty() || rel.size() > BRBackupManage::kMaxPathLength)
        return false;
    if (rel.startsWith('/') || rel.contains('\\') || rel.contains(QChar('\0'))
        || (rel.size() >= 2 && rel.at(1) == ':'))
        return false;
    const QStringList parts = rel.split('/');
    if (parts.size() > BRBackupManage::kMaxDepth)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p == "." || p == ".." || p.size() > BRBackupManage::kMaxComponentLength)
            return false;
    }
    return true;
}

QString readInfoPlistValue(QXmlStreamReader& xml)
{
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
        {
            if (xml.name() == QLatin1String("string"))
                return xml.readElementText();
            xml.skipCurrentElement();
            return QString();
        }
    }
    return QString();
}

// Device details from the device backup's XML Info.plist; missing ones stay empty.
void readDeviceInfo(const QString& srcFolder, BRBackupInfo* info)
{
    QFile f(QDir(srcFolder).filePath("Info.plist"));
    QFileInfo fi(f.fileName());
    if (fi.isSymLink() || !fi.isFile() || fi.size() > 16 * 1024 * 1024 || !f.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader xml(&f);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement() || xml.name() != QLatin1String("key") || depth != 3)
            continue;
        const QString key = xml.readElementText();
        --depth;
        if (key == "Device Name")
            info->deviceName = readInfoPlistValue(xml);
        else if (key == "Product Type")
            info->productType = readInfoPlistValue(xml);
        else if (key == "Product Version")
            info->iOSVersion = readInfoPlistValue(xml);
        else if (key == "Serial Number")
            info->serialNumber = readInfoPlistValue(xml);
    }
}

QString fileNameBase(const QString& deviceName)
{
    QString base = deviceName;
    base.replace(QRegularExpression("[^A-Za-z0-9 _-]"), "_");
    base = base.trimmed().left(64);
    return base.isEmpty() ? QStringLiteral("Backup") : base;
}

QString sizeCheckedError(const QString& path)
{
    return QObject::tr("The backup file \"%1\" is damaged or is not a backup file.").arg(QFileInfo(path).fileName());
}

} // namespace

BRBackupManage::BRBackupManage() = default;
BRBackupManage::~BRBackupManage() = default;

void BRBackupManage::setFunProgress(void* owner, BRProgressFun fun)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owner = owner;
    m_fun = fun;
}

void BRBackupManage::setTempFolderPath(const QString& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tempFolder = folder;
}

QString BRBackupManage::tempFolderPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tempFolder;
}

QStringList BRBackupManage::lastNotes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notes;
}

QString BRBackupManage::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void BRBackupManage::setError(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = text;
}

bool BRBackupManage::report(int perMille, bool checkSpace)
{
    BRProgressFun fun;
    void* owner;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fun = m_fun;
        owner = m_owner;
    }
    return fun && fun(owner, qBound(0, perMille, 1000), checkSpace);
}

bool BRBackupManage::isPasswordAcceptable(const QString& password)
{
    return !password.trimmed().isEmpty() && password.size() <= 256;
}

bool BRBackupManage::checkPassword(const BRBackupInfo& info, const QString& password)
{
    if (!info.encrypted)
        return true;
    QByteArray key;
    QByteArray verifier;
    return isPasswordAcceptable(password) && deriveKey(password, info.kdfSalt, info.kdfIterations, &key, &verifier)
        && constantTimeEqual(verifier, info.verifier);
}

QString BRBackupManage::folderNameForId(const QString& id)
{
    static const QRegularExpression plain("^[A-Za-z0-9._-]{1,128}$");
    if (id != "." && id != ".." && plain.match(id).hasMatch())
        return id;
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
}

int BRBackupManage::appendRecord(std::unique_ptr<BRBackupInfo> info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list.push_back(std::move(info));
    return int(m_list.size()) - 1;
}

void BRBackupManage::removeRecord(const BRBackupInfo* info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->get() == info) {
            m_list.erase(it);
            return;
        }
    }
}

bool BRBackupManage::isListed(const QString& path) const
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& r : m_list) {
        if (QFileInfo(r->filePath).absoluteFilePath() == abs)
            return true;
    }
    return false;
}

int BRBackupManage::getBackupCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_list.size());
}

BRBackupInfo* BRBackupManage::getBackupInfo(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= int(m_list.size()))
        return nullptr;
    return m_list[size_t(index)].get();
}

QList<BRBackupInfo> BRBackupManage::backups() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<BRBackupInfo> out;
    for (const auto& r : m_list)
        out.append(*r);
    return out;
}

void BRBackupManage::appendbackupPrePath(const QString& folder)
{
    const QString abs = QFileInfo(folder).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!folder.trimmed().isEmpty() && !m_prePaths.contains(abs))
        m_prePaths.append(abs);
}

bool BRBackupManage::loadBackups()
{
    QStringList folders;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        folders = m_prePaths;
    }
    QStringList unreadable;
    for (const QString& folder : folders) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QStringList() << "*.data", QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& fi : entries) {
            if (isListed(fi.absoluteFilePath()))
                continue;
            // Known to be unreadable: named again, not read again.
            if (unreadableFiles().contains(fi.absoluteFilePath())) {
                unreadable << fi.absoluteFilePath();
                continue;
            }
            if (!loadBackupFromZipFile(fi.absoluteFilePath())) {
                unreadable << fi.absoluteFilePath();
                noteUnreadable(fi.absoluteFilePath());
            }
        }
    }
    setError(unreadable.isEmpty() ? QString()
                                  : QObject::tr("These backup files could not be read: %1").arg(unreadable.join(", ")));
    return unreadable.isEmpty();
}

bool BRBackupManage::loadBackupFromZipFile(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink() || !fi.isFile()) {
        setError(QObject::tr("\"%1\" is not a backup file.").arg(fi.fileName()));
        return false;
    }
    QuaZip zip(fi.absoluteFilePath());
    if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() < 1 || zip.getEntriesCount() > kMaxEntries + 1
        || !zip.setCurrentFile(kManifestName)) {
        setError(sizeCheckedError(path));
        return false;
    }
    QuaZipFileInfo64 zi;
    if (!zip.getCurrentFileInfo(&zi) || zi.uncompressedSize > quint64(kMaxManifestSize)) {
        setError(sizeCheckedError(path));
        return false;
    }
    QuaZipFile zf(&zip);
    QByteArray json;
    if (zf.open(QIODevice::ReadOnly)) {
        json = zf.read(qint64(zi.uncompressedSize) + 1);
        zf.close();
    }
    QJsonParseError perr;
    const QJsonObject m = QJsonDocument::fromJson(json, &perr).object();
    if (json.size() > kMaxManifestSize || zf.getZipError() != UNZ_OK || perr.error != QJsonParseError::NoError
        || m.value("formatVersion").toInt() != kFormatVersion || !m.value("id").isString()
        || !m.value("files").isArray()) {
        setError(sizeCheckedError(path));
        return false;
    }
    auto info = std::make_unique<BRBackupInfo>();
    info->filePath = fi.absoluteFilePath();
    info->folder = fi.absolutePath();
    info->rawId = m.value("id").toString();
    info->id = folderNameForId(info->rawId);
    info->deviceName = m.value("deviceName").toString();
    info->productType = m.value("productType").toString();
    info->iOSVersion = m.value("iOSVersion").toString();
    info->serialNumber = m.value("serial").toString();
    info->backupTime = QDateTime::fromString(m.value("backupTime").toString(), Qt::ISODate);
    info->size = qint64(m.value("size").toDouble());
    info->fileSize = fi.size();
    for (const QJsonValue& v : m.value("dataTypes").toArray())
        info->dataTypes.insert(v.toInt());
    const QJsonArray files = m.value("files").toArray();
    if (files.size() > kMaxEntries) {
        setError(sizeCheckedError(path));
        return false;
    }
    for (const QJsonValue& v : files)
        info->files.append(v.toString());
    info->encrypted = m.value("encrypted").toBool();
    if (info->encrypted) {
        const QJsonObject kdf = m.value("kdf").toObject();
        info->kdfSalt = QByteArray::fromHex(kdf.value("salt").toString().toLatin1());
        info->kdfIterations = kdf.value("iterations").toInt();
        info->verifier = QByteArray::fromHex(kdf.value("verifier").toString().toLatin1());
        if (info->kdfSalt.size() < 8 || info->verifier.size() != 32 || info->kdfIterations < kMinIterations
            || info->kdfIterations > kMaxIterations) {
            setError(sizeCheckedError(path));
            return false;
        }
    }
    appendRecord(std::move(info));
    setError(QString());
    return true;
}

QStringList BRBackupManage::unreadableFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unreadable;
}

void BRBackupManage::noteUnreadable(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_unreadable.contains(abs))
        m_unreadable.append(abs);
}

bool BRBackupManage::removeUnreadableFile(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_unreadable.contains(abs)) {
            m_lastError = QObject::tr("There is no such backup.");
            return false;
        }
    }
    const QFileInfo fi(abs);
    if ((fi.exists() || fi.isSymLink()) && !QFile::remove(abs)) {
        setError(QObject::tr("The backup file \"%1\" could not be deleted.").arg(abs));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unreadable.removeAll(abs);
    m_lastError.clear();
    return true;
}

bool BRBackupManage::removeBackup(int index)
{
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= int(m_list.size())) {
            m_lastError = QObject::tr("There is no such backup.");
            return false;
        }
        path = m_list[size_t(index)]->filePath;
    }
    const QFileInfo fi(path);
    if ((fi.exists() || fi.isSymLink()) && !QFile::remove(path)) {
        setError(QObject::tr("The backup file \"%1\" could not be deleted.").arg(path));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if ((*it)->filePath == path) {
            m_list.erase(it);
            break;
        }
    }
    m_lastError.clear();
    return true;
}

bool BRBackupManage::saveBackup(const QString& srcFolder, const QString& saveFolder, const QSet<int>& types,
                                bool encrypt, const QString& password)
{
    const QFileInfo src(srcFolder);
    if (src.isSymLink() || !src.isDir()) {
        setError(QObject::tr("The device backup folder \"%1\" does not exist.").arg(srcFolder));
        return false;
    }
    if (!QFileInfo(saveFolder).isDir() && !QDir().mkpath(saveFolder)) {
        setError(QObject::tr("Backup path does not exist!"));
        return false;
    }
    if (encrypt && !isPasswordAcceptable(password)) {
        setError(QObject::tr("The password must not be empty or only spaces."));
        return false;
    }

    // Listing and sorting by kind read the whole folder before the first
    // byte is packed: a stop is heard before, between and during them.
    auto stoppedEarly = [this] {
        if (!report(0, false))
            return false;
        setError(QObject::tr("The backup was stopped."));
        return true;
    };
    if (stoppedEarly())
        return false;

    // The file list: regular files only, no link followed, bounded.
    const QDir srcDir(src.absoluteFilePath());
    QStringList files;
    qint64 total = 0;
    QDirIterator it(srcDir.absolutePath(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = srcDir.relativeFilePath(fi.absoluteFilePath());
        // Links, special files and names no unpacking would accept stay out.
        if (fi.isSymLink() || fi.isDir() || !fi.isFile() || !isSafeRelativePath(rel))
            continue;
        files << rel;
        total += fi.size();
        if (files.size() % 4096 == 0 && stoppedEarly())
            return false;
        if (files.size() > kMaxEntries || total > kMaxTotalSize) {
            setError(QObject::tr("The device backup is too large to pack."));
            return false;
        }
    }
    files.sort();

    // Of the stored files, only those of the chosen kinds; what could not
    // be sorted by kind is kept, and the notes say so.
    QStringList notes;
    if (!types.isEmpty()) {
        if (stoppedEarly())
            return false;
        const BackupKindFilter::Result pick = BackupKindFilter::filesToPack(srcDir.absolutePath(), types);
        if (stoppedEarly())
            return false;
        notes = pick.notes;
        if (!pick.everything && !pick.stopped) {
            const QSet<QString> wanted(pick.files.begin(), pick.files.end());
            QStringList kept;
            total = 0;
            for (const QString& rel : qAsConst(files)) {
                if (wanted.contains(rel)) {
                    kept << rel;
                    total += QFileInfo(srcDir.filePath(rel)).size();
                }
            }
            files = kept;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notes = notes;
    }
    for (const QString& note : qAsConst(notes))
        Log("Backup", 1, "%s", qPrintable(note));

    auto record = std::make_unique<BRBackupInfo>();
    readDeviceInfo(srcFolder, record.get());
    record->rawId = QString::fromLatin1(randomBytes(16).toHex());
    record->id = record->rawId;
    record->backupTime = QDateTime::currentDateTimeUtc();
    record->dataTypes = types;
    record->encrypted = encrypt;
    record->size = total;
    record->files = files;
    record->folder = srcDir.absolutePath();
    if (record->rawId.isEmpty()) {
        setError(QObject::tr("No random numbers are available."));
        return false;
    }

    QByteArray key;
    if (encrypt) {
        record->kdfSalt = randomBytes(kSaltLen);
        record->kdfIterations = kIterations;
        if (record->kdfSalt.isEmpty()
            || !deriveKey(password, record->kdfSalt, record->kdfIterations, &key, &record->verifier)) {
            setError(QObject::tr("The backup could not be encrypted."));
            return false;
        }
    }

    const QDir saveDir(QFileInfo(saveFolder).absoluteFilePath());
    const QString stamp = record->backupTime.toLocalTime().toString("yyyyMMdd_HHmmss");
    QString finalPath = saveDir.filePath(fileNameBase(record->deviceName) + "_" + stamp + ".data");
    for (int n = 2; QFileInfo::exists(finalPath) || QFileInfo(finalPath).isSymLink(); ++n)
        finalPath = saveDir.filePath(fileNameBase(record->deviceName) + "_" + stamp + "_" + QString::number(n) + ".data");
    // Not named ".data": a listing never meets a half-written file.
    const QString tempPath = saveDir.filePath("." + record->rawId + ".partial");
    record->filePath = finalPath;

    QJsonObject m;
    m["formatVersion"] = kFormatVersion;
    m["id"] = record->rawId;
    m["deviceName"] = record->deviceName;
    m["productType"] = record->productType;
    m["iOSVersion"] = record->iOSVersion;
    m["serial"] = record->serialNumber;
    m["backupTime"] = record->backupTime.toString(Qt::ISODate);
    QJsonArray typeArr;
    QList<int> sortedTypes = types.values();
    std::sort(sortedTypes.begin(), sortedTypes.end());
    for (int t : sortedTypes)
        typeArr.append(t);
    m["dataTypes"] = typeArr;
    m["size"] = double(total);
    m["files"] = QJsonArray::fromStringList(files);
    m["encrypted"] = encrypt;
    if (encrypt) {
        QJsonObject kdf;
        kdf["algorithm"] = "PBKDF2-HMAC-SHA256";
        kdf["salt"] = QString::fromLatin1(record->kdfSalt.toHex());
        kdf["iterations"] = record->kdfIterations;
        kdf["verifier"] = QString::fromLatin1(record->verifier.toHex());
        m["kdf"] = kdf;
    }

    // The record of the backup being made is the newest one while packing.
    const BRBackupInfo* provisional = record.get();
    appendRecord(std::move(record));

    QString error;
    bool stopped = false;
    auto fail = [&](const QString& text) {
        error = text;
        return false;
    };

    auto pack = [&]() -> bool {
        if (report(0, true)) {
            stopped = true;
            return false;
        }
        QuaZip zip(tempPath);
        zip.setZip64Enabled(true);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate))
            return fail(QObject::tr("The backup file could not be created in \"%1\".").arg(saveDir.absolutePath()));
        {
            QuaZipFile zf(&zip);
            const QByteArray json = QJsonDocument(m).toJson(QJsonDocument::Compact);
            if (!zf.open(QIODevice::WriteOnly, QuaZipNewInfo(kManifestName), nullptr, 0, Z_DEFLATED,
                         Z_DEFAULT_COMPRESSION)
                || zf.write(json) != json.size())
                return fail(QObject::tr("Writing the backup file failed."));
            zf.close();
            if (zf.getZipError() != ZIP_OK)
                return fail(QObject::tr("Writing the backup file failed."));
        }
        qint64 done = 0;
        QByteArray buf(kChunk, '\0');
        for (const QString& rel : files) {
            QFile in(srcDir.filePath(rel));
            const QFileInfo fi(in.fileName());
            if (fi.isSymLink() || !fi.isFile() || !in.open(QIODevice::ReadOnly))
                return fail(QObject::tr("The file \"%1\" of the device backup could not be read.").arg(rel));
            const QString name = kDataPrefix + rel;
            const QByteArray head = in.peek(16);
            const bool store = encrypt || isCompressedMedia(rel, head);
            QuaZipNewInfo ni(name);
            ni.dateTime = fi.lastModified();
            ni.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            QuaZipFile zf(&zip);
            if (!zf.open(QIODevice::WriteOnly, ni, nullptr, 0, store ? 0 : Z_DEFLATED, store ? 0 : 6))
                return fail(QObject::tr("Writing the backup file failed."));
            CipherCtx c;
            if (encrypt) {
                const QByteArray nonce = randomBytes(kNonceLen);
                const QByteArray aad = name.toUtf8();
                int len = 0;
                if (nonce.isEmpty() || !c.ctx
                    || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
                    || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1
                    || EVP_EncryptInit_ex(c.ctx, nullptr, nullptr,
                                          reinterpret_cast<const unsigned char*>(key.constData()),
                                          reinterpret_cast<const unsigned char*>(nonce.constData())) != 1
                    || EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                                         aad.size()) != 1
                    || zf.write(nonce) != kNonceLen)
                    return fail(QObject::tr("The backup could not be encrypted."));
            }
            for (;;) {
                const qint64 n = in.read(buf.data(), kChunk);
                if (n < 0)
                    return fail(QObject::tr("The file \"%1\" of the device backup could not be read.").arg(rel));
                if (n == 0)
                    break;
                if (encrypt) {
                    // GCM encrypts in place, one output byte for each input byte.
                    int len = 0;
                    if (EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(buf.data()), &len,
                                          reinterpret_cast<const unsigned char*>(buf.constData()), int(n)) != 1
                        || len != n || zf.write(buf.constData(), len) != len)
                        return fail(QObject::tr("Writing the backup file failed."));
                } else if (zf.write(buf.constData(), n) != n) {
                    return fail(QObject::tr("Writing the backup file failed."));
                }
                done += n;
                if (report(total > 0 ? int(done * 1000 / total) : 0, false)) {
                    stopped = true;
                    return false;
                }
            }
            if (encrypt) {
                int len = 0;
                QByteArray tag(kTagLen, '\0');
                if (EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(buf.data()), &len) != 1
                    || len != 0
                    || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag.data()) != 1
                    || zf.write(tag) != kTagLen)
                    return fail(QObject::tr("The backup could not be encrypted."));
            }
            zf.close();
            if (zf.getZipError() != ZIP_OK)
                return fail(QObject::tr("Writing the backup file failed."));
        }
        zip.close();
        if (zip.getZipError() != ZIP_OK)
            return fail(QObject::tr("Writing the backup file failed."));
        if (!QFile::rename(tempPath, finalPath))
            return fail(QObject::tr("The backup file \"%1\" could not be written.").arg(finalPath));
        return true;
    };

    const bool ok = pack();
    key.fill('\0');
    if (!ok) {
        QFile::remove(tempPath);
        removeRecord(provisional);
        setError(stopped ? QObject::tr("The backup was stopped.") : error);
        return false;
    }
    // The finished record replaces the one of the run, with the file's place.
    auto finished = std::make_unique<BRBackupInfo>(*provisional);
    finished->folder = saveDir.absolutePath();
    finished->fileSize = QFileInfo(finalPath).size();
    removeRecord(provisional);
    appendRecord(std::move(finished));
    report(1000, false);
    setError(QString());
    return true;
}

bool BRBackupManage::unZipBackup(const BRBackupInfo* infoIn, const QString& destFolder, const QString& password)
{
    if (!infoIn || infoIn->filePath.trimmed().isEmpty()) {
        setError(QObject::tr("There is no such backup."));
        return false;
    }
    const BRBackupInfo info = *infoIn;   // the caller's record may be removed meanwhile
    QByteArray key;
    if (info.encrypted) {
        QByteArray verifier;
        if (!isPasswordAcceptable(password)
            || !deriveKey(password, info.kdfSalt, info.kdfIterations, &key, &verifier)
            || !constantTimeEqual(verifier, info.verifier)) {
            setError(QObject::tr("The password is incorrect."));
            return false;
        }
    }
    const QFileInfo destInfo(destFolder);
    if (destInfo.isSymLink() || (!destInfo.isDir() && !QDir().mkpath(destFolder))) {
        setError(QObject::tr("The folder \"%1\" could not be created.").arg(destFolder));
        return false;
    }
    const QDir dest(QFileInfo(destFolder).canonicalFilePath());

    QStringList madeFiles;
    QStringList madeDirs;
    QString error;
    bool stopped = false;
    auto fail = [&](const QString& text) {
        error = text;
        return false;
    };
    const QString damaged = sizeCheckedError(info.filePath);

    // Folders are made one level at a time, none may be a link.
    auto makeParents = [&](const QString& rel) -> bool {
        const QStringList parts = rel.split('/');
        QString cur = dest.absolutePath();
        for (int i = 0; i + 1 < parts.size(); ++i) {
            cur += "/" + parts[i];
            const QFileInfo fi(cur);
            if (fi.isSymLink())
                return false;
            if (fi.isDir())
                continue;
            if (fi.exists() || !QDir().mkdir(cur))
                return false;
            madeDirs << cur;
        }
        return true;
    };

    auto unpack = [&]() -> bool {
        const QFileInfo fi(info.filePath);
        if (fi.isSymLink() || !fi.isFile())
            return fail(damaged);
        QuaZip zip(info.filePath);
        if (!zip.open(QuaZip::mdUnzip) || zip.getEntriesCount() > kMaxEntries + 1)
            return fail(damaged);
        // First pass: names, kinds and declared sizes, before anything is written.
        qint64 total = 0;
        QSet<QString> seen;
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 zi;
            if (!zip.getCurrentFileInfo(&zi))
                return fail(damaged);
            if (zi.name == kManifestName)
                continue;
            const quint32 mode = zi.externalAttr >> 16;
            if ((mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG)
                return fail(QObject::tr("The backup file holds an entry that is not a plain file: \"%1\".").arg(zi.name));
            if (!zi.name.startsWith(kDataPrefix) || !isSafeRelativePath(zi.name.mid(int(qstrlen(kDataPrefix))))
                || seen.contains(zi.name))
                return fail(QObject::tr("The backup file holds an entry with an unsafe name: \"%1\".").arg(zi.name.left(200)));
            seen.insert(zi.name);
            total += qint64(qMin<quint64>(zi.uncompressedSize, quint64(kMaxTotalSize)));
            if (total > kMaxTotalSize)
                return fail(damaged);
        }
        if (zip.getZipError() != UNZ_OK)
            return fail(damaged);

        // Stored entries (media, and every entry of a file with a password) are
        // read straight from the archive in large pieces: the zip library reads
        // them in small pieces and copies them byte by byte, which cost more
        // than the disk did.
        QFile archive(info.filePath);
        if (!archive.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(damaged);
        const qint64 archiveSize = archive.size();
        qint64 done = 0;
        QByteArray buf(kChunk, '\0');
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            QuaZipFileInfo64 zi;
            if (!zip.getCurrentFileInfo(&zi))
                return fail(damaged);
            if (zi.name == kManifestName)
                continue;
            const QString rel = zi.name.mid(int(qstrlen(kDataPrefix)));
            const QString target = dest.absolutePath() + "/" + rel;
            if (!makeParents(rel) || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
            // The entry's bytes as packed: this many, no more, no fewer.
            const qint64 length = qint64(qMin<quint64>(zi.uncompressedSize, quint64(kMaxTotalSize)));
            const bool stored = zi.method == 0;
            QuaZipFile zf(&zip);
            if (!zf.open(QIODevice::ReadOnly))   // also checks the entry's local header
                return fail(damaged);
            quint32 crc = 0;
            if (stored) {
                const qint64 offset = qint64(unzGetCurrentFileZStreamPos64(zip.getUnzFile()));
                if (zi.compressedSize != zi.uncompressedSize || offset <= 0 || offset > archiveSize
                    || length > archiveSize - offset || !archive.seek(offset))
                    return fail(damaged);
                crc = quint32(crc32_z(0L, Z_NULL, 0));
            }
            // An encrypted entry's tag already proves every byte of it.
            const bool checkCrc = stored && !info.encrypted;
            // Exactly n bytes of the entry, or false.
            auto readEntry = [&](char* to, qint64 n) -> bool {
                while (n > 0) {
                    const qint64 got = stored ? archive.read(to, n) : zf.read(to, n);
                    if (got <= 0)
                        return false;
                    if (checkCrc)
                        crc = quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(to), size_t(got)));
                    to += got;
                    n -= got;
                }
                return true;
            };
            QFile outFile(target);
            if (!outFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
            madeFiles << target;
            CipherCtx c;
            qint64 left = length;
            if (info.encrypted) {
                // nonce | ciphertext | tag, the tag's place known from the length.
                char nonce[kNonceLen];
                const QByteArray aad = zi.name.toUtf8();
                int len = 0;
                if (length < kNonceLen + kTagLen || !readEntry(nonce, kNonceLen) || !c.ctx
                    || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
                    || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1
                    || EVP_DecryptInit_ex(c.ctx, nullptr, nullptr,
                                          reinterpret_cast<const unsigned char*>(key.constData()),
                                          reinterpret_cast<const unsigned char*>(nonce)) != 1
                    || EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                                         aad.size()) != 1)
                    return fail(damaged);
                left = length - kNonceLen - kTagLen;
                done += kNonceLen + kTagLen;
            }
            while (left > 0) {
                const qint64 n = qMin<qint64>(left, kChunk);
                if (!readEntry(buf.data(), n))
                    return fail(damaged);
                left -= n;
                done += n;
                if (info.encrypted) {
                    // GCM decrypts in place.
                    int len = 0;
                    if (EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(buf.data()), &len,
                                          reinterpret_cast<const unsigned char*>(buf.constData()), int(n)) != 1
                        || len != n)
                        return fail(damaged);
                }
                if (outFile.write(buf.constData(), n) != n)
                    return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
                if (done > kMaxTotalSize)
                    return fail(damaged);
                if (report(total > 0 ? int(qMin(done, total) * 1000 / total) : 0, false)) {
                    stopped = true;
                    return false;
                }
            }
            if (info.encrypted) {
                unsigned char tag[kTagLen];
                int len = 0;
                if (!readEntry(reinterpret_cast<char*>(tag), kTagLen)
                    || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1
                    || EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(buf.data()), &len) != 1 || len != 0)
                    return fail(damaged);
            }
            // A deflated entry's checksum is checked by the zip library once it
            // has been read to its end.
            if (checkCrc && crc != zi.crc)
                return fail(damaged);
            zf.close();
            if (zf.getZipError() != UNZ_OK)
                return fail(damaged);
            outFile.close();
            if (outFile.error() != QFileDevice::NoError)
                return fail(QObject::tr("The file \"%1\" could not be written.").arg(target));
        }
        if (zip.getZipError() != UNZ_OK)
            return fail(damaged);
        return true;
    };

    const bool ok = unpack();
    key.fill('\0');
    if (!ok) {
        for (const QString& f : madeFiles)
            QFile::remove(f);
        for (int i = madeDirs.size() - 1; i >= 0; --i)
            QDir().rmdir(madeDirs[i]);
        setError(stopped ? QObject::tr("Opening the backup was stopped.") : error);
        return false;
    }
    report(1000, false);
    setError(QString());
    return true;
}
