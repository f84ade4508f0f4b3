/*
 * Answers volume queries from a list the test fills, so a test decides which roots exist, how much
 * room they have and what is removable. add() makes the folder and records it; volumeRootOf() and
 * availableBytes() both go through volumeOf() to match a path to its root. The system root is a
 * separate field that add() leaves alone, so a test sets it itself.
 */
#pragma once
// Volumes for tests: real folders stand for volume roots, with free space
// (or "unknown") and removable media set by the test, like a machine with
// several disks.

#include "OsVolumes.h"

#include <QDir>
#include <QFileInfo>

class FakeVolumes : public os::VolumeProvider {
public:
    struct Vol {
        QString root;
        bool known;
        quint64 free;
        bool removable;
    };
    QList<Vol> vols;
    QString system;

    void add(const QString& root, quint64 free, bool known = true, bool removable = false)
    {
        QDir().mkpath(root);
        // volumeOf() matches roots as plain text, so a trailing slash must not get into the list.
        vols.append(Vol{QDir::cleanPath(root), known, free, removable});
    }

    QList<os::VolumeInfo> localVolumes() const override
    {
        QList<os::VolumeInfo> out;
        for (const Vol& v : vols) {
            os::VolumeInfo i;
            i.rootPath = v.root;
            i.device = v.root.toUtf8();
            i.fileSystemType = "ext4";
            i.freeKnown = v.known;
            i.bytesAvailable = v.known ? v.free : 0;
            i.removable = v.removable;
            out.append(i);
        }
        return out;
    }
    const Vol* volumeOf(const QString& path) const
    {
        const QString p = os::nearestExistingPath(path);
        const Vol* best = nullptr;
        for (const Vol& v : vols) {
            // The added '/' keeps /t/e from claiming /t/e2. With nested roots the longest wins:
            // /t/e/in beats /t/e.
            if ((p == v.root || p.startsWith(v.root + '/')) && (!best || v.root.size() > best->root.size()))
                best = &v;
        }
        return best;
    }
    QString volumeRootOf(const QString& path) const override
    {
        const Vol* v = volumeOf(path);
        return v ? v->root : QString();
    }
    bool availableBytes(const QString& path, quint64* bytes) const override
    {
        *bytes = 0;
        const Vol* v = volumeOf(path);
        if (!v || !v->known)
            return false;
        *bytes = v->free;
        return true;
    }
    QString systemVolumeRoot() const override { return system; }
};
