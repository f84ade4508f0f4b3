#pragma once
// Checks a file's SHA-1 against an expected hexadecimal digest on a worker
// thread. The digest state at the end of the file is kept, so a download
// that resumes this file can go on hashing from there instead of reading
// the part already on disk a second time.

#include "Sha1Stream.h"

#include <QString>
#include <QThread>

#include <atomic>

class FileCheckThread : public QThread {
    Q_OBJECT
public:
    FileCheckThread(const QString& filePath, const QString& expectedSha1, QObject* parent = nullptr);
    ~FileCheckThread() override;

    QString filePath() const { return m_filePath; }
    // Lower-case hexadecimal digest of what was read; empty before the end
    // or when the file could not be read.
    QString computedSha1() const;
    // The hash state after the last byte read, with the number of bytes it
    // covers; valid after CheckFinished when the whole file was read.
    Sha1Stream hashState() const;
    // Ends the reading early; the result is then false.
    void stop() { m_stop = true; }
    bool wasStopped() const { return m_stop; }

signals:
    void CheckFinished(bool ok);

protected:
    void run() override;

private:
    QString m_filePath;
    QString m_expected;
    QString m_computed;
    Sha1Stream m_state;
    std::atomic<bool> m_stop{false};
};
