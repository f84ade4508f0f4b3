// Serves one folder on 127.0.0.1 with range requests, for trying the
// firmware download by hand: kal-loopback-http <folder> [port] [ms per 64 KiB]
#include "LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDir>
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
    return app.exec();
}
