#include "headless/ConsoleLine.h"
#include "headless/HeadlessJob.h"
#include "headless/HeadlessLogin.h"

#include "backup/BackupSession.h"

namespace {

// One entry a line, its id, a tab and its name, without the "--SELECT--" entry.
void printBox(HeadlessContext &context, const QString &title, const BatchUpload::Box &box)
{
    context.console.printLine(title);
    for (const BatchUpload::Entry &entry : box.entries) {
        if (entry.label == BatchUpload::SELECT_LABEL && entry.data == BatchUpload::NULL_DATA) {
            continue;
        }
        context.console.printFields({entry.data, entry.label});
    }
}

} // namespace

// "--job list-queues": logs in and prints the server's backup folders and document types, the
// names and ids that --capture-queue and --document-type accept. 0 when both lists arrived, 1
// when either failed (the error is on standard error), 3 when the login failed.
void runListQueuesJob(HeadlessContext &context, HeadlessJob::Finish finish)
{
    BatchUpload &batch = context.session.batchUpload();
    QObject *job = newHeadlessJobOwner(context);
    const HeadlessJob::Finish end = headlessJobEnd(job, finish);
    logInForLists(
        context, job,
        [&context, &batch, end] {
            if (batch.listsFailed()) {
                end(HeadlessExit::JOB_FAILED);
                return;
            }
            printBox(context, QStringLiteral("Backup folders (--capture-queue NAME|ID):"),
                     batch.captureQueues());
            printBox(context, QStringLiteral("Document types (--document-type NAME|ID):"),
                     batch.documentTypes());
            end(HeadlessExit::DONE);
        },
        end);
}
