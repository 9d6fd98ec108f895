// Runs "vxbackup --headless --job backup" as a child process with its own home and XDG folders,
// against a refserver, into the backup folder "Phone Backups" with the document type "Photos".
//
//   HeadlessBackup client(home.path(), configFile);
//   const HeadlessBackup::Run run = client.run(server);   // waits for the end
//   client.start(server); client.waitForOutput("...");    // or watch it while it runs
//   const HeadlessBackup::Run ended = client.finish();
//
// Blocking waits are used here (test support only): for the process and its output.
#pragma once

#include "HeadlessRun.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class RefServer;

class HeadlessBackup
{
public:
    static constexpr int WAIT_MS = 120000;

    using Run = HeadlessRun::Result;

    HeadlessBackup(const QString &home, const QString &configFile);
    ~HeadlessBackup(); // kills a client still running

    Run run(const RefServer &server, const QString &password = QStringLiteral("demo"));
    void start(const RefServer &server, const QString &password = QStringLiteral("demo"));
    // Whether the running client's standard output showed `text` within the time.
    bool waitForOutput(const QByteArray &text, int timeoutMs = WAIT_MS);
    // Waits for the started client to end.
    Run finish(int timeoutMs = WAIT_MS);

    // The native paths recorded in the client's backed-up file cache (its journal included),
    // sorted.
    QStringList cached() const;
    // The running client's process (to send it signals).
    qint64 processId() const { return m_process.processId(); }

private:
    QString m_home;
    QString m_configFile;
    QProcess m_process;
    QByteArray m_out; // what waitForOutput has read
};
