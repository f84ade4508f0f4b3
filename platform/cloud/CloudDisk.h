#pragma once
// The service client's file work: property lists, the backup folder's file
// list database, digests, and removal that never follows a link.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

namespace CloudDisk {

// A regular file (not a link, FIFO, device or folder).
bool isRegularFile(const QString& path);
// A folder that is not a link.
bool isRealDir(const QString& path);
// Size of a regular file, -1 when there is none.
qint64 regularFileSize(const QString& path);

// Writes a property list (QVariantMap/List, QString, bool, non-negative
// integers, QByteArray, QDateTime) through a temporary file renamed into place.
bool writePlist(const QString& path, const QVariant& value, bool binary);
// Reads a dictionary from a regular file of at most maxBytes; empty when
// there is none or it is not a dictionary.
QVariantMap readPlistDict(const QString& path, qint64 maxBytes);

// Writes bytes through a temporary file renamed into place.
bool writeFileAtomically(const QString& path, const QByteArray& data);
// Reads a regular file of at most maxBytes; false when it is not one.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* out);

// Lower-case hex SHA-1 of text.
QString sha1Hex(const QByteArray& text);

// The "file" column of a backup's Manifest.db for a plain file.
QByteArray mbFileBlob(qint64 size, int mode, qint64 modified);

struct ManifestRow {
    QString fileId, domain, relativePath;
    qint64 size = 0;
    int mode = 0100644;
    qint64 modified = 0;
};
// Adds (or replaces) rows in the folder's Manifest.db, keeping the rows it
// has; the database is rebuilt beside it and renamed into place.
bool mergeManifestDb(const QString& folder, const QList<ManifestRow>& rows, QString* error);

// Removes a folder tree: regular files and links are removed (links are
// never followed), folders emptied and removed. True when the path is gone.
bool removeTree(const QString& path);

} // namespace CloudDisk
