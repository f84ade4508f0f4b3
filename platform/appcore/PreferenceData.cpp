#include "PreferenceData.h"

#include "JxProductInfo.h"
#include "JxSettings.h"
#include "Log.h"
#include "OsPaths.h"
#include "OsSecretStore.h"
#include "OsVolumes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kAccountKeyLen = 32;

QStringList readICloudRoots(const QString& privateSettingsFile, const QString& dataFolder)
{
    QStringList roots;
    QSettings store(privateSettingsFile, QSettings::IniFormat);
    store.beginGroup(SettingKeys::ICloudRoots.group());
    QStringList keys = store.childKeys();
    keys.sort();
    for (const QString& key : qAsConst(keys)) {
        const QString folder = store.value(key).toString();
        if (!folder.isEmpty() && !roots.contains(folder))
            roots << folder;
    }
    store.endGroup();
    roots.removeAll(dataFolder);
    roots << dataFolder;
    return roots;
}

QString defaultOutputFolder()
{
    return QDir::toNativeSeparators(JxSettings::instance()->defaultOutputRootDir() + QLatin1Char('/')
                                    + JxProductInfo::instance()->productNativeName());
}
} // namespace

PreferenceData* PreferenceData::instance()
{
    // Never destroyed: workers may read the folders while the program ends.
    static PreferenceData* s = new PreferenceData(Environment());
    return s;
}

PreferenceData::PreferenceData(const Environment& env) : m_env(env)
{
    if (m_env.dataFolder.isEmpty())
        m_env.dataFolder = os::dataFolder();
    m_env.dataFolder = QDir::cleanPath(QDir::fromNativeSeparators(m_env.dataFolder));
    if (m_env.privateSettingsFile.isEmpty())
        m_env.privateSettingsFile = privateSettingsPath();
    QDir().mkpath(m_env.dataFolder);
    placeWorkingFolders();
}

os::VolumeProvider* PreferenceData::volumes() const
{
    return m_env.volumes ? m_env.volumes : os::volumes();
}

os::SecretProtector* PreferenceData::protector() const
{
    return m_env.protector ? m_env.protector : os::secretProtector();
}

QString PreferenceData::privateSettingsPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QLatin1Char('/') + JxProductInfo::instance()->GUID() + QStringLiteral(".ini");
}

bool PreferenceData::makeFolder(const QString& path) const
{
    const bool ok = m_env.makePath ? m_env.makePath(path) : QDir().mkpath(path);
    if (ok) {
        // Decrypted backups and scan results live here: owner only.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return ok && QFileInfo(path).isDir();
}

// The hidden working folder on a volume: "." + the product GUID at its root.
QString PreferenceData::guidFolderOn(const QString& root) const
{
    return QDir::toNativeSeparators(
        QDir::cleanPath(root + QStringLiteral("/.") + JxProductInfo::instance()->GUID()));
}

bool PreferenceData::ownerOf(const QString& path, uint* owner) const
{
    if (m_env.ownerOf)
        return m_env.ownerOf(path, owner);
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *owner = st.st_uid;
    return true;
}

// A working folder found at a volume root is used only when it is what this
// program would have made there: a real folder (not a link that could lead
// anywhere), the user's own, and closed to everyone else. Anything else may
// have been put there by someone else to catch what the program writes.
bool PreferenceData::isOwnFolder(const QString& folder, QString* why) const
{
    struct stat st;
    uint owner = 0;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !ownerOf(folder, &owner)) {
        *why = QStringLiteral("cannot be looked at");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = S_ISLNK(st.st_mode) ? QStringLiteral("is a link") : QStringLiteral("is not a folder");
        return false;
    }
    if (owner != uint(::getuid())) {
        *why = QStringLiteral("belongs to another user");
        return false;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        *why = QStringLiteral("is open to others");
        return false;
    }
    return true;
}

// The working folder at root: the existing one when it is the user's own,
// else a new one. Empty (and the reason logged) when neither can be had.
QString PreferenceData::ownFolderOn(const QString& root) const
{
    const QString folder = guidFolderOn(root);
    QString why;
    if (QFileInfo(folder).exists() || QFileInfo(folder).isSymLink()) {
        if (isOwnFolder(folder, &why))
            return folder;
    } else if (!makeFolder(folder)) {
        why = QStringLiteral("cannot be made");
    } else if (isOwnFolder(folder, &why)) {
        // Looked at again: what was made is what is used.
        return folder;
    }
    Log("PreferenceData", 1, "not using %s: %s", folder.toUtf8().constData(), why.toUtf8().constData());
    return QString();
}

// The volumes working folders may go to, most free space first (of equal
// ones, the later root first). Left out: removable media, volumes of unknown
// free space, and foreign ones (a root neither the user's nor the system's,
// as another user's disk): nothing is ever made at their roots.
QList<os::VolumeInfo> PreferenceData::candidateVolumes() const
{
    QList<os::VolumeInfo> out;
    const QList<os::VolumeInfo> vols = volumes()->localVolumes();
    for (const os::VolumeInfo& v : vols) {
        uint owner = 0;
        if (!v.freeKnown || v.removable)
            continue;
        if (!ownerOf(v.rootPath, &owner) || (owner != uint(::getuid()) && owner != 0)) {
            Log("PreferenceData", 1, "not using the foreign volume %s", v.rootPath.toUtf8().constData());
            continue;
        }
        out << v;
    }
    std::sort(out.begin(), out.end(), [](const os::VolumeInfo& a, const os::VolumeInfo& b) {
        if (a.bytesAvailable != b.bytesAvailable)
            return a.bytesAvailable > b.bytesAvailable;
        return a.rootPath > b.rootPath;
    });
    return out;
}

// Both working folders go into the user's own "."+GUID folder at the root of
// the candidate volume with most free space; when that is the system volume
// the temporary folder is the data folder and the unzip folder goes to the
// non-system candidate with most free space. A volume without the room the
// work needs (kFirmwareRoom) is passed over for the next; when none is left
// the data folder is used.
void PreferenceData::placeWorkingFolders()
{
    JxSettings* settings = JxSettings::instance();
    const QString D = dataFolder();
    m_linkColor = QColor();
    const QList<os::VolumeInfo> vols = candidateVolumes();
    // Volumes are compared by their roots, never by characters of a path.
    const QString systemRoot = volumes()->systemVolumeRoot();
    const auto hasRoom = [](const os::VolumeInfo& v) { return v.bytesAvailable > quint64(kFirmwareRoom); };

    // Temporary folder.
    QString tmp, tmpNew;
    for (const os::VolumeInfo& v : vols) {
        if (!hasRoom(v))
            break;
        if (v.rootPath == systemRoot)
            break;
        const bool existed = QFileInfo::exists(guidFolderOn(v.rootPath));
        tmp = ownFolderOn(v.rootPath);
        if (!tmp.isEmpty()) {
            if (!existed)
                tmpNew = tmp;
            break;
        }
    }
    if (tmp.isEmpty()) {
        m_strTmpFolder = D;
        settings->setValue(SettingKeys::TmpFolder, D);
    } else {
        m_strTmpFolder = tmp;
        if (!tmpNew.isEmpty())
            settings->setValue(SettingKeys::TmpFolder, tmpNew);
        addICloudRoot(tmp);
    }

    // Unzip folder: the non-system candidate with most free space that has room.
    QString zip;
    for (const os::VolumeInfo& v : vols) {
        if (!hasRoom(v))
            break;
        if (v.rootPath != systemRoot && !(zip = ownFolderOn(v.rootPath)).isEmpty())
            break;
    }
    m_strTmpUnzipPath = zip.isEmpty() ? D : zip;
    settings->setValue(SettingKeys::TmpZipFolder, m_strTmpUnzipPath);

    Log("PreferenceData", 1, "tmp folder: %s", m_strTmpFolder.toLocal8Bit().constData());
    Log("PreferenceData", 1, "m_strTmpUnzipPath: %s", m_strTmpUnzipPath.toLocal8Bit().constData());
}

QString PreferenceData::tmpFolder() const
{
    return m_strTmpFolder;
}

QString PreferenceData::tmpUnzipPath() const
{
    return m_strTmpUnzipPath;
}

QString PreferenceData::outputFolder() const
{
    return JxSettings::instance()->value(SettingKeys::OutputFolder, defaultOutputFolder());
}

QString PreferenceData::iCloudServer() const
{
    return JxSettings::instance()->value(SettingKeys::ICloudServer).trimmed();
}

void PreferenceData::setICloudServer(const QString& url)
{
    JxSettings::instance()->setValue(SettingKeys::ICloudServer, url);
}

void PreferenceData::setOutputFolder(const QString& folder)
{
    JxSettings::instance()->setValue(SettingKeys::OutputFolder, folder);
}

QString PreferenceData::backupFolder() const
{
    return JxSettings::instance()->value(SettingKeys::BackupFolder, defaultOutputFolder());
}

void PreferenceData::setBackupFolder(const QString& folder)
{
    JxSettings::instance()->setValue(SettingKeys::BackupFolder, folder);
}

bool PreferenceData::autoOpenOutputFolder() const
{
    return JxSettings::instance()->value(SettingKeys::AutoOpenOutputFolder);
}

void PreferenceData::setAutoOpenOutputFolder(bool on)
{
    JxSettings::instance()->setValue(SettingKeys::AutoOpenOutputFolder, on);
}

QString PreferenceData::dataFolder() const
{
    return QDir::toNativeSeparators(m_env.dataFolder);
}

QString PreferenceData::firmwareFolder() const
{
    const QString fw = m_env.dataFolder + QStringLiteral("/fw/");
    QDir().mkpath(fw);
    return QDir::toNativeSeparators(fw);
}

QString PreferenceData::feedbackConfigPath() const
{
    const QString folder = m_env.dataFolder + QStringLiteral("/feedback");
    QDir().mkpath(folder); // a failure shows when the file is written
    QString path = folder + QStringLiteral("/fb.cnf");
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = folder + QStringLiteral("/fb_%1.cnf").arg(n);
    return path;
}

void PreferenceData::makeCacheFolders(QString& backupCache, QString& dataCache) const
{
    backupCache = m_strTmpFolder + QStringLiteral("/BackupCache");
    dataCache = m_strTmpFolder + QStringLiteral("/DataCache");
    QDir tmp(m_strTmpFolder);
    tmp.mkdir(QStringLiteral("BackupCache"));
    tmp.mkdir(QStringLiteral("DataCache"));
}

QString PreferenceData::iTunesDecryptFolder() const
{
    const QString folder = m_strTmpFolder + QStringLiteral("/iTunesDecry");
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder);
}

// Entries of the private store are keyed by the root of the volume that
// holds the folder, so each volume keeps one cache root.
QString PreferenceData::volumeKey(const QString& folder) const
{
    QString root = volumes()->volumeRootOf(folder);
    if (root.isEmpty())
        root = folder;
    return QString::fromLatin1(QUrl::toPercentEncoding(root));
}

QStringList PreferenceData::iCloudRoots() const
{
    return readICloudRoots(m_env.privateSettingsFile, dataFolder());
}

QStringList PreferenceData::storedWorkingRoots()
{
    const QString data = QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(os::dataFolder())));
    JxSettings* settings = JxSettings::instance();
    QStringList roots{settings->value(SettingKeys::TmpFolder, data),
                      settings->value(SettingKeys::TmpZipFolder, data)};
    roots += readICloudRoots(privateSettingsPath(), data);
    roots.removeDuplicates();
    return roots;
}

QStringList PreferenceData::iCloudBackupCachePaths() const
{
    QStringList out;
    const QStringList roots = iCloudRoots();
    for (const QString& r : roots)
        out << r + QStringLiteral("/BackupCache");
    return out;
}

QStringList PreferenceData::iCloudDataCachePaths() const
{
    QStringList out;
    const QStringList roots = iCloudRoots();
    for (const QString& r : roots)
        out << r + QStringLiteral("/DataCache");
    return out;
}

void PreferenceData::addICloudRoot(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString abs = QDir::toNativeSeparators(
        QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(folder)).absoluteFilePath()));
    if (iCloudRoots().contains(abs))
        return;
    QSettings store(m_env.privateSettingsFile, QSettings::IniFormat);
    store.beginGroup(SettingKeys::ICloudRoots.group());
    store.setValue(volumeKey(abs), abs);
    store.endGroup();
    store.sync();
}

namespace {
std::unique_ptr<QSettings> openPasswordStore(const QString& file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>();
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}
} // namespace

QString PreferenceData::iTunesPassword(const QString& id) const
{
    if (id.isEmpty())
        return QString();
    const QString key = SettingKeys::ITunesPasswords.key(id.toLower());
    auto store = openPasswordStore(m_env.passwordSettingsFile);
    const QString stored = store->value(key).toString();
    if (stored.isEmpty())
        return QString();
    const QByteArray raw = stored.toUtf8();
    if (os::SecretProtector::isProtectedForm(raw)) {
        QByteArray plain;
        if (!protector()->unprotect(raw, &plain))
            return QString();
        return QString::fromUtf8(plain);
    }
    // A value left in clear text (an older build): use it, but never leave it
    // in clear in the file: protect it, or drop it when nothing can protect it.
    QByteArray prot;
    if (protector()->protect(raw, &prot))
        store->setValue(key, QString::fromLatin1(prot));
    else
        store->remove(key);
    store->sync();
    return stored;
}

void PreferenceData::iTunesPasswordWhenReady(const QString& id, QObject* context,
                                             std::function<void(const QString&)> done) const
{
    const QString key = SettingKeys::ITunesPasswords.key(id.toLower());
    if (id.isEmpty() || openPasswordStore(m_env.passwordSettingsFile)->value(key).toString().isEmpty()) {
        // Nothing remembered: the keyring has nothing to say.
        done(QString());
        return;
    }
    protector()->whenReady(context, [this, id, done] { done(iTunesPassword(id)); });
}

namespace {
void writePassword(const QString& file, os::SecretProtector* protector, const QString& key,
                   const QString& password)
{
    auto store = openPasswordStore(file);
    QByteArray prot;
    if (protector->protect(password.toUtf8(), &prot)) {
        store->setValue(key, QString::fromLatin1(prot));
    } else {
        // No protected store: the password is not remembered, and an older
        // one for this id must not answer in its place.
        store->remove(key);
    }
    store->sync();
}
} // namespace

void PreferenceData::saveITunesPassword(const QString& id, const QString& password)
{
    if (id.isEmpty())
        return;
    const QString key = SettingKeys::ITunesPasswords.key(id.toLower());
    const QString file = m_env.passwordSettingsFile;
    os::SecretProtector* prot = protector();
    QObject* app = QCoreApplication::instance();
    if (!app) {
        writePassword(file, prot, key, password);
        return;
    }
    prot->whenReady(app, [file, prot, key, password] { writePassword(file, prot, key, password); });
}

bool PreferenceData::savedICloudAccount(QString&, QString&) const
{
    return false;
}

QByteArray PreferenceData::iCloudAccountKey() const
{
    const QString key = SettingKeys::ICloudAccountKey.key();
    auto store = openPasswordStore(m_env.passwordSettingsFile);
    const QByteArray stored = store->value(key).toString().toUtf8();
    QByteArray secret;
    if (os::SecretProtector::isProtectedForm(stored) && protector()->unprotect(stored, &secret)
        && secret.size() == kAccountKeyLen)
        return secret;
    // None yet, or one this keyring cannot read: a new one. Digests made
    // with a lost one no longer match, which only shows earlier downloads as
    // another account's.
    secret = os::randomKey();
    if (secret.size() != kAccountKeyLen)
        return QByteArray();
    QByteArray prot;
    if (protector()->protect(secret, &prot)) {
        store->setValue(key, QString::fromLatin1(prot));
        store->sync();
        return secret;
    }
    // No keyring: the key file in the data folder, so the next run finds
    // this run's downloads again.
    return accountKeyFromFile(secret);
}

QString PreferenceData::accountKeyFilePath() const
{
    return m_env.dataFolder + QStringLiteral("/icloud-account.key");
}

// The key file is trusted only when it is what this program writes: a plain
// file (a link is not followed), the user's own, closed to everyone else,
// holding exactly one key. Anything else may have been put there to learn or
// choose the key; it is left alone and the key is not kept.
QByteArray PreferenceData::readAccountKeyFile(bool* absent) const
{
    *absent = false;
    const QByteArray path = QFile::encodeName(accountKeyFilePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *absent = errno == ENOENT;
        if (!*absent)
            Log("PreferenceData", 1, "the account key file cannot be opened (or is a link): not used");
        return QByteArray();
    }
    struct stat st;
    uint owner = 0;
    QByteArray key(kAccountKeyLen + 1, '\0');
    ssize_t got = -1;
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && (m_env.ownerOf ? m_env.ownerOf(accountKeyFilePath(), &owner) : (owner = st.st_uid, true))
        && owner == uint(::getuid()) && !(st.st_mode & (S_IRWXG | S_IRWXO));
    if (trusted)
        got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (!trusted || got != kAccountKeyLen) {
        key.fill('\0');
        Log("PreferenceData", 1, "the account key file is not the user's own, is open to others or is damaged: not used");
        return QByteArray();
    }
    key.truncate(kAccountKeyLen);
    return key;
}

// The kept key, or `fresh` kept as the key when there is none yet. Written
// under a temporary name (owner only) and then linked into place, which
// neither follows nor replaces anything already there: of two runs making
// one at once, both use the one linked first.
QByteArray PreferenceData::accountKeyFromFile(const QByteArray& fresh) const
{
    bool absent = false;
    QByteArray kept = readAccountKeyFile(&absent);
    if (!absent)
        return kept;
    const QByteArray target = QFile::encodeName(accountKeyFilePath());
    const QByteArray temp = target + '.' + QByteArray::number(::getpid()) + '-'
        + os::randomKey().toHex().left(12);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QByteArray();
    const bool written = ::write(fd, fresh.constData(), fresh.size()) == fresh.size() && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.constData(), target.constData()) == 0;
    const bool other = !linked && written && errno == EEXIST;
    ::unlink(temp.constData());
    if (linked)
        return fresh;
    return other ? readAccountKeyFile(&absent) : QByteArray();
}

QColor PreferenceData::linkColor() const
{
    return m_linkColor;
}

void PreferenceData::setLinkColor(const QColor& color)
{
    m_linkColor = color;
}
