#pragma once
// Reading a local backup file (layout in BRBackupManage.h): the record its
// readable manifest gives for the list, and opening it into a folder. Every
// entry is checked against the list of files before anything is written;
// each file is written under a temporary name and named once all of its
// bytes are proven. One reader opens one file.
#include "BRBackupManage.h"
#include "BackupFileFormat.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QVector>

#include <functional>
#include <memory>

class QuaZip;
class QuaZipFile;
struct QuaZipFileInfo64;

class BackupFileReader {
public:
    // Progress in per mille; a true answer stops the run.
    using Progress = std::function<bool(int perMille, bool checkSpace)>;
    // What put does with bytes of a file: false stops the file.
    using Put = std::function<bool(const char* data, qint64 n)>;

    // The record a file's readable manifest gives, as the list shows it.
    static backupfile::ManifestResult readListing(const QString& path, BRBackupInfo* info);

    explicit BackupFileReader(Progress progress);
    ~BackupFileReader();
    BackupFileReader(const BackupFileReader&) = delete;
    BackupFileReader& operator=(const BackupFileReader&) = delete;

    // Opens the file of info into destFolder (made when missing); on a
    // failure or a stop everything written is removed again and error()
    // says why. opened receives the record as the file states it.
    bool unpack(const BRBackupInfo& info, const QString& destFolder, const QString& password, BRBackupInfo* opened);
    QString error() const { return m_error; }

private:
    class EntryReader;

    bool fail(const QString& text);
    bool writeFailed(const QString& target, int err);
    QString differs(const QString& rel) const;
    bool unlock(const QString& password);
    bool prepareDest(const QString& destFolder);
    bool run();
    bool openArchive();
    bool readSealedList();
    bool openEntry(QuaZipFile& zf, const QuaZipFileInfo64& zi, EntryReader* rd);
    bool checkEntries();
    bool checkEntry(const QuaZipFileInfo64& zi, const QHash<QString, int>& byPath, QVector<bool>* present);
    bool checkFolderEntry(const QuaZipFileInfo64& zi);
    int indexOfEntry(const QString& name, const QHash<QString, int>& byPath);
    bool writeEntries();
    bool writeEntry(const QuaZipFileInfo64& zi, int index);
    bool makeParents(const QString& rel, int* err);
    bool createTemp(QFile& out, const QString& target);
    bool copySealed(EntryReader& rd, const QuaZipFileInfo64& zi, const backupfile::Listed& want, const Put& put);
    bool copyPlain(EntryReader& rd, const backupfile::Listed& want, const Put& put);
    void removeMade();

    Progress m_progress;
    QString m_error;
    int m_writeErrno = 0;   // of the write that failed; 0: none, or its cause unknown
    bool m_stopped = false;
    BRBackupInfo m_info;   // the caller's record may be removed meanwhile
    BRBackupInfo m_now;    // what the file says now
    QByteArray m_fileKey;
    QDir m_dest;
    QString m_tempStem;
    QString m_damaged;
    QStringList m_madeFiles;
    QStringList m_madeDirs;
    QString m_tempFile;   // the entry being written, under its temporary name
    QVector<backupfile::Listed> m_listed;
    QHash<QString, int> m_entryIndex;
    QByteArray m_manifestDigest;
    bool m_sealedDeflate = false;
    std::unique_ptr<QuaZip> m_zip;
    QFile m_archive;
    qint64 m_archiveSize = 0;
    QByteArray m_buf;
    QByteArray m_inflated;
    qint64 m_total = 0;
    qint64 m_done = 0;
};
