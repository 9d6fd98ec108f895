#pragma once

#include "access/Destination.h"
#include "soap/EventHandlers.h"

#include <QObject>

class DataSource;
class QVariant;

// The document-imaging server as a destination, over the server-access object and its login:
// the backup folders are the server's capture queues, a folder's children come from its
// children listing, and files stream down from the upload servlet.
class ServerDestination : public QObject, public Destination
{
    Q_OBJECT

public:
    // The server's listing types: one listing of the folders and one of the files, which any
    // server of this kind answers, and one of both, which not every one knows. A folder is
    // listed with one call of both kinds; where that fails, says nothing or does not tell
    // folders from files, with one call of each kind, and so is every folder after it once the
    // listings of each kind have shown the listing of both to be wanting.
    static inline const QString FOLDER_KIND = QStringLiteral("Folder");
    static inline const QString FILE_KIND = QStringLiteral("File");
    static inline const QString ALL_KIND = QStringLiteral("All");

    explicit ServerDestination(DataSource &dataSource, QObject *parent = nullptr);
    ~ServerDestination() override;

    // A failure's reason is a fault's fault string, a server error text given whole, or what
    // made an answer unreadable.
    void listBackupFolders(Listed done, Failed failed) override;
    void listChildren(const QString &folderId, Listed done, Failed failed) override;
    // A partial file written is removed when the fetch fails or is cancelled.
    void fetchFile(const QString &fileId, const FetchTarget &target,
                   std::function<void(qint64 received, qint64 total)> progress,
                   std::function<void(const FetchedFile &)> done, Failed failed) override;
    void cancelAll() override;
    void listCaptureQueues(Listed done, Refused refused) override;
    void listDocumentTypes(Listed done, Refused refused) override;
    // "saveObjectAsDisplayXML"; saves run only on the home server, elsewhere it is refused. A
    // fault's detail is logged.
    QString createFolder(const QString &name, const QString &parentId, const QString &typeId,
                         Created done, Refused refused) override;
    QString uploadFile(FileUpload *upload, const QString &folderId, int sequence) override;
    bool isLoggedIn() const override;
    QString serverKey() const override;
    void listFolderFiles(const QString &folderId, FilesListed done,
                         ListingRefused refused) override;
    void holdUpload(FileUpload *upload) override;
    void settleHeldUpload(FileUpload *upload, bool resend) override;

    // The single parameter of "saveObjectAsDisplayXML" creating a folder named `folderName`
    // under the folder `parentId`, typed `folderTypeId`; the three texts are escaped.
    static QString folderCreationRequest(const QString &folderName, const QString &parentId,
                                         const QString &folderTypeId);
    // The whole text of a server error answer; none (a null QString) when the answer is no
    // error text.
    static QString serverErrorIn(const QVariant &result);

private:
    using Answer = std::function<void(const QString &text)>;
    using Send = std::function<void(const FaultHandler &, const ResultHandler &)>;
    // One remote call, sent by `send`, whose answer (checked for a server error) goes to
    // `answer` and whose failure goes to `refused`, unless cancelAll came first. Returns why
    // when the call was refused before it was sent (and neither runs).
    QString call(const Send &send, Answer answer, Refused refused, bool logFaultDetail = false);
    // The same, with a refusal told through `refused` on the next turn.
    void callOrFail(const Send &send, Answer answer, Refused refused);
    Send children(const QString &folderId, const QString &kind);
    // A list whose entries are the root's children ("name", "id"), as the boxes list them.
    void listRootChildren(const Send &send, const QString &what, bool folders, Listed done,
                          Refused refused);
    // Runs `refused` (as not answered) on the next turn of the event loop, unless cancelAll
    // comes first.
    void failLater(Refused refused, const QString &reason);
    // How the listing of both kinds fared before a folder is listed by kinds.
    enum class AllAnswer { NotAsked, Empty, Unusable };
    void listKindsApart(const QString &folderId, AllAnswer all, Listed done, Refused refused);
    void listFiles(const QString &folderId, QList<DestinationEntry> folders, Listed done,
                   Refused refused);

    DataSource &m_dataSource;
    // This server's folders are listed by kinds, one call each.
    bool m_kindsApart = false;
    // Raised by cancelAll: an answer to a call of an earlier round is dropped.
    quint64 m_round = 0;
};
