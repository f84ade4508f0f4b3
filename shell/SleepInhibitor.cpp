#include "SleepInhibitor.h"

#include "JxProductInfo.h"
#include "Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include "Clock.h"

#include <QTimer>

#include <unistd.h>

namespace {
const char kLogindService[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindInterface[] = "org.freedesktop.login1.Manager";
const char kSaverService[] = "org.freedesktop.ScreenSaver";
const char kSaverPath[] = "/org/freedesktop/ScreenSaver";
} // namespace

int SleepInhibitor::s_callTimeoutMs = 5000;

SleepInhibitor::SleepInhibitor(QObject* parent)
    : QObject(parent)
{
}

SleepInhibitor::~SleepInhibitor()
{
    // Answers still on their way find no object to land in: the watchers
    // are children and go with it; a lock granted later closes with its
    // reply, a screen saver cookie with the bus connection.
    release();
}

void SleepInhibitor::setCallTimeoutMs(int ms)
{
    s_callTimeoutMs = ms;
}

bool SleepInhibitor::isHeld() const
{
    return m_fd >= 0 || m_cookie != 0;
}

bool SleepInhibitor::isPending() const
{
    return m_step != Idle;
}

void SleepInhibitor::keepAwake()
{
    m_wanted = true;
    if (isHeld() || isPending() || m_triedAndFailed)
        return;
    // Connecting to a bus waits for the bus's greeting; that happens once,
    // off this thread, and the calls follow from this thread's event loop.
    m_step = Connecting;
    m_connecting = Async::run(
        this,
        [](const StopToken&) {
            QDBusConnection::systemBus();
            QDBusConnection::sessionBus();
        },
        [this] { askLogind(); });
    // A bus that takes the connection and never greets is given up on like
    // a service that does not answer.
    ClockTimer::singleShot(s_callTimeoutMs, this, [this] {
        if (m_step == Connecting)
            giveUp();
    });
}

void SleepInhibitor::askLogind()
{
    if (m_step != Connecting)
        return;  // given up meanwhile
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        askScreenSaver();
        return;
    }
    m_step = AskingLogind;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                                       QLatin1String(kLogindInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << JxProductInfo::instance()->productName()
         << QStringLiteral("A device job is running") << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call, s_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError() || !reply.value().isValid()) {
            askScreenSaver();
            return;
        }
        m_step = Idle;
        if (!m_wanted)
            return;  // released meanwhile: the lock closes with the reply
        m_fd = ::dup(reply.value().fileDescriptor());
        Log("MAIN", 1, "sleep inhibited through logind");
    });
}

void SleepInhibitor::askScreenSaver()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        giveUp();
        return;
    }
    m_step = AskingScreenSaver;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kSaverService), QLatin1String(kSaverPath),
                                                       QLatin1String(kSaverService), QStringLiteral("Inhibit"));
    call << JxProductInfo::instance()->productName() << QStringLiteral("A device job is running");
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call, s_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            giveUp();
            return;
        }
        m_step = Idle;
        m_cookie = reply.value();
        if (!m_wanted) {
            release();  // released meanwhile
            return;
        }
        Log("MAIN", 1, "sleep inhibited through the screen saver service");
    });
}

void SleepInhibitor::giveUp()
{
    m_step = Idle;
    m_triedAndFailed = true;
    Log("MAIN", 1, "no service to keep the computer awake; going on without");
}

void SleepInhibitor::release()
{
    m_wanted = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_cookie != 0) {
        // Nobody waits for the answer.
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kSaverService), QLatin1String(kSaverPath),
                                                           QLatin1String(kSaverService), QStringLiteral("UnInhibit"));
        call << m_cookie;
        QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
        m_cookie = 0;
    }
}
