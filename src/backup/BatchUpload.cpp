// The boxes of the upload step: their lists from the server, their selection rules, the batch
// name, the folder-creation request and dropping the pending files.
#include "backup/BatchUpload.h"

#include "access/DataSource.h"
#include "access/Destination.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "backup/BackupRun.h"
#include "backup/ChoiceMemory.h"

#include <QDomDocument>
#include <QTimer>

#include <optional>

// Label and data of the entry put first in both boxes. The data is the text "null", not a null
// string, and is what marks a box as having no real choice.
const QString BatchUpload::SELECT_LABEL = QStringLiteral("--SELECT--");
const QString BatchUpload::NULL_DATA = QStringLiteral("null");
// Stands for the time of the save until batchName() replaces it; it is also the first batch name
// offered.
const QString BatchUpload::DATETIME = QStringLiteral("%datetime%");
const QString BatchUpload::UNKNOWN_TYPE = QStringLiteral("Unknown");
const QString BatchUpload::NO_FILES = QStringLiteral("There are no files to upload.");
const QString BatchUpload::SELECT_QUEUE = QStringLiteral("Please select a capture queue.");
const QString BatchUpload::DROP_QUESTION =
    QStringLiteral("Are you sure you want to drop all captured files?");
const QString BatchUpload::UPLOADING = QStringLiteral("Uploading...");
// Kept in lower case because listError() lowers the message before it searches for this text.
const QString BatchUpload::AXIS_NOT_FOUND = QStringLiteral("the folder 'axis' could not be found.");

namespace {

QList<BatchUpload::Entry> entriesOf(const QList<DestinationEntry> &listed)
{
    QList<BatchUpload::Entry> entries;
    entries.reserve(listed.size());
    for (const DestinationEntry &entry : listed)
        entries.append({entry.name, entry.id});
    return entries;
}

int indexOfEntry(const QList<BatchUpload::Entry> &entries, const BatchUpload::Entry &entry)
{
    return int(entries.indexOf(entry));
}

// Goes through all labels before it looks at any data, so a label wins even when it stands later
// in the list. With the entries A (data 7) and 7 (data 9), the text "7" selects the second. When
// nothing matches, the selection stays as it was.
bool selectByText(BatchUpload::Box &box, const QString &text)
{
    for (const bool byLabel : {true, false}) {
        for (int i = 0; i < box.entries.size(); ++i) {
            const BatchUpload::Entry &entry = box.entries.at(i);
            if ((byLabel ? entry.label : entry.data) == text) {
                box.selected = i;
                return true;
            }
        }
    }
    return false;
}

} // namespace

BatchUpload::BatchUpload(BackupRun &run, Destination &destination, QObject *parent)
    : QObject(parent)
    , m_run(run)
    , m_destination(destination)
    , m_batchNames{DATETIME}
    , m_selectedBatchName(0)
    , m_batchNameText(DATETIME)
    , m_confirmation(destination)
{
    // The queue belongs to the data source and outlives this object, so its signals can concern
    // uploads that were not started here. The listeners below look the upload up in m_uploads
    // first and pass over one they do not know.
    DataSource *dataSource = DataSource::getInstance();
    UploadQueue *queue = &dataSource->uploadQueue();
    // One result per file from the queue: answered, or given up; its failed attempts and
    // progress on the way.
    connect(queue, &UploadQueue::uploadAnswered, this,
            [this](FileUpload *upload, const QString &answer, const QString &contentType) {
                const auto known = m_uploads.constFind(upload);
                if (known != m_uploads.constEnd())
                    uploadFileReferenceCompleteListener(upload, known->file, known->folderId,
                                                        answer, contentType);
            });
    connect(queue, &UploadQueue::uploadAttemptFailed, this,
            [this](FileUpload *upload, const QString &text, int httpStatus) {
                if (m_uploads.contains(upload))
                    uploadIoError(upload, text, httpStatus);
            });
    connect(queue, &UploadQueue::uploadProgress, this,
            [this](FileUpload *upload, qint64 sent, qint64 total) {
                if (m_uploads.contains(upload))
                    uploadProgress(upload, sent, total);
            });
    connect(queue, &UploadQueue::uploadBodySent, this, [this](FileUpload *upload) {
        if (m_uploads.contains(upload))
            m_progress.fileBodySent(upload->file().nativePath());
    });
    connect(queue, &UploadQueue::uploadGivenUp, this, &BatchUpload::uploadGivenUp);
    connect(queue, &UploadQueue::uploadOutageChanged, this, &BatchUpload::showOutage);
    connect(queue, &UploadQueue::uploadOutageGaveUp, this, &BatchUpload::outageGaveUp);
    // Before the view's own hand-over listener, which starts the save.
    connect(&run, &BackupRun::handedOver, this, &BatchUpload::noteRunHandedOver);
    connect(&run, &BackupRun::queueClearRequested, this, &BatchUpload::forgetQueuedUploads);
    // "Stop Backup" while uploads run ends the save at once; the queue drops what is queued.
    connect(&run, &BackupRun::stopRequested, this, &BatchUpload::endIfStopped);
    connect(&run, &BackupRun::fileCacheWriteFailed, this, &BatchUpload::stopForUnwritableCache);
    connectConfirmation();
    // Before a login the lists cannot be had; the refresh after the login asks for them.
    if (dataSource->isLoggedIn()) {
        loadLists();
    }
}

BatchUpload::~BatchUpload()
{
    // The session deletes the save before the run, so m_run is still valid at this point.
    writeUploadedIds();
}

// An index outside the list clears the selection (-1). The choice goes to the memory before the
// boxes are announced as changed.
void BatchUpload::selectCaptureQueue(int index)
{
    m_captureQueues.selected = index >= 0 && index < m_captureQueues.entries.size() ? index : -1;
    remember(ChoiceMemory::CAPTURE_QUEUE_KEY, m_captureQueues);
    emit boxesChanged();
}

void BatchUpload::selectDocumentType(int index)
{
    m_documentTypes.selected = index >= 0 && index < m_documentTypes.entries.size() ? index : -1;
    remember(ChoiceMemory::DOCUMENT_TYPE_KEY, m_documentTypes);
    emit boxesChanged();
}

void BatchUpload::remember(const QString &key, const Box &box)
{
    if (!m_memory)
        return;
    const Entry *entry = box.selection();
    // No selection and the "--SELECT--" entry count alike as no choice: both hand an empty label
    // and data to the memory, in place of what was chosen before.
    const bool chosen = entry && entry->data != NULL_DATA;
    m_memory->remember(key, chosen ? entry->label : QString(), chosen ? entry->data : QString());
}

// Gives the index to select in a freshly built list: the remembered choice when it applies, else
// `selected` as the caller's rules found it. Without a memory the rules always decide.
int BatchUpload::recalled(const QString &key, const QList<Entry> &entries, int selected,
                          const std::optional<Entry> &previous)
{
    if (!m_memory)
        return selected;
    // Only in the box's first list, and only while the user has chosen nothing yet
    // ("--SELECT--" or no entry): then it wins over the rules' own choice.
    const ChoiceMemory::Choice choice = m_memory->takeRecalled(key);
    // The remembered choice has been taken by now, even if the user's own selection makes it go
    // unused.
    if (previous && previous->data != NULL_DATA)
        return selected;
    const int index = choice.isEmpty() ? -1 : int(entries.indexOf(Entry{choice.label, choice.data}));
    // Both -1 (no longer listed) and 0 (the "--SELECT--" entry) fall back to the rules. In a list
    // of "--SELECT--", A and B, a remembered B gives 2 and wins.
    return index > 0 ? index : selected;
}

// Selects by label or data. Unlike the overload that takes an index, it does not pass the choice
// to the memory, and it emits boxesChanged() even when nothing was found.
bool BatchUpload::selectCaptureQueue(const QString &labelOrData)
{
    const bool found = selectByText(m_captureQueues, labelOrData);
    emit boxesChanged();
    return found;
}

bool BatchUpload::selectDocumentType(const QString &labelOrData)
{
    const bool found = selectByText(m_documentTypes, labelOrData);
    emit boxesChanged();
    return found;
}

void BatchUpload::selectBatchName(int index)
{
    // An index outside the list deselects but keeps the current text, which batchName() then uses.
    m_selectedBatchName = index >= 0 && index < m_batchNames.size() ? index : -1;
    if (m_selectedBatchName >= 0) {
        m_batchNameText = m_batchNames.at(m_selectedBatchName);
    }
    emit boxesChanged();
}

// Text that differs from the selected name drops the selection; otherwise batchName() would go on
// using the list's name and not the typed one. No signal is emitted here.
void BatchUpload::setBatchNameText(const QString &text)
{
    if (m_selectedBatchName >= 0 && m_batchNames.at(m_selectedBatchName) != text) {
        m_selectedBatchName = -1;
    }
    m_batchNameText = text;
}

void BatchUpload::appendBatchName()
{
    m_batchNames.append(m_batchNameText);
    // The new name is in the list but not selected; batchName() still gives it, as it is the
    // current text.
    m_selectedBatchName = -1;
    emit boxesChanged();
}

void BatchUpload::refresh()
{
    // A box that has a list goes back to its "--SELECT--" entry, while one never filled stays
    // without a selection. The difference counts when the new lists arrive: the rules for a sole
    // entry or the "Unknown" type apply only to a box without a selection.
    m_captureQueues.selected = m_captureQueues.entries.isEmpty() ? -1 : 0;
    m_documentTypes.selected = m_documentTypes.entries.isEmpty() ? -1 : 0;
    m_batchNames = {DATETIME};
    m_selectedBatchName = 0;
    m_batchNameText = DATETIME;
    emit boxesChanged();
    loadLists();
}

// Asks for both lists at once; they may arrive in either order. The flags are cleared before the
// first request, so that an answer given straight away is not wiped out.
void BatchUpload::loadLists()
{
    m_captureQueuesLoaded = false;
    m_documentTypesLoaded = false;
    m_listsFailed = false;
    // An answer can come after this object is gone; the guarded pointer turns null then and the
    // answer is dropped.
    QPointer<BatchUpload> self(this);
    // The member pointers let one pair of handlers serve both boxes: `apply` fills the box and
    // `loaded` names the flag to set.
    const auto arrived = [self](ListBuilder apply, bool BatchUpload::*loaded) {
        return [self, apply, loaded](const QList<DestinationEntry> &entries) {
            if (self) {
                (self.data()->*apply)(entriesOf(entries));
                self->noteListLoaded(self.data()->*loaded);
            }
        };
    };
    const auto failed = [self](bool BatchUpload::*loaded) {
        return [self, loaded](const QString &reason, bool answered) {
            if (self)
                self->listFailed(reason, answered, self.data()->*loaded);
        };
    };
    m_destination.listCaptureQueues(
        arrived(&BatchUpload::setCaptureQueueEntries, &BatchUpload::m_captureQueuesLoaded),
        failed(&BatchUpload::m_captureQueuesLoaded));
    m_destination.listDocumentTypes(
        arrived(&BatchUpload::setDocumentTypeEntries, &BatchUpload::m_documentTypesLoaded),
        failed(&BatchUpload::m_documentTypesLoaded));
}

void BatchUpload::listFailed(const QString &reason, bool answered, bool &loaded)
{
    // The flag stays false on this path, so listsLoaded() is not emitted for this round of
    // requests.
    if (reason == DataSource::NOT_LOGGED_IN) {
        // Nothing was asked (the refusal is in the log): the refresh after the next login asks.
        return;
    }
    if (!answered) {
        m_listsFailed = true;
        ResultCheck::showErrorDialog(this, reason);
        // A failed list counts as loaded too; otherwise listsLoaded() would never come and a
        // listener would wait for it in vain.
        noteListLoaded(loaded);
        return;
    }
    // Here the reason is the server's answer itself. If the check throws, the text of its error
    // replaces it, else the answer is shown as it came.
    QString message = reason;
    try {
        // An error answer is shown as the result check shows it, then as a failed list.
        ResultCheck::checkResultForException(this, reason);
    } catch (const ServerResultError &error) {
        message = error.text();
    }
    listError(message, loaded);
}

void BatchUpload::listError(const QString &message, bool &loaded)
{
    m_listsFailed = true;
    // A missing 'axis' folder is neither logged nor shown, but the lists still count as failed and
    // this one as loaded.
    if (!message.toLower().contains(AXIS_NOT_FOUND)) {
        Log::write(QStringLiteral("Error loading the capture boxes: ") + message);
        ResultCheck::showErrorDialog(this, message);
    }
    noteListLoaded(loaded);
}

// `loaded` is one of the two flags below, passed by reference. Whichever list ends last, filled or
// failed, brings the signal.
void BatchUpload::noteListLoaded(bool &loaded)
{
    loaded = true;
    if (m_captureQueuesLoaded && m_documentTypesLoaded) {
        emit listsLoaded();
    }
}

void BatchUpload::setCaptureQueueEntries(const QList<Entry> &entries)
{
    const Entry *previous = m_captureQueues.selection();
    // Copied, because `previous` points into the box that is replaced below. The entry and not its
    // index is kept, since the same queue may stand elsewhere in the new list.
    const std::optional<Entry> selection =
        previous ? std::optional<Entry>(*previous) : std::nullopt;
    QList<Entry> all{{SELECT_LABEL, NULL_DATA}};
    all.append(entries);
    int selected = 0;
    if (selection) {
        // A queue that is no longer listed gives -1, which becomes 0, the "--SELECT--" entry. The
        // document types differ here and are left with no selection.
        selected = qMax(indexOfEntry(all, *selection), 0);
    } else if (entries.size() == 1) {
        selected = 1;
    }
    m_captureQueues = {all, recalled(ChoiceMemory::CAPTURE_QUEUE_KEY, all, selected, selection)};
    emit boxesChanged();
}

// Fills the box as the capture queues are filled, with two differences: a selected type that has
// gone leaves nothing selected, and with several types and no earlier selection the "Unknown" type
// is chosen if the server lists it.
void BatchUpload::setDocumentTypeEntries(const QList<Entry> &entries)
{
    const Entry *previous = m_documentTypes.selection();
    const std::optional<Entry> selection =
        previous ? std::optional<Entry>(*previous) : std::nullopt;
    QList<Entry> all{{SELECT_LABEL, NULL_DATA}};
    int unknown = -1;
    for (const Entry &entry : entries) {
        if (entry.label == UNKNOWN_TYPE) {
            // The size before the append is the index the entry will get, with "--SELECT--"
            // counted: for Invoice and Unknown it is 2.
            unknown = int(all.size());
        }
        all.append(entry);
    }
    int selected = -1;
    if (selection) {
        selected = indexOfEntry(all, *selection);
    } else if (entries.size() == 1) {
        selected = 1;
    } else {
        selected = unknown;
    }
    m_documentTypes = {all, recalled(ChoiceMemory::DOCUMENT_TYPE_KEY, all, selected, selection)};
    emit boxesChanged();
}

QString BatchUpload::PaddTwo(int value)
{
    return value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

// Writes the time as it is given, without converting its zone; batchName() passes local time. The
// 3rd of January 2026 at 7:05:09 becomes "2026-01-03 07:05:09".
QString BatchUpload::dateTimeName(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    return QString::number(date.year()) + QLatin1Char('-') + PaddTwo(date.month())
        + QLatin1Char('-') + PaddTwo(date.day()) + QLatin1Char(' ') + PaddTwo(clock.hour())
        + QLatin1Char(':') + PaddTwo(clock.minute()) + QLatin1Char(':')
        + PaddTwo(clock.second());
}

QString BatchUpload::batchName(const QDateTime &now) const
{
    // The selected list name comes before the typed text. An empty name or the placeholder in any
    // letter case gives the time in `now`, so the result can differ from call to call.
    const QString name = m_selectedBatchName >= 0 ? m_batchNames.at(m_selectedBatchName)
                                                  : m_batchNameText;
    if (name.isEmpty() || name.compare(DATETIME, Qt::CaseInsensitive) == 0) {
        return dateTimeName(now.toLocalTime());
    }
    return name;
}

// With `confirm` and files pending it only asks and returns at once; a Yes calls it again without
// the question. With nothing pending it resets straight away, as the map and tree may still hold
// something.
void BatchUpload::dropAll(bool confirm)
{
    if (confirm && !m_run.files().isEmpty()) {
        QPointer<BatchUpload> self(this);
        Alert::confirm(DROP_QUESTION, QStringLiteral("Drop All Files"),
                    [self](unsigned answer) {
                        if (self && answer == Alert::YES) {
                            self->dropAll(false);
                        }
                    });
        return;
    }
    // The new map also forgets the folders noted as walked, so a later walk does not pass them
    // over.
    m_run.runMap() = RunMap();
    m_run.releaseImportAllTimer();
    m_run.clearPending();
    // The tree starts again from a lone root element without any children.
    QDomDocument document;
    document.setContent(QStringLiteral("<n id='Root' name='Root'></n>"));
    m_run.pendingTree().setRoot(document.documentElement());
}
