#include "BackupKindFilter.h"

#include <BackupManifest.h>
#include <BackupPath.h>
#include <BackupPlist.h>
#include <DataTypeId.h>
#include <FileFilterConfiguration.h>
#include <Log.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char* const kTag = "BackupKinds";

// The files that describe the backup itself; the reader needs them all.
const char* const kDescriptionFiles[] = {"Info.plist", "Manifest.plist", "Status.plist", "Manifest.db",
                                         "Manifest.mbdb"};

// One place of the backup that a record reader opens for a kind.
//  domain: the file-list domain, compared exactly;
//  path:   "" for the whole domain, a folder when it ends in "/", else one
//          database file, which brings its -wal, -shm and -journal files
//          (the readers copy the first two beside the database).
struct Rule {
    int kind;
    const char* domain;
    const char* path;
};

const char* const kHome = "HomeDomain";
const char* const kMedia = "MediaDomain";
const char* const kCameraRoll = "CameraRollDomain";
const char* const kAddressBook = "Library/AddressBook/AddressBook.sqlitedb";
const char* const kPhotosDb = "Media/PhotoData/Photos.sqlite";
const char* const kCalendarDb = "Library/Calendar/Calendar.sqlitedb";
const char* const kWhatsApp = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
const char* const kNotes = "AppDomainGroup-group.com.apple.notes";
const char* const kVoiceMemos = "AppDomainGroup-group.com.apple.VoiceMemos.shared";
const char* const kSafariApp = "AppDomain-com.apple.mobilesafari";

// The one table of kinds and their places. The app kinds (3, 4, 5, 19) are
// not here: their files are every app container file the app-file rules
// give to the kind (see isAppFile).
const Rule kRules[] = {
    // Photos: the pictures, the library database with their dates and
    // places, and the previews shown for pictures that cannot be drawn.
    {DT_CameraRoll, kCameraRoll, "Media/DCIM/"},
    {DT_CameraRoll, kMedia, "Media/DCIM/"},
    {DT_CameraRoll, kCameraRoll, kPhotosDb},
    {DT_CameraRoll, kMedia, kPhotosDb},
    {DT_CameraRoll, kCameraRoll, "Media/PhotoData/Thumbnails/V2/DCIM/"},
    {DT_CameraRoll, kMedia, "Media/PhotoData/Thumbnails/V2/DCIM/"},
    {DT_PhotoStream, kCameraRoll, "Media/PhotoStreamsData/"},
    {DT_PhotoStream, kMedia, "Media/PhotoStreamsData/"},
    {DT_PhotoStream, kCameraRoll, "Media/PhotoData/PhotoCloudSharingData/"},
    {DT_PhotoStream, kMedia, "Media/PhotoData/PhotoCloudSharingData/"},
    {DT_PhotoStream, kCameraRoll, kPhotosDb},
    {DT_PhotoStream, kMedia, kPhotosDb},
    {DT_PhotoStream, kCameraRoll, "Media/PhotoData/Thumbnails/V2/PhotoStreamsData/"},
    {DT_PhotoStream, kMedia, "Media/PhotoData/Thumbnails/V2/PhotoStreamsData/"},
    {DT_PhotoStream, kCameraRoll, "Media/PhotoData/Thumbnails/V2/PhotoData/PhotoCloudSharingData/"},
    {DT_PhotoStream, kMedia, "Media/PhotoData/Thumbnails/V2/PhotoData/PhotoCloudSharingData/"},
    {DT_PhotoLibrary, kCameraRoll, "Media/PhotoData/"},
    {DT_PhotoLibrary, kMedia, "Media/PhotoData/"},
    {DT_PhotoLibrary, kCameraRoll, "Media/Photos/"},
    {DT_PhotoLibrary, kMedia, "Media/Photos/"},
    // Messages: sms.db and the attachment files its conversations show
    // (MediaDomain on current iOS, HomeDomain on older), and the address
    // book that names the people behind the numbers.
    {DT_Message, kHome, "Library/SMS/"},
    {DT_Message, kMedia, "Library/SMS/"},
    {DT_Message, kHome, kAddressBook},
    {DT_MessageAttachment, kHome, "Library/SMS/"},
    {DT_MessageAttachment, kMedia, "Library/SMS/"},
    // Contacts with their pictures.
    {DT_Contact, kHome, "Library/AddressBook/"},
    // Calls, named from the address book when the record keeps no name.
    {DT_CallHistory, kHome, "Library/CallHistoryDB/"},
    {DT_CallHistory, kHome, "Library/CallHistory/"},
    {DT_CallHistory, kHome, kAddressBook},
    // Voicemail: voicemail.db and the audio beside it.
    {DT_Voicemail, kHome, "Library/Voicemail/"},
    // WhatsApp: its shared container holds the chats and their media.
    {DT_WhatsApp, kWhatsApp, ""},
    {DT_WhatsAppAttachment, kWhatsApp, ""},
    // Notes: NoteStore.sqlite with its attachments, and the older store.
    {DT_Note, kNotes, ""},
    {DT_Note, kHome, "Library/Notes/"},
    // Calendar; reminders live in Calendar.sqlitedb up to iOS 12 and in the
    // Reminders container's stores afterwards.
    {DT_Calendar, kHome, kCalendarDb},
    {DT_Reminder, kHome, kCalendarDb},
    {DT_Reminder, "AppDomainGroup-group.com.apple.reminders", "Container_v1/Stores/"},
    // Voice memos: the recordings folders with their databases.
    {DT_VoiceMemo, kVoiceMemos, "Recordings/"},
    {DT_VoiceMemo, kMedia, "Media/Recordings/"},
    // Safari, in the home domain on old iOS and in its own containers since.
    {DT_SafariBookmark, kHome, "Library/Safari/Bookmarks.db"},
    {DT_SafariBookmark, kSafariApp, "Library/Safari/Bookmarks.db"},
    {DT_SafariHistory, kHome, "Library/Safari/History.db"},
    {DT_SafariHistory, kSafariApp, "Library/Safari/History.db"},
    {DT_SafariHistory, "AppDomainGroup-group.com.apple.Safari", "Safari/History.db"},
};

bool matches(const Rule& r, const QString& domain, const QString& relativePath)
{
    if (domain != QLatin1String(r.domain))
        return false;
    const QLatin1String path(r.path);
    if (path.size() == 0)
        return true;
    if (path.back() == QLatin1Char('/'))
        return relativePath.startsWith(path);
    if (!relativePath.startsWith(path))
        return false;
    const QStringRef rest = relativePath.midRef(path.size());
    return rest.isEmpty() || rest == QLatin1String("-wal") || rest == QLatin1String("-shm")
        || rest == QLatin1String("-journal");
}

// App photos, videos, audio and documents: files of the app containers
// sorted by the app-file rules, as the reader sorts them, except the
// containers whose files other kinds show (WhatsApp, voice memos, notes).
bool isAppFile(int kind, const QString& domain, const QString& relativePath)
{
    FileFilterConfiguration::Kind fk;
    switch (kind) {
    case DT_AppPhotos: fk = FileFilterConfiguration::AppPhoto; break;
    case DT_AppVideos: fk = FileFilterConfiguration::AppVideo; break;
    case DT_AppAudio: fk = FileFilterConfiguration::AppAudio; break;
    case DT_AppDocument: fk = FileFilterConfiguration::AppDocument; break;
    default: return false;
    }
    if (!domain.startsWith(QLatin1String("AppDomain")))
        return false;
    const QString lower = domain.toLower();
    if (lower.contains(QLatin1String("whatsapp")) || domain.compare(QLatin1String(kVoiceMemos), Qt::CaseInsensitive) == 0
        || domain.compare(QLatin1String(kNotes), Qt::CaseInsensitive) == 0)
        return false;
    return FileFilterConfiguration::instance()->matches(fk, relativePath);
}

bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------- the file list

enum class ListState { Ok, Missing, Encrypted, Damaged, TooLarge, Stopped };

struct Row {
    QString fileId;
    QString domain;
    QString relativePath;
};

// Feeds each file row of Manifest.db to `take`. Read from a private copy
// (the backup's own file is only copied, and only when it is a regular file),
// read-only, one row at a time.
template <typename Take>
ListState readManifestDb(const QString& folder, bool encrypted, const std::atomic<bool>* stop, Take take)
{
    const QString source = folder + QStringLiteral("/Manifest.db");
    struct stat st;
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0)
        return ListState::Missing;
    if (!S_ISREG(st.st_mode))
        return ListState::Damaged;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/backupkinds-XXXXXX"));
    if (!work.isValid())
        return ListState::Damaged;
    const QString copy = work.filePath(QStringLiteral("Manifest.db"));
    if (BackupPath::copyRegular(source, copy) != BackupPath::FileState::Regular)
        return ListState::Damaged;
    {
        QFile f(copy);
        if (!f.open(QIODevice::ReadOnly))
            return ListState::Damaged;
        if (f.read(16) != QByteArray("SQLite format 3\0", 16))
            return encrypted ? ListState::Encrypted : ListState::Damaged;
    }
    if (stopped(stop))
        return ListState::Stopped;
    const QString conn = QStringLiteral("backupkinds-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ListState state = ListState::Ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(copy);
        if (!db.open()) {
            Log(kTag, 2, "Manifest.db cannot be opened: %s", qPrintable(db.lastError().text()));
            state = ListState::Damaged;
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT fileID, domain, relativePath, flags FROM Files"))) {
                Log(kTag, 2, "Manifest.db has no file list: %s", qPrintable(q.lastError().text()));
                state = ListState::Damaged;
            } else {
                int rows = 0;
                while (q.next()) {
                    if (++rows > BackupKindFilter::kMaxRows) {
                        state = ListState::TooLarge;
                        break;
                    }
                    if ((rows & 1023) == 0 && stopped(stop)) {
                        state = ListState::Stopped;
                        break;
                    }
                    if (q.value(3).toInt() != BackupFileEntry::File)
                        continue;
                    take(Row{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
                }
                if (state == ListState::Ok && q.lastError().isValid()) {
                    Log(kTag, 2, "Manifest.db is damaged: %s", qPrintable(q.lastError().text()));
                    state = ListState::Damaged;
                }
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return state;
}

// The same for the Manifest.mbdb of backups made before iOS 10.
template <typename Take>
ListState readManifestMbdb(const QString& folder, const std::atomic<bool>* stop, Take take)
{
    const QString source = folder + QStringLiteral("/Manifest.mbdb");
    QByteArray data;
    switch (BackupPath::readRegular(source, &data, 512 * 1024 * 1024)) {
    case BackupPath::FileState::Regular: break;
    case BackupPath::FileState::Missing: return ListState::Missing;
    case BackupPath::FileState::TooLarge: return ListState::TooLarge;
    default: return ListState::Damaged;
    }
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/backupkinds-XXXXXX"));
    const QString copy = work.filePath(QStringLiteral("Manifest.mbdb"));
    QFile out(copy);
    if (!work.isValid() || !out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush())
        return ListState::Damaged;
    out.close();
    data.clear();
    BackupManifest manifest;
    if (manifest.loadMbdb(copy) != BackupManifest::LoadResult::Ok)
        return ListState::Damaged;
    if (manifest.count() > BackupKindFilter::kMaxRows)
        return ListState::TooLarge;
    int rows = 0;
    for (const BackupFileEntry& e : manifest.entries()) {
        if ((++rows & 1023) == 0 && stopped(stop))
            return ListState::Stopped;
        if (e.isFile())
            take(Row{e.fileId, e.domain, e.relativePath});
    }
    return ListState::Ok;
}

// ------------------------------------------------------------ the whole folder

struct Walk {
    QStringList files;
    int entries = 0;
    int refused = 0;     // links, FIFOs, sockets, devices
    bool cut = false;    // too many entries or too deep
    bool stopped = false;
    const std::atomic<bool>* stop = nullptr;
};

// Lists the regular files below the open folder `fd` (which it closes),
// opening each subfolder from its parent without following a link.
void walk(int fd, const QString& prefix, int depth, Walk& w)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        if (!qstrcmp(e->d_name, ".") || !qstrcmp(e->d_name, ".."))
            continue;
        if (++w.entries > BackupKindFilter::kMaxFiles) {
            w.cut = true;
            break;
        }
        if ((w.entries & 255) == 0 && stopped(w.stop)) {
            w.stopped = true;
            break;
        }
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString rel = prefix + QFile::decodeName(e->d_name);
        if (S_ISREG(st.st_mode)) {
            w.files.append(rel);
        } else if (S_ISDIR(st.st_mode)) {
            if (depth + 1 > BackupKindFilter::kMaxDepth) {
                w.cut = true;
                continue;
            }
            const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ++w.refused;
                continue;
            }
            walk(sub, rel + QLatin1Char('/'), depth + 1, w);
            if (w.stopped || w.entries > BackupKindFilter::kMaxFiles)
                break;
        } else {
            ++w.refused;
        }
    }
    ::closedir(dir);
}

QString refusedNote(int count)
{
    return QObject::tr("%n item(s) of the backup are links or special files and were left out.", nullptr, count);
}

bool readsEncrypted(const QString& folder)
{
    QVariant plist;
    if (BackupPlist::load(folder + QStringLiteral("/Manifest.plist"), &plist) != BackupPlist::LoadResult::Ok)
        return false;
    return plist.toMap().value(QStringLiteral("IsEncrypted")).toBool();
}

} // namespace

bool BackupKindFilter::belongsTo(int kind, const QString& domain, const QString& relativePath)
{
    if (isAppDataType(kind))
        return isAppFile(kind, domain, relativePath);
    for (const Rule& r : kRules)
        if (r.kind == kind && matches(r, domain, relativePath))
            return true;
    return false;
}

namespace {

// The stored files of the chosen kinds and the backup's description files,
// once the file list has been read; false when a stop came.
bool pickStoredFiles(const QString& folder, const QSet<QString>& ids, const std::atomic<bool>* stop,
                     BackupKindFilter::Result* result)
{
    int refused = 0;
    for (const char* name : kDescriptionFiles) {
        struct stat st;
        if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            result->files.append(QLatin1String(name));
        else
            ++refused;
    }
    int n = 0;
    for (const QString& id : ids) {
        if ((++n & 255) == 0 && stopped(stop)) {
            result->files.clear();
            result->stopped = true;
            return false;
        }
        bool no = false;
        const QString path = BackupPath::existingStoredFile(folder, id, &no);
        if (!path.isEmpty())
            result->files.append(path.mid(folder.size() + 1));
        else if (no)
            ++refused;
    }
    if (refused)
        result->notes.append(refusedNote(refused));
    std::sort(result->files.begin(), result->files.end());
    return true;
}

// Why every file is kept, for the notes.
QString everythingNote(ListState state)
{
    switch (state) {
    case ListState::Ok:
        return QString();
    case ListState::Encrypted:
        return QObject::tr("The backup's file list is encrypted, so its files cannot be sorted by kind: "
                           "every file of the backup is kept.");
    case ListState::TooLarge:
        return QObject::tr("The backup's file list is too large to be sorted by kind: every file of "
                           "the backup is kept.");
    default:
        return QObject::tr("The backup's file list is missing or cannot be read, so its files cannot "
                           "be sorted by kind: every file of the backup is kept.");
    }
}

// Every regular file of the folder.
void pickEverything(const QString& folder, ListState state, const std::atomic<bool>* stop,
                    BackupKindFilter::Result* result)
{
    result->everything = true;
    const QString why = everythingNote(state);
    if (!why.isEmpty())
        result->notes.append(why);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result->notes.append(QObject::tr("The backup folder cannot be read."));
        return;
    }
    Walk w;
    w.stop = stop;
    walk(fd, QString(), 0, w);
    if (w.stopped) {
        result->stopped = true;
        return;
    }
    if (w.refused)
        result->notes.append(refusedNote(w.refused));
    if (w.cut)
        result->notes.append(QObject::tr("The backup folder holds more files or deeper folders than a backup can: "
                                         "only the first %1 entries, %2 folders deep, are kept.")
                                 .arg(BackupKindFilter::kMaxFiles)
                                 .arg(BackupKindFilter::kMaxDepth));
    result->files = std::move(w.files);
    std::sort(result->files.begin(), result->files.end());
}

} // namespace

BackupKindFilter::Result BackupKindFilter::filesToPack(const QString& backupFolder, const QSet<int>& types,
                                                       const std::atomic<bool>* stop)
{
    Result result;
    if (stopped(stop)) {
        result.stopped = true;
        return result;
    }
    const QString folder = QDir::cleanPath(backupFolder);

    QVector<int> kinds;
    for (int k = 0; k < DT_Count; ++k)
        if (types.isEmpty() || types.contains(k))
            kinds.append(k);

    ListState state = ListState::Ok;
    if (kinds.size() < DT_Count) {
        QSet<QString> ids;  // lower-case file ids of the chosen kinds
        auto take = [&](const Row& row) {
            if (!BackupPath::isValidFileId(row.fileId))
                return;
            for (int k : kinds)
                if (belongsTo(k, row.domain, row.relativePath)) {
                    ids.insert(row.fileId.toLower());
                    return;
                }
        };
        state = readManifestDb(folder, readsEncrypted(folder), stop, take);
        if (state == ListState::Missing)
            state = readManifestMbdb(folder, stop, take);
        if (state == ListState::Stopped) {
            result.stopped = true;
            return result;
        }
        if (state == ListState::Ok) {
            pickStoredFiles(folder, ids, stop, &result);
            return result;
        }
        Log(kTag, 2, "The file list of %s cannot be sorted by kind (%d): every file is kept", qPrintable(folder),
            int(state));
    }
    pickEverything(folder, state, stop, &result);
    return result;
}
