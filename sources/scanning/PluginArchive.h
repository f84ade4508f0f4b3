#pragma once
// Checking and unpacking the scanning-mode plugin archive, off the interface
// thread. The archive is outside input: only regular files and folders are
// written (links and other entry kinds refuse the archive), every name stays
// inside the destination, sizes and counts are bounded, and a stop request
// ends the work between pieces. Unpacking goes to a hidden folder beside the
// destination first and is moved into place only when the whole archive came
// out, so a failed or stopped unpack never leaves a half plugin behind.

#include "AsyncTask.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace PluginArchive {

struct Digests {
    bool ok = false;   // the file could be read to its end
    QByteArray md5;    // raw, 16 bytes
    QByteArray sha1;   // raw, 20 bytes
    QString error;
};

// MD5 and SHA-1 of the whole file.
Digests digests(const QString& archive, const StopToken& stop);

struct Limits {
    int maxEntries = 10000;
    qint64 maxTotalBytes = qint64(1) << 30;  // uncompressed, all entries
    int maxDepth = 32;
    // When set, the archive must hold this one folder at its top and
    // nothing beside it.
    QString onlyTopLevel;
};

struct Result {
    bool ok = false;
    bool stopped = false;
    QStringList files;  // absolute paths of the files now in place
    QString error;      // in words for the user when !ok and !stopped
};

// Unpacks the whole archive into destFolder; top-level entries of the same
// name already there are replaced.
Result unpack(const QString& archive, const QString& destFolder, const StopToken& stop,
              const Limits& limits = Limits());

} // namespace PluginArchive
