#pragma once
// The file list of a backup (Manifest.db of iOS 10 and later, Manifest.mbdb
// before), read once into memory: (domain, relative path) -> file entry.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

struct BackupFileEntry {
    enum Flags { File = 1, Directory = 2, Symlink = 4 };
    QString fileId;
    QString domain;
    QString relativePath;
    int flags = 0;
    // Manifest.db: the NSKeyedArchiver "MBFile" blob. The usual archive is
    // read when the list is loaded and its bytes dropped (empty here); any
    // other is kept and parsed on first use.
    QByteArray fileBlob;
    // Manifest.mbdb carries these directly; for Manifest.db they are filled
    // from the blob at the load or by the first BackupManifest::info() and
    // kept, since a scan asks for a file's size and key several times.
    mutable qint64 size = -1;
    mutable quint32 protectionClass = 0;
    mutable QByteArray encryptionKey;
    mutable quint32 mode = 0;
    mutable qint64 modified = 0;  // seconds since 1970
    // The blob: 0 not parsed yet, 1 parsed, -1 not a usable MBFile.
    mutable qint8 blobState = 0;

    bool isFile() const { return flags == File; }
};
Q_DECLARE_TYPEINFO(BackupFileEntry, Q_MOVABLE_TYPE);

// The metadata of one file (from the MBFile blob or the mbdb record).
struct BackupFileInfo {
    bool valid = false;
    qint64 size = -1;
    quint32 protectionClass = 0;
    QByteArray encryptionKey;  // 4-byte LE class + wrapped key; empty when plain
    quint32 mode = 0;
    qint64 modified = 0;
};

class BackupManifest
{
public:
    enum class LoadResult { Ok, Missing, Unreadable, Damaged };
    // Where a Manifest.db lies: a private copy of ours (the decrypted list of
    // an encrypted backup) is mapped into memory for the reading; the
    // backup's own file is read in place as an unchanging file, which SQLite
    // neither locks nor writes anything beside (no journal, no -shm).
    enum class DbFile { PrivateCopy, InBackup };

    // Reads a Manifest.db, read-only.
    LoadResult loadDb(const QString& path, DbFile where = DbFile::PrivateCopy);
    LoadResult loadMbdb(const QString& path);

    bool isLoaded() const { return m_loaded; }
    int count() const { return m_entries.size(); }
    const QVector<BackupFileEntry>& entries() const { return m_entries; }
    const BackupFileEntry* find(const QString& domain, const QString& relativePath) const;
    const BackupFileEntry* findByFileId(const QString& fileId) const;
    // Entries whose domain is `domain` and whose path starts with `prefix`.
    QVector<const BackupFileEntry*> listUnder(const QString& domain, const QString& prefix) const;

    // The metadata of a listed file; the blob is parsed once per entry
    // (safe to call from several threads).
    static BackupFileInfo info(const BackupFileEntry& entry);

    // Lower-case hex SHA-1 of "domain-relativePath", the name a backup gives a file.
    static QString fileIdFor(const QString& domain, const QString& relativePath);

    void clear();

private:
    // The hashes an entry is found by, worked out before it is added (on
    // the thread that read it).
    struct Keys {
        uint path = 0;
        uint id = 0;
    };
    static Keys keysOf(const BackupFileEntry& e);
    void add(BackupFileEntry&& e) { add(std::move(e), keysOf(e)); }
    void add(BackupFileEntry&& e, Keys keys);
    // Room for the rows a list says it has (bounded).
    void reserve(qint64 rows);
    // Manifest.db's usual list through SQLite itself; false (nothing kept)
    // for anything else.
    bool loadDbDirect(const QString& path, DbFile where);

    // Entry numbers found by a key the entries themselves hold, in one flat
    // table (open addressing): no block of memory per entry, as a QHash
    // would take, and nothing copied of the keys. A key listed again is
    // found at its last entry.
    class Index
    {
    public:
        void clear();
        void reserve(int entries);
        // `same(i)`: whether entry i has the key being added or looked for.
        template <typename Same> void insert(uint hash, int entry, Same same);
        template <typename Same> int find(uint hash, Same same) const;

    private:
        struct Slot {
            int entry = -1;
            uint hash = 0;
        };
        void grow(int capacity);
        QVector<Slot> m_slots;  // a power of two long, at most half used
        int m_used = 0;
    };
    static uint pathHash(const QString& domain, const QString& relativePath);

    bool m_loaded = false;
    QVector<BackupFileEntry> m_entries;
    Index m_byPath;  // (domain, relative path) -> entry
    Index m_byId;    // lower-case file id -> entry
};
