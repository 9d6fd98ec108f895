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
    // server of this kind answers (not every one knows a type for both).
    static inline const QString FOLDER_KIND = QStringLiteral("Folder");
    static inline const QString FILE_KIND = QStringLiteral("File");

    explicit ServerDestination(DataSource &dataSource, QObject *parent = nullptr);
    ~ServerDestination() override;

    void listBackupFolders(Listed done, Failed failed) override;
    void listChildren(const QString &folderId, Listed done, Failed failed) override;
    // A partial file is removed when the fetch fails or is cancelled.
    void fetchFile(const QString &fileId, const QString &localPath,
                   std::function<void(qint64 received, qint64 total)> progress,
                   std::function<void()> done, Failed failed) override;
    void cancelAll() override;

    // The reason a server answer is no usable result: a fault's text, a server error text, or
    // none (a null QString) when the answer is one.
    static QString serverErrorIn(const QVariant &result);

private:
    using Answer = std::function<void(const QString &text)>;
    using Send = std::function<void(const FaultHandler &, const ResultHandler &)>;
    // One remote call, sent by `send`, whose answer (checked for a server error) goes to
    // `answer` and whose failure goes to `failed`, unless cancelAll came first.
    void call(const Send &send, Answer answer, Failed failed);
    Send children(const QString &folderId, const QString &kind);
    // Runs `failed` on the next turn of the event loop, unless cancelAll comes first.
    void failLater(Failed failed, const QString &reason);
    void listFiles(const QString &folderId, QList<DestinationEntry> folders, Listed done,
                   Failed failed);

    DataSource &m_dataSource;
    // Raised by cancelAll: an answer to a call of an earlier round is dropped.
    quint64 m_round = 0;
};
