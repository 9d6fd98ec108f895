#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class FileUpload;
struct FolderListing;

// One entry of a server folder's listing: a folder or a file, with what the server told of it.
struct DestinationEntry
{
    QString id;
    QString name;
    bool isFolder = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    QString sha256; // lower-case hexadecimal, empty when not given
};

// What a fetch does with the bytes besides hashing them: nothing (an empty path), write them
// into the file at `path` (created or truncated), or, with `compare`, hold them against the
// file at `path`, which is only read.
struct FetchTarget
{
    QString path;
    bool compare = false;
};

// What a fetch brought: the bytes' count and SHA-256, taken as they streamed in.
struct FetchedFile
{
    qint64 size = 0;
    QString sha256; // lower-case hexadecimal
    // Of a fetch that compared: whether the local file held exactly these bytes, and why it
    // could not be read where it could not (it then holds none of them).
    bool sameAsLocal = false;
    QString localError;
};

// Where a backup goes and what it can be asked to give back, as the engine sees it: one
// implementation speaks to the document-imaging server, tests may use one held in memory.
// Every call answers later, on the thread that made it, through exactly one of its callbacks.
class Destination
{
public:
    using Failed = std::function<void(const QString &reason)>;
    using Listed = std::function<void(const QList<DestinationEntry> &entries)>;

    virtual ~Destination() = default;

    // The backup folders the user may choose (the capture queues), as folder entries.
    virtual void listBackupFolders(Listed done, Failed failed) = 0;
    // The children of a server folder: its folders and its files.
    virtual void listChildren(const QString &folderId, Listed done, Failed failed) = 0;
    // Streams a server file as its bytes arrive, hashing them on the way and writing them into
    // or comparing them with a local file (the target). progress gets the bytes received and
    // the total, or -1 when none was given.
    virtual void fetchFile(const QString &fileId, const FetchTarget &target,
                           std::function<void(qint64 received, qint64 total)> progress,
                           std::function<void(const FetchedFile &fetched)> done, Failed failed) = 0;
    // Ends every call still out; none of their callbacks runs afterwards.
    virtual void cancelAll() = 0;

    using Created = std::function<void(const QString &folderId)>;
    // A failure, and whether the destination answered (with an error, or with something that
    // could not be read) rather than not at all (no connection, a fault).
    using Refused = std::function<void(const QString &reason, bool answered)>;
    // The backup folders as listBackupFolders gives them, for a caller that tells the kinds of
    // failure apart.
    virtual void listCaptureQueues(Listed done, Refused refused) = 0;
    // The document types a new folder may be given, as entries (not folders).
    virtual void listDocumentTypes(Listed done, Refused refused) = 0;
    // Asks for a new folder named `name` under the folder parentId, of the document type
    // typeId; done gets the new folder's id. A request that cannot be sent at all (this
    // destination takes no new folders now) returns why, and neither callback runs; otherwise
    // the result is null.
    virtual QString createFolder(const QString &name, const QString &parentId,
                                 const QString &typeId, Created done, Refused refused) = 0;
    // Hands the upload of a file into folderId to the upload queue, `sequence` its place in its
    // folder's group (the first is sent at once). The transfer's signals tell what becomes of
    // it. A file that cannot be queued returns why; otherwise the result is null.
    virtual QString uploadFile(FileUpload *upload, const QString &folderId, int sequence) = 0;

    // ---- Confirming uploads by the listing of their folder ----
    // Why a folder's listing could not be had.
    enum class ListingFailure {
        NotSent,    // nothing was asked: the destination takes no calls now (nobody logged in)
        NotReached, // no answer came: no connection, a time-out, a refused request
        Fault,      // it answered with a fault of its own (it does not know the call, or failed)
        Unreadable, // it answered with an error text or something that is no listing
    };
    using FilesListed = std::function<void(const FolderListing &listing)>;
    using ListingRefused = std::function<void(const QString &reason, ListingFailure failure)>;
    // Whether calls can be made now (someone is logged in).
    virtual bool isLoggedIn() const = 0;
    // The name under which the destination's server is known ("host:port"), for what is learnt
    // of one server and kept beside the file cache.
    virtual QString serverKey() const = 0;
    // The files of a folder as its listing gives them, asked to confirm the uploads into it:
    // the listing follows the uploads, which run on this server only, so it offers no switch of
    // servers. Exactly one callback runs, on a later turn of the event loop.
    virtual void listFolderFiles(const QString &folderId, FilesListed done,
                                 ListingRefused refused) = 0;
    // Keeps a queued upload from being started again, and the queue waiting behind it, while
    // its caller finds out whether the server holds the file already; settleHeldUpload ends
    // the hold, with resend starting it again after its pause, without dropping it.
    virtual void holdUpload(FileUpload *upload) = 0;
    virtual void settleHeldUpload(FileUpload *upload, bool resend) = 0;
};
