// Cache cleaner: removes the working folders listed in the file given as the
// only argument, but only inside the program's own working roots.

#include "CacheCleaner.h"
#include "Framework.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QFileInfo>
#include <QDir>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // The same organisation and program names as the program, so the
    // working roots are found where it keeps them.
    Framework::init(2, argc, argv);
    const QString logFile = QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/log/log.log");
    if (QFileInfo::exists(logFile))
        SetLogfile2(QDir::toNativeSeparators(logFile).toLocal8Bit().constData(), 0x500000);
    PreferenceData* pref = PreferenceData::instance();
    QStringList roots{pref->tmpFolder(), pref->tmpUnzipPath()};
    roots += pref->iCloudRoots();
    const cachecleaner::Result r = cachecleaner::cleanList(QString::fromLocal8Bit(argv[1]), roots);
    for (const QString& p : r.skippedPaths)
        Log("CacheCleaner", 2, "skipped %s", p.toUtf8().constData());
    const int rc = r.skipped == 0 ? 0 : 1;
    Framework::uninit();
    return rc;
}
