// Local backup files (".data", a zip with a JSON manifest and, with a
// password, AES-GCM entries): listing one and unpacking it.
#include "BRBackupManage.h"
#include "FuzzSupport.h"
#include "SealedEntry.h"

#include <QDir>

// The application exists before the first input, so that what it sets up
// once is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureApp();
    // The derivation the seeds were made with: quick, so that every input
    // with the right password reaches the sealed entries and their
    // decompression, whatever number of rounds it names.
    sealedentry::setKeyDerivationForTests(&fuzz::quickKey);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApp();
    const QString file = fuzz::writeInput(data, size, QStringLiteral("Phone_20240102.data"));
    BRBackupManage manage;
    manage.setTempFolderPath(fuzz::freshDir(QStringLiteral("tmp")));
    if (!manage.loadBackupFromZipFile(file) || manage.getBackupCount() < 1)
        return 0;
    const BRBackupInfo* info = manage.getBackupInfo(0);
    const QString dest = fuzz::freshDir(QStringLiteral("out"));
    manage.unZipBackup(info, dest + QLatin1Char('/') + BRBackupManage::folderNameForId(info->id),
                       QStringLiteral("password1"));
    return 0;
}
