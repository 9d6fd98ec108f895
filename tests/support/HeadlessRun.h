#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The vxbackup executable run headless against refserver, as a scheduled job would run it.
namespace HeadlessRun {

struct Result
{
    int exitCode = -1; // -1: it did not end by itself in time (it was killed) or crashed
    QString out;
    QString err;
};

// Makes the client's runtime folder in HOME, owner-only as the XDG rules want it.
void makeRuntimeFolder(const QString &home);
// The environment of a client whose home, XDG folders and operator settings lie in the test's
// temporary folders, on Qt's offscreen platform.
QProcessEnvironment environment(const QString &home, const QString &configFile);
// The launch arguments that log in as "demo" on refserver at 127.0.0.1:PORT over HTTP.
QStringList loginArguments(quint16 port, const QString &password = QStringLiteral("demo"));
// "--headless --job backup" into "Phone Backups" as "Photos", logged in as above.
QStringList backupArguments(quint16 port, const QString &password = QStringLiteral("demo"));
// Waits for a started process to end (killing it after waitMs) and gathers what it printed.
Result finish(QProcess &process, int waitMs);

} // namespace HeadlessRun
