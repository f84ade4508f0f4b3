#pragma once
// Which files of a device backup folder (iTunes format) a local backup file
// keeps when the user chose only some kinds of data (DataTypeId values).
//
// The backup's own description (Info.plist, Manifest.plist, Status.plist,
// Manifest.db, Manifest.mbdb) is always kept; of the stored files only those
// whose file-list row belongs to a chosen kind. Which rows belong to a kind
// is one table in the .cpp, written after what the record readers of
// platform/backupreader/collect open for that kind, so that a backup packed
// with some kinds still shows every record of those kinds, including the
// databases a kind borrows (contact names for messages and calls).
//
// The folder is outside input: links and special files are never listed or
// followed, a file id that is not 40 hexadecimal digits is ignored, the
// number of rows read and files listed is bounded, and a stop request ends
// the work early. When the file list cannot be read (missing, damaged,
// encrypted, too large) every regular file is kept and a note says why:
// nothing of a chosen kind is ever dropped silently.

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class BackupKindFilter
{
public:
    struct Result {
        // Paths relative to the backup folder, with forward slashes, sorted;
        // only regular files reached without a link.
        QStringList files;
        // Sentences for the user about what was kept and why (for example
        // that the whole folder is kept because its file list is encrypted).
        QStringList notes;
        // Every regular file of the folder is listed, not a choice by kind.
        bool everything = false;
        // The work was stopped: the list is incomplete and must not be used.
        bool stopped = false;
    };

    // The files to pack of `backupFolder` for the kinds in `types`. An empty
    // set, or one with every kind, keeps every regular file of the folder
    // (a full backup keeps what no kind reads, too); numbers that are no
    // kind are ignored. Runs on a worker thread (it reads the folder and
    // the file list); `stop`, when given, is polled throughout.
    static Result filesToPack(const QString& backupFolder, const QSet<int>& types,
                              const std::atomic<bool>* stop = nullptr);

    // Whether a file of the backup's file list, named by its domain and its
    // relative path, belongs to the kind (as the record readers use it).
    static bool belongsTo(int kind, const QString& domain, const QString& relativePath);

    // Bounds on what a folder may make this read.
    static constexpr int kMaxRows = 4000000;      // rows of the file list
    static constexpr int kMaxFiles = 4000000;     // entries of the folder walked
    static constexpr int kMaxDepth = 32;          // folder nesting walked
};
