#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Arguments that are not "--" options are launch arguments
// ("-name:value"), handed to the host in order.
struct CommandLine
{
    enum class Mode { Window, Headless, Help, Version, ProtectPassword, BadUsage };
    enum class Answer { Yes, No, Cancel };

    Mode mode = Mode::Window;
    QString job = QStringLiteral("backup");
    QStringList launchArguments;
    QString captureQueue;
    QString documentType;
    QString batchName;
    Answer answer = Answer::No;
    bool verbose = false;
    QString configFile;
    // verify and rebuild-cache: stream each file down and compare its SHA-256; verify: take the
    // files the server lacks out of the file cache.
    bool deep = false;
    bool repair = false;
    // restore: the target folder and the device folders to restore (none: all).
    QString restoreTo;
    QStringList folders;
    // Why the command line was refused (Mode::BadUsage).
    QString error;

    // `arguments` without the program name.
    static CommandLine parse(const QStringList &arguments);
    static QString usage();
};
