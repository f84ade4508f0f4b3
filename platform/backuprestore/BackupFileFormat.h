#pragma once
// The readable parts of a local backup file that reader and writer share:
// entry names, the manifest and its list of files, the messages that name a
// damaged file, and those that say why a write or a folder failed. BRBackupManage.h describes the layout.
#include "BRBackupManage.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QVector>

class QuaZip;

namespace backupfile {

extern const char kManifestName[];
extern const char kDataPrefix[];
extern const char kSealedPrefix[];
extern const char kSealedManifestName[];
// Version 2: a sealed file's entries hold its bytes as they are. Version 3
// (files with a password only): they hold the bytes deflated where that
// pays, so a protected file is about as small as a plain one; a reader of
// version 2 refuses it before writing anything. Plain files stay version 2.
constexpr int kFormatVersion = 2;
constexpr int kSealedDeflateVersion = 3;

// One file as a backup file lists it.
struct Listed {
    QString path;
    qint64 size = 0;
    QByteArray sha256;
    qint64 packed = 0;       // bytes sealed for it: size, or its deflated length
    bool deflated = false;   // sealed as raw deflate (version 3)
};

// A relative path inside an archive that stays inside its destination: the
// program's one rule for names from outside, with this format's limits.
bool isSafeRelativePath(const QString& rel);

QJsonArray fileListJson(const QVector<Listed>& files, bool packedFields);
// The list of files a manifest names: safe, distinct paths, sizes within
// bounds, a SHA-256 each.
bool parseFileList(const QJsonValue& value, QVector<Listed>* out, bool packedFields = false);
QSet<int> typesOf(const QJsonValue& value);
QJsonArray typesJson(const QSet<int>& types);

// The readable manifest as stored (its bytes are what sealed entries are
// bound to), or empty when the file has none or it is too large.
QByteArray readManifestBytes(QuaZip& zip);

enum class ManifestResult { Ok, Damaged, OlderFormat };
// Reads the readable manifest into info (and, for a plain file, its list
// into files). A file with a password keeps its device details and list
// sealed: they stay empty here.
ManifestResult parseManifest(const QByteArray& json, BRBackupInfo* info, QVector<Listed>* files);

QString sizeCheckedError(const QString& path);
QString olderFormatError(const QString& path);
// "a, b, c and 4 more" for a message naming files.
QString namesText(const QStringList& names);

// What a run that failed to write was doing, for the words of its message.
enum class Writing { Packing, Opening };
// Bytes as the messages show them: "4.1 MB".
QString sizeText(qint64 bytes);
// Why writing into folder failed, from the errno of the step that failed (0:
// not known). No room: the folder, the volume it is on, about how much the
// run needs and what is free there, as os::volumes() tells it.
QString writeFailureText(Writing what, const QString& folder, int err, qint64 need);
// Makes folder and each missing folder above it: 0, or the errno of the
// step that failed (ENOTDIR when something other than a folder is in the way).
int makeFolder(const QString& folder);
// Why folder could not be made, from makeFolder's answer.
QString folderNotMadeText(const QString& folder, int err);

} // namespace backupfile
