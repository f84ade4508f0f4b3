#include "FileCheckThread.h"

#include "Log.h"

#include <QFileInfo>

FileCheckThread::FileCheckThread(const QString& filePath, const QString& expectedSha1, QObject* parent)
    : QThread(parent), m_filePath(filePath), m_expected(expectedSha1)
{
    Log("IOSFIX", 1, "FileCheckThread new");
}

FileCheckThread::~FileCheckThread()
{
    // Owners stop a check and let it delete itself once it has ended; this
    // only guards one deleted with its parent.
    m_stop = true;
    if (isRunning())
        wait();
}

QString FileCheckThread::computedSha1() const
{
    return m_computed;
}

Sha1Stream FileCheckThread::hashState() const
{
    return m_state;
}

void FileCheckThread::run()
{
    Log("IOSFIX", 1, "FileCheckThread run");
    m_computed.clear();
    m_state.reset();
    if (m_expected.trimmed().isEmpty()) {
        // Nothing to compare with: the caller decides what that means.
        emit CheckFinished(true);
        return;
    }
    bool ok = false;
    const QFileInfo info(m_filePath);
    if (info.isFile()) {
        Sha1Stream hash;
        if (hash.addFile(m_filePath, &m_stop) && !m_stop) {
            m_state = hash;
            m_computed = hash.hexDigest();
            ok = Sha1Stream::sameDigest(m_computed, m_expected);
        }
    }
    emit CheckFinished(ok && !m_stop);
}
