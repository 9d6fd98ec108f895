/*
 * Turns the argument list into a CommandLine in two stages. The loop in parse reads the arguments
 * once from left to right, storing values and noting which headless options were given; only after
 * it are the mode chosen and the options checked against each other, so options may come in any
 * order. The first error ends parsing through badUsage, and the caller learns of it from the mode
 * and error text of the returned value. The tables say which options take a value, need headless
 * mode or belong to certain jobs, while the comparisons in the loop store them, so a new option
 * has to be entered in both places.
 */
#include "headless/CommandLine.h"

#include "headless/HeadlessJob.h"

namespace {
// Options that take a value, as "--name VALUE" or "--name=VALUE".
const QStringList VALUE_OPTIONS = {
    QStringLiteral("--job"),           QStringLiteral("--capture-queue"),
    QStringLiteral("--document-type"), QStringLiteral("--batch-name"),
    QStringLiteral("--answer"),        QStringLiteral("--config"),
    QStringLiteral("--to"),            QStringLiteral("--folder"),
};
// Options that only the headless mode understands.
const QStringList HEADLESS_OPTIONS = {
    QStringLiteral("--job"),          QStringLiteral("--capture-queue"),
    QStringLiteral("--document-type"), QStringLiteral("--batch-name"),
    QStringLiteral("--answer"),       QStringLiteral("--verbose"),
    QStringLiteral("--deep"),         QStringLiteral("--repair"),
    QStringLiteral("--to"),           QStringLiteral("--folder"),
};

// The jobs that check a backup against the server folder chosen by --capture-queue, and the
// options only some of them take.
const QStringList HOLDINGS_JOBS = {QStringLiteral("verify"), QStringLiteral("restore"),
                                   QStringLiteral("rebuild-cache")};
// An option and the jobs that accept it. Options without an entry in the table below, such as
// --document-type or --answer, pass this check with every job.
struct JobOption
{
    QLatin1String option;
    QStringList jobs;
};
// The check looks these names up among the headless options seen while parsing, so an option
// listed here has an effect only if it is in HEADLESS_OPTIONS too.
const QList<JobOption> JOB_OPTIONS = {
    {QLatin1String("--deep"), {QStringLiteral("verify"), QStringLiteral("rebuild-cache")}},
    {QLatin1String("--repair"), {QStringLiteral("verify")}},
    {QLatin1String("--to"), {QStringLiteral("restore")}},
    {QLatin1String("--folder"), {QStringLiteral("restore")}},
};

// Works on a copy of the line, so what was parsed before the error stays in the result beside the
// error text; the fields of later arguments keep their defaults.
CommandLine badUsage(CommandLine line, const QString &error)
{
    line.mode = CommandLine::Mode::BadUsage;
    line.error = error;
    return line;
}
}

// Errors found in the loop come before any mode is chosen: "--help --nonsense" is bad usage, not
// help. When an option that sets a single field is repeated, the last value stays.
CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine line;
    bool headless = false;
    bool help = false;
    bool version = false;
    bool protectPassword = false;
    // The names in the order given, without their values. The order matters for the last check,
    // which names the first of them in its message.
    QStringList headlessOptionsSeen;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Anything without two leading dashes passes through unread and in order, including an
        // argument with a single dash, so a misspelt launch argument is not reported here.
        if (!argument.startsWith(QLatin1String("--"))) {
            line.launchArguments.append(argument);
            continue;
        }
        QString name = argument;
        QString value;
        bool hasValue = false;
        // Only the first equals sign splits, so the value may contain more of them:
        // "--batch-name=a=b" gives the name "--batch-name" and the value "a=b". When there is no
        // equals sign, indexOf returns -1 and the whole argument is the name.
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
            hasValue = true;
        }
        if (VALUE_OPTIONS.contains(name)) {
            // The next argument is taken whatever it looks like: "--batch-name --deep" makes
            // "--deep" the batch name. Advancing i also keeps the loop from reading the value
            // again as an option. A value given after an equals sign may be empty, which is not
            // the same as a missing one.
            if (!hasValue) {
                if (i + 1 >= arguments.size()) {
                    return badUsage(line, name + QStringLiteral(" needs a value"));
                }
                value = arguments.at(++i);
            }
        } else if (hasValue) {
            // This comes before the names are compared, so an unknown option written with a value,
            // such as "--nonsense=1", is refused with this message and not as unknown.
            return badUsage(line, name + QStringLiteral(" takes no value"));
        }
        // The option is only noted here, because --headless may still follow. --config is not in
        // that table and is therefore accepted without --headless as well.
        if (HEADLESS_OPTIONS.contains(name)) {
            headlessOptionsSeen.append(name);
        }

        if (name == QLatin1String("--headless")) {
            headless = true;
        } else if (name == QLatin1String("--help")) {
            help = true;
        } else if (name == QLatin1String("--version")) {
            version = true;
        } else if (name == QLatin1String("--protect-password")) {
            protectPassword = true;
        } else if (name == QLatin1String("--verbose")) {
            line.verbose = true;
        } else if (name == QLatin1String("--job")) {
            line.job = value;
        } else if (name == QLatin1String("--capture-queue")) {
            line.captureQueue = value;
        } else if (name == QLatin1String("--document-type")) {
            line.documentType = value;
        } else if (name == QLatin1String("--batch-name")) {
            line.batchName = value;
        } else if (name == QLatin1String("--deep")) {
            line.deep = true;
        } else if (name == QLatin1String("--repair")) {
            line.repair = true;
        } else if (name == QLatin1String("--to")) {
            // An empty value can come from "--to=" or from an empty argument, for instance an
            // unset shell variable in quotes. It is refused at once, whichever job is chosen.
            if (value.isEmpty()) {
                return badUsage(line, QStringLiteral("--to needs a folder"));
            }
            line.restoreTo = value;
        } else if (name == QLatin1String("--folder")) {
            if (value.isEmpty()) {
                return badUsage(line, QStringLiteral("--folder needs a device folder's path"));
            }
            // Each --folder adds to the list, where the other value options replace what an
            // earlier one set.
            line.folders.append(value);
        } else if (name == QLatin1String("--config")) {
            if (value.isEmpty()) {
                return badUsage(line, QStringLiteral("--config needs a file name"));
            }
            line.configFile = value;
        } else if (name == QLatin1String("--answer")) {
            // The comparison ignores case, so "YES" is accepted; the error message below quotes
            // the value as it was typed.
            const QString answer = value.toLower();
            if (answer == QLatin1String("yes")) {
                line.answer = Answer::Yes;
            } else if (answer == QLatin1String("no")) {
                line.answer = Answer::No;
            } else if (answer == QLatin1String("cancel")) {
                line.answer = Answer::Cancel;
            } else {
                return badUsage(line, QStringLiteral("--answer must be yes, no or cancel, not '")
                                          + value + QStringLiteral("'"));
            }
        } else {
            return badUsage(line, QStringLiteral("unknown option ") + name);
        }
    }

    // Help wins over version, and version over --protect-password. These modes skip the checks of
    // the headless options, so "--help --deep" prints the help although --headless is absent.
    if (help) {
        line.mode = Mode::Help;
    } else if (version) {
        line.mode = Mode::Version;
    } else if (protectPassword) {
        // Refused explicitly because this branch comes before the headless one; without the test
        // --headless would be ignored silently.
        if (headless) {
            return badUsage(line, QStringLiteral("--protect-password and --headless exclude each other"));
        }
        line.mode = Mode::ProtectPassword;
    } else if (headless) {
        line.mode = Mode::Headless;
        // The job is looked up before the checks below, so that a mistyped job name is reported as
        // such and not as an option that does not fit it. Without --job the name is still the
        // default, "backup".
        if (!findHeadlessJob(line.job)) {
            return badUsage(line, QStringLiteral("unknown job '") + line.job
                                      + QStringLiteral("'; the jobs are: ")
                                      + headlessJobNames().join(QStringLiteral(", ")));
        }
        // Found here, before the login and the walk it would otherwise fail after.
        if (line.job == QLatin1String("backup") && line.captureQueue.isEmpty()) {
            // An empty name counts as none: "--capture-queue=" gets through the loop and is
            // refused here.
            return badUsage(line, QStringLiteral("--capture-queue NAME is required for a backup; "
                                                 "--job list-queues lists them"));
        }
        // Refuses an option the chosen job would not use. With "--job restore --deep" the first
        // entry matches, restore is not among its jobs, and the message reads "--deep is for --job
        // verify and --job rebuild-cache". When several options do not fit, the order of the table
        // decides which is named.
        for (const JobOption &only : JOB_OPTIONS) {
            if (headlessOptionsSeen.contains(only.option) && !only.jobs.contains(line.job)) {
                return badUsage(line, only.option + QStringLiteral(" is for --job ")
                                          + only.jobs.join(QStringLiteral(" and --job ")));
            }
        }
        if (HOLDINGS_JOBS.contains(line.job) && line.captureQueue.isEmpty()) {
            return badUsage(line, QStringLiteral("--capture-queue NAME is required for ") + line.job
                                      + QStringLiteral(": the backup folder on the server; "
                                                       "--job list-queues lists them"));
        }
        // A restore has passed the backup folder check by now, so when both options are missing
        // the message about --capture-queue is the one shown.
        if (line.job == QLatin1String("restore") && line.restoreTo.isEmpty()) {
            return badUsage(line, QStringLiteral("--to DIR is required for a restore: the folder "
                                                 "the files are restored into"));
        }
    } else if (!headlessOptionsSeen.isEmpty()) {
        // Reached when no mode option was given. Refusing keeps a forgotten --headless from
        // opening the window with the job's options ignored: "--deep --repair" gives "--deep needs
        // --headless".
        return badUsage(line, headlessOptionsSeen.first() + QStringLiteral(" needs --headless"));
    }
    return line;
}

// The job names come from headlessJobNames, as in the unknown job message, so that line follows
// the list of jobs by itself. The rest is fixed text: the defaults it states repeat the initial
// values in CommandLine, and the required options repeat the checks in parse, so a change there
// has to be made here too.
QString CommandLine::usage()
{
    return QStringLiteral(
               "Usage: vxbackup [options] [launch arguments]\n"
               "\n"
               "Without --headless the window opens.\n"
               "\n"
               "Options:\n"
               "  --headless               run one job without a window and exit\n"
               "  --job NAME               the job to run: ")
        + headlessJobNames().join(QStringLiteral(", "))
        + QStringLiteral(
               " (default: backup)\n"
               "  --capture-queue NAME|ID  the backup folder on the server (required for backup,\n"
               "                           verify, restore and rebuild-cache)\n"
               "  --document-type NAME|ID  the document type of the uploaded files\n"
               "  --batch-name TEXT        the batch name, as typed in the Backup tab's box (files\n"
               "                           go into one server folder per device folder)\n"
               "  --answer yes|no|cancel   how questions are answered (default: no)\n"
               "  --deep                   verify, rebuild-cache: also stream each file down and\n"
               "                           compare its SHA-256 with the local file\n"
               "  --repair                 verify: take the files the server lacks out of the\n"
               "                           file cache, so that the next backup sends them again\n"
               "  --to DIR                 restore: the folder to restore into (required)\n"
               "  --folder DEVICE_PATH     restore: only this device folder and the folders in\n"
               "                           it (repeatable; default: all)\n"
               "  --verbose                echo the client log on standard error\n"
               "  --config FILE            the operator settings file (vxbackup.conf)\n"
               "  --protect-password       ask for a password (no echo on a terminal; else the\n"
               "                           first line of standard input) and print the\n"
               "                           protected text for -password\n"
               "  --version                print the version and exit\n"
               "  --help                   print this help and exit\n"
               "\n"
               "Launch arguments (they take precedence over the profile):\n"
               "  -loginId:ID  -server:HOST[:PORT]  -secure:true|false  -environment:NAME\n"
               "  -password:PROTECTED  -backupAllFolders:true|false  -processLimit:true|false\n"
               "\n"
               "Jobs:\n"
               "  backup           log in, back up what is new, print a summary (saved, failed,\n"
               "                   skipped by reason, pending)\n"
               "  list-folders     print the folders a backup would visit (no login)\n"
               "  list-queues      log in and print the server's backup folders and document\n"
               "                   types: the ids and names --capture-queue and --document-type\n"
               "                   accept\n"
               "  load-file-cache  mark every file now on the device as backed up (no login)\n"
               "  verify           log in and check that the server holds every file the file\n"
               "                   cache records, by name and size (--deep: by content)\n"
               "  restore          log in and bring the newest copy of each file back into\n"
               "                   --to DIR, below its device folder's path; nothing is\n"
               "                   overwritten\n"
               "  rebuild-cache    log in and record as backed up every local file the server\n"
               "                   holds, after the file cache was lost or damaged\n"
               "\n"
               "In headless mode status texts go to standard output (on a terminal, one line\n"
               "updated in place with the upload progress; piped, one line per file and state),\n"
               "dialogs to standard error as \"dialog: TEXT\".\n"
               "\n"
               "Exit codes:\n"
               "  0  done (verify: every file held; restore: every file restored or there)\n"
               "  1  the job failed (verify: a file missing or damaged; restore: a file not\n"
               "     restored or a name refused)\n"
               "  2  bad usage (found before any network or walk)\n"
               "  3  the login was refused\n"
               "  4  the server could not be reached (at the login, or long enough to give up)\n"
               "  5  stopped by a signal (SIGTERM, SIGINT, SIGHUP: the transfer under way is cut\n"
               "     off, every confirmed upload recorded and the summary printed; a second\n"
               "     signal ends at once)\n");
}
