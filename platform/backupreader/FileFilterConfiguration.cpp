/*
 * Decides by extension and path fragment whether a file of an app container is a photo, a video,
 * audio or a document. One shared instance holds a rule per kind and a list of excludes common to
 * them all. The constructor sets built-in rules, init() lays those of an INI file over them, and
 * the static helpers put their question to matches(). Lists are normalised before they are stored,
 * so matches() needs only lower-case the path it is given. A read-write lock lets lookups run side
 * by side while a reload changes the lists.
 */
#include "FileFilterConfiguration.h"

#include <Log.h>

#include <QFileInfo>
#include <QSettings>

namespace {

// Indexed by Kind, so the order must stay that of the enum.
const char* const kGroups[FileFilterConfiguration::KindCount] = {"AppPhotos", "AppVideos", "AppAudio", "AppDocument"};

QStringList normalise(const QVariant& v)
{
    QStringList raw = v.toStringList();
    // QSettings splits an unquoted comma list itself but returns a quoted one as a single string,
    // which is split here.
    if (raw.size() == 1)
        raw = raw.first().split(QLatin1Char(','));
    QStringList out;
    for (QString s : raw) {
        s = s.trimmed().toLower();
        // ".JPG" becomes "jpg", as matches() compares extensions without the dot. A fragment with
        // a slash, such as ".cache/", keeps its dot.
        while (s.startsWith(QLatin1Char('.')) && !s.contains(QLatin1Char('/')))
            s.remove(0, 1);
        if (!s.isEmpty() && !out.contains(s))
            out << s;
    }
    return out;
}

QStringList split(const char* list)
{
    return normalise(QString::fromLatin1(list));
}

} // namespace

FileFilterConfiguration* FileFilterConfiguration::instance()
{
    static FileFilterConfiguration config;
    return &config;
}

FileFilterConfiguration::FileFilterConfiguration()
{
    reset();
}

void FileFilterConfiguration::reset()
{
    QWriteLocker lock(&m_lock);
    m_rules[AppPhoto] = {split("jpg,jpeg,png,heic,heif,gif,bmp,tif,tiff,webp"), {}};
    m_rules[AppVideo] = {split("mov,mp4,m4v,3gp,avi,mkv"), {}};
    m_rules[AppAudio] = {split("m4a,mp3,aac,wav,caf,amr,aif,aiff,flac,opus"), {}};
    m_rules[AppDocument] = {split("pdf,doc,docx,xls,xlsx,ppt,pptx,txt,rtf,csv,pages,numbers,key,epub"), {}};
    m_commonExcludes = split("library/caches/,/tmp/,splashboard/,snapshots/,/.thumbnails/,cookies/");
}

bool FileFilterConfiguration::init(const QString& iniPath)
{
    // Comes before the checks, so that every early return leaves the built-in rules. It takes the
    // write lock itself, and that lock is not recursive, so it must not move below the locker.
    reset();
    const QFileInfo fi(iniPath);
    if (!fi.isFile() || !fi.isReadable()) {
        Log("BackupReader", 2, "Data-kind rules not found, built-in rules used: %s", qPrintable(iniPath));
        return false;
    }
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        Log("BackupReader", 2, "Data-kind rules unreadable, built-in rules used: %s", qPrintable(iniPath));
        return false;
    }
    QWriteLocker lock(&m_lock);
    // A key that is present but empty replaces the list with an empty one; only an absent key
    // keeps the built-in list.
    if (ini.contains(QStringLiteral("Common/ExcludePaths")))
        m_commonExcludes = normalise(ini.value(QStringLiteral("Common/ExcludePaths")));
    for (int k = 0; k < KindCount; ++k) {
        const QString g = QLatin1String(kGroups[k]);
        if (ini.contains(g + QStringLiteral("/Extensions")))
            m_rules[k].extensions = normalise(ini.value(g + QStringLiteral("/Extensions")));
        if (ini.contains(g + QStringLiteral("/ExcludePaths")))
            m_rules[k].excludes = normalise(ini.value(g + QStringLiteral("/ExcludePaths")));
    }
    return true;
}

bool FileFilterConfiguration::matches(Kind kind, const QString& relativePath) const
{
    if (kind < 0 || kind >= KindCount || relativePath.isEmpty())
        return false;
    const int slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const int dot = relativePath.lastIndexOf(QLatin1Char('.'));
    // In "Documents/.jpg" the slash is at 9 and the dot at 10, so 10 <= 10 refuses it; "a.jpg" has
    // -1 and 1 and passes.
    if (dot <= slash + 1 || dot == relativePath.size() - 1)
        return false;  // no extension (or a hidden file's name only)
    const QString ext = relativePath.mid(dot + 1).toLower();
    // The added slash lets "/tmp/" match a top folder too: "tmp/a.jpg" is searched as
    // "/tmp/a.jpg".
    const QString lower = QLatin1Char('/') + relativePath.toLower();
    QReadLocker lock(&m_lock);
    if (!m_rules[kind].extensions.contains(ext))
        return false;
    for (const QString& ex : m_commonExcludes) {
        if (lower.contains(ex))
            return false;
    }
    for (const QString& ex : m_rules[kind].excludes) {
        if (lower.contains(ex))
            return false;
    }
    return true;
}

QStringList FileFilterConfiguration::extensions(Kind kind) const
{
    QReadLocker lock(&m_lock);
    return kind >= 0 && kind < KindCount ? m_rules[kind].extensions : QStringList();
}

bool FileFilterConfiguration::isAppPhoto(const QString& p) { return instance()->matches(AppPhoto, p); }
bool FileFilterConfiguration::isAppVideo(const QString& p) { return instance()->matches(AppVideo, p); }
bool FileFilterConfiguration::isAppAudio(const QString& p) { return instance()->matches(AppAudio, p); }
bool FileFilterConfiguration::isAppDocument(const QString& p) { return instance()->matches(AppDocument, p); }
