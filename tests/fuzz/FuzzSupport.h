#pragma once
// Shared by the fuzz targets: an application object for readers that ask Qt
// for the program's folders, and a scratch folder of the process's own for
// readers that take a path rather than bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Creates the QCoreApplication once (idempotent).
void ensureApp();
// The same with a QGuiApplication on the offscreen platform, for readers
// that decode pictures; call it before anything else creates an application.
void ensureGuiApp();

// The process's scratch folder (inside the private home of the test set-up).
QString scratchDir();

// Writes the bytes to <scratch>/<name>, replacing an earlier input; the path.
QString writeInput(const uint8_t* data, size_t size, const QString& name = QStringLiteral("input"));
QString writeInput(const QByteArray& bytes, const QString& name);

// An empty folder <scratch>/<name> (emptied first when it exists).
QString freshDir(const QString& name);

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// Splits an input into the pieces between separator lines "\n@@\n", so that
// one input can carry several replies or files.
QList<QByteArray> pieces(const uint8_t* data, size_t size);
extern const char kSeparator[];

// A quick stand-in for a password derivation (the sealed backup files'
// signature): key and verifier from one SHA-256 each, so that the fuzz
// target and the seeds it starts from agree, and a slow derivation does not
// keep the fuzzer from the sealed entries behind it.
bool quickKey(const QString& password, const QByteArray& salt, int iterations, QByteArray* key,
              QByteArray* verifier);

} // namespace fuzz
