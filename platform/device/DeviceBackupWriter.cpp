/*
 * Turns device facts and a list of in-memory files into a backup folder on disk. write() is the
 * entry: it has buildBackup() fill a sibling folder with the property lists, the contents and the
 * database, and moves that folder into place only after every step succeeded. fileId() ties the
 * parts together, since both the place of a content on disk and its row in Manifest.db come from
 * it. The first failing step stops the rest, and its reason travels up through the shared error
 * string.
 */
#include "DeviceBackupWriter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QUuid>

#include <atomic>

#include <plist/plist.h>

namespace {
// Owns a plist node tree.
struct Plist {
    plist_t node;
    explicit Plist(plist_t n) : node(n) {}
    ~Plist() { plist_free(node); }
    // Copying is off because two holders of one tree would free it twice.
    Plist(const Plist&) = delete;
    Plist& operator=(const Plist&) = delete;
};

// The dictionary takes over the new string node, so only the root of a tree needs freeing.
void setString(plist_t dict, const char* key, const QString& value)
{
    plist_dict_set_item(dict, key, plist_new_string(value.toUtf8().constData()));
}

// For example, 2001-01-02 00:00 UTC is Unix time 978393600, which becomes 86400 here.
plist_t nowDate()
{
    // plist dates count from 2001-01-01 UTC.
    const qint64 secs = QDateTime::currentSecsSinceEpoch() - 978307200;
    return plist_new_date(int32_t(secs), 0);
}

// A short write counts as a failure too, not just a file that cannot be opened.
bool writeFile(const QString& path, const QByteArray& data, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool writePlist(const QString& path, plist_t node, bool binary, QString* error)
{
    char* buf = nullptr;
    uint32_t len = 0;
    if (binary)
        plist_to_bin(node, &buf, &len);
    else
        plist_to_xml(node, &buf, &len);
    // The buffer stays null when encoding fails, so it doubles as the success flag.
    if (!buf) {
        *error = QStringLiteral("%1: cannot encode").arg(path);
        return false;
    }
    // QByteArray copies the bytes, so the library's buffer can be freed before the file is
    // written.
    const QByteArray data(buf, int(len));
    free(buf);
    return writeFile(path, data, error);
}

bool writeManifestDb(const QString& path, const QList<DeviceBackupWriter::File>& files, QString* error)
{
    // Connection names are shared by the whole process, so each call takes a fresh number; the
    // atomic counter keeps two threads from getting the same one.
    static std::atomic<int> counter{0};
    const QString conn = QStringLiteral("kal_backup_writer_%1").arg(counter.fetch_add(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = QStringLiteral("Manifest.db: %1").arg(db.lastError().text());
        } else {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, "
                                       "relativePath TEXT, flags INTEGER, file BLOB)"))
                 && q.exec(QStringLiteral("CREATE INDEX FilesDomainIdx ON Files(domain)"))
                 && q.exec(QStringLiteral("CREATE INDEX FilesRelativePathIdx ON Files(relativePath)"))
                 && q.exec(QStringLiteral("CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB)"));
            // One transaction around all rows spares SQLite a separate commit for each insert.
            ok = ok && db.transaction();
            if (ok) {
                // Two entries with the same domain and path share a fileID; the later row replaces
                // the earlier, just as the later content overwrites the file on disk.
                q.prepare(QStringLiteral("INSERT OR REPLACE INTO Files (fileID, domain, relativePath, flags, file) "
                                         "VALUES (?, ?, ?, 1, NULL)"));
                for (const DeviceBackupWriter::File& f : files) {
                    q.addBindValue(DeviceBackupWriter::fileId(f.domain, f.relativePath));
                    q.addBindValue(f.domain);
                    q.addBindValue(f.relativePath);
                    if (!q.exec()) {
                        ok = false;
                        break;
                    }
                }
                // A failed insert rolls back and the comma expression yields false; a failed
                // commit makes ok false as well.
                ok = ok ? db.commit() : (db.rollback(), false);
            }
            // Relies on write() having cleared the string: a text already there, such as the one
            // from a failed open, is kept.
            if (!ok && error->isEmpty())
                *error = QStringLiteral("Manifest.db: %1").arg(q.lastError().text());
            db.close();
        }
    }
    // Must stay outside the block above: the query and the database handle have to be destroyed
    // before Qt can drop the connection cleanly.
    QSqlDatabase::removeDatabase(conn);
    return ok;
}
} // namespace

namespace {
// Expects dir to exist. On failure it returns at once and leaves what it has written so far;
// write() clears that away.
bool buildBackup(const QDir& dir, const DeviceInfo& info, const QList<DeviceBackupWriter::File>& files, QString* error)
{
    const QString udidUpper = info.udid.toUpper();

    Plist infoPlist(plist_new_dict());
    setString(infoPlist.node, "Device Name", info.name);
    setString(infoPlist.node, "Display Name", info.name);
    // Id128 gives 32 hex digits without dashes, while the UUID in Status.plist below keeps its
    // dashes.
    setString(infoPlist.node, "GUID", QUuid::createUuid().toString(QUuid::Id128).toUpper());
    plist_dict_set_item(infoPlist.node, "Last Backup Date", nowDate());
    setString(infoPlist.node, "Product Name", info.type);
    setString(infoPlist.node, "Product Type", info.productType);
    setString(infoPlist.node, "Product Version", info.version);
    setString(infoPlist.node, "Serial Number", info.serial);
    setString(infoPlist.node, "Target Identifier", udidUpper);
    setString(infoPlist.node, "Target Type", QStringLiteral("Device"));
    setString(infoPlist.node, "Unique Identifier", udidUpper);
    if (!writePlist(dir.filePath(QStringLiteral("Info.plist")), infoPlist.node, false, error))
        return false;

    Plist manifest(plist_new_dict());
    plist_dict_set_item(manifest.node, "Applications", plist_new_dict());
    plist_dict_set_item(manifest.node, "Date", nowDate());
    plist_dict_set_item(manifest.node, "IsEncrypted", plist_new_bool(0));
    // Held as a bare node because the manifest tree owns it once it is set; a Plist holder here
    // would free it a second time.
    plist_t lockdown = plist_new_dict();
    setString(lockdown, "DeviceName", info.name);
    setString(lockdown, "ProductType", info.productType);
    setString(lockdown, "ProductVersion", info.version);
    setString(lockdown, "SerialNumber", info.serial);
    // The UDID goes in as the device gave it, unlike the upper-case form in Info.plist.
    setString(lockdown, "UniqueDeviceID", info.udid);
    plist_dict_set_item(manifest.node, "Lockdown", lockdown);
    setString(manifest.node, "Version", QStringLiteral("10.0"));
    plist_dict_set_item(manifest.node, "WasPasscodeSet", plist_new_bool(0));
    if (!writePlist(dir.filePath(QStringLiteral("Manifest.plist")), manifest.node, true, error))
        return false;

    for (const DeviceBackupWriter::File& f : files) {
        const QString id = DeviceBackupWriter::fileId(f.domain, f.relativePath);
        // An id starting with ab12 is stored as ab/ab12..., and mkpath also succeeds when an
        // earlier file has already made the folder.
        if (!dir.mkpath(id.left(2)) || !writeFile(dir.filePath(id.left(2) + QLatin1Char('/') + id), f.content, error))
            return false;
    }
    if (!writeManifestDb(dir.filePath(QStringLiteral("Manifest.db")), files, error))
        return false;

    // Written last: a backup counts as complete only with this file.
    Plist status(plist_new_dict());
    setString(status.node, "BackupState", QStringLiteral("new"));
    plist_dict_set_item(status.node, "Date", nowDate());
    plist_dict_set_item(status.node, "IsFullBackup", plist_new_bool(1));
    setString(status.node, "SnapshotState", QStringLiteral("finished"));
    setString(status.node, "UUID", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    setString(status.node, "Version", QStringLiteral("3.3"));
    if (!writePlist(dir.filePath(QStringLiteral("Status.plist")), status.node, true, error))
        return false;

    return true;
}
} // namespace

namespace DeviceBackupWriter {
QString fileId(const QString& domain, const QString& relativePath)
{
    // The hash covers the UTF-8 bytes of both parts joined by a dash: HomeDomain and Library/a
    // give HomeDomain-Library/a, and the result is 40 lower-case hex digits.
    const QByteArray key = (domain + QLatin1Char('-') + relativePath).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

// A caller may pass null for error; a local string then takes the texts, so the helpers can write
// to it unchecked.
bool write(const QString& folder, const DeviceInfo& info, const QList<File>& files, QString* error)
{
    QString dummy;
    if (!error)
        error = &dummy;
    error->clear();

    // Build beside the target and swap at the end, so a failed run never
    // damages the previous complete backup.
    const QString partial = folder + QStringLiteral(".partial");
    // Leftovers of an interrupted run would otherwise mix with the new files.
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial)) {
        *error = QStringLiteral("%1: cannot create").arg(partial);
        return false;
    }
    if (!buildBackup(QDir(partial), info, files, error)) {
        QDir(partial).removeRecursively();
        return false;
    }

    // QDir::rename() does not replace an existing target, so the older backup has to go first, and
    // only now that the new one is complete.
    QDir old(folder);
    if (old.exists() && !old.removeRecursively()) {
        *error = QStringLiteral("%1: cannot replace the older backup").arg(folder);
        return false;
    }
    if (!QDir().rename(partial, folder)) {
        *error = QStringLiteral("%1: cannot move the backup into place").arg(folder);
        return false;
    }
    return true;
}
}
