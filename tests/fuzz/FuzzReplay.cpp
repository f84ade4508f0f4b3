// The main of a fuzz target in the normal build: runs the target once over
// every regular file of the folders (or files) named on the command line, so
// the seeds and every input a fuzzer once failed on stay checked by the suite.
// A folder that does not exist is skipped; no input at all is a failure.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

int runOne(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return -1;
    }
    const QByteArray data = f.readAll();
    std::fprintf(stderr, "input %s (%d bytes)\n", qPrintable(path), data.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        const QFileInfo info(arg);
        if (info.isSymLink())
            continue;
        QStringList files;
        if (info.isDir()) {
            for (const QFileInfo& f : QDir(arg).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name))
                files << f.filePath();
        } else if (info.isFile()) {
            files << arg;
        }
        for (const QString& f : files) {
            const int r = runOne(f);
            if (r < 0)
                return 1;
            inputs += r;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", inputs);
    return inputs > 0 ? 0 : 1;
}
