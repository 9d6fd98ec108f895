#pragma once

#include "platform/FileHandle.h"
#include "backup/BackupSummary.h"
#include "backup/ListingConfirmation.h"
#include "backup/NotSavedReport.h"
#include "backup/ProgressModel.h"
#include "backup/ServerFolders.h"
#include "backup/UploadedIds.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class BackupRun;
class ChoiceMemory;
class Destination;
class FileUpload;

// The upload step of the Backup view, without any widget: the data of the capture-queue,
// document-type and batch-name boxes with their selection rules, and the save that puts the
// pending files on the server. A save groups the pending files by the device folder they lie
// in, asks the server ("saveObjectAsDisplayXML") for one new folder per group under the chosen
// capture queue, typed with the chosen document type and named with the device folder's path,
// and queues every file of the group for upload into it. Files whose folder an earlier save of
// the run has grouped already (a Save press after uploads that did not all complete), or whose
// folder the run did not look at, go into one new folder named with the batch name. Each
// upload the servlet confirms is recorded in the backed-up file cache and taken off the pending
// list and the tree; the last one shows "Backup complete. N files saved.".
//
// A file is recorded only when the servlet's answer passed the result check and the file still
// has the modification time and size it was examined with. A file the upload queue gives up on
// after its last attempt stays pending and listed, and the user is told once per save.
class BatchUpload : public QObject
{
    Q_OBJECT

public:
    // "Backup complete. 3 files saved." ("1 file saved."): what a completed save says.
    static QString completeText(int filesSaved);
    static const QString SELECT_LABEL;     // "--SELECT--"
    static const QString NULL_DATA;        // "null"
    static const QString DATETIME;         // "%datetime%"
    static const QString UNKNOWN_TYPE;     // "Unknown"
    static const QString NO_FILES;         // "There are no files to upload."
    static const QString SELECT_QUEUE;     // "Please select a capture queue."
    static const QString DROP_QUESTION;    // "Are you sure you want to drop all captured files?"
    static const QString UPLOADING;        // "Uploading..."
    // Errors whose lower-cased message holds this are not reported by the view.
    static const QString AXIS_NOT_FOUND;   // "the folder 'axis' could not be found."

    // One entry of the capture-queue or document-type box: any texts the server gives.
    struct Entry
    {
        QString label;
        QString data;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    struct Box
    {
        QList<Entry> entries;
        int selected = -1; // -1: no selection
        const Entry *selection() const
        {
            return selected >= 0 && selected < entries.size() ? &entries.at(selected) : nullptr;
        }
    };

    // How long a stopped save waits for the listing of the uploads answered before the stop.
    static constexpr int STOP_LISTING_MS = 4000;

    enum class Outcome {
        Complete,       // "Backup complete. N files saved."
        NothingToUpload, // "There are no files to upload."
        Failed,         // no capture queue or document type, a failed folder request, or every
                        // upload of the save ended and some file stays pending
        Stopped,        // the user stopped the backup: "Stopped: 12 saved, 289 pending"
        Unreachable,    // the server could not be reached for the outage's give-up time
    };

    // The boxes' lists, the folders and the uploads go to `destination`.
    BatchUpload(BackupRun &run, Destination &destination, QObject *parent = nullptr);
    ~BatchUpload() override;

    // ---- The boxes ----
    const Box &captureQueues() const { return m_captureQueues; }
    const Box &documentTypes() const { return m_documentTypes; }
    const QStringList &batchNames() const { return m_batchNames; }
    int selectedBatchName() const { return m_selectedBatchName; }
    QString batchNameText() const { return m_batchNameText; }
    // Whether each list has arrived since the last refresh().
    bool captureQueuesLoaded() const { return m_captureQueuesLoaded; }
    bool documentTypesLoaded() const { return m_documentTypesLoaded; }
    // Whether either list failed (an error answer or a fault) since the last refresh().
    bool listsFailed() const { return m_listsFailed; }

    // The user's choice in a box; remembered for the next start when a memory is set.
    void selectCaptureQueue(int index);
    void selectDocumentType(int index);
    // Where the user's choices are remembered; when the first list of a box arrives with no
    // entry chosen yet, the remembered entry is chosen again. Without one (the default, and
    // always headless, where only the command line chooses) nothing is remembered or recalled.
    void setChoiceMemory(ChoiceMemory *memory) { m_memory = memory; }
    // Selects the entry whose label, else whose data, equals the text; false when none does.
    bool selectCaptureQueue(const QString &labelOrData);
    bool selectDocumentType(const QString &labelOrData);
    void selectBatchName(int index);
    // The text typed in the batch-name box.
    void setBatchNameText(const QString &text);
    // Enter in the batch-name box: the typed text becomes a further entry (repeats allowed).
    void appendBatchName();

    // Selects the first entry of each box, asks for both lists again and resets the batch-name
    // box to "%datetime%", selected. After each successful login.
    void refresh();
    // Asks for the capture queues and the document types.
    void loadLists();

    // The batch name of a save: the selected entry's text, else the typed text; empty or
    // "%datetime%" (any case) gives the local date and time of `now`.
    QString batchName(const QDateTime &now = QDateTime::currentDateTime()) const;
    // "yyyy-MM-dd hh:mm:ss", each field from month on written with two digits.
    static QString dateTimeName(const QDateTime &time);
    static QString PaddTwo(int value);

    // ---- The save ----
    // Uploads the pending list (the examine step's hand-over and the Save button).
    void saveAll();
    // The Save button: after a stop it starts a save again, as a press of Backup would.
    void pressSave();
    void saveBrowsedFilesWithArray(const QList<FileHandle> &files);
    // The answer to folder request number `request` (see ServerFolders): the new folder's id,
    // into which the files waiting for it are sent (a refusal: folderRefused).
    void saveBrowsedFilesDocumentResult(int request, const QString &folderId);
    // The view's handler of an upload's completion, run before every other.
    void uploadFileReferenceCompleteListener(FileUpload *upload, const FileHandle &file,
                                             const QString &folderId,
                                             const QString &responseText,
                                             const QString &contentType = QString());
    // Forgets the pending list; with confirm, asks first when it is not empty.
    void dropAll(bool confirm = false);
    // A stop of the program (a signal, the window closed): the transfers in flight are aborted
    // and the save under way ends at once, every confirmed upload recorded; the files not sent
    // stay pending. Sets the stop flag, so that a run under way stops too.
    void stopNow();
    // A save has started and not yet ended.
    bool isSaving() const { return m_saveOpen; }

    int filesToSave() const { return m_filesToSave; }
    int filesSaving() const { return m_filesSaving; }

    // What decides whether an answered upload is recorded (tests set its listing interval).
    ListingConfirmation &confirmation() { return m_confirmation; }

    // The progress of the saves under way: what the window's bar and the headless line draw.
    ProgressModel &progress() { return m_progress; }
    const ProgressModel &progress() const { return m_progress; }
    // The summary of the last save that ended (a null ranAt before the first).
    const BackupSummary &lastSummary() const { return m_summary; }

signals:
    // The entries or the selection of a box changed.
    void boxesChanged();
    // Both lists have arrived (or failed) after a refresh().
    void listsLoaded();
    // A save has ended; lastSummary() says what it did (summaryChanged came first).
    void saveFinished(BatchUpload::Outcome outcome, const QString &message);
    void summaryChanged(const BackupSummary &summary);

private:
    struct Upload
    {
        FileHandle file;
        QString folderId;
        int save = 0;
        // Answered and waiting for the server's listing, or for the listing that tells whether
        // a transfer whose answer was lost stored the file.
        bool awaitingListing = false;
        bool answerLost = false;
        QString answer = {}; // the servlet's confirming answer: the stored file's id
    };
    using ListBuilder = void (BatchUpload::*)(const QList<Entry> &entries);

    // A list could not be had, for `reason`: an error answer or one that could not be read
    // (answered), or no answer, a fault.
    void listFailed(const QString &reason, bool answered, bool &loaded);
    void listError(const QString &message, bool &loaded);
    void remember(const QString &key, const Box &box);
    // The entry to choose when a list arrives: at the box's first list, the remembered one
    // while nothing is chosen; else `selected`, the rules' choice.
    int recalled(const QString &key, const QList<Entry> &entries, int selected,
                 const std::optional<Entry> &previous);
    void setCaptureQueueEntries(const QList<Entry> &entries);
    void setDocumentTypeEntries(const QList<Entry> &entries);
    void noteListLoaded(bool &loaded);

    // The save's end: the run state Ready and the upload queue emptied.
    void resetButtons();
    // Ends the save; first writes the records of its uploads to the file cache.
    void endSave(Outcome outcome, const QString &message = QString());
    // The walk's counts of the run that has just handed over, for the summary of its save.
    void noteRunHandedOver();
    void uploadProgress(FileUpload *upload, qint64 sent, qint64 total);
    // The files of a folder request that gave no folder: they stay pending, with the reason.

    // The file cache cannot be written: the open save ends at once, its files stay pending.
    void stopForUnwritableCache(const QString &error);
    // Ends the save under way when the user has stopped the backup; true when the stop flag
    // is set.
    bool endIfStopped();
    // Asks for a new server folder named `folderName` for FILES; false when the call was
    // refused (the save has ended).
    bool sendFolderRequest(const QString &folderName, const QList<FileHandle> &files,
                           const QString &parentId, const QString &typeId);
    // The server refused the folder of the request: its waiting files fail (they stay pending),
    // the other folders' files go on. The save's refusals are told in one dialog at its end.
    void folderRefused(int request, const QString &reason);
    void startUploads(const QList<FileHandle> &files, const QString &folderId);
    // Makes every upload in flight (queued, running or waiting for its folder) part of the
    // current save; returns their files' paths.
    QSet<QString> takeOverFilesInFlight();
    // The upload queue is being emptied: uploads that are not running are forgotten.
    void forgetQueuedUploads();
    void startUpload(const FileHandle &file, const QString &folderId, int sequence, int save);
    QString completeMessage() const { return completeText(m_filesToSave); }
    void settleUpload(FileUpload *upload, int save, bool confirmed);
    // Takes the upload off m_uploads; whether it was there.
    bool forgetUpload(FileUpload *upload);
    // Where the server put a confirmed upload, so that verify and restore find this very upload;
    // written soon after (writeUploadedIds), at the latest when the save ends.
    void keepUploadedId(const FileHandle &file, const QString &folderId, const QString &answer);
    void writeUploadedIds();
    // httpStatus 0: no answer came.
    void uploadIoError(FileUpload *upload, const QString &errorText, int httpStatus);
    void uploadGivenUp(FileUpload *upload, const QString &errorText);
    // The upload queue paused, tried again or resumed (BatchUpload_outage.cpp).
    void showOutage();
    // The queue gave up: the save ends, every file not sent stays pending, said once.
    void outageGaveUp(const QString &reason);
    // The files on the pending list that did not fail in this save: the summary's "Pending".
    int pendingNotFailed() const;
    // The one line that tells how the save ended.
    QString finalLine(Outcome outcome, const QString &message) const;
    // The file of an upload of save number `save` is not saved this time, for `reason`.
    void noteNotSaved(const FileHandle &file, int save, const QString &reason);
    // A file that changed while it uploaded is not recorded: it goes back to the examine queue,
    // so that the next run lists and sends it as it is then.
    void returnChangedFile(const FileHandle &file);
    // `count` files of save number `save` have an outcome; the save ends when all have one.
    void settle(int save, bool confirmed, int count = 1);
    bool changedSinceExamined(const FileUpload *upload, const FileHandle &file) const;
    // The listing confirmation's outcomes (BatchUpload_confirm.cpp).
    void connectConfirmation();
    void uploadConfirmed(FileUpload *upload);
    void uploadNotConfirmed(FileUpload *upload, const QString &reason);
    void lostAnswerChecked(FileUpload *upload, bool listed);
    // The answer of a transfer whose whole body went out never came: true when the listing is
    // asked whether the server holds the file, which holds the queue's retry meanwhile.
    bool askWhetherStored(FileUpload *upload);
    // Every upload of the save has an answer: the folders waiting for a listing are listed now.
    void listWhenAllAnswered();
    // A stopped save ends once the uploads answered before the stop have been listed, or after
    // STOP_LISTING_MS: after the program's end they would only be sent again.
    void endStoppedSave();
    void endStoppedSaveWhenListed();
    // A save first looks up the uploads answered earlier and not seen listed
    // (ListingConfirmation::lookUpEarlierAnswers); true when it does, and the save goes on with
    // the files the server does not hold once it knows.
    bool lookUpEarlierAnswers(const QList<FileHandle> &files);
    void earlierAnswersLookedUp(const QList<FileHandle> &held);
    // A file of save number `save` confirmed: recorded, counted and taken off the pending list
    // and the tree; false when it could not be recorded.
    bool noteSaved(const FileHandle &file, int save);
    // Records a confirmed upload of this file alone and takes it off the pending list; false
    // when it cannot be recorded (it stays pending, the summary counts it as not recorded, and
    // when the cache cannot be written the save stops).
    bool recordUploaded(const FileHandle &file);
    void removeItem(const QString &id);
    void decrementFileSaved();

    BackupRun &m_run;
    Destination &m_destination;
    ChoiceMemory *m_memory = nullptr;
    Box m_captureQueues;
    Box m_documentTypes;
    QStringList m_batchNames;
    int m_selectedBatchName = -1;
    QString m_batchNameText;
    bool m_captureQueuesLoaded = false;
    bool m_documentTypesLoaded = false;
    bool m_listsFailed = false;

    int m_filesToSave = 0;
    int m_filesSaving = 0;
    // The running number of the current save, and how many of its files have an outcome
    // (confirmed or not) and how many of those failed.
    int m_save = 0;
    int m_settled = 0;
    int m_failed = 0;
    bool m_saveOpen = false;
    // The files of the current save that were not saved, told in one dialog at its end.
    NotSavedReport m_notSaved;
    // A folder request of the current save was refused: the button reads "-ERROR-" at its end.
    bool m_folderRefused = false;
    int m_savedThisSave = 0;
    ServerFolders m_folders;
    QHash<FileUpload *, Upload> m_uploads;
    // How many of m_uploads await their listing: whether all do is asked at every answer.
    int m_uploadsAwaitingListing = 0;
    QList<UploadedIds::Entry> m_uploadedIds; // kept, not yet written
    ListingConfirmation m_confirmation;
    // Runs while a stopped save waits for the listing of its answered uploads.
    QTimer m_stopListing;
    // The files of the save, while the earlier answers are looked up.
    QList<FileHandle> m_awaitingEarlier;

    ProgressModel m_progress;
    BackupSummary m_summary; // the last save that ended
    BackupSummary m_current; // the save under way
    // The walk's counts waiting for the save that follows the run, taken by saveAll().
    BackupSummary m_runCounts;
};

Q_DECLARE_METATYPE(BatchUpload::Outcome)
