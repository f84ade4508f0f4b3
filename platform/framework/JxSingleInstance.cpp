#include "JxSingleInstance.h"

#include "Framework.h"
#include "JxProductInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace {
JxSingleInstance* g_instance = nullptr;
QString g_key;

QString sanitized(QString s)
{
    for (QChar& c : s) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return s;
}
} // namespace

JxSingleInstance::JxSingleInstance() = default;

JxSingleInstance::~JxSingleInstance()
{
    if (m_server)
        m_server->close();
    delete m_server;
    if (m_lock)
        m_lock->unlock();
    delete m_lock;
}

JxSingleInstance* JxSingleInstance::instance()
{
    if (!g_instance)
        g_instance = new JxSingleInstance();
    return g_instance;
}

void JxSingleInstance::release()
{
    delete g_instance;
    g_instance = nullptr;
}

void JxSingleInstance::setKey(const QString& key)
{
    g_key = key;
}

QString JxSingleInstance::key()
{
    if (!g_key.isEmpty())
        return g_key;
    return keyForDataFolder(dataFolder());
}

QString JxSingleInstance::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString JxSingleInstance::keyForDataFolder(const QString& folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        path = canonical;
    // A digest keeps the name short and plain, as a local socket's name
    // must be, whatever the folder is called.
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return sanitized(JxProductInfo::instance()->GUID()) + QLatin1Char('-') + QString::fromLatin1(digest);
}

QString JxSingleInstance::lockFilePath()
{
    // The lock lives in the data folder itself: every process that uses the
    // folder meets it, whatever its runtime or temporary folder (two logins,
    // a session without XDG_RUNTIME_DIR, another TMPDIR).
    const QString name = g_key.isEmpty() ? QStringLiteral("instance") : sanitized(g_key);
    return QDir(dataFolder()).filePath(QLatin1Char('.') + name + QStringLiteral(".lock"));
}

namespace {
// The lock in the temporary or runtime folder, for a data folder that cannot
// hold one (read-only, or not made yet and not makeable).
QString fallbackLockPath(const QString& key)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + key + QStringLiteral(".lock");
}

// Asks the running instance to come forward; it may be busy, so this gives
// up after a short while.
void askFirstToComeForward(const QString& serverName)
{
    QLocalSocket sock;
    sock.connectToServer(serverName);
    if (sock.waitForConnected(500)) {
        sock.write("raise\n");
        sock.waitForBytesWritten(500);
        sock.disconnectFromServer();
    }
}
} // namespace

bool JxSingleInstance::isAppRunnabled()
{
    if (m_runnable)
        return true;
    if (!m_lock) {
        QDir().mkpath(dataFolder());
        m_lock = new QLockFile(lockFilePath());
        m_lock->setStaleLockTime(0); // only a dead owner makes it stale
    }
    bool locked = m_lock->tryLock(100);
    if (!locked && m_lock->error() != QLockFile::LockFailedError) {
        // Not a lock held by someone: the data folder cannot hold the file.
        // A lock beside the other programs' runtime files still keeps two
        // starts of this session apart.
        delete m_lock;
        m_lock = new QLockFile(fallbackLockPath(key()));
        m_lock->setStaleLockTime(0);
        locked = m_lock->tryLock(100);
    }
    if (!locked) {
        askFirstToComeForward(key());
        return false;
    }
    m_runnable = true;
    m_server = new QLocalServer();
    QLocalServer::removeServer(key());
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(key()))
        connect(m_server, &QLocalServer::newConnection, this, &JxSingleInstance::onNewConnection);
    return true;
}

void JxSingleInstance::setTopLevelWidget(QWidget* w)
{
    m_top = w;
}

namespace {
// How many windows stand between w and top (1: a dialog of top itself); 0
// when w is not over top.
int depthOver(const QWidget* w, const QWidget* top)
{
    int depth = 0;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p == top)
            return depth;
        if (p->isWindow())
            ++depth;
    }
    return 0;
}
} // namespace

QList<QWidget*> JxSingleInstance::forwardOrder(QWidget* top)
{
    if (!top)
        return {};
    // Dialogs over dialogs go above their own parent: ordered by depth, and
    // in their order of making among equals.
    QList<QPair<int, QWidget*>> over;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (w->isWindow() && w->isVisible())
            over.append({depthOver(w, top), w});
    }
    std::stable_sort(over.begin(), over.end(),
                     [](const QPair<int, QWidget*>& a, const QPair<int, QWidget*>& b) { return a.first < b.first; });
    QList<QWidget*> order{top};
    for (const auto& entry : over)
        order.append(entry.second);
    return order;
}

void JxSingleInstance::bringForward(QWidget* top)
{
    if (!top)
        return;
    if (top->isMinimized())
        top->showNormal();
    top->show();
    const QList<QWidget*> order = forwardOrder(top);
    for (QWidget* w : order)
        w->raise();
    top->activateWindow();
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && depthOver(modal, top) > 0)
        modal->activateWindow();
}

void JxSingleInstance::onNewConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        Framework::log("a second start asked the window to come forward");
        emit activationRequested();
        if (m_top)
            bringForward(m_top);
    }
}
