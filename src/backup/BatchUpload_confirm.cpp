// What the server's listing of its folders decides about the save's uploads: files answered and
// waiting for it, transfers whose answer was lost, the answered uploads of a stopped save, and
// those answered earlier and never seen listed.
#include "backup/BatchUpload.h"

#include "access/DataSource.h"
#include "access/Destination.h"
#include "backup/BackupRun.h"
#include "base/Log.h"
#include "platform/FileUpload.h"

#include <QScopeGuard>

void BatchUpload::connectConfirmation()
{
    connect(&m_confirmation, &ListingConfirmation::confirmed, this, [this](FileUpload *upload) {
        // The file may have changed since its answer: what the server holds is then not it.
        const auto known = m_uploads.constFind(upload);
        if (known != m_uploads.constEnd() && changedSinceExamined(upload, known->file)) {
            returnChangedFile(known->file);
            uploadNotConfirmed(upload, DataSource::FILE_CHANGED);
            return;
        }
        uploadConfirmed(upload);
    });
    connect(&m_confirmation, &ListingConfirmation::notConfirmed, this,
            &BatchUpload::uploadNotConfirmed);
    connect(&m_confirmation, &ListingConfirmation::lostChecked, this,
            &BatchUpload::lostAnswerChecked);
    connect(&m_confirmation, &ListingConfirmation::earlierAnswersLookedUp, this,
            &BatchUpload::earlierAnswersLookedUp);
    connect(&m_confirmation, &ListingConfirmation::serverLost, this, [this](const QString &reason) {
        // A stop under way still ends as a stop, with what could not be listed pending.
        if (!m_stopListing.isActive())
            outageGaveUp(reason);
    });
    // Neither saved nor failed: the file stays pending.
    connect(&m_confirmation, &ListingConfirmation::undecided, this, [this](FileUpload *upload) {
        if (forgetUpload(upload))
            upload->deleteLater();
        if (m_stopListing.isActive())
            endStoppedSaveWhenListed();
    });
    m_stopListing.setSingleShot(true);
    // What the listing has not decided by then stays pending (and in the confirmation's
    // journal, for the next run to look up).
    connect(&m_stopListing, &QTimer::timeout, this,
            [this] { endSave(Outcome::Stopped, finalLine(Outcome::Stopped, QString())); });
}

void BatchUpload::endStoppedSave()
{
    if (m_stopListing.isActive()) {
        return;
    }
    if (!m_confirmation.isWaiting()) {
        endSave(Outcome::Stopped, finalLine(Outcome::Stopped, QString()));
        return;
    }
    Log::write(QStringLiteral("The backup stops once the server has listed the files it answered "
                              "for, within %1 seconds.")
                   .arg(STOP_LISTING_MS / 1000));
    m_stopListing.start(STOP_LISTING_MS);
    m_confirmation.listNow();
}

void BatchUpload::endStoppedSaveWhenListed()
{
    // Called while a listing's outcomes are being told, file by file: looked at once all are.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_stopListing.isActive() || m_confirmation.isWaiting()) {
                return;
            }
            m_stopListing.stop();
            endSave(Outcome::Stopped, finalLine(Outcome::Stopped, QString()));
        },
        Qt::QueuedConnection);
}

bool BatchUpload::lookUpEarlierAnswers(const QList<FileHandle> &files)
{
    if (!m_confirmation.lookUpEarlierAnswers(files)) {
        return false;
    }
    m_awaitingEarlier = files;
    m_run.control().setState(RunControl::RunState::Running, true);
    return true;
}

void BatchUpload::earlierAnswersLookedUp(const QList<FileHandle> &held)
{
    QList<FileHandle> files = std::exchange(m_awaitingEarlier, {});
    QSet<QString> settled;
    for (const FileHandle &file : held) {
        Log::write(QStringLiteral("'%1' is on the server from an earlier upload that could not be "
                                  "recorded then: recorded now, not sent again.")
                       .arg(file.nativePath()));
        settle(m_save, noteSaved(file, m_save));
        settled.insert(file.nativePath());
    }
    files.removeIf([&settled](const FileHandle &file) { return settled.contains(file.nativePath()); });
    if (!files.isEmpty() && m_saveOpen && !endIfStopped()) {
        saveBrowsedFilesWithArray(files);
    }
}

bool BatchUpload::askWhetherStored(FileUpload *upload)
{
    const auto known = m_uploads.find(upload);
    if (known == m_uploads.end() || !m_confirmation.checkLost(upload, known->folderId)) {
        return false;
    }
    // The queue would send it again after its pause: it waits for the listing instead.
    known->answerLost = true;
    m_destination.holdUpload(upload);
    return true;
}

void BatchUpload::lostAnswerChecked(FileUpload *upload, bool listed)
{
    // A stopped save may be waiting for this one alone.
    const auto endIfListed = qScopeGuard([this] {
        if (m_stopListing.isActive()) {
            endStoppedSaveWhenListed();
        }
    });
    const auto known = m_uploads.find(upload);
    if (known == m_uploads.end()) {
        m_destination.settleHeldUpload(upload, false);
        return;
    }
    known->answerLost = false;
    if (!listed || changedSinceExamined(upload, known->file)) {
        m_destination.settleHeldUpload(upload, true);
        return;
    }
    // The server holds what was sent: recorded, not sent a second time.
    m_destination.settleHeldUpload(upload, false);
    uploadConfirmed(upload);
}

void BatchUpload::listWhenAllAnswered()
{
    if (!m_saveOpen || m_uploadsAwaitingListing < m_uploads.size()
        || !m_folders.waitingFiles().isEmpty()) {
        return;
    }
    m_confirmation.listNow();
}
