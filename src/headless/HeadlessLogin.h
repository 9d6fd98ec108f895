#pragma once

#include "headless/HeadlessJob.h"

#include <functional>

class QObject;

// The start of a job that needs a login: logs in with the launch arguments and the profile,
// waits until the backup folders and the document types have arrived after the login, and then
// calls `ready` once. It ends the job with BAD_USAGE when no login can be tried (also before any
// network when "-password" holds a clear password that the operator settings do not allow), with
// SERVER_UNREACHABLE when the server could not be reached and with LOGIN_FAILED when it refused
// the login; the reason has been shown (as a dialog) on standard error.
//
// `job` owns the job's connections; `end` is what the job calls to finish (see headlessJobEnd).
void logInForLists(HeadlessContext &context, QObject *job, std::function<void()> ready,
                   const HeadlessJob::Finish &end);

// An object that owns a job's connections, and the function that ends the job: it drops the
// connections, so that nothing of the job runs after its end, and finishes with the code.
QObject *newHeadlessJobOwner(HeadlessContext &context);
HeadlessJob::Finish headlessJobEnd(QObject *job, HeadlessJob::Finish finish);
