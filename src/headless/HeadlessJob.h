#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class BackupSession;
class ConsoleLine;
class HeadlessPresenter;
struct CommandLine;
class QObject;

// What a headless job gets to work with: the application context's backup session (and its
// profile), and the console. Nothing is logged in; a job that needs a login starts it itself.
struct HeadlessContext
{
    const CommandLine &commandLine;
    // The session a job drives; a login works on its profile, run and save.
    BackupSession &session;
    QTextStream &out;
    QTextStream &err;
    // Standard output as status texts, the progress line and whole lines.
    ConsoleLine &console;
    // The dialogs printed so far, so that a job does not print the same text again.
    const HeadlessPresenter &presenter;
    // What a stop signal does to the job under way; when empty, the job ends at once with
    // HeadlessExit::STOPPED.
    std::function<void()> stop;
};

// Exit codes of the headless mode.
namespace HeadlessExit {
constexpr int DONE = 0;
constexpr int JOB_FAILED = 1;
constexpr int BAD_USAGE = 2;
constexpr int LOGIN_FAILED = 3;
constexpr int SERVER_UNREACHABLE = 4;
constexpr int STOPPED = 5; // by SIGTERM, SIGINT or SIGHUP
}

// One job of "--headless --job NAME". `run` starts the job on the event loop and returns; the
// job calls `finish` exactly once, with its exit code, when it has ended (at once for a job
// that needs no waiting).
struct HeadlessJob
{
    using Finish = std::function<void(int exitCode)>;
    using Run = std::function<void(HeadlessContext &context, Finish finish)>;

    QString name;
    Run run;
};

// The table of jobs, in the order --help lists them.
const QList<HeadlessJob> &headlessJobs();
const HeadlessJob *findHeadlessJob(const QString &name);
QStringList headlessJobNames();

// The jobs, each in its own file.
void runListFoldersJob(HeadlessContext &context, HeadlessJob::Finish finish);
void runLoadFileCacheJob(HeadlessContext &context, HeadlessJob::Finish finish);
void runBackupJob(HeadlessContext &context, HeadlessJob::Finish finish);
void runListQueuesJob(HeadlessContext &context, HeadlessJob::Finish finish);
void runVerifyJob(HeadlessContext &context, HeadlessJob::Finish finish);
void runRestoreJob(HeadlessContext &context, HeadlessJob::Finish finish);
void runRebuildCacheJob(HeadlessContext &context, HeadlessJob::Finish finish);
