#pragma once
// Checks a file's SHA-1 against an expected hexadecimal digest, as a Job on
// a thread of its own. The digest state at the end of the file is kept, so a
// download that resumes this file can go on hashing from there instead of
// reading the part already on disk a second time.

#include "Job.h"
#include "Sha1Stream.h"

#include <QObject>
#include <QString>

class FileCheckThread : public QObject {
    Q_OBJECT
public:
    FileCheckThread(const QString& filePath, const QString& expectedSha1, QObject* parent = nullptr);
    // Never waits: a running check is stopped and ends alone.
    ~FileCheckThread() override;

    void start();
    bool isRunning() const { return m_job.isRunning(); }
    QString filePath() const { return m_filePath; }
    // Lower-case hexadecimal digest of what was read; empty before the end
    // or when the file could not be read.
    QString computedSha1() const { return m_computed; }
    // The hash state after the last byte read, with the number of bytes it
    // covers; valid after CheckFinished when the whole file was read.
    Sha1Stream hashState() const { return m_state; }
    // Ends the reading early; the result is then false.
    void stop();
    bool wasStopped() const { return m_stopped; }

signals:
    void CheckFinished(bool ok);

private:
    QString m_filePath;
    QString m_expected;
    QString m_computed;
    Sha1Stream m_state;
    bool m_stopped = false;
    Job m_job;
};
