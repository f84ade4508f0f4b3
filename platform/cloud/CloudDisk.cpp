/*
 * Handles a backup's local files: it inspects paths without following links, writes files and
 * property lists, and adds rows to a folder's Manifest.db. A property list travels from a QVariant
 * tree through toNode and serialise into bytes, which writeFileAtomically puts into a .kctmp file
 * beside the target and then renames. The database merge works the same way on a copy. No state is
 * kept in memory between calls, but the temporary name derives from the target alone, so calls for
 * one path must not overlap.
 */
#include "CloudDisk.h"

#include "BackupPlist.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <plist/plist.h>

#include <cstdlib>
#include <sys/stat.h>

namespace CloudDisk {

namespace {

constexpr qint64 kMacEpoch = 978307200;  // 2001-01-01 in seconds since 1970
constexpr int kMaxTreeDepth = 64;

// Uses lstat rather than stat, so a link reports itself and not its target; the type checks below
// and removeTreeAt rest on that. An empty path fails here, and st is filled only when the result
// is true.
bool lstatOf(const QString& path, struct stat* st)
{
    const QByteArray native = QFile::encodeName(path);
    return !native.isEmpty() && ::lstat(native.constData(), st) == 0;
}

// Builds the libplist tree recursively. A dictionary or array takes over each node handed to it,
// so the caller owns only the returned root and releases the whole tree with one plist_free.
plist_t toNode(const QVariant& v)
{
    switch (int(v.type())) {
    case QVariant::Map: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        return dict;
    }
    case QVariant::List:
    case QVariant::StringList: {
        plist_t array = plist_new_array();
        const QVariantList list = v.toList();
        for (const QVariant& item : list)
            plist_array_append_item(array, toNode(item));
        return array;
    }
    case QVariant::Bool: return plist_new_bool(v.toBool() ? 1 : 0);
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    // Negative numbers are raised to 0 before the unsigned cast: -5 is stored as 0 instead of
    // wrapping to a value near 2^64.
    case QVariant::ULongLong: return plist_new_uint(uint64_t(qMax<qint64>(0, v.toLongLong())));
    case QVariant::ByteArray: {
        const QByteArray bytes = v.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QVariant::DateTime:
        // Property list dates count from 2001, so 978307260 seconds since 1970 is stored as 60.
        return plist_new_date(int32_t(v.toDateTime().toSecsSinceEpoch() - kMacEpoch), 0);
    // Strings land here too; any other type without a case is stored as whatever text QVariant
    // makes of it.
    default: return plist_new_string(v.toString().toUtf8().constData());
    }
}

// The node stays the caller's to free. libplist allocates the buffer, so it is released here once
// QByteArray has copied it; when no buffer comes back the result is empty, which writePlist takes
// as failure.
QByteArray serialise(plist_t node, bool binary)
{
    char* buffer = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(node, &buffer, &length);
    else
        plist_to_xml(node, &buffer, &length);
    const QByteArray out(buffer, int(length));
    free(buffer);
    return out;
}

} // namespace

bool isRegularFile(const QString& path)
{
    struct stat st;
    return lstatOf(path, &st) && S_ISREG(st.st_mode);
}

bool isRealDir(const QString& path)
{
    struct stat st;
    return lstatOf(path, &st) && S_ISDIR(st.st_mode);
}

qint64 regularFileSize(const QString& path)
{
    struct stat st;
    return lstatOf(path, &st) && S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
}

bool writeFileAtomically(const QString& path, const QByteArray& data)
{
    // The temporary file sits in the target's own folder, so the rename stays within one
    // directory. A leftover from an interrupted run has to go first, because NewOnly refuses an
    // existing file.
    const QString temp = path + QStringLiteral(".kctmp");
    QFile::remove(temp);
    QFile out(temp);
    // NewOnly: never write through something placed at the temporary name.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // A short write counts as failure, and so does a failing flush, since buffered bytes may reach
    // the system only then.
    const bool written = out.write(data) == data.size() && out.flush();
    out.close();
    if (!written) {
        QFile::remove(temp);
        return false;
    }
    // The old entry (file or link) goes; the link's target is untouched.
    QFile::remove(path);
    // QFile::rename does not overwrite an existing file, so the target must be gone by this point.
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* out)
{
    // The -1 for a missing file, a link or a folder fails the same test as an oversized file,
    // before anything is opened.
    const qint64 size = regularFileSize(path);
    if (size < 0 || size > maxBytes)
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    *out = in.read(maxBytes + 1);
    // The read asked for one byte more than allowed, so a file that grew after the size check is
    // noticed: with maxBytes 100, 101 bytes come back and the result is false. out still holds
    // those bytes then.
    return qint64(out->size()) <= maxBytes;
}

bool writePlist(const QString& path, const QVariant& value, bool binary)
{
    plist_t node = toNode(value);
    const QByteArray data = serialise(node, binary);
    plist_free(node);
    // Empty data stops here, before the existing file at path is touched.
    return !data.isEmpty() && writeFileAtomically(path, data);
}

QVariantMap readPlistDict(const QString& path, qint64 maxBytes)
{
    QVariant value;
    if (BackupPlist::load(path, &value, maxBytes) != BackupPlist::LoadResult::Ok)
        return QVariantMap();
    return value.type() == QVariant::Map ? value.toMap() : QVariantMap();
}

QString sha1Hex(const QByteArray& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
}

QByteArray mbFileBlob(qint64 size, int mode, qint64 modified)
{
    // An NSKeyedArchiver archive whose root object is an MBFile: $objects[1]
    // is the file's dictionary, [2] its path placeholder, [3] its class.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    // The uid nodes are positions in this array, so the appends must keep their order: "$null"
    // takes 0, which puts the file's dictionary at the 1 that "root" names.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t file = plist_new_dict();
    // One time serves for modification, status change and birth; a time before 1970 is stored as
    // 0.
    const uint64_t when = uint64_t(qMax<qint64>(0, modified));
    plist_dict_set_item(file, "Size", plist_new_uint(uint64_t(qMax<qint64>(0, size))));
    plist_dict_set_item(file, "Mode", plist_new_uint(uint64_t(mode)));
    plist_dict_set_item(file, "LastModified", plist_new_uint(when));
    plist_dict_set_item(file, "LastStatusChange", plist_new_uint(when));
    plist_dict_set_item(file, "Birth", plist_new_uint(when));
    plist_dict_set_item(file, "ProtectionClass", plist_new_uint(3));
    plist_dict_set_item(file, "UserID", plist_new_uint(501));
    plist_dict_set_item(file, "GroupID", plist_new_uint(501));
    plist_dict_set_item(file, "InodeNumber", plist_new_uint(0));
    plist_dict_set_item(file, "RelativePath", plist_new_uid(2));
    plist_dict_set_item(file, "$class", plist_new_uid(3));
    plist_array_append_item(objects, file);
    plist_array_append_item(objects, plist_new_string(""));
    plist_t fileClass = plist_new_dict();
    plist_dict_set_item(fileClass, "$classname", plist_new_string("MBFile"));
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("MBFile"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_dict_set_item(fileClass, "$classes", classes);
    plist_array_append_item(objects, fileClass);
    plist_dict_set_item(root, "$objects", objects);
    const QByteArray out = serialise(root, true);
    plist_free(root);
    return out;
}

// Works on a copy of the folder's database, or on a new one when there is none, and swaps it in
// only after the commit. A failure before the swap leaves the old Manifest.db as it was. error is
// written only on failure and must not be null.
bool mergeManifestDb(const QString& folder, const QList<ManifestRow>& rows, QString* error)
{
    const QString target = QDir(folder).filePath(QStringLiteral("Manifest.db"));
    const QString work = target + QStringLiteral(".kctmp");
    QFile::remove(work);
    if (isRegularFile(target) && !QFile::copy(target, work)) {
        *error = QStringLiteral("cannot copy the file list database");
        return false;
    }
    // Qt keeps connections in a process-wide table by name; a fresh UUID keeps two merges from
    // sharing one.
    const QString connection = QStringLiteral("cloud-manifest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        // db and q live in this inner block so that both are destroyed before removeDatabase runs,
        // as Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(work);
        if (db.open()) {
            QSqlQuery q(db);
            // IF NOT EXISTS lets the same statements serve a copied database and an empty new one.
            ok = q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Files (fileID TEXT PRIMARY KEY, domain TEXT, "
                                       "relativePath TEXT, flags INTEGER, file BLOB)"))
                && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS FilesDomainIdx ON Files(domain)"))
                && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS FilesRelativePathIdx ON Files(relativePath)"))
                && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS FilesFlagsIdx ON Files(flags)"))
                && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Properties (key TEXT PRIMARY KEY, value BLOB)"));
            // One transaction spans all rows, so they are committed together or not at all.
            ok = ok && db.transaction();
            if (ok && !q.prepare(QStringLiteral("INSERT OR REPLACE INTO Files (fileID, domain, relativePath, flags, "
                                                "file) VALUES (?, ?, ?, 1, ?)")))
                ok = false;
            // fileID is the primary key, so a row whose ID is already stored replaces the old one,
            // and of two equal IDs in rows the later one stays. The statement fixes flags at 1,
            // which is why the blob is bound at position 3.
            for (int i = 0; ok && i < rows.size(); ++i) {
                const ManifestRow& r = rows.at(i);
                q.bindValue(0, r.fileId);
                q.bindValue(1, r.domain);
                q.bindValue(2, r.relativePath);
                q.bindValue(3, mbFileBlob(r.size, r.mode, r.modified));
                ok = q.exec();
            }
            if (!ok)
                *error = q.lastError().text();
            ok = ok && db.commit();
            q.finish();
            db.close();
        } else {
            *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (ok) {
        QFile::remove(target);
        ok = QFile::rename(work, target);
        if (!ok)
            *error = QStringLiteral("cannot put the file list database in place");
    }
    if (!ok)
        QFile::remove(work);
    return ok;
}

namespace {

// Works depth first, since rmdir succeeds only on an empty folder. A false result means that
// something at or below path could not be removed.
bool removeTreeAt(const QString& path, int depth)
{
    struct stat st;
    if (!lstatOf(path, &st))
        return true;  // nothing there
    if (!S_ISDIR(st.st_mode)) {
        // Regular files and links go (a link itself, never what it points
        // to); anything else (FIFO, device, socket) is not ours to remove.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            return QFile::remove(path);
        return false;
    }
    // The path given to removeTree has depth 0, so folders down to depth 64 are entered and one at
    // 65 is refused, which also leaves its parent folders standing. This bounds the recursion.
    if (depth > kMaxTreeDepth)
        return false;
    bool all = true;
    // Without Hidden and System the listing would pass over dot files and broken links, and rmdir
    // would then fail on a folder that looked empty.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The recursive call stands to the left of && so that the remaining entries are still removed
    // after one has failed.
    while (it.hasNext())
        all = removeTreeAt(it.next(), depth + 1) && all;
    return QDir().rmdir(path) && all;
}

} // namespace

bool removeTree(const QString& path)
{
    if (path.isEmpty())
        return true;
    // The result is not needed: what counts is whether the path itself still exists, which the
    // lstat below answers.
    removeTreeAt(path, 0);
    struct stat st;
    return !lstatOf(path, &st);
}

} // namespace CloudDisk
