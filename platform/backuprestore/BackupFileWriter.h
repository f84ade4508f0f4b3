#pragma once
// Packing a device backup folder into a local backup file (layout in
// BRBackupManage.h): the files gathered, the record of the file to be made,
// then the file written under a locked partial name and given its own name
// by a rename that never replaces. One writer makes one file.
#include "BRBackupManage.h"
#include "BackupFileFormat.h"

#include <QDateTime>
#include <QDir>
#include <QVector>

#include <functional>
#include <memory>

class QFile;
class QuaZip;
class QuaZipFile;
class PackSink;

class BackupFileWriter {
public:
    // Progress in per mille; checkSpace asks the owner to look at the room
    // left. A true answer stops the run.
    using Progress = std::function<bool(int perMille, bool checkSpace)>;

    explicit BackupFileWriter(Progress progress);
    ~BackupFileWriter();
    BackupFileWriter(const BackupFileWriter&) = delete;
    BackupFileWriter& operator=(const BackupFileWriter&) = delete;

    // The inputs checked, and the regular files of srcFolder of the kinds in
    // types gathered (all kinds when it is empty); false: error() says why.
    bool prepare(const QString& srcFolder, const QString& saveFolder, const QSet<int>& types, bool encrypt,
                 const QString& password);
    // What the caller should tell although packing goes on (files kept that
    // could not be sorted by kind).
    QStringList notes() const { return m_notes; }
    // The record of the file to be made, its key derived; null on failure.
    std::unique_ptr<BRBackupInfo> makeRecord(const QString& srcFolder, const QSet<int>& types,
                                             const QString& password);
    // Writes and names the file of that record; its path, or "" (error()
    // says why; nothing of the run is left on disk).
    QString write(const BRBackupInfo& record);
    QString error() const { return m_error; }

    static void setWriteFunction(BRBackupManage::WriteFunction fn);

private:
    bool fail(const QString& text);
    bool stoppedEarly();
    bool listFiles();
    bool pickKinds(const QSet<int>& types);
    bool advance(qint64 n);
    bool pack();
    bool openPartial();
    bool writeFailed();
    bool writeSmall(const QString& name, const QByteArray& bytes, bool deflate);
    QJsonObject readableManifest() const;
    QJsonObject sealedDetails() const;
    bool packFile(int index);
    bool packSealed(QFile& in, QuaZipFile& zf, const QString& name, bool deflate, backupfile::Listed* entry);
    bool packPlain(QFile& in, QuaZipFile& zf, backupfile::Listed* entry);
    bool writeList();
    bool closeAndName();

    Progress m_progress;
    QString m_error;
    bool m_stopped = false;
    QStringList m_notes;
    QDir m_srcDir;
    QDir m_saveDir;
    QStringList m_files;
    qint64 m_total = 0;
    bool m_encrypt = false;
    QByteArray m_fileKey;
    QString m_finalBase;
    QString m_finalPath;
    QString m_tempPath;
    int m_lockFd = -1;
    const BRBackupInfo* m_record = nullptr;
    QDateTime m_sealedTime;
    QByteArray m_manifestDigest;
    QVector<backupfile::Listed> m_listed;
    qint64 m_done = 0;
    QByteArray m_buf;
    QByteArray m_sealed;   // one sealed chunk
    PackSink* m_sink = nullptr;
    QuaZip* m_zip = nullptr;
};
