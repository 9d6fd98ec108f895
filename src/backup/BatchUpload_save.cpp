// The save: the folder groups, one folder request per group, the queued uploads and what each
// upload's outcome does to the pending list, the tree and the backed-up file cache.
#include "backup/BatchUpload.h"

#include "access/DataSource.h"
#include "access/Destination.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "base/StatusLineService.h"
#include "platform/FileUpload.h"
#include "backup/BackupRun.h"

#include <QDomDocument>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// What the end of a save tells: the Backup tab says it too (its last line and the summary).
const QString SAVE_END_VIEW = QStringLiteral("save end");

bool isAxisNotFound(const QString &message)
{
    return message.toLower().contains(BatchUpload::AXIS_NOT_FOUND);
}

QString uploadErrorText(const FileHandle &file, const QString &message)
{
    return QStringLiteral("An error occurred while trying to upload '") + file.name()
        + QStringLiteral("': ") + message;
}

} // namespace

void BatchUpload::saveAll()
{
    if (m_run.control().isStopped()) {
        return;
    }
    m_current = std::exchange(m_runCounts, BackupSummary());
    m_current.ranAt = QDateTime::currentDateTime();
    m_savedThisSave = 0;
    m_failed = 0;
    m_settled = 0;
    m_folderRefused = false;
    m_notSaved.clear();
    m_confirmation.startSave();
    ++m_save;
    m_saveOpen = true;
    // A save started while another is still uploading takes over its files: they are not sent
    // a second time, and this save's count includes them.
    const QSet<QString> inFlight = takeOverFilesInFlight();
    QList<FileHandle> files;
    for (const FileHandle &file : m_run.files()) {
        if (!inFlight.contains(file.nativePath())) {
            files.append(file);
        }
    }
    if (files.isEmpty() && inFlight.isEmpty()) {
        Alert::show(NO_FILES);
        endSave(Outcome::NothingToUpload, NO_FILES);
        return;
    }
    m_filesToSave = int(files.size() + inFlight.size());
    m_filesSaving = m_filesToSave;
    m_progress.addFiles(files);
    m_progress.setOutage(ProgressModel::Outage::None);
    // A queue already waiting for the server holds this save's files too.
    showOutage();
    // Every upload must be recorded: a cache that cannot be written stops the save before
    // anything is sent.
    if (const QString error = m_run.checkFileCacheWritable(); !error.isNull()) {
        stopForUnwritableCache(error);
        return;
    }
    saveBrowsedFilesWithArray(files);
}

QSet<QString> BatchUpload::takeOverFilesInFlight()
{
    QSet<QString> paths;
    for (auto upload = m_uploads.begin(); upload != m_uploads.end(); ++upload) {
        upload->save = m_save;
        paths.insert(upload->file.nativePath());
    }
    for (const FileHandle &file : m_folders.waitingFiles()) {
        paths.insert(file.nativePath());
    }
    return paths;
}

void BatchUpload::saveBrowsedFilesWithArray(const QList<FileHandle> &files)
{
    const Entry *queue = m_captureQueues.selection();
    if (!queue || queue->data.isEmpty() || queue->data == NULL_DATA) {
        resetButtons();
        Alert::show(SELECT_QUEUE);
        endSave(Outcome::Failed, SELECT_QUEUE);
        return;
    }
    const Entry *type = m_documentTypes.selection();
    if (!type || type->data.isEmpty()) {
        resetButtons();
        endSave(Outcome::Failed, QStringLiteral("No document type is selected."));
        return;
    }
    if (endIfStopped()) {
        return;
    }
    if (files.isEmpty()) {
        // Everything pending is already on its way, in the uploads this save took over.
        return;
    }
    if (lookUpEarlierAnswers(files)) {
        // Goes on with the files the server does not hold yet.
        return;
    }

    // One group per device folder whose files this run examined and no save has sent yet, in
    // the order of the pending list; each gets a new server folder named with its path. Files
    // of a folder an earlier save of this run grouped, or of a folder this run did not look at
    // (no group is known for it), go into one new folder named with the batch name.
    RunMap &runMap = m_run.runMap();
    QStringList folders;
    QHash<QString, QList<FileHandle>> groups;
    QList<FileHandle> batch;
    for (const FileHandle &file : files) {
        const QString folder = file.parentNativePath();
        if (const auto group = groups.find(folder); group != groups.end()) {
            group->append(file);
            continue;
        }
        const auto entry = runMap.folders().find(folder);
        if (entry == runMap.folders().end() || entry->grouped) {
            batch.append(file);
            continue;
        }
        entry->grouped = true;
        folders.append(folder);
        groups.insert(folder, {file});
    }
    const QString parentId = queue->data;
    const QString typeId = type->data;
    m_run.control().setState(RunControl::RunState::Running, true);
    for (const QString &folder : std::as_const(folders)) {
        if (endIfStopped() || !sendFolderRequest(folder, groups.value(folder), parentId, typeId)) {
            return;
        }
    }
    if (!batch.isEmpty() && !endIfStopped()) {
        sendFolderRequest(batchName(), batch, parentId, typeId);
    }
}

bool BatchUpload::endIfStopped()
{
    if (!m_run.control().isStopped()) {
        return false;
    }
    if (m_saveOpen) {
        m_folders.dropWaiting();
        resetButtons();
        endStoppedSave();
    }
    return true;
}

bool BatchUpload::sendFolderRequest(const QString &folderName, const QList<FileHandle> &files,
                                    const QString &parentId, const QString &typeId)
{
    const int request = m_folders.requested(folderName, files);
    QPointer<BatchUpload> self(this);
    const QString refused = m_destination.createFolder(
        folderName, parentId, typeId,
        [self, request](const QString &folderId) {
            if (self)
                self->saveBrowsedFilesDocumentResult(request, folderId);
        },
        // Told with the save's other files not saved, in one dialog at its end.
        [self, request](const QString &reason, bool) {
            if (self)
                self->folderRefused(request, reason);
        });
    if (!refused.isNull()) {
        // Not sent: saves run only on the home server. The save ends here, its files pending.
        m_folders.answered(request);
        Log::write(refused);
        resetButtons();
        ResultCheck::showErrorDialog(this, refused);
        endSave(Outcome::Failed, refused);
        return false;
    }
    return true;
}

void BatchUpload::saveBrowsedFilesDocumentResult(int request, const QString &folderId)
{
    const QList<FileHandle> files = m_folders.answered(request).files;
    if (endIfStopped()) {
        return;
    }
    startUploads(files, folderId);
}

void BatchUpload::folderRefused(int request, const QString &reason)
{
    // Only this folder's files stay pending; the other folders' uploads go on.
    const ServerFolders::Request refused = m_folders.answered(request);
    const bool told = !isAxisNotFound(reason);
    if (told) {
        Log::write(QStringLiteral("Error creating the backup folder '") + refused.folderName
                   + QStringLiteral("': ") + reason);
        m_folderRefused = true;
    }
    const QString why = QStringLiteral("The server did not create its folder: ") + reason;
    for (const FileHandle &file : refused.files) {
        if (told) {
            noteNotSaved(file, m_save, why);
        }
        m_progress.fileFailed(file.nativePath(), why);
    }
    if (!refused.files.isEmpty()) {
        settle(m_save, false, int(refused.files.size()));
    }
}

void BatchUpload::startUploads(const QList<FileHandle> &files, const QString &folderId)
{
    if (files.isEmpty()) {
        return;
    }
    if (!m_saveOpen) {
        // The save ended while the folder was made: its files stay pending for the next one.
        return;
    }
    StatusLineService::setBusyEffect(UPLOADING);
    for (int i = 0; i < files.size(); ++i) {
        if (endIfStopped()) {
            return;
        }
        const FileHandle &file = files.at(i);
        try {
            startUpload(file, folderId, i, m_save);
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            Log::write(uploadErrorText(file, reason));
            noteNotSaved(file, m_save, reason);
            m_progress.fileFailed(file.nativePath(), reason);
            settle(m_save, false);
        }
    }
}

void BatchUpload::startUpload(const FileHandle &file, const QString &folderId, int sequence,
                              int save)
{
    auto *upload = new FileUpload(file, this);
    // Hashing what is sent costs about as much as sending it: only a listing compares it.
    upload->setSentDigestTaken(ListingConfirmation::listsUploads());
    m_uploads.insert(upload, Upload{file, folderId, save});
    // What becomes of it comes from the upload queue, the transfer's one listener.
    if (const QString refused = m_destination.uploadFile(upload, folderId, sequence);
        !refused.isNull()) {
        forgetUpload(upload);
        delete upload;
        throw std::runtime_error(refused.toStdString());
    }
}

void BatchUpload::uploadFileReferenceCompleteListener(FileUpload *upload, const FileHandle &file,
                                                      const QString &folderId,
                                                      const QString &responseText,
                                                      const QString &contentType)
{
    if (!m_uploads.contains(upload)) {
        // This transfer's outcome has been taken already.
        return;
    }
    // Read first: the buttons' reset after the last completion may release the upload.
    const int save = m_uploads.value(upload).save;
    try {
        ResultCheck::checkResultForException(this, responseText, false);
    } catch (const ServerResultError &error) {
        if (!isAxisNotFound(error.text())) {
            Log::write(uploadErrorText(file, error.text()));
            noteNotSaved(file, save, error.text());
        }
        m_progress.fileFailed(file.nativePath(), error.text());
        settleUpload(upload, save, false);
        return;
    }
    // A 2xx answer that is no confirmation (a maintenance page, a fault, a sentence, nothing)
    // may come from a server that stored nothing: the file stays pending.
    const UploadOutcome outcome = ListingConfirmation::checkAnswer(responseText, contentType);
    if (!outcome.confirmed) {
        uploadNotConfirmed(upload, outcome.reason);
        return;
    }
    if (changedSinceExamined(upload, file)) {
        // What the server holds may not be what the file now holds.
        const QString reason = DataSource::FILE_CHANGED;
        Log::write(QStringLiteral("'") + file.name()
                   + QStringLiteral("' changed while it was being uploaded; it is sent again by "
                                    "the next backup."));
        returnChangedFile(file);
        noteNotSaved(file, save, reason);
        m_progress.fileFailed(file.nativePath(), reason);
        settleUpload(upload, save, false);
        return;
    }
    m_uploads[upload].answer = responseText;
    switch (m_confirmation.answered(upload, folderId, responseText)) {
    case ListingConfirmation::Verdict::Recorded:
        uploadConfirmed(upload);
        break;
    case ListingConfirmation::Verdict::Waiting:
        if (!std::exchange(m_uploads[upload].awaitingListing, true))
            ++m_uploadsAwaitingListing;
        listWhenAllAnswered();
        break;
    case ListingConfirmation::Verdict::Refused:
        uploadNotConfirmed(upload, m_confirmation.reason());
        break;
    }
}

void BatchUpload::uploadConfirmed(FileUpload *upload)
{
    const auto known = m_uploads.constFind(upload);
    if (known == m_uploads.constEnd()) {
        return;
    }
    const int save = known->save;
    const FileHandle file = known->file;
    const QString folderId = known->folderId;
    const QString answer = known->answer;
    const bool saved = noteSaved(file, save);
    if (saved) {
        keepUploadedId(file, folderId, answer);
    }
    settleUpload(upload, save, saved);
}

void BatchUpload::keepUploadedId(const FileHandle &file, const QString &folderId, const QString &answer)
{
    std::optional<UploadedIds::Entry> entry = UploadedIds::entryFor(file, folderId, answer);
    if (!entry) {
        return;
    }
    if (m_uploadedIds.isEmpty()) {
        // A listing confirms its folder's uploads together: their ids go in one write.
        QTimer::singleShot(0, this, &BatchUpload::writeUploadedIds);
    }
    m_uploadedIds.append(std::move(*entry));
}

void BatchUpload::writeUploadedIds()
{
    UploadedIds::append(std::exchange(m_uploadedIds, {}));
}

bool BatchUpload::noteSaved(const FileHandle &file, int save)
{
    const bool ofThisSave = save == m_save && m_saveOpen;
    if (!recordUploaded(file)) {
        m_progress.fileFailed(file.nativePath(), m_current.notRecordedReason);
        return false;
    }
    m_progress.fileSaved(file.nativePath());
    if (ofThisSave) {
        ++m_savedThisSave;
        decrementFileSaved();
    }
    try {
        removeItem(file.nativePath());
    } catch (const std::exception &error) {
        Log::write(uploadErrorText(file, QString::fromUtf8(error.what())));
    }
    return true;
}

void BatchUpload::uploadNotConfirmed(FileUpload *upload, const QString &reason)
{
    const auto known = m_uploads.constFind(upload);
    if (known == m_uploads.constEnd()) {
        return;
    }
    const FileHandle file = known->file;
    const int save = known->save;
    Log::write(uploadErrorText(file, reason));
    noteNotSaved(file, save, reason);
    m_progress.fileFailed(file.nativePath(), reason);
    settleUpload(upload, save, false);
}

bool BatchUpload::changedSinceExamined(const FileUpload *upload, const FileHandle &file) const
{
    return upload->changedSinceStart() || upload->startSize() != file.size()
        || upload->startModificationTime() != file.modificationTime()
        || upload->startChangeTime() != file.changeTime();
}

void BatchUpload::returnChangedFile(const FileHandle &file)
{
    m_run.removePendingFile(file);
    removeItem(file.nativePath());
    m_run.addFiles({FileHandle(file.nativePath())});
}

void BatchUpload::decrementFileSaved()
{
    --m_filesSaving;
    if (m_filesSaving == 0) {
        // The save's records reach the file before the user is told it is complete; they are
        // kept in the journal when it cannot be written.
        m_run.writeUnwrittenRecords();
        resetButtons();
        // The save's last line in the Backup tab says the same.
        DialogPresenter::Dialog complete = Alert::message(completeMessage());
        complete.view = SAVE_END_VIEW;
        DialogPresenter::show(complete);
    }
}

QString BatchUpload::completeText(int filesSaved)
{
    return QStringLiteral("Backup complete. ") + QString::number(filesSaved)
        + (filesSaved == 1 ? QStringLiteral(" file saved.") : QStringLiteral(" files saved."));
}

bool BatchUpload::recordUploaded(const FileHandle &file)
{
    // This file alone: another pending file with the same name, time and size may hold other
    // content, and only its own confirmed upload may record it.
    const QString error = m_run.addToFileCache(file);
    if (error.isNull()) {
        m_run.removePendingFile(file);
        return true;
    }
    if (m_saveOpen) {
        ++m_current.notRecorded;
        m_current.notRecordedReason = error;
    }
    if (FileCache::canRecord(file.nativePath())) {
        // Uploads that cannot be recorded would only be sent again.
        stopForUnwritableCache(error);
    }
    return false;
}

void BatchUpload::stopNow()
{
    m_run.control().setStopped(true);
    // The answer of a transfer cut off never comes: its file stays pending, and the next
    // backup sends it again.
    for (FileUpload *upload : m_uploads.keys()) {
        upload->cancel();
    }
    endIfStopped();
}

void BatchUpload::removeItem(const QString &id)
{
    m_run.pendingTree().remove(id);
}

void BatchUpload::uploadIoError(FileUpload *upload, const QString &errorText, int httpStatus)
{
    // The upload queue keeps the file and tries it again, or gives it up (uploadGivenUp); while
    // it does, the button stops the save rather than starting a second one beside it.
    m_progress.fileWaiting(upload->file().nativePath(), errorText);
    if (httpStatus == 0 && upload->wholeBodySent()) {
        askWhetherStored(upload);
    }
}

void BatchUpload::uploadGivenUp(FileUpload *upload, const QString &errorText)
{
    if (!m_uploads.contains(upload)) {
        return;
    }
    const Upload info = m_uploads.value(upload);
    const int save = info.save;
    // A file that could not be read never started a transfer: it has not changed. Neither it nor
    // a file that changed while it was sent says anything about the server.
    const bool unreadable = upload->unreadable();
    const bool changed = !unreadable && upload->changedSinceStart();
    if (changed) {
        returnChangedFile(info.file);
    }
    noteNotSaved(info.file, save, errorText);
    m_progress.fileFailed(info.file.nativePath(), errorText);
    settleUpload(upload, save, false);
}

void BatchUpload::noteNotSaved(const FileHandle &file, int save, const QString &reason)
{
    if (save == m_save && m_saveOpen) {
        m_notSaved.add(file.nativePath(), reason);
    }
}

void BatchUpload::settleUpload(FileUpload *upload, int save, bool confirmed)
{
    if (forgetUpload(upload)) {
        upload->deleteLater();
    }
    settle(save, confirmed);
}

bool BatchUpload::forgetUpload(FileUpload *upload)
{
    const auto known = m_uploads.constFind(upload);
    if (known == m_uploads.constEnd())
        return false;
    if (known->awaitingListing)
        --m_uploadsAwaitingListing;
    m_uploads.erase(known);
    return true;
}

void BatchUpload::settle(int save, bool confirmed, int count)
{
    if (save != m_save || !m_saveOpen) {
        return;
    }
    m_settled += count;
    if (!confirmed) {
        m_failed += count;
    }
    if (m_stopListing.isActive()) {
        endStoppedSaveWhenListed();
        return;
    }
    if (m_settled < m_filesToSave) {
        listWhenAllAnswered();
        return;
    }
    if (m_failed == 0) {
        endSave(Outcome::Complete, completeMessage());
    } else {
        endSave(Outcome::Failed,
                BackupSummary::number(m_failed) + QStringLiteral(" of ") + BackupSummary::files(m_filesToSave)
                    + (m_failed == 1 ? QStringLiteral(" was not saved; it is tried again by the next Backup.")
                                     : QStringLiteral(" were not saved; they are tried again by the next Backup.")));
    }
}

void BatchUpload::resetButtons()
{
    m_run.enableButtons();
}

void BatchUpload::forgetQueuedUploads()
{
    // The upload queue is emptied: transfers that are not running will not start again. Their
    // files stay pending, and the next save sends them.
    const QList<FileUpload *> uploads = m_uploads.keys();
    for (FileUpload *upload : uploads) {
        // One awaiting its listing has been answered already: the listing still decides it.
        if (!upload->isRunning() && !m_uploads.value(upload).awaitingListing) {
            forgetUpload(upload);
            upload->deleteLater();
        }
    }
}

namespace {
QString unwritableCacheText(const QString &error)
{
    return error + QStringLiteral(". The backup stops, as uploads that cannot be recorded would "
                                  "only be sent again; the files not saved stay pending.");
}
} // namespace

void BatchUpload::endSave(Outcome outcome, const QString &message)
{
    if (!m_saveOpen) {
        return;
    }
    m_saveOpen = false;
    RunControl &control = m_run.control();
    if (control.state() == RunControl::RunState::Running && !m_run.isExamining()) {
        control.setState(m_folderRefused ? RunControl::RunState::Failed : RunControl::RunState::Ready,
                         true);
    }
    const QStringList failures = m_notSaved.fileLines();
    if (!m_notSaved.isEmpty()) {
        // One dialog for the whole save; each file's details are in the log. The summary names
        // them as well.
        DialogPresenter::Dialog notSaved = ResultCheck::errorDialog(m_notSaved.message());
        notSaved.view = SAVE_END_VIEW;
        DialogPresenter::show(notSaved);
        m_notSaved.clear();
    }
    // Every confirmed upload is in the journal already; a cache that cannot be written now keeps
    // them there until a later write (logged).
    m_run.writeUnwrittenRecords();
    writeUploadedIds();
    m_summary = m_current;
    m_summary.saved = m_savedThisSave;
    m_summary.failed = m_failed;
    m_summary.pending = pendingNotFailed();
    m_summary.bytesSaved = m_progress.bytesSaved();
    m_summary.durationMs = m_current.ranAt.msecsTo(QDateTime::currentDateTime());
    m_summary.failures = failures;
    // What the save showed while it ran is over: one line tells how it ended.
    m_progress.finish(finalLine(outcome, message));
    if (!m_run.isExamining()) {
        StatusLineService::setNormalEffect();
    }
    emit summaryChanged(m_summary);
    emit saveFinished(outcome, message);
}

int BatchUpload::pendingNotFailed() const
{
    // A file counts once: one that failed in this save is counted there, not again as pending.
    return int(std::count_if(m_run.files().cbegin(), m_run.files().cend(), [this](const FileHandle &file) {
        const ProgressModel::FileProgress *progress = m_progress.file(file.nativePath());
        return !progress || progress->state != ProgressModel::FileState::Failed;
    }));
}

void BatchUpload::stopForUnwritableCache(const QString &error)
{
    if (!m_saveOpen) {
        return;
    }
    const QString text = unwritableCacheText(error);
    resetButtons();
    ResultCheck::showErrorDialog(this, text);
    endSave(Outcome::Failed, text);
}

void BatchUpload::noteRunHandedOver()
{
    m_runCounts.skipped = m_run.skipCounts();
    m_runCounts.runFiles = m_run.filesTaken();
}

void BatchUpload::uploadProgress(FileUpload *upload, qint64 sent, qint64 total)
{
    m_progress.fileProgress(upload->file().nativePath(), sent, total);
}
