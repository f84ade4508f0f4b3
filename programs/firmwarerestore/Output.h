#pragma once
// Where the program's output goes: markers to standard output, each flushed
// at once so the repair page sees progress as it happens; messages for
// people to standard error.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace firmwarerestore {

inline void printMarker(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

inline void printMessage(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace firmwarerestore
