/*
 * Carries the shared course of jobs that work on a server's holdings, from begin to a single
 * finished signal. A derived job is called back through holdingsLoaded, fetches or hashes files
 * with fetchChecked and digestOf, and ends with finish. m_running guards the end: once it is
 * false, late answers to fetches are dropped and finish does nothing.
 */
#include "backup/HoldingsJob.h"

#include "base/Log.h"

#include <QPointer>

HoldingsJob::HoldingsJob(Destination &destination, const QString &backupFolderId, QObject *parent)
    : QObject(parent)
    , m_destination(destination)
    , m_backupFolderId(backupFolderId)
    , m_holdings(destination)
{
    connect(&m_holdings, &ServerHoldings::loaded, this, [this] { holdingsLoaded(); });
    connect(&m_holdings, &ServerHoldings::failed, this, [this](const QString &reason) { holdingsFailed(reason); });
    // The callback is moved out before it runs, so it can call digestOf for the next file without
    // its new callback being wiped.
    connect(&m_digest, &FileDigest::done, this, [this](const FileDigest::Result &result) {
        if (auto done = std::exchange(m_digestDone, {}))
            done(result);
    });
}

HoldingsJob::~HoldingsJob()
{
    // m_running goes false before the calls are cancelled, so an answer arriving meanwhile is
    // ignored and finished() is not emitted from a half-destroyed job.
    if (m_running) {
        m_running = false;
        m_holdings.stop();
        m_destination.cancelAll();
    }
}

void HoldingsJob::holdingsFailed(const QString &reason)
{
    finish(Outcome::Failed, {reason});
}

void HoldingsJob::begin()
{
    m_running = true;
    m_summary.clear();
}

void HoldingsJob::stop()
{
    if (!m_running)
        return;
    m_holdings.stop();
    m_destination.cancelAll();
    m_digest.cancel();
    // Dropped so that a digest result still on its way finds no callback.
    m_digestDone = {};
    cleanUpAfterStop();
    finish(Outcome::Stopped, stoppedSummary());
}

void HoldingsJob::finish(Outcome outcome, const QStringList &summary)
{
    if (!m_running)
        return;
    m_running = false;
    m_outcome = outcome;
    m_summary = summary;
    for (const QString &line : summary)
        Log::write(line);
    // The summary lines tell how it ended; the progress only that it has.
    m_progress.finish(QString());
    emit finished(outcome, summary);
}

void HoldingsJob::digestOf(const QString &path, std::function<void(const FileDigest::Result &)> done)
{
    m_digestDone = std::move(done);
    m_digest.start(path);
}

void HoldingsJob::fetchChecked(const ServerHoldings::Copy &copy, const FetchTarget &target,
                               const QString &progressPath, std::function<void(const FetchedFile &)> done,
                               std::function<void(const QString &reason)> failed)
{
    QPointer<HoldingsJob> self(this);
    const DestinationEntry file = copy.file;
    m_destination.fetchFile(
        file.id, target,
        [self, progressPath](qint64 received, qint64 total) {
            if (self)
                self->m_progress.fileProgress(progressPath, received, total);
        },
        [self, file, done, failed](const FetchedFile &fetched) {
            if (!self || !self->m_running)
                return;
            // The size is compared first: 900 bytes of a listed 1000 fail here, before any hash is
            // looked at. A size or SHA-256 that the server does not list is not checked.
            if (file.size && fetched.size != *file.size) {
                failed(QStringLiteral("the server sent ") + QString::number(fetched.size)
                       + QStringLiteral(" bytes of ") + QString::number(*file.size));
            } else if (!file.sha256.isEmpty() && fetched.sha256 != file.sha256) {
                failed(QStringLiteral("the bytes the server sent are not those it lists (SHA-256)"));
            } else {
                done(fetched);
            }
        },
        [self, failed](const QString &reason) {
            if (self && self->m_running)
                failed(reason);
        });
}
