#pragma once
// The file side of an export: safe names for text that comes from a backup,
// folders and files created without following or replacing anything that is
// already there, large buffered writes and kernel-side copies, and every
// write error (a full disk above all) caught and kept.

#include "CheckedName.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace ExportFiles {

// A name for one path component from text of unknown origin: no path
// separators, no characters Windows file systems refuse, no control
// characters, none that turn the direction of text around (the name shows
// as what it is), never "." or "..", no leading dot (the file would be
// hidden), no reserved device names, and at most kMaxNameBytes of UTF-8 with
// the extension kept. Empty results become `fallback`.
// The rules are CheckedName::fromText's (nameRules), the one maker of a
// safe single part from text.
QString sanitizeName(const QString& name, const QString& fallback = QStringLiteral("Unknown"));
constexpr int kMaxNameBytes = 200;
CheckedName::TextRules nameRules(const QString& fallback = QStringLiteral("Unknown"));

// The nth name of a collision series: "a.jpg", "a (2).jpg", "a (3).jpg", ...
QString numberedName(const QString& name, int n);

class Sink;

// A file to copy, opened by the rules of OutFile::copyFrom: a regular file,
// through no link as the file or as its folder. Closed when it goes.
class SourceFile
{
public:
    explicit SourceFile(const QString& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why it did not open: refused (a link, FIFO or device), or errno.
    bool refused() const { return m_refused; }
    int error() const { return m_error; }
    QString path() const { return m_path; }
    qint64 size() const { return m_size; }
    // Its modification time, looked up on first use.
    QDateTime lastModified() const;

private:
    friend class OutFile;
    QString m_path;
    int m_fd = -1;
    qint64 m_size = -1;
    bool m_refused = false;
    int m_error = 0;
};

// One file being written. Data is gathered into large blocks before it is
// handed to the kernel; close() writes the rest and the modification time.
class OutFile
{
public:
    OutFile(Sink* sink, int fd, const QString& path);
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // A sink that only counts: takes `bytes` as written (a copy it skips).
    bool count(qint64 bytes);
    // Appends the content of the file `source`, reporting each block's bytes
    // to `progress` (false from it stops the copy; stopped() then tells).
    // Only a regular file is read, never through a link as the file or as
    // its folder, and never more than it held when opened; anything else is
    // a source error.
    bool copyFrom(const QString& source, const std::function<bool(qint64)>& progress);
    // The same from a source opened before (read from where it stands).
    bool copyFrom(SourceFile& source, const std::function<bool(qint64)>& progress);
    // Writes what is buffered, sets the modification time (when valid) and
    // closes; false on any error, the file then being removed.
    bool close(const QDateTime& modified = QDateTime());
    // Closes and removes the file (a failure or a stop in the middle).
    void discard();

    QString path() const { return m_path; }
    bool stopped() const { return m_stopped; }
    // The source of copyFrom could not be read (the output is not at fault).
    QString sourceError() const { return m_sourceError; }

private:
    bool flush();
    bool writeOut(const char* data, qint64 size);
    bool fail(const QString& what, int err);
    bool sourceFailed(const QString& source, int err);

    Sink* m_sink;
    int m_fd;
    QString m_path;
    QByteArray m_buffer;
    qint64 m_written = 0;
    QString m_sourceError;
    bool m_stopped = false;
    bool m_failed = false;
};

// Creates the folders and files of one export and keeps its counts and its
// first error.
class Sink
{
public:
    // Every write to an output file goes through the hook when one is set
    // (same contract as ::write); copies then use buffered writes too.
    using WriteHook = std::function<long(int fd, const char* data, unsigned long size)>;
    static constexpr qint64 kBlock = 1 << 20;

    void setWriteHook(const WriteHook& hook) { m_hook = hook; }
    // Counting only: names are chosen and bytes counted as for a real
    // export, but no folder or file is made (files are "made" at paths that
    // may already exist and must not be touched).
    void setCountOnly(bool on) { m_countOnly = on; }
    bool countOnly() const { return m_countOnly; }
    const WriteHook& writeHook() const { return m_hook; }

    // The folder `name` (sanitised) inside `parent`, created when missing;
    // a folder made earlier in this export is reused. Empty on failure.
    QString folder(const QString& parent, const QString& name);
    // A new file `name` (sanitised, numbered on collision) inside `dir`.
    // Null on failure.
    OutFile* create(const QString& dir, const QString& name);
    // A whole file at once.
    bool writeFile(const QString& dir, const QString& name, const QByteArray& data,
                   const QDateTime& modified = QDateTime(), QString* path = nullptr);

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    bool diskFull() const { return m_diskFull; }
    int files() const { return m_files.size(); }
    QStringList writtenFiles() const { return m_files; }
    qint64 bytes() const { return m_bytes; }

    void reset();

private:
    friend class OutFile;
    void fileDone(const QString& path, qint64 bytes);
    void setError(const QString& what, const QString& path, int err);

    WriteHook m_hook;
    QHash<QString, QString> m_folders;         // parent + '/' + name -> path
    QHash<QString, QSet<QString>> m_names;     // dir -> names taken (folded case)
    QStringList m_files;
    qint64 m_bytes = 0;
    QString m_error;
    bool m_diskFull = false;
    bool m_countOnly = false;
};

} // namespace ExportFiles
