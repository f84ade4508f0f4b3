#pragma once
// A loopback HTTP server whose answers each test case writes itself, for
// the misbehaviour the shared test server does not offer: bodies of unknown
// length (chunked, endless), partial answers from another byte than asked
// for, a connection closed while the client holds it. It runs in the test's
// thread: the test keeps the event loop turning (QTRY_, qWaitFor, spies).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class ScriptedHttpServer : public QObject {
public:
    // Answers the request number `index` (from 0) that asked for `range`
    // (the Range header, empty when none).
    using Answer = std::function<void(QTcpSocket* socket, int index, const QByteArray& range)>;

    explicit ScriptedHttpServer(Answer answer);
    QString url(const QString& path) const;
    QList<QByteArray> ranges() const { return m_ranges; }
    // Closes every open connection at once (a server's send time-out).
    void closeAll();
    int openConnections() const;

    // Sends pattern bytes [from, to) (to < 0: without end) in 64 KiB pieces,
    // each after delayMs, as they are taken; chunked or as they are, then
    // closes the connection (a stalled piece keeps it open).
    static void sendBody(QTcpSocket* socket, qint64 from, qint64 to, bool chunked, int delayMs = 0,
                         qint64 stallAt = -1);
    // The head of an answer: status line, the given header lines, close.
    static QByteArray head(int status, const QByteArray& headers);

private:
    void onConnection();

    Answer m_answer;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<QByteArray> m_ranges;
};
