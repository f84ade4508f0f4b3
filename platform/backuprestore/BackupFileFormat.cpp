#include "BackupFileFormat.h"

#include "CheckedName.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>

namespace backupfile {

const char kManifestName[] = "manifest.json";
const char kDataPrefix[] = "data/";
const char kSealedPrefix[] = "sealed/";
const char kSealedManifestName[] = "sealed/manifest";

// A relative path inside an archive that stays inside its destination: the
// program's one rule for names from outside, with this format's limits.
bool isSafeRelativePath(const QString& rel)
{
    CheckedName::Limits limits;
    limits.maxChars = BRBackupManage::kMaxPathLength;
    limits.maxParts = BRBackupManage::kMaxDepth;
    limits.maxPartBytes = BRBackupManage::kMaxComponentLength;
    return CheckedName::relative(rel, limits, nullptr, "Backup").isValid();
}

QString sizeCheckedError(const QString& path)
{
    return QObject::tr("The backup file \"%1\" is damaged or is not a backup file.").arg(QFileInfo(path).fileName());
}

QString olderFormatError(const QString& path)
{
    return QObject::tr("The backup file \"%1\" was made by an earlier version of this program and cannot be "
                       "opened by this one.")
        .arg(QFileInfo(path).fileName());
}

QJsonArray fileListJson(const QVector<Listed>& files, bool packedFields)
{
    QJsonArray arr;
    for (const Listed& f : files) {
        QJsonObject o;
        o["path"] = f.path;
        o["size"] = double(f.size);
        o["sha256"] = QString::fromLatin1(f.sha256.toHex());
        if (packedFields) {
            o["packed"] = double(f.packed);
            o["deflate"] = f.deflated;
        }
        arr.append(o);
    }
    return arr;
}

// The list of files a manifest names: safe, distinct paths, sizes within
// bounds, a SHA-256 each.
bool parseFileList(const QJsonValue& value, QVector<Listed>* out, bool packedFields)
{
    if (!value.isArray())
        return false;
    const QJsonArray arr = value.toArray();
    if (arr.size() > BRBackupManage::kMaxEntries)
        return false;
    QSet<QString> seen;
    qint64 total = 0;
    out->clear();
    out->reserve(arr.size());
    for (const QJsonValue& v : arr) {
        const QJsonObject o = v.toObject();
        Listed f;
        f.path = o.value("path").toString();
        const double size = o.value("size").toDouble(-1);
        f.sha256 = QByteArray::fromHex(o.value("sha256").toString().toLatin1());
        if (!isSafeRelativePath(f.path) || seen.contains(f.path) || size < 0
            || size > double(BRBackupManage::kMaxTotalSize) || f.sha256.size() != 32)
            return false;
        f.size = qint64(size);
        if (double(f.size) != size)
            return false;
        f.packed = f.size;
        if (packedFields) {
            // Deflate may add a little to bytes that do not shrink.
            const double packed = o.value("packed").toDouble(-1);
            const QJsonValue deflate = o.value("deflate");
            if (!deflate.isBool() || packed < 0 || packed > size + size / 64 + 1024
                || double(qint64(packed)) != packed)
                return false;
            f.packed = qint64(packed);
            f.deflated = deflate.toBool();
            if (!f.deflated && f.packed != f.size)
                return false;
        }
        total += f.size;
        if (total > BRBackupManage::kMaxTotalSize)
            return false;
        seen.insert(f.path);
        out->append(f);
    }
    return true;
}

QSet<int> typesOf(const QJsonValue& value)
{
    QSet<int> types;
    const QJsonArray values = value.toArray();
    for (const QJsonValue& v : values)
        types.insert(v.toInt());
    return types;
}

QJsonArray typesJson(const QSet<int>& types)
{
    QList<int> sorted = types.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray arr;
    for (int t : sorted)
        arr.append(t);
    return arr;
}

// The readable manifest as stored (its bytes are what sealed entries are
// bound to), or empty when the file has none or it is too large.
QByteArray readManifestBytes(QuaZip& zip)
{
    if (!zip.setCurrentFile(kManifestName))
        return QByteArray();
    QuaZipFileInfo64 zi;
    if (!zip.getCurrentFileInfo(&zi) || zi.uncompressedSize > quint64(BRBackupManage::kMaxManifestSize))
        return QByteArray();
    QuaZipFile zf(&zip);
    QByteArray json;
    if (zf.open(QIODevice::ReadOnly)) {
        json = zf.read(qint64(zi.uncompressedSize) + 1);
        zf.close();
    }
    if (zf.getZipError() != UNZ_OK || json.size() != qint64(zi.uncompressedSize))
        return QByteArray();
    return json;
}


// Reads the readable manifest into info (and, for a plain file, its list
// into files). A file with a password keeps its device details and list
// sealed: they stay empty here.
ManifestResult parseManifest(const QByteArray& json, BRBackupInfo* info, QVector<Listed>* files)
{
    QJsonParseError perr;
    const QJsonObject m = QJsonDocument::fromJson(json, &perr).object();
    if (json.isEmpty() || perr.error != QJsonParseError::NoError)
        return ManifestResult::Damaged;
    const int version = m.value("formatVersion").toInt();
    if (version >= 1 && version < kFormatVersion)
        return ManifestResult::OlderFormat;
    if ((version != kFormatVersion && version != kSealedDeflateVersion) || !m.value("id").isString()
        || !m.value("encrypted").isBool()
        || (version == kSealedDeflateVersion && !m.value("encrypted").toBool()))
        return ManifestResult::Damaged;
    info->rawId = m.value("id").toString();
    info->id = BRBackupManage::folderNameForId(info->rawId);
    info->deviceName = m.value("deviceName").toString();
    info->productType = m.value("productType").toString();
    info->backupTime = QDateTime::fromString(m.value("backupTime").toString(), Qt::ISODate);
    info->size = qint64(m.value("size").toDouble());
    info->encrypted = m.value("encrypted").toBool();
    info->iOSVersion.clear();
    info->serialNumber.clear();
    info->dataTypes.clear();
    info->files.clear();
    files->clear();
    if (!info->encrypted) {
        if (!parseFileList(m.value("files"), files))
            return ManifestResult::Damaged;
        info->iOSVersion = m.value("iOSVersion").toString();
        info->serialNumber = m.value("serial").toString();
        info->dataTypes = typesOf(m.value("dataTypes"));
        for (const Listed& f : qAsConst(*files))
            info->files.append(f.path);
        return ManifestResult::Ok;
    }
    const QJsonObject kdf = m.value("kdf").toObject();
    info->kdfSalt = QByteArray::fromHex(kdf.value("salt").toString().toLatin1());
    info->kdfIterations = kdf.value("iterations").toInt();
    info->verifier = QByteArray::fromHex(kdf.value("verifier").toString().toLatin1());
    if (info->kdfSalt.size() < 8 || info->verifier.size() != 32
        || info->kdfIterations < BRBackupManage::kMinIterations || info->kdfIterations > BRBackupManage::kMaxIterations)
        return ManifestResult::Damaged;
    return ManifestResult::Ok;
}

// "a, b, c and 4 more" for a message naming files.
QString namesText(const QStringList& names)
{
    const int shown = qMin(names.size(), 5);
    QString text = QStringList(names.mid(0, shown)).join(", ");
    if (names.size() > shown)
        text += QObject::tr(" and %1 more").arg(names.size() - shown);
    return text;
}

} // namespace backupfile
