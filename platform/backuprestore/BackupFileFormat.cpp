/*
 * Gathers what writing and opening a backup file share: the entry names, the JSON form of the file
 * list, the checks on a manifest and the texts shown when something fails. On opening, the
 * manifest's bytes are fetched first and then parsed into a record; those same bytes are kept
 * whole because sealed entries are bound to them. A list of files is accepted only as a whole, so
 * one bad item refuses it. Disk failures travel as errno values and become sentences for the user
 * only at the end. The functions keep no state between calls.
 */
#include "BackupFileFormat.h"

#include "CheckedName.h"
#include "OsVolumes.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace backupfile {

const char kManifestName[] = "manifest.json";
const char kDataPrefix[] = "data/";
const char kSealedPrefix[] = "sealed/";
// Shares its prefix with the sealed files, which are named by their index; a number never reads
// "manifest", so the two cannot collide.
const char kSealedManifestName[] = "sealed/manifest";

// A relative path inside an archive that stays inside its destination: the
// program's one rule for names from outside, with this format's limits.
bool isSafeRelativePath(const QString& rel)
{
    // The whole path is limited in characters but each component in bytes, since file systems
    // commonly limit a single name by its encoded length.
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

// Kept apart from the text for a damaged file so that the user learns the file may be intact, only
// too old for this program.
QString olderFormatError(const QString& path)
{
    return QObject::tr("The backup file \"%1\" was made by an earlier version of this program and cannot be "
                       "opened by this one.")
        .arg(QFileInfo(path).fileName());
}

// The order of files is kept in the array: a sealed entry is named by its file's index in this
// list, so sorting or filtering here would pair names with the wrong contents.
QJsonArray fileListJson(const QVector<Listed>& files, bool packedFields)
{
    QJsonArray arr;
    for (const Listed& f : files) {
        QJsonObject o;
        o["path"] = f.path;
        // JSON numbers are doubles, exact for whole numbers up to 2^53; the largest size accepted
        // on reading is 2^40, so nothing is rounded.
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
    // Returning here leaves out as it was, while a failure inside the loop leaves the items read
    // so far in it. Callers must ignore out whenever the result is false.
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
        // A missing or non-numeric size becomes -1 and is refused below, instead of passing as an
        // empty file.
        const double size = o.value("size").toDouble(-1);
        f.sha256 = QByteArray::fromHex(o.value("sha256").toString().toLatin1());
        // The range is tested before the conversion to qint64 below, because converting a double
        // that does not fit is undefined behaviour.
        if (!isSafeRelativePath(f.path) || seen.contains(f.path) || size < 0
            || size > double(BRBackupManage::kMaxTotalSize) || f.sha256.size() != 32)
            return false;
        f.size = qint64(size);
        // Refuses fractions: 1.5 converts to 1, and 1 differs from 1.5.
        if (double(f.size) != size)
            return false;
        // Without the packed fields a file counts as taking its own size.
        f.packed = f.size;
        if (packedFields) {
            // Deflate may add a little to bytes that do not shrink.
            const double packed = o.value("packed").toDouble(-1);
            const QJsonValue deflate = o.value("deflate");
            // The allowance for growth is 1/64 of the size plus 1024 bytes: a file of 6400 bytes
            // may state at most 6400 + 100 + 1024 = 7524, an empty one 1024. The last test refuses
            // fractions and runs after the range test, so its conversion always fits.
            if (!deflate.isBool() || packed < 0 || packed > size + size / 64 + 1024
                || double(qint64(packed)) != packed)
                return false;
            f.packed = qint64(packed);
            f.deflated = deflate.toBool();
            // Bytes that were not deflated are sealed as they are, so both sizes must agree.
            if (!f.deflated && f.packed != f.size)
                return false;
        }
        // Tested after each file, the sum cannot overflow: it is at most 2^40 before an addition
        // of at most 2^40.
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
    // Anything but an array gives an empty set, and repeated values collapse into one.
    QSet<int> types;
    const QJsonArray values = value.toArray();
    for (const QJsonValue& v : values)
        types.insert(v.toInt());
    return types;
}

QJsonArray typesJson(const QSet<int>& types)
{
    // A QSet has no fixed order; sorting makes equal sets give equal JSON, so {7, 2, 5} is always
    // written as [2, 5, 7].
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
    // The stated size is checked before reading, so a huge entry is refused without memory being
    // taken for it.
    if (!zip.getCurrentFileInfo(&zi) || zi.uncompressedSize > quint64(BRBackupManage::kMaxManifestSize))
        return QByteArray();
    QuaZipFile zf(&zip);
    QByteArray json;
    if (zf.open(QIODevice::ReadOnly)) {
        // Asks for one byte more than stated, so that an entry longer than its stated size shows
        // up as a mismatch below.
        json = zf.read(qint64(zi.uncompressedSize) + 1);
        zf.close();
    }
    // Checked after close(), because the zip library reports a checksum mismatch only when a fully
    // read entry is closed.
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
    // A missing or non-numeric version reads as 0, which is below the older formats' range and so
    // ends as Damaged, not OlderFormat. A root that is not an object ends the same way.
    const int version = m.value("formatVersion").toInt();
    if (version >= 1 && version < kFormatVersion)
        return ManifestResult::OlderFormat;
    // The newer version exists only for files with a password, so a plain file claiming it is
    // refused.
    if ((version != kFormatVersion && version != kSealedDeflateVersion) || !m.value("id").isString()
        || !m.value("encrypted").isBool()
        || (version == kSealedDeflateVersion && !m.value("encrypted").toBool()))
        return ManifestResult::Damaged;
    // From here on info is being filled, and a later Damaged leaves it half set: use it only after
    // Ok. The folder, path and file size are not touched; they are not in the manifest.
    info->rawId = m.value("id").toString();
    info->id = BRBackupManage::folderNameForId(info->rawId);
    info->deviceName = m.value("deviceName").toString();
    info->productType = m.value("productType").toString();
    info->backupTime = QDateTime::fromString(m.value("backupTime").toString(), Qt::ISODate);
    info->size = qint64(m.value("size").toDouble());
    info->encrypted = m.value("encrypted").toBool();
    // Cleared first so that a reused record cannot keep details of another backup, above all for a
    // file with a password, where nothing below fills them.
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
    // Missing values decode to empty or 0 and fail here. The upper bound on iterations keeps a
    // file from demanding an endless key derivation, the lower one refuses a key that is too cheap
    // to guess.
    if (info->kdfSalt.size() < 8 || info->verifier.size() != 32
        || info->kdfIterations < BRBackupManage::kMinIterations || info->kdfIterations > BRBackupManage::kMaxIterations)
        return ManifestResult::Damaged;
    return ManifestResult::Ok;
}

// "a, b, c and 4 more" for a message naming files.
QString namesText(const QStringList& names)
{
    // Up to five names are shown: nine names give the first five "and 4 more", five give no
    // ending.
    const int shown = qMin(names.size(), 5);
    QString text = QStringList(names.mid(0, shown)).join(", ");
    if (names.size() > shown)
        text += QObject::tr(" and %1 more").arg(names.size() - shown);
    return text;
}

QString sizeText(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    // A negative count is shown as "0 B".
    double v = double(qMax<qint64>(0, bytes));
    int u = 0;
    // Stops at TB, the last unit, so larger values just grow in number. 1536 becomes 1.5 with u =
    // 1, shown as "1.5 KB"; plain bytes have no decimals.
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', u == 0 ? 0 : 1).arg(QLatin1String(units[u]));
}

namespace {

// The free space is asked of the volumes service, which knows the volume a
// missing folder would be on, and which tests can stand in for.
QString noSpaceText(Writing what, const QString& folder, qint64 need)
{
    // Asked when the message is made, after the failure, so the figure can differ from what was
    // free when the write failed.
    quint64 free = 0;
    const bool freeKnown = os::volumes()->availableBytes(folder, &free);
    QString volume = os::volumes()->volumeRootOf(folder);
    if (volume.isEmpty())
        volume = folder;
    const QString where = QDir::toNativeSeparators(folder);
    const QString on = QDir::toNativeSeparators(volume);
    // At least one byte, so the text never claims that nothing is needed.
    const QString needs = sizeText(qMax<qint64>(need, 1));
    // Without a known figure the free space is left out rather than shown as 0. Passing the texts
    // to one arg() call fills them in a single pass, so a "%3" inside a folder name stays as it
    // is.
    if (!freeKnown)
        return what == Writing::Packing
            ? QObject::tr("There is not enough free space in \"%1\" (volume \"%2\") for the backup file: it "
                          "needs about %3.")
                  .arg(where, on, needs)
            : QObject::tr("There is not enough free space in \"%1\" (volume \"%2\") to open the backup file: it "
                          "needs about %3.")
                  .arg(where, on, needs);
    return what == Writing::Packing
        ? QObject::tr("There is not enough free space in \"%1\" (volume \"%2\") for the backup file: it needs "
                      "about %3, %4 is free.")
              .arg(where, on, needs, sizeText(qint64(free)))
        : QObject::tr("There is not enough free space in \"%1\" (volume \"%2\") to open the backup file: it "
                      "needs about %3, %4 is free.")
              .arg(where, on, needs, sizeText(qint64(free)));
}

} // namespace

// The value err must be an errno saved right after the failed call, as later calls may change
// errno. The value need matters only for the cases about room.
QString writeFailureText(Writing what, const QString& folder, int err, qint64 need)
{
    const QString where = QDir::toNativeSeparators(folder);
    const bool packing = what == Writing::Packing;
    switch (err) {
    // No cause is known, and strerror(0) would describe a success.
    case 0:
        return packing ? QObject::tr("Writing the backup file in \"%1\" failed.").arg(where)
                       : QObject::tr("Opening the backup file into \"%1\" failed.").arg(where);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return noSpaceText(what, folder, need);
    case EACCES:
    case EPERM:
        return packing
            ? QObject::tr("The backup file could not be written in \"%1\": permission denied.").arg(where)
            : QObject::tr("The backup file could not be opened into \"%1\": permission denied.").arg(where);
    case EROFS:
        return packing
            ? QObject::tr("The backup file could not be written in \"%1\": the disk is read-only.").arg(where)
            : QObject::tr("The backup file could not be opened into \"%1\": the disk is read-only.").arg(where);
    case EIO:
        return packing ? QObject::tr("The disk of \"%1\" reported an input/output error while the backup file "
                                     "was written.")
                             .arg(where)
                       : QObject::tr("The disk of \"%1\" reported an input/output error while the backup file "
                                     "was opened.")
                             .arg(where);
    default:
        return (packing ? QObject::tr("Writing the backup file in \"%1\" failed: %2")
                        : QObject::tr("Opening the backup file into \"%1\" failed: %2"))
            .arg(where, QString::fromLocal8Bit(::strerror(err)));
    }
}

// One level at a time with mkdir itself, so that the reason of the level
// that failed reaches the user (the Qt call keeps only yes or no).
int makeFolder(const QString& folder)
{
    // Made absolute and cleaned first, so that each step up removes one real component and the
    // loop is sure to reach the root.
    QString cur = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    for (;;) {
        const QFileInfo fi(cur);
        if (fi.isDir())
            break;
        // A link whose target is missing does not "exist" for Qt, hence the second test; mkdir
        // could not make a folder under that name either.
        if (fi.exists() || fi.isSymLink())
            return ENOTDIR;
        // Prepending puts parents first: with only /a present, /a/b/c gives /a/b, then /a/b/c.
        missing.prepend(cur);
        const QString up = fi.path();
        if (up == cur)
            break;
        cur = up;
    }
    for (const QString& dir : qAsConst(missing)) {
        // Another program may make the folder between the look above and this call, which counts
        // as success if it is a folder. The mode 0777 is narrowed by the process's umask. Levels
        // made before a failure are left in place.
        if (::mkdir(QFile::encodeName(dir).constData(), 0777) != 0 && !(errno == EEXIST && QFileInfo(dir).isDir()))
            return errno == EEXIST ? ENOTDIR : errno;
    }
    return 0;
}

// Takes the value makeFolder() returned when it is not 0; ENOTDIR also stands there for a name
// held by something other than a folder.
QString folderNotMadeText(const QString& folder, int err)
{
    const QString where = QDir::toNativeSeparators(folder);
    switch (err) {
    case EROFS:
        return QObject::tr("The folder \"%1\" could not be made: the disk is read-only.").arg(where);
    case EACCES:
    case EPERM:
        return QObject::tr("The folder \"%1\" could not be made: permission denied.").arg(where);
    case ENOSPC:
    case EDQUOT:
        return QObject::tr("The folder \"%1\" could not be made: the disk is full.").arg(where);
    case ENOTDIR:
        return QObject::tr("The folder \"%1\" could not be made: something that is not a folder has its name or "
                           "the name of a folder above it.")
            .arg(where);
    default:
        return QObject::tr("The folder \"%1\" could not be made: %2")
            .arg(where, QString::fromLocal8Bit(::strerror(err)));
    }
}

} // namespace backupfile
