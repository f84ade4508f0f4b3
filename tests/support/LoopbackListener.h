#pragma once
// What the loopback test servers share: a QTcpServer on 127.0.0.1 running in
// a thread of its own, handing every new connection to `accept` in that
// thread, and the reason phrase of an HTTP status.

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QThread;
class QTcpSocket;
class LoopbackListenerWorker;

class LoopbackListener {
public:
    // Port 0: any free port. port() is 0 when the wanted one was taken.
    LoopbackListener(quint16 wantedPort, std::function<void(QTcpSocket*)> accept);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    quint16 port() const { return m_port; }

    static QByteArray reasonOf(int status);

private:
    quint16 m_port = 0;
    QThread* m_thread = nullptr;
};
