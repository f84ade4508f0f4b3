/*
 * Gives fuzz targets a Qt application object, input files and empty folders below one scratch
 * folder, and a way to split an input into pieces. The application and the scratch folder are made
 * on first use and kept for later inputs, while files and folders are replaced by name. A scratch
 * folder or input file that cannot be made aborts the process, so a set-up failure does not pass
 * for a clean run.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

const char kSeparator[] = "\n@@\n";

namespace {

template <typename App>
void makeApp()
{
    if (QCoreApplication::instance())
        return;
    // Qt keeps referring to argc and argv for as long as the application lives, so they must be
    // static.
    static int argc = 1;
    static char name[] = "kalderon-fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit, the application's tear-down runs the
    // libraries' clean-up routines (Qt SQL's connection list among them)
    // after their own statics are already gone, and crashes the run that
    // found nothing.
    static App* app = new App(argc, argv);
    Q_UNUSED(app);
    QCoreApplication::setOrganizationName(QStringLiteral("KalderonFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("KalderonFuzz"));
}

} // namespace

void ensureApp()
{
    makeApp<QCoreApplication>();
}

void ensureGuiApp()
{
    // Qt reads the platform name while constructing the QGuiApplication, so it has to be set
    // before.
    if (!QCoreApplication::instance())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    makeApp<QGuiApplication>();
}

QString scratchDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kalfuzz-XXXXXX"));
        if (!dir->isValid()) {
            std::fprintf(stderr, "fuzz set-up: no scratch folder\n");
            std::abort();
        }
    }
    return dir->path();
}

QString writeInput(const QByteArray& bytes, const QString& name)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz set-up: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    // The file is closed, and so flushed, as f goes out of scope, before the caller can open the
    // path.
    return path;
}

QString writeInput(const uint8_t* data, size_t size, const QString& name)
{
    return writeInput(bytes(data, size), name);
}

QString freshDir(const QString& name)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    // An earlier input may have left a plain file under this name, which would make mkpath fail.
    QFile::remove(path);
    QDir().mkpath(path);
    return path;
}

// The result has at least one piece, so callers may use at(0); an empty input gives one empty
// piece. For "a\n@@\nb" the separator is found at 1, "a" is added, and the search goes on from 1 +
// 4 = 5 with "b".
QList<QByteArray> pieces(const uint8_t* data, size_t size)
{
    QList<QByteArray> out;
    const QByteArray all = bytes(data, size);
    const QByteArray sep(kSeparator);
    int from = 0;
    while (true) {
        const int at = all.indexOf(sep, from);
        if (at < 0) {
            out.append(all.mid(from));
            return out;
        }
        out.append(all.mid(from, at - from));
        from = at + sep.size();
    }
}

// The iteration count is ignored. The different prefixes keep key and verifier apart for the same
// salt and password.
bool quickKey(const QString& password, const QByteArray& salt, int, QByteArray* key, QByteArray* verifier)
{
    const QByteArray material = salt + password.toUtf8();
    *key = QCryptographicHash::hash("key" + material, QCryptographicHash::Sha256);
    *verifier = QCryptographicHash::hash("verifier" + material, QCryptographicHash::Sha256);
    return true;
}

} // namespace fuzz
