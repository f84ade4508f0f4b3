// Cache cleaner: removes the working folders listed in the file given as the
// only argument, but only inside the program's own working roots. A console
// program: it runs after the main program has gone, with or without a display.

#include "CacheCleaner.h"
#include "JxProductInfo.h"
#include "Log.h"
#include "PreferenceData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QCoreApplication app(argc, argv);
    // The same organisation and program names as the program, so the
    // working roots are found where it keeps them.
    JxProductInfo* info = JxProductInfo::instance();
    QCoreApplication::setOrganizationName(info->companyFullName());
    QCoreApplication::setApplicationName(info->productName());
    const QString logFile = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/log/log.log");
    if (QFileInfo::exists(logFile))
        SetLogfile2(QDir::toNativeSeparators(logFile).toLocal8Bit().constData(), 0x500000);
    const QStringList roots = PreferenceData::storedWorkingRoots();
    const cachecleaner::Result r = cachecleaner::cleanList(QString::fromLocal8Bit(argv[1]), roots);
    for (const QString& p : r.skippedPaths)
        Log("CacheCleaner", 2, "skipped %s", p.toUtf8().constData());
    return r.skipped == 0 ? 0 : 1;
}
