#pragma once
// Shared set-up of the password tests: a private home (so the settings and
// the password store live in a temporary folder) and a poller that plays a
// script of "when this holds, do that" steps while a modal dialog runs.

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

inline void usePrivateHome(const QTemporaryDir& home)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
}

// Steps run in order, each once its condition holds; the conditions are
// looked at every 10 ms from the event loop (also from a dialog's own loop).
class Script : public QObject {
public:
    using Cond = std::function<bool()>;
    using Act = std::function<void()>;
    Script()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    Script& when(Cond cond, Act act)
    {
        m_steps.append({std::move(cond), std::move(act)});
        return *this;
    }
    bool done() const { return m_next >= m_steps.size(); }
    int stepsDone() const { return m_next; }

private:
    void poll()
    {
        if (m_pending || done() || !m_steps[m_next].first())
            return;
        // The action runs on its own from the event loop: it may open a
        // nested loop (a dialog waiting for its worker), and the next steps
        // must still be looked at meanwhile. Whatever it does before that
        // loop has happened by the time the next condition is looked at.
        const Act act = m_steps[m_next].second;
        ++m_next;
        m_pending = true;
        QTimer::singleShot(0, this, [this, act] {
            m_pending = false;
            act();
        });
    }
    QTimer m_timer;
    QList<QPair<Cond, Act>> m_steps;
    int m_next = 0;
    bool m_pending = false;
};
