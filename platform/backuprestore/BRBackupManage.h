#pragma once
// Local backup files (".data") of the backup and restore page: packing a
// device backup folder into one file, listing such files, opening and
// unpacking them, deleting them.
//
// File layout (format version 1), a zip container:
//   "manifest.json"   UTF-8 JSON: formatVersion, id (random hex), deviceName,
//                     productType, iOSVersion, serial, backupTime (ISO 8601,
//                     UTC), dataTypes (ints), size (bytes of the packed
//                     files), files (relative paths), encrypted, and for an
//                     encrypted file kdf = { salt (hex, 16 bytes),
//                     iterations, verifier (hex, 32 bytes) }.
//   "data/<relpath>"  one entry per packed file.
// Without a password an entry holds the file itself: stored when the file is
// already compressed media (known extension or magic bytes), deflated
// otherwise.
// With a password, PBKDF2-HMAC-SHA256(password, salt, iterations) gives 64
// bytes: the first 32 are the AES-256 key, SHA-256 of the last 32 is the
// verifier kept in the manifest. The password and any unsalted digest of it
// are never stored. Each entry is then stored (not deflated) as
//   nonce (12 random bytes) | AES-256-GCM ciphertext | tag (16 bytes)
// with the entry name as additional authenticated data, so an entry cannot
// be renamed or swapped unnoticed. Both directions stream in fixed chunks:
// memory stays flat whatever the sizes.
//
// Threads: every function may be called from a worker thread. The record
// list is guarded by a mutex; a record, once listed, is never changed, and
// the pointer getBackupInfo() returns stays valid until that record is
// removed (removeBackup, or the end of a failed packing run for the record
// of the backup being made). backups() returns copies for a reader that
// wants no such lifetime rule. The progress callback and the last error are
// per manager: run one long operation per manager at a time.
#include <QDateTime>
#include <QList>
#include <mutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class BRBackupInfo {
public:
    QString folder;        // the backup file's folder; the source folder while packing
    QString iOSVersion;
    QString serialNumber;
    QString id;            // safe to use as one folder name (see BRBackupManage::folderNameForId)
    QString rawId;         // the id as the file states it
    QString deviceName;
    QString productType;
    QString filePath;      // the backup file: identity of a backup
    bool encrypted = false;
    QByteArray kdfSalt;
    int kdfIterations = 0;
    QByteArray verifier;   // derived from the key, never the password
    QDateTime backupTime;
    QSet<int> dataTypes;
    qint64 size = 0;       // bytes of the device data packed into it (the manifest's "size")
    qint64 fileSize = 0;   // bytes the backup file itself takes
    QStringList files;     // relative paths of the packed files
};

// owner, progress in per mille, checkSpace; a true result stops the run.
typedef bool (*BRProgressFun)(void* owner, int progress, bool checkSpace);

class BRBackupManage {
public:
    BRBackupManage();
    ~BRBackupManage();
    BRBackupManage(const BRBackupManage&) = delete;
    BRBackupManage& operator=(const BRBackupManage&) = delete;

    void setFunProgress(void* owner, BRProgressFun fun);
    void setTempFolderPath(const QString& folder);
    QString tempFolderPath() const;

    // Packs the regular files of srcFolder (links and special files left
    // out) that belong to the kinds in types (all of them when types is
    // empty; see BackupKindFilter) into a new file in saveFolder; types are
    // recorded with it. The
    // record of the run is the newest one from before the first callback
    // (with checkSpace set) on; it is replaced by the finished record on
    // success and removed, with the half-written file, on failure or stop.
    bool saveBackup(const QString& srcFolder, const QString& saveFolder, const QSet<int>& types,
                    bool encrypt, const QString& password);

    void appendbackupPrePath(const QString& folder);
    bool loadBackups();
    bool loadBackupFromZipFile(const QString& path);
    int getBackupCount() const;
    BRBackupInfo* getBackupInfo(int index) const;
    QList<BRBackupInfo> backups() const;
    bool removeBackup(int index);
    // ".data" files of the backup folders that loadBackups() could not read
    // (damaged, cut short, another program's): listed so the user can see
    // and remove them, absolute paths in the order they were met.
    QStringList unreadableFiles() const;
    void noteUnreadable(const QString& path);
    // Deletes a file listed as unreadable and forgets it; false (lastError
    // says why) when it is not listed or cannot be deleted.
    bool removeUnreadableFile(const QString& path);
    // Unpacks into destFolder (made when missing). An existing file there is
    // never overwritten, so the caller starts from an empty folder; on a
    // failure or a stop everything this call wrote is removed again.
    bool unZipBackup(const BRBackupInfo* info, const QString& destFolder, const QString& password);

    // The reason the last failed call gave, for the user; empty after success.
    QString lastError() const;
    // What the last packing run wants the user to know although it
    // succeeded (files kept that could not be sorted by kind).
    QStringList lastNotes() const;

    // One rule for making and opening: not empty, not only white space,
    // at most 256 characters.
    static bool isPasswordAcceptable(const QString& password);
    // Whether password opens the backup: the key it gives matches the
    // record's verifier (always true for a plain backup). Slow on purpose
    // (the key derivation): call it off the interface thread.
    static bool checkPassword(const BRBackupInfo& info, const QString& password);
    // id itself when it is one plain path component, else a SHA-256 hex of it.
    static QString folderNameForId(const QString& id);

    // Bounds on what a file may hold.
    static constexpr int kMaxEntries = 1000000;
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxPathLength = 1024;
    static constexpr int kMaxComponentLength = 255;
    static constexpr qint64 kMaxTotalSize = qint64(1) << 40;   // 1 TiB
    static constexpr qint64 kMaxManifestSize = 64 * 1024 * 1024;
    static constexpr int kIterations = 200000;
    static constexpr int kMinIterations = 10000;
    static constexpr int kMaxIterations = 10000000;

private:
    bool report(int perMille, bool checkSpace);
    void setError(const QString& text);
    int appendRecord(std::unique_ptr<BRBackupInfo> info);
    void removeRecord(const BRBackupInfo* info);
    bool isListed(const QString& path) const;

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<BRBackupInfo>> m_list;
    QStringList m_prePaths;
    QStringList m_unreadable;
    QString m_tempFolder;
    QString m_lastError;
    QStringList m_notes;
    void* m_owner = nullptr;
    BRProgressFun m_fun = nullptr;
};
