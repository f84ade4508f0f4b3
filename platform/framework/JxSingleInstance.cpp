#include "JxSingleInstance.h"

#include "JxProductInfo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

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

bool JxSingleInstance::isAppRunnabled()
{
    if (m_runnable)
        return true;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    if (!m_lock) {
        m_lock = new QLockFile(dir + QLatin1Char('/') + key() + QStringLiteral(".lock"));
        m_lock->setStaleLockTime(0); // only a dead owner makes it stale
    }
    if (!m_lock->tryLock(100)) {
        // Ask the running instance to come forward, then give up.
        QLocalSocket sock;
        sock.connectToServer(key());
        if (sock.waitForConnected(500)) {
            sock.write("raise\n");
            sock.waitForBytesWritten(500);
            sock.disconnectFromServer();
        }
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

void JxSingleInstance::onNewConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        emit activationRequested();
        if (m_top) {
            if (m_top->isMinimized())
                m_top->showNormal();
            m_top->show();
            m_top->raise();
            m_top->activateWindow();
        }
    }
}
