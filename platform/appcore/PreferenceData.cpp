#include "PreferenceData.h"

#include "JxProductInfo.h"
#include "JxSettings.h"
#include "Log.h"
#include "OsPaths.h"
#include "OsSecretStore.h"
#include "OsVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {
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

void PreferenceData::placeWorkingFolders()
{
    JxSettings* settings = JxSettings::instance();
    const QString D = dataFolder();
    m_strTmpFolder = settings->value(SettingKeys::TmpFolder, D);
    m_strTmpUnzipPath = settings->value(SettingKeys::TmpZipFolder, D);
    m_linkColor = QColor();

    // Free space -> volume root. Volumes come in root order; one with exactly
    // the free space of an earlier one replaces it. Unknown free space drops
    // a volume.
    QList<os::VolumeInfo> vols = volumes()->localVolumes();
    std::sort(vols.begin(), vols.end(),
              [](const os::VolumeInfo& a, const os::VolumeInfo& b) { return a.rootPath < b.rootPath; });
    QMap<quint64, QString> byFree;
    for (const os::VolumeInfo& v : qAsConst(vols)) {
        if (v.freeKnown)
            byFree.insert(v.bytesAvailable, v.rootPath);
    }
    QStringList roots; // most free first
    for (auto it = byFree.constEnd(); it != byFree.constBegin();) {
        --it;
        roots << it.value();
    }
    // Volumes are compared by their roots, never by characters of a path.
    const QString systemRoot = volumes()->systemVolumeRoot();

    // Temporary folder.
    for (const QString& root : qAsConst(roots)) {
        if (root == systemRoot) {
            m_strTmpFolder = D;
            settings->setValue(SettingKeys::TmpFolder, D);
            break;
        }
        const QString folder = guidFolderOn(root);
        if (QFileInfo(folder).isDir()) {
            m_strTmpFolder = folder;
            addICloudRoot(folder);
            break;
        }
        if (makeFolder(folder)) {
            m_strTmpFolder = folder;
            settings->setValue(SettingKeys::TmpFolder, folder);
            addICloudRoot(folder);
            break;
        }
    }

    // Unzip folder: the non-system volume with most free space that can hold it.
    bool placed = false;
    bool lastWasSystem = false;
    for (const QString& root : qAsConst(roots)) {
        if (root == systemRoot) {
            lastWasSystem = true;
            continue;
        }
        lastWasSystem = false;
        const QString folder = guidFolderOn(root);
        if (QFileInfo(folder).isDir() || makeFolder(folder)) {
            m_strTmpUnzipPath = folder;
            settings->setValue(SettingKeys::TmpZipFolder, folder);
            placed = true;
            break;
        }
    }
    if (!placed && lastWasSystem) {
        m_strTmpUnzipPath = D;
        settings->setValue(SettingKeys::TmpZipFolder, D);
    }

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

void PreferenceData::saveITunesPassword(const QString& id, const QString& password)
{
    if (id.isEmpty())
        return;
    const QString key = SettingKeys::ITunesPasswords.key(id.toLower());
    auto store = openPasswordStore(m_env.passwordSettingsFile);
    QByteArray prot;
    if (protector()->protect(password.toUtf8(), &prot)) {
        store->setValue(key, QString::fromLatin1(prot));
    } else {
        // No protected store: the password is not remembered, and an older
        // one for this id must not answer in its place.
        store->remove(key);
    }
    store->sync();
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
        && secret.size() == 32)
        return secret;
    // None yet, or one this keyring cannot read: a new one. Digests made
    // with a lost one no longer match, which only shows earlier downloads as
    // another account's.
    secret = os::randomKey();
    QByteArray prot;
    if (secret.size() != 32 || !protector()->protect(secret, &prot))
        return QByteArray();
    store->setValue(key, QString::fromLatin1(prot));
    store->sync();
    return secret;
}

QColor PreferenceData::linkColor() const
{
    return m_linkColor;
}

void PreferenceData::setLinkColor(const QColor& color)
{
    m_linkColor = color;
}
