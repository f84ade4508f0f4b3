/*
 * Appends formatted lines to one log file and moves it aside when it would outgrow its limit. The
 * settings, descriptor and running size live in one shared state guarded by a mutex. Until
 * SetLogfile2() opens a file, lines are dropped. In crash mode Log() skips the mutex and hands its
 * text to the raw writer.
 */
#include "Log.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_crashMode{false};

struct LogState {
    QMutex mutex;
    QByteArray path;
    unsigned int limit = 0x500000;
    int level = 0;
    int fd = -1;
    qint64 size = 0;
};

LogState& state()
{
    static LogState s;
    return s;
}

// The caller holds the mutex. An empty path just closes the current file, which turns logging off.
void openLocked(LogState& s)
{
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    if (s.path.isEmpty())
        return;
    QFile f(QString::fromLocal8Bit(s.path));
    s.fd = ::open(s.path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Text already in the file counts towards the limit, as new lines are appended to it.
    s.size = s.fd >= 0 ? f.size() : 0;
}

void rollOverLocked(LogState& s)
{
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    const QString cur = QString::fromLocal8Bit(s.path);
    const QString prev = cur + QStringLiteral(".1");
    // QFile::rename does not overwrite, so the earlier ".1" file must go first; one previous file
    // is kept.
    QFile::remove(prev);
    QFile::rename(cur, prev);
    openLocked(s);
}

QByteArray formatLine(const char* tag, int level, const char* text)
{
    QByteArray line;
    line.reserve(64 + int(std::strlen(text)));
    line += QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    line += " [";
    line += QByteArray::number(qulonglong(reinterpret_cast<quintptr>(QThread::currentThreadId())), 16);
    line += "] ";
    line += tag ? tag : "";
    line += " <";
    line += QByteArray::number(level);
    line += "> ";
    line += text;
    // Text that brings its own newline does not get a second one.
    if (!line.endsWith('\n'))
        line += '\n';
    return line;
}
} // namespace

void SetLogfile2(const char* pathLocal8Bit, unsigned int maxBytes)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.path = pathLocal8Bit ? QByteArray(pathLocal8Bit) : QByteArray();
    s.limit = maxBytes;
    openLocked(s);
}

void SetLogLevel(int level)
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    s.level = level;
}

void Log(const char* tag, int level, const char* fmt, ...)
{
    LogState& s = state();
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 4095 characters plus the terminating null.
    std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    va_end(ap);

    // Tested before locking, because the thread that crashed may already hold the mutex and would
    // wait forever.
    if (g_crashMode.load()) {
        if (level >= s.level)
            kal_log::writeRawUnlocked(tag, level, buf);
        return;
    }
    QMutexLocker lock(&s.mutex);
    if (level < s.level || s.fd < 0)
        return;
    const QByteArray line = formatLine(tag, level, buf);
    // With limit 100 and size 90, a 10-byte line still fits but an 11-byte one rolls over. Limit 0
    // means no limit, and an empty file is not rolled even for an oversized line.
    if (s.limit > 0 && s.size > 0 && s.size + line.size() > qint64(s.limit))
        rollOverLocked(s);
    // Rolling over reopens the file, which can fail.
    if (s.fd < 0)
        return;
    const ssize_t n = ::write(s.fd, line.constData(), size_t(line.size()));
    if (n > 0)
        s.size += n;
}

namespace kal_log {
const char* currentLogFile()
{
    // The pointer belongs to the stored path and holds until SetLogfile2() or closeLog() changes
    // it; with no path it is an empty string.
    return state().path.constData();
}

int currentLogLevel()
{
    return state().level;
}

void setCrashMode(bool on)
{
    g_crashMode.store(on);
}

void closeLog()
{
    LogState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    // Logging stays off until SetLogfile2() is called again; limit and level are kept.
    s.path.clear();
}

// Writes no time or thread and neither filters by level nor updates the size. Levels are folded
// into two labels, so 0 prints as <1> and 5 as <2>.
void writeRawUnlocked(const char* tag, int level, const char* text)
{
    LogState& s = state();
    if (s.fd < 0)
        return;
    // Only async-signal-safe calls: no allocation, no locks.
    const char* parts[] = {tag ? tag : "", level >= 2 ? " <2> " : " <1> ", text ? text : "", "\n"};
    for (const char* p : parts) {
        const ssize_t n = ::write(s.fd, p, std::strlen(p));
        (void)n;
    }
}
} // namespace kal_log
