#pragma once

#include "access/Destination.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// A destination held in memory for engine tests: a tree of folders and files with ids given in
// order from 1, and the document types; every call answers on the next turn of the event loop.
// A listing or a fetch can be made to fail (the backup folders are the listing of ""), a fetch
// to stall until cancelAll(). It takes no uploads: transfers belong to the upload queue.
class MemoryDestination : public Destination
{
public:
    // A new folder under `parentId` (empty: at the top); its id.
    QString addFolder(const QString &parentId, const QString &name);
    // A new file; its id. sizeShown: what the listing says of its size (default: its bytes').
    QString addFile(const QString &folderId, const QString &name, const QByteArray &bytes,
                    std::optional<qint64> sizeShown = {}, std::optional<QDateTime> modified = {});
    void removeFile(const QString &fileId);
    // Forgets every folder and file; ids count from 1 again.
    void clear();
    // The document types, with ids counting from 1.
    QStringList documentTypes;
    // What a fetch of the file sends, from now on (its listing stays).
    void damageFile(const QString &fileId, const QByteArray &bytes);

    QSet<QString> failingListings;
    QSet<QString> failingFetches;
    QSet<QString> stallingFetches;
    // Listings give no sizes, no SHA-256.
    bool plainListings = false;
    int fetches = 0;

    void listBackupFolders(Listed done, Failed failed) override;
    void listChildren(const QString &folderId, Listed done, Failed failed) override;
    void fetchFile(const QString &fileId, const FetchTarget &target,
                   std::function<void(qint64 received, qint64 total)> progress,
                   std::function<void(const FetchedFile &)> done, Failed failed) override;
    void cancelAll() override;
    void listCaptureQueues(Listed done, Refused refused) override;
    void listDocumentTypes(Listed done, Refused refused) override;
    QString createFolder(const QString &name, const QString &parentId, const QString &typeId,
                         Created done, Refused refused) override;
    QString uploadFile(FileUpload *upload, const QString &folderId, int sequence) override;
    bool isLoggedIn() const override { return true; }
    QString serverKey() const override { return QStringLiteral("memory"); }
    // A failing listing fails as a fault of the destination's own.
    void listFolderFiles(const QString &folderId, FilesListed done,
                         ListingRefused refused) override;
    // It holds no uploads: nothing to hold or settle.
    void holdUpload(FileUpload *) override {}
    void settleHeldUpload(FileUpload *, bool) override {}

private:
    struct Node
    {
        QString parentId;
        DestinationEntry entry;
        QByteArray bytes;
    };
    void later(std::function<void()> call);

    int m_lastId = 0;
    QList<QString> m_order;
    QHash<QString, Node> m_nodes;
    int m_generation = 0;
};
