/*
 * Turns each destination request into asynchronous calls on a shared data source and hands the
 * parsed answers, or the reason for a failure, to the caller's callbacks. The remote listings and
 * folder creation mostly go through `call`, which checks the login, guards the handlers against
 * cancellation and separates server errors from usable text before a parser sees it. A folder's
 * children are asked for in one call first, with a fall back to a folder call followed by a file
 * call, and the object remembers when that fall back proved necessary. `m_round` ties the
 * asynchronous work together: raising it silences the handlers and delayed failures of earlier
 * rounds. Downloads run as child objects, which is how cancellation finds them.
 */
#include "access/ServerDestination.h"

#include "access/DataSource.h"
#include "access/FileFetch.h"
#include "access/FolderListing.h"
#include "access/RemoteCatalogue.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "base/XmlText.h"
#include "soap/CallRefusedError.h"
#include "soap/FaultEvent.h"
#include "soap/Messaging.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QPointer>
#include <QTimer>
#include <QXmlStreamAttributes>

namespace {

// The kind is set by the caller and not read from the entry, so folders and files are converted in
// separate calls and the two lists joined afterwards.
QList<DestinationEntry> entriesOf(const QList<FolderListing::Entry> &listed, bool folders)
{
    QList<DestinationEntry> entries;
    entries.reserve(listed.size());
    for (const FolderListing::Entry &entry : listed)
        entries.append({entry.id, entry.name, folders, entry.size, entry.modified, entry.sha256});
    return entries;
}

// The listing in a children answer; none, after telling `refused` why, when it cannot be read.
std::optional<FolderListing> listingIn(const QString &answer, const Destination::Refused &refused)
{
    QString problem;
    std::optional<FolderListing> listing = FolderListing::read(answer, problem);
    // The flag `true` tells the caller that an answer did arrive and only its content was
    // unusable. The callers of this function just return on none, because the failure has been
    // told here.
    if (!listing && refused)
        refused(problem, true);
    return listing;
}

// A fault on the way to the server or back, rather than the server's own answer.
bool isTransportFault(const FaultEvent &event)
{
    // Any other fault code makes listFolderFiles report Fault instead of NotReached.
    return event.faultCode == QLatin1String(Messaging::HTTP_REQUEST_ERROR_CODE)
        || event.faultCode == QLatin1String(Messaging::REQUEST_TIMEOUT_CODE)
        || event.faultCode == QLatin1String(Messaging::SECURITY_ERROR_CODE)
        || event.faultCode == QLatin1String(Messaging::MESSAGE_SEND_CODE);
}

// A caller that needs no kind of failure.
Destination::Refused refusedThrough(Destination::Failed failed)
{
    // The result is a callable function even when `failed` is empty, since the test sits inside
    // it. listChildren relies on this and calls its `refused` without a test.
    return [failed = std::move(failed)](const QString &reason, bool) {
        if (failed)
            failed(reason);
    };
}

} // namespace

ServerDestination::ServerDestination(DataSource &dataSource, QObject *parent)
    : QObject(parent)
    , m_dataSource(dataSource)
{
}

ServerDestination::~ServerDestination()
{
    // Runs while this object is still whole: the raised round silences late handlers, and the
    // fetches are cancelled before the QObject destructor deletes its children.
    cancelAll();
}

QString ServerDestination::serverErrorIn(const QVariant &result)
{
    // The check reports an error by throwing, which is turned into a text here. Callers must test
    // the result with isNull, not isEmpty, so that an error with an empty but non-null text still
    // counts as an error.
    try {
        ResultCheck::checkResultForException(nullptr, result, false);
    } catch (const ServerResultError &error) {
        return error.text();
    }
    return QString();
}

void ServerDestination::failLater(Refused refused, const QString &reason)
{
    // The round is taken now and compared when the timer fires. If it is 3 here and cancelAll
    // makes it 4 before the next turn, the failure is dropped. With `this` as the timer's context,
    // destroying the object drops it too.
    const quint64 round = m_round;
    QTimer::singleShot(0, this, [this, round, refused = std::move(refused), reason] {
        if (round == m_round && refused)
            refused(reason, false);
    });
}

QString ServerDestination::call(const Send &send, Answer answer, Refused refused,
                                bool logFaultDetail)
{
    // The dispatch calls neither handler while nobody is logged in; its refusal is logged at
    // once, as the dispatch logs it.
    if (!m_dataSource.isLoggedIn()) {
        Log::write(DataSource::NOT_LOGGED_IN);
        failLater(std::move(refused), DataSource::NOT_LOGGED_IN);
        // Null although nothing was sent: the refusal is already on its way through `refused`, and
        // a text returned here would make callOrFail tell it a second time.
        return QString();
    }
    // The handlers may run after this object is gone, so they hold a guarded pointer and the round
    // of the call. `live` must test the pointer before it reads the round.
    const QPointer<ServerDestination> self(this);
    const quint64 round = m_round;
    const auto live = [self, round] { return self && self->m_round == round; };
    try {
        send(
            [live, refused, logFaultDetail](const FaultEvent &event) {
                // Logged before the test for a live round, so the detail of a fault reaches the
                // log even when the call was cancelled meanwhile.
                if (logFaultDetail && !event.faultDetail.isEmpty())
                    Log::write(event.faultDetail);
                if (live() && refused)
                    refused(event.faultString, false);
            },
            [live, answer, refused](const ResultEvent &event) {
                if (!live())
                    return;
                // A server error arrives as an ordinary result, so it has to be sorted out before
                // the text goes to `answer`, whose parsers expect a proper answer.
                const QString problem = serverErrorIn(event.result);
                if (!problem.isNull()) {
                    if (refused)
                        refused(problem, true);
                    return;
                }
                // Reached only while this object exists and its round is current, which lets the
                // answer functions use `self` without testing it again.
                answer(event.text());
            });
    } catch (const CallRefusedError &error) {
        // Thrown by `send` itself, so the reason can go straight back to the caller, which decides
        // whether to return it or to tell it through `refused`.
        return error.text();
    }
    return QString();
}

void ServerDestination::callOrFail(const Send &send, Answer answer, Refused refused)
{
    // `refused` is copied into the call and moved only afterwards, because it is needed again when
    // a reason comes back. `answer` has no second use and can be moved at once.
    if (const QString why = call(send, std::move(answer), refused); !why.isNull())
        failLater(std::move(refused), why);
}

void ServerDestination::listRootChildren(const Send &send, const QString &what, bool folders,
                                         Listed done, Refused refused)
{
    callOrFail(send,
               [what, folders, done, refused](const QString &answer) {
                   // Read as a stream: a list of 100,000 folders needs no document of them.
                   QList<DestinationEntry> entries;
                   QString problem;
                   // Entries are collected while reading, but a read that fails drops them: `done`
                   // gets the list of a successful read or is not called.
                   const bool read = ServerXml::readRootChildren(
                       answer, what,
                       [&entries, folders](const QXmlStreamAttributes &attributes) {
                           DestinationEntry entry;
                           // A missing attribute gives an empty text and no failure. The fields
                           // not set here keep the defaults of a new entry, as the root's children
                           // are read for id and name only.
                           entry.id = attributes.value(QStringLiteral("id")).toString();
                           entry.name = attributes.value(QStringLiteral("name")).toString();
                           entry.isFolder = folders;
                           entries.append(entry);
                       },
                       problem);
                   if (read)
                       done(entries);
                   else if (refused)
                       refused(problem, true);
               },
               refused);
}

void ServerDestination::listBackupFolders(Listed done, Failed failed)
{
    // The same list as the capture queues; only the flag telling whether the server answered is
    // lost on the way to `failed`.
    listCaptureQueues(std::move(done), refusedThrough(std::move(failed)));
}

void ServerDestination::listCaptureQueues(Listed done, Refused refused)
{
    // The function sent captures the data source and not this object, so it depends only on the
    // data source staying alive.
    DataSource &dataSource = m_dataSource;
    listRootChildren(
        [&dataSource](const FaultHandler &fault, const ResultHandler &result) {
            dataSource.getBackupFolderWithoutStubs(fault, result);
        },
        QStringLiteral("The capture queue list"), true, std::move(done), std::move(refused));
}

void ServerDestination::listDocumentTypes(Listed done, Refused refused)
{
    DataSource &dataSource = m_dataSource;
    listRootChildren(
        [&dataSource](const FaultHandler &fault, const ResultHandler &result) {
            // The entries of this list are marked as not being folders, unlike those of the
            // capture queues.
            dataSource.getCaptureContainerTypes(fault, result);
        },
        QStringLiteral("The document type list"), false, std::move(done), std::move(refused));
}

void ServerDestination::listChildren(const QString &folderId, Listed done, Failed failed)
{
    const Refused refused = refusedThrough(std::move(failed));
    // Refused without a call, yet still on the next turn, so the callback does not run inside the
    // caller's own call.
    if (folderId.isEmpty()) {
        failLater(refused, QStringLiteral("No server folder was named."));
        return;
    }
    // Once the combined listing is known to be of no use, it is skipped. NotAsked keeps this
    // listing from counting as new evidence about the server.
    if (m_kindsApart) {
        listKindsApart(folderId, AllAnswer::NotAsked, std::move(done), refused);
        return;
    }
    const QPointer<ServerDestination> self(this);
    callOrFail(children(folderId, ALL_KIND),
         [self, folderId, done, refused](const QString &answer) {
             QString problem;
             // `problem` is not passed on here: an unreadable answer leads to the listings of each
             // kind, and only their failure is told.
             const std::optional<FolderListing> listing = FolderListing::read(answer, problem);
             // An answer with no folders and no files is Empty, which may be the truth. One with
             // three folders that does not state every kind is Unusable, like an answer that could
             // not be read.
             const bool empty = listing && listing->folders.isEmpty() && listing->files.isEmpty();
             if (listing && listing->everyKindGiven && !empty) {
                 done(entriesOf(listing->folders, true) + entriesOf(listing->files, false));
                 return;
             }
             // A server may answer a type it does not know with nothing, or with its folders
             // alone without saying so: the listings of each kind tell.
             self->listKindsApart(folderId, empty ? AllAnswer::Empty : AllAnswer::Unusable, done,
                                  refused);
         },
         [self, folderId, done, refused](const QString &reason, bool answered) {
             // Nobody logged in: the listings of each kind would be refused alike.
             if (!self || !self->m_dataSource.isLoggedIn())
                 refused(reason, answered);
             else
                 self->listKindsApart(folderId, AllAnswer::Unusable, done, refused);
         });
}

ServerDestination::Send ServerDestination::children(const QString &folderId, const QString &kind)
{
    DataSource &dataSource = m_dataSource;
    // The id and the kind are captured by value, because the function returned here runs after the
    // references passed in may have ended.
    return [&dataSource, folderId, kind](const FaultHandler &fault, const ResultHandler &result) {
        dataSource.getObjectChildren(folderId, kind, fault, result);
    };
}

void ServerDestination::listKindsApart(const QString &folderId, AllAnswer all, Listed done, Refused refused)
{
    const QPointer<ServerDestination> self(this);
    // Runs only when both listings have succeeded. After Empty, two entries found here prove the
    // combined answer wrong and set the flag; no entries mean the folder really is empty, and the
    // next folder is again asked for both kinds. After Unusable, even an empty result sets it.
    // Nothing sets the flag back, so it holds for the life of this object.
    const Listed learn = [self, all, done](const QList<DestinationEntry> &entries) {
        // Listed by kinds where the listing of both could not be used: the server is listed so
        // from now on, one call per kind.
        if (self && (all == AllAnswer::Unusable || (all == AllAnswer::Empty && !entries.isEmpty())))
            self->m_kindsApart = true;
        done(entries);
    };
    // The file call is sent only after the folder answer has been read. A failure of either ends
    // the whole listing through `refused`, without a partial result.
    callOrFail(children(folderId, FOLDER_KIND),
         [self, folderId, learn, refused](const QString &answer) {
             const std::optional<FolderListing> listing = listingIn(answer, refused);
             if (!listing)
                 return;
             // Asked for folders, the server may not say of each that it is one.
             self->listFiles(folderId, entriesOf(listing->folders + listing->files, true), learn,
                             refused);
         },
         refused);
}

void ServerDestination::listFiles(const QString &folderId, QList<DestinationEntry> folders,
                                  Listed done, Refused refused)
{
    // The folders wait in the callback until the files arrive, and come first in the joined list.
    // Whatever this answer lists as folders is left out, so they are not listed twice.
    callOrFail(children(folderId, FILE_KIND),
         [folders, done, refused](const QString &answer) {
             if (const std::optional<FolderListing> listing = listingIn(answer, refused))
                 done(folders + entriesOf(listing->files, false));
         },
         refused);
}

QString ServerDestination::folderCreationRequest(const QString &folderName,
                                                 const QString &parentId,
                                                 const QString &folderTypeId)
{
    static const QString CONTROL = QStringLiteral("com.quillmar.data.ValueControl");
    // Wraps one body in the control element. The body goes in as it is, so a caller's text must be
    // escaped before it gets here.
    const auto control = [](const QString &body) -> QString {
        return QLatin1Char('<') + CONTROL + QLatin1Char('>') + body + QStringLiteral("</")
            + CONTROL + QLatin1Char('>');
    };
    // The array holds five controls in a fixed order: the object type, the name, the parent, an Id
    // without a value and the folder type. Name and object type carry a value, while parent and
    // folder type carry an id.
    return QStringLiteral("<java.io.Serializable-array>")
        + control(QStringLiteral(
            "<name>Object Type</name><control>hidden</control><value>Folder</value>"))
        + control(QStringLiteral("<name>Name</name><control>hidden</control><value>")
                  + getXMLEncodedString(folderName) + QStringLiteral("</value>"))
        + control(QStringLiteral("<name>Parent</name><id>")
                  + getXMLEncodedString(parentId) + QStringLiteral("</id>"))
        + control(QStringLiteral("<name>Id</name><control>hidden</control>"))
        + control(QStringLiteral("<name>Folder Type</name><id>")
                  + getXMLEncodedString(folderTypeId) + QStringLiteral("</id>"))
        + QStringLiteral("</java.io.Serializable-array>");
}

QString ServerDestination::createFolder(const QString &name, const QString &parentId,
                                        const QString &typeId, Created done, Refused refused)
{
    DataSource &dataSource = m_dataSource;
    const QString request = folderCreationRequest(name, parentId, typeId);
    // Uses `call` and not callOrFail, so a refusal by the dispatch comes back as the return value
    // and no callback runs. A missing login returns null and is told through `refused` on the next
    // turn.
    return call(
        [&dataSource, request](const FaultHandler &fault, const ResultHandler &result) {
            dataSource.saveObjectForDisplay(request, fault, result);
        },
        [done, refused](const QString &folderId) {
            // An answer without text counts as a failure the server answered with. Otherwise the
            // whole text is taken as the new folder's id.
            if (folderId.isEmpty()) {
                if (refused)
                    refused(QStringLiteral("The server created no folder."), true);
                return;
            }
            done(folderId);
        },
        refused, true);
}

QString ServerDestination::uploadFile(FileUpload *upload, const QString &folderId, int sequence)
{
    // The reason is returned at once, with no callback. A null return says only that the upload
    // was handed over, not that it has arrived.
    if (!m_dataSource.isLoggedIn())
        return DataSource::NOT_LOGGED_IN;
    m_dataSource.uploadFile(upload, folderId, QString(), sequence, true);
    return QString();
}

void ServerDestination::fetchFile(const QString &fileId, const FetchTarget &target,
                                  std::function<void(qint64 received, qint64 total)> progress,
                                  std::function<void(const FetchedFile &)> done, Failed failed)
{
    if (!m_dataSource.isLoggedIn()) {
        failLater(refusedThrough(std::move(failed)), DataSource::NOT_LOGGED_IN);
        return;
    }
    // Made a direct child of this object, because cancelAll finds running fetches by searching the
    // direct children.
    auto *fetch = new FileFetch(m_dataSource.fileStreamRequest(fileId), target,
                                std::move(progress), std::move(done), std::move(failed), this);
    // Deletion is deferred to the event loop, so the fetch is not destroyed while it is still
    // emitting its own signal.
    connect(fetch, &FileFetch::ended, fetch, &QObject::deleteLater);
}

void ServerDestination::cancelAll()
{
    // Raised first, so handlers and delayed failures are already silenced when the fetches are
    // stopped. The remote calls themselves are not aborted here; their answers are ignored when
    // they come.
    ++m_round;
    for (FileFetch *fetch : findChildren<FileFetch *>(Qt::FindDirectChildrenOnly)) {
        fetch->cancel();
        // A fetch that also ends through its signal gets a second deleteLater, which Qt treats as
        // one deletion.
        fetch->deleteLater();
    }
}

bool ServerDestination::isLoggedIn() const
{
    return m_dataSource.isLoggedIn();
}

QString ServerDestination::serverKey() const
{
    // Only name and port count: "imaging" with port 8080 gives "imaging:8080", whoever is logged
    // in.
    return m_dataSource.getServerName() + QLatin1Char(':') + m_dataSource.getPort();
}

void ServerDestination::listFolderFiles(const QString &folderId, FilesListed done,
                                        ListingRefused refused)
{
    // Does not go through `call`, because its failures carry a kind instead of a flag, so the
    // login and round checks are repeated here. Both callbacks are called without a test and must
    // be set.
    if (!m_dataSource.isLoggedIn()) {
        failLater(
            [refused](const QString &reason, bool) { refused(reason, ListingFailure::NotSent); },
            DataSource::NOT_LOGGED_IN);
        return;
    }
    const QPointer<ServerDestination> self(this);
    const quint64 round = m_round;
    const auto live = [self, round] { return self && self->m_round == round; };
    // The method name and the timeout are taken from the same catalogue row, which keeps them
    // matched.
    const RemoteOperation &row = RemoteCatalogue::operation(RemoteCatalogue::Op::getObjectChildren);
    m_dataSource.callRemoteDouble(
        folderId, FILE_KIND, row.method,
        [live, refused](const FaultEvent &event) {
            if (live())
                refused(event.faultString, isTransportFault(event) ? ListingFailure::NotReached
                                                                   : ListingFailure::Fault);
        },
        [live, done, refused](const ResultEvent &event) {
            if (!live())
                return;
            // A server error skips the reading and leaves `listing` empty, so its text is told as
            // Unreadable, the same kind as an answer that could not be parsed.
            QString problem = serverErrorIn(event.result);
            std::optional<FolderListing> listing;
            if (problem.isNull())
                listing = FolderListing::read(event.text(), problem);
            if (listing)
                done(*listing);
            else
                refused(problem, ListingFailure::Unreadable);
        },
        {}, row.requestTimeout, false);
}

void ServerDestination::holdUpload(FileUpload *upload)
{
    m_dataSource.holdUpload(upload);
}

void ServerDestination::settleHeldUpload(FileUpload *upload, bool resend)
{
    // Neither the login nor the round is looked at, so the decision is passed on even after
    // cancelAll.
    m_dataSource.settleHeldUpload(upload, resend);
}
