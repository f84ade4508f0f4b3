// Decrypts every file of a backup into a fresh folder, as one process from
// start to end: opens the backup, checks the password, reads the file list
// and writes each file to <output>/<domain>/<relative path>. bench_decrypt
// times it as a whole beside `cp -r`.
//
//   decrypt_all <backup folder> <password> <output folder> [scratch|kept|synced]
//
// scratch (the default): as the scan writes its working copies, each new
//   file under its own name (removed again if it fails), without a disk sync;
// kept: as files a user keeps, one batch made durable by one sync pass at
//   the end before any file gets its name;
// synced: each file flushed to the disk by itself before it is named.
//
// Exit code 0 when every file was written, 1 when one failed, 2 when the
// backup cannot be opened.

#include "BackupCrypto.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <backup folder> <password> <output folder> [scratch|kept|synced]\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    const QByteArray mode = argc > 4 ? QByteArray(argv[4]) : QByteArray("scratch");
    if (mode != "scratch" && mode != "kept" && mode != "synced") {
        std::fprintf(stderr, "unknown mode %s\n", mode.constData());
        return 2;
    }
    if (QFileInfo::exists(output) || !QDir().mkpath(output)) {
        std::fprintf(stderr, "%s must be a new folder\n", qPrintable(output));
        return 2;
    }

    int failed = 0;
    int written = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 opened = 0;
    qint64 listed = 0;
    {
        CiTunesBackup backup;
        if (!backup.parseFromPath(source) || backup.checkPassword(password) != CiTunesBackup::PasswordResult::Ok) {
            std::fprintf(stderr, "the backup cannot be opened\n");
            return 2;
        }
        opened = clock.nsecsElapsed();
        backup.setTmpPathForRecovery(output);
        if (!backup.loadManifest()) {
            std::fprintf(stderr, "the file list cannot be read\n");
            return 2;
        }
        listed = clock.nsecsElapsed();
        BackupCrypto::KeptFiles kept;
        for (const BackupFileEntry& e : backup.manifest()->entries()) {
            if (!e.isFile())
                continue;
            const QString target = backup.workingPathFor(e);
            const CiTunesBackup::ExtractResult r =
                mode == "kept"     ? backup.extractFile(e, target, kept)
                : mode == "synced" ? backup.extractFile(e, target, nullptr, BackupCrypto::Durability::Synced)
                                   : backup.extractFile(e, target, nullptr, BackupCrypto::Durability::Scratch);
            if (r == CiTunesBackup::ExtractResult::Ok) {
                ++written;
            } else {
                std::fprintf(stderr, "%s/%s: %d\n", qPrintable(e.domain), qPrintable(e.relativePath), int(r));
                ++failed;
            }
        }
        if (mode == "kept" && !kept.commit()) {
            failed += kept.failed().size();
            written -= kept.failed().size();
        }
    }
    CiTunesBackupManager::releaseInstance();
    const qint64 done = clock.nsecsElapsed();
    std::printf("%d files written, %d failed; opening and password %.3f s, file list %.3f s, files %.3f s\n",
                written, failed, opened / 1e9, (listed - opened) / 1e9, (done - listed) / 1e9);
    return failed ? 1 : 0;
}
