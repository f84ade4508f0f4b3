#include "SleepInhibitor.h"

#include "JxProductInfo.h"
#include "Log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

SleepInhibitor::SleepInhibitor(QObject* parent)
    : QObject(parent)
{
}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

bool SleepInhibitor::isHeld() const
{
    return m_fd >= 0 || m_cookie != 0;
}

void SleepInhibitor::keepAwake()
{
    if (isHeld() || m_triedAndFailed)
        return;
    const QString who = JxProductInfo::instance()->productName();
    const QString why = QStringLiteral("A device job is running");
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusInterface login(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), system);
        if (login.isValid()) {
            QDBusReply<QDBusUnixFileDescriptor> r =
                login.call(QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"), who, why, QStringLiteral("block"));
            if (r.isValid() && r.value().isValid()) {
                m_fd = ::dup(r.value().fileDescriptor());
                Log("MAIN", 1, "sleep inhibited through logind");
                return;
            }
        }
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), session);
        if (saver.isValid()) {
            QDBusReply<quint32> r = saver.call(QStringLiteral("Inhibit"), who, why);
            if (r.isValid()) {
                m_cookie = r.value();
                Log("MAIN", 1, "sleep inhibited through the screen saver service");
                return;
            }
        }
    }
    m_triedAndFailed = true;
    Log("MAIN", 1, "no service to keep the computer awake; going on without");
}

void SleepInhibitor::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_cookie != 0) {
        QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
        saver.call(QStringLiteral("UnInhibit"), m_cookie);
        m_cookie = 0;
    }
}
