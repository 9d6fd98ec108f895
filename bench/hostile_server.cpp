// A hostile document-imaging server for the benchmark of the client's peak memory: it answers
// the login's first remote call with BYTES bytes of text and no length, made while they are
// sent, so that neither side ever holds the answer whole. Prints "port N" once it listens.
#include "HostileServer.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const qint64 bytes = argc == 2 ? QByteArray(argv[1]).toLongLong(&ok) : 0;
    if (!ok || bytes <= 0) {
        std::fputs("usage: bench_hostile_server BYTES\n", stderr);
        return 2;
    }
    HostileServer server;
    if (!server.start()) {
        std::fputs("bench_hostile_server: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    HostileServer::Answer answer;
    answer.generatedBytes = bytes;
    answer.declareLength = false;
    server.answer(QStringLiteral("loginTest"), answer);
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
