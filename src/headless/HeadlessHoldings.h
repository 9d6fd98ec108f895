#pragma once

#include "headless/HeadlessJob.h"

#include <functional>
#include <memory>

class Destination;
class HoldingsJob;

// The run of a job that checks a backup against the server (verify, restore, the cache's
// rebuild): logs in, finds the backup folder --capture-queue names (a name or an id), makes the
// job on the server's destination and starts it. On a terminal its progress is one line updated
// in place and only the files with a problem get lines of their own; piped, every file gets its
// line ("Held: /home/u/a.jpg", "Restored /tmp/r/home/u/a.jpg"). The summary lines end it. The
// exit code: 0 when the job is done, 1 when it failed (or the server has no such backup
// folder), 5 when a signal stopped it, and the login's codes (logInForLists).
using MakeHoldingsJob = std::function<std::unique_ptr<HoldingsJob>(
    HeadlessContext &context, Destination &destination, const QString &backupFolderId)>;
void runHoldingsJob(HeadlessContext &context, HeadlessJob::Finish finish, MakeHoldingsJob make);
