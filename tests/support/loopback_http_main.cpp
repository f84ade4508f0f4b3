// Serves one folder on 127.0.0.1 with range requests, for trying the
// firmware download by hand: kal-loopback-http <folder> [port] [ms per 64 KiB]
// Every request is printed as it arrives (method, path, body size, and
// what the body holds: a form's fields, or a multipart body's part names
// and file names), so posts the program makes can be watched.
#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || !QDir(args.at(1)).exists()) {
        std::fprintf(stderr, "usage: kal-loopback-http <folder> [port] [ms per 64 KiB]\n");
        return 2;
    }
    LoopbackHttpServer server(quint16(args.value(2).toUInt()));
    if (server.port() == 0) {
        std::fprintf(stderr, "the port is taken\n");
        return 1;
    }
    server.serveFolder(QDir(args.at(1)).absolutePath(), args.value(3).toInt());
    std::printf("%s\n", qPrintable(server.url(QStringLiteral("/"))));
    std::fflush(stdout);

    int printed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QList<LoopbackHttpServer::Request> requests = server.requests();
        for (; printed < requests.size(); ++printed) {
            const LoopbackHttpServer::Request& r = requests.at(printed);
            QByteArray what;
            static const QRegularExpression part(QStringLiteral("name=\"([^\"]*)\"(; filename=\"([^\"]*)\")?"));
            auto it = part.globalMatch(QString::fromLatin1(r.body));
            QStringList parts;
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                parts << (m.captured(3).isEmpty() ? m.captured(1) : m.captured(1) + QLatin1Char('=') + m.captured(3));
            }
            if (!parts.isEmpty())
                what = "parts: " + parts.join(QStringLiteral(", ")).toUtf8();
            else if (!r.body.isEmpty() && r.body.size() <= 512)
                what = r.body;
            std::printf("%s %s (%d bytes) %s\n", r.method.constData(), r.path.constData(), int(r.body.size()),
                        what.constData());
        }
        std::fflush(stdout);
    });
    poll.start(200);
    return app.exec();
}
