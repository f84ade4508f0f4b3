#pragma once
// The process-wide settings-and-paths store: where the two large working
// folders live (chosen once, at construction, over the local volumes by free
// space), the output and backup folders, the auto-open flag, the data,
// firmware, feedback, cache and decryption folders, the iCloud cache roots,
// remembered backup passwords (protected store only) and the link colour.
//
// instance() is created on first use in the UI thread, before any worker,
// and never destroyed. The two working folders never change afterwards, so
// workers read them without a lock.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace os {
struct VolumeInfo;
class VolumeProvider;
class SecretProtector;
}

class PreferenceData {
public:
    // What the store works against. Empty/null members mean the system's
    // own (the default instance uses only those); tests fill them in.
    struct Environment {
        os::VolumeProvider* volumes = nullptr;
        QString dataFolder;                              // "/" separators
        std::function<bool(const QString&)> makePath;    // creates a folder with parents
        QString privateSettingsFile;                     // INI file of the private store
        QString passwordSettingsFile;                    // empty: Qt's default settings
        os::SecretProtector* protector = nullptr;
        // The owner (user id) of path itself, a link not followed; false when
        // it cannot be learnt. Empty: asked of the file system.
        std::function<bool(const QString& path, uint* owner)> ownerOf;
    };

    // Room a firmware's unpacking needs on the volume of the unzip folder:
    // the repair refuses to start with less, so the unzip folder is never
    // placed on a volume with less. The temporary folder, which holds device
    // backups, asks the same of its volume.
    static constexpr qint64 kFirmwareRoom = qint64(5) * 1024 * 1024 * 1024;

    static PreferenceData* instance();
    // A store over env (tests; the program uses instance()).
    explicit PreferenceData(const Environment& env);
    PreferenceData(const PreferenceData&) = delete;
    PreferenceData& operator=(const PreferenceData&) = delete;

    QString tmpFolder() const;
    QString tmpUnzipPath() const;

    QString outputFolder() const;
    void setOutputFolder(const QString& folder);
    QString backupFolder() const;
    void setBackupFolder(const QString& folder);
    bool autoOpenOutputFolder() const;
    void setAutoOpenOutputFolder(bool on);

    QString dataFolder() const;          // native separators
    QString firmwareFolder() const;      // data + "/fw/", created, native
    QString feedbackConfigPath() const;  // next free feedback file; folder created
    void makeCacheFolders(QString& backupCache, QString& dataCache) const;
    QString iTunesDecryptFolder() const; // tmp + "/iTunesDecry", created, native

    QStringList iCloudRoots() const;
    QStringList iCloudBackupCachePaths() const;
    QStringList iCloudDataCachePaths() const;
    void addICloudRoot(const QString& folder);

    // Remembered backup passwords, keyed by the lower-case id. Only the
    // protected form is ever written; with no protected store nothing is
    // remembered. Never logged. The keyring is asked only here, when a
    // password is remembered for the id or one is saved.
    // On the interface thread iTunesPassword answers only once the keyring
    // has: that thread reads with iTunesPasswordWhenReady, whose `done` runs
    // in context's thread with the password (empty: none) once it can be
    // read without waiting (at once when nothing is remembered for the id or
    // the keyring has answered already).
    QString iTunesPassword(const QString& id) const;
    void iTunesPasswordWhenReady(const QString& id, QObject* context,
                                 std::function<void(const QString&)> done) const;
    // Written once the keyring has answered (at once when it has), from the
    // application's event loop.
    void saveITunesPassword(const QString& id, const QString& password);

    // The address of the iCloud backup service ("iCloud/Server" in the
    // settings); empty, the default, when there is none.
    QString iCloudServer() const;
    void setICloudServer(const QString& url);

    // No iCloud account is ever remembered.
    bool savedICloudAccount(QString& account, QString& password) const;
    // The per-install secret (32 bytes) that the iCloud library keys its
    // digests of Apple IDs with: made on first use and kept in protected
    // form beside the remembered passwords. Without a keyring it is kept in
    // the data folder's "icloud-account.key" (owner only, never through a
    // link); empty when neither can keep it. May wait for the desktop's
    // keyring: call it off the interface thread.
    QByteArray iCloudAccountKey() const;
    QString accountKeyFilePath() const;

    QColor linkColor() const;
    void setLinkColor(const QColor& color);

    // The private store (an INI file in the user's config folder, named by
    // the product GUID).
    static QString privateSettingsPath();

    // The roots working folders may lie in, as the program last stored them
    // (both working folders and the iCloud roots). No working folder is
    // placed or created, so a helper program can ask without a store.
    static QStringList storedWorkingRoots();

private:
    void placeWorkingFolders();
    QList<os::VolumeInfo> candidateVolumes() const;
    QString ownFolderOn(const QString& root) const;
    bool isOwnFolder(const QString& folder, QString* why) const;
    bool ownerOf(const QString& path, uint* owner) const;
    bool makeFolder(const QString& path) const;
    QString guidFolderOn(const QString& root) const;
    QString volumeKey(const QString& folder) const;
    os::VolumeProvider* volumes() const;
    os::SecretProtector* protector() const;
    QByteArray readAccountKeyFile(bool* absent) const;
    QByteArray accountKeyFromFile(const QByteArray& fresh) const;

    Environment m_env;
    QString m_strTmpFolder;
    QString m_strTmpUnzipPath;
    QColor m_linkColor;
};
