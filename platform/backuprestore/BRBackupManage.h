#pragma once
// Local backup files (".data") of the backup and restore page: packing a
// device backup folder into one file, listing such files, opening and
// unpacking them, deleting them. This class keeps the list and is what the
// page uses; the file itself is read by BackupFileReader, written by
// BackupFileWriter, and an entry with a password is sealed and opened by
// SealedEntry (BackupFileFormat holds what the two share).
//
// File layout, a zip container (format version 2 without a password, 3 with
// one; version 2 files with a password, of earlier runs, still open):
//   "manifest.json"   UTF-8 JSON, readable without a password: formatVersion,
//                     id (random hex), deviceName, productType, backupTime
//                     (ISO 8601, UTC), size (bytes of the packed files),
//                     encrypted. A plain file adds iOSVersion, serial,
//                     dataTypes (ints) and files; a file with a password adds
//                     kdf = { salt (hex, 16 bytes), iterations, verifier (hex,
//                     32 bytes) } and keeps everything else sealed.
//   files             [{ path, size, sha256 (hex) }], one per packed file;
//                     version 3 adds packed (bytes sealed for it) and deflate
//                     (bool) to each.
// Without a password each file is the entry "data/<path>": stored when it is
// already compressed media (known extension or magic bytes), deflated
// otherwise; opening checks every listed file against its entry (present,
// size, SHA-256) and refuses an entry the list does not name.
// With a password, PBKDF2-HMAC-SHA256(password, salt, iterations) gives 64
// bytes: the first 32 are the file key, SHA-256 of the last 32 is the
// verifier kept in the manifest. The password and any unsalted digest of it
// are never stored. The sealed manifest "sealed/manifest" (JSON: iOSVersion,
// serial, dataTypes, files) and the files "sealed/<index in files>" are
// stored zip entries holding
//   entry salt (16 random bytes) | chunk | chunk | ...
// where each chunk is up to 1 MiB of AES-256-GCM ciphertext followed by its
// 16-byte tag, under HMAC-SHA256(file key, entry salt) with the nonce
// 0^7 | chunk number (32 bits, big-endian) | 1 for the last chunk, else 0, and
// SHA-256(manifest.json as stored) | entry name as additional data. So no
// change to the readable manifest, no renamed, swapped, cut or extended entry
// goes unnoticed, and every chunk is proven before its bytes are written.
// In version 3 what a file's chunks seal is its bytes raw-deflated (the
// same choice as without a password: media as they are, the rest deflated),
// inflated on opening never past the size its list gives. Opening refuses a
// file holding any entry name twice or an entry its list does not account
// for, with or without a password.
// Unpacking writes each file under a temporary name (".unpacking-*", locked
// while it is written) and gives it its name once all of it has been checked.
// Files of earlier formats are refused with a message saying so.
// Packing writes ".<id>.partial" in the save folder and holds an flock on it
// while it runs; listing or packing in that folder removes such files that
// no running packing holds (left by a killed program). The finished file is
// named "<device>_<time>[_<n>].data" by a rename that never replaces a file:
// two runs of the same second each get a name. A failed write names its
// cause (no room, with the room needed and free; no permission; the disk's
// input/output error).
// Both directions stream in fixed chunks: memory stays flat whatever the sizes.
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
    QString iOSVersion;    // empty for a listed file with a password: sealed
    QString serialNumber;  // likewise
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
    QSet<int> dataTypes;   // likewise
    qint64 size = 0;       // bytes of the device data packed into it (the manifest's "size")
    qint64 fileSize = 0;   // bytes the backup file itself takes
    QStringList files;     // relative paths of the packed files (empty for a listed file with a password)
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
    // earlierFormat: the file is one of an earlier version of this program
    // (lastWasEarlierFormat() after loadBackupFromZipFile() refused it).
    void noteUnreadable(const QString& path, bool earlierFormat = false);
    bool isEarlierFormat(const QString& path) const;
    // Whether the last loadBackupFromZipFile() refused a file for being of
    // an earlier version's format.
    bool lastWasEarlierFormat() const;
    // Deletes a file listed as unreadable and forgets it; false (lastError
    // says why) when it is not listed or cannot be deleted.
    bool removeUnreadableFile(const QString& path);
    // Forgets the listed backup or unreadable file at path without touching
    // the disk (another program removed the file). The index the record had,
    // -1 for an unreadable file, -2 when nothing of that path was listed.
    int forgetFile(const QString& path);
    // Unpacks into destFolder (made when missing). An existing file there is
    // never overwritten, so the caller starts from an empty folder; on a
    // failure or a stop everything this call wrote is removed again.
    // opened, when given, receives the record as the file states it once it
    // has been opened (with a password: the device details and the file
    // list that only the password reveals).
    bool unZipBackup(const BRBackupInfo* info, const QString& destFolder, const QString& password,
                     BRBackupInfo* opened = nullptr);
    // Removes the ".<id>.partial" files of folder that no running packing
    // holds; returns how many. Called by listing and packing.
    static int removeStalePartials(const QString& folder);
    // Removes the ".unpacking-*" files that an opening killed midway left in
    // workFolder or its folders (one per opened backup), those no running
    // opening holds; returns how many. Run at start-up.
    static int removeStaleUnpacking(const QString& workFolder);

    // Tests only: packing writes its file through fn (same contract as
    // write(2), errno set on failure) instead of the system call, to meet a
    // full or failing disk; nullptr restores the system call.
    typedef qint64 (*WriteFunction)(int fd, const char* data, qint64 len);
    static void setWriteFunctionForTests(WriteFunction fn);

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
    QSet<QString> m_earlierFormat;   // of m_unreadable
    bool m_lastEarlierFormat = false;
    QString m_tempFolder;
    QString m_lastError;
    QStringList m_notes;
    void* m_owner = nullptr;
    BRProgressFun m_fun = nullptr;
};
