#pragma once
// The process's own memory figures, as Linux reports them in
// /proc/self/status ("VmRSS", "VmHWM"), in KiB; -1 when not readable.

#include <QByteArray>
#include <QFile>
#include <QString>

inline long statusKiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
