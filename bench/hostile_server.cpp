// A hostile document-imaging server for the benchmark of what its attacks cost the client. It
// answers the login as a real server would, except for the one answer the attack replaces, and
// prints "port N" once it listens.
//
//   bench_hostile_server huge-login BYTES      the login's first call answered with BYTES of
//                                              text and no length, made while they are sent
//   bench_hostile_server huge-broadcast BYTES  the same for the broadcast messages after the login
//   bench_hostile_server multiref LEVELS       the login's first call answered with a chain of
//                                              LEVELS arrays, each referring twice to the next
//   bench_hostile_server icons COUNT           COUNT icons of 8000 x 4000 pixels after the login
//
// After the login the backup folders are answered a second late, so that a job that waits for
// them is still running when the answers of the post-login requests arrive.
#include "HostileServer.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: bench_hostile_server huge-login BYTES | huge-broadcast BYTES | multiref "
               "LEVELS | icons COUNT\n",
               stderr);
    return 2;
}

HostileServer::Answer generated(qint64 bytes)
{
    HostileServer::Answer answer;
    answer.generatedBytes = bytes;
    answer.declareLength = false;
    return answer;
}

void holdFolders(HostileServer &server)
{
    HostileServer::Answer folders = HostileServer::soapReturn(QStringLiteral("<list/>"));
    folders.delayMs = 1000;
    server.answer(QStringLiteral("getBackupFolderAsTreeXML"), folders);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const QByteArray attack = argc == 3 ? QByteArray(argv[1]) : QByteArray();
    const qint64 size = argc == 3 ? QByteArray(argv[2]).toLongLong(&ok) : 0;
    if (!ok || size <= 0)
        return usage();
    HostileServer server;
    if (!server.start()) {
        std::fputs("bench_hostile_server: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    if (attack == "huge-login") {
        server.answer(QStringLiteral("loginTest"), generated(size));
    } else if (attack == "huge-broadcast") {
        server.answer(QStringLiteral("getBroadcastMessagesAsXML"), generated(size));
        holdFolders(server);
    } else if (attack == "multiref") {
        server.answer(QStringLiteral("loginTest"), HostileServer::multiRefChain(int(size)));
    } else if (attack == "icons") {
        server.answer(QStringLiteral("getIconsAsXML"),
                      HostileServer::soapReturn(HostileServer::iconList(
                          int(size), HostileServer::blackPng(8000, 4000))));
        holdFolders(server);
    } else {
        return usage();
    }
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
