/*
 * Hashes one file in a job and compares the digest with the expected one. The job works on copies
 * of the path and digest and fills a Checked, which the second lambda stores in the members before
 * the signal goes out.
 */
#include "FileCheckThread.h"

#include "Log.h"

#include <QFileInfo>

namespace {
struct Checked {
    bool ok = false;
    QString computed;
    Sha1Stream state;
};
} // namespace

FileCheckThread::FileCheckThread(const QString& filePath, const QString& expectedSha1, QObject* parent)
    : QObject(parent), m_filePath(filePath), m_expected(expectedSha1)
{
    Log("IOSFIX", 1, "FileCheckThread new");
}

FileCheckThread::~FileCheckThread()
{
    m_job.release();
}

void FileCheckThread::stop()
{
    m_stopped = true;
    m_job.stop();
}

void FileCheckThread::start()
{
    Log("IOSFIX", 1, "FileCheckThread run");
    m_computed.clear();
    m_state.reset();
    // A digest of blanks alone counts as none; the result is queued, not emitted inside start().
    if (m_expected.trimmed().isEmpty()) {
        // Nothing to compare with: the caller decides what that means.
        QMetaObject::invokeMethod(this, [this] { emit CheckFinished(true); }, Qt::QueuedConnection);
        return;
    }
    m_job.start(
        [path = m_filePath, expected = m_expected](JobControl& job) {
            Checked out;
            if (!QFileInfo(path).isFile())
                return out;
            Sha1Stream hash;
            if (hash.addFile(path, job.stopFlag()) && !job.stopRequested()) {
                // Filled in on a mismatch too, as a partial file's state is what a resume needs.
                out.state = hash;
                out.computed = hash.hexDigest();
                out.ok = Sha1Stream::sameDigest(out.computed, expected);
            }
            return out;
        },
        [this](Checked out) {
            m_state = out.state;
            m_computed = out.computed;
            // A stop() that comes after the hashing still turns a match into false.
            emit CheckFinished(out.ok && !m_stopped);
        });
}
