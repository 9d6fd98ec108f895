#include "access/ServerDestination.h"

#include "access/DataSource.h"
#include "access/FileFetch.h"
#include "access/FolderListing.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "soap/CallRefusedError.h"
#include "soap/FaultEvent.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QPointer>
#include <QTimer>
#include <QXmlStreamAttributes>

namespace {

QList<DestinationEntry> entriesOf(const QList<FolderListing::Entry> &listed, bool folders)
{
    QList<DestinationEntry> entries;
    entries.reserve(listed.size());
    for (const FolderListing::Entry &entry : listed)
        entries.append({entry.id, entry.name, folders, entry.size, entry.modified, entry.sha256});
    return entries;
}

// The listing in a children answer; none, after telling `failed` why, when it cannot be read.
std::optional<FolderListing> listingIn(const QString &answer, const Destination::Failed &failed)
{
    QString problem;
    std::optional<FolderListing> listing = FolderListing::read(answer, problem);
    if (!listing && failed)
        failed(problem);
    return listing;
}

} // namespace

ServerDestination::ServerDestination(DataSource &dataSource, QObject *parent)
    : QObject(parent)
    , m_dataSource(dataSource)
{
}

ServerDestination::~ServerDestination()
{
    cancelAll();
}

QString ServerDestination::serverErrorIn(const QVariant &result)
{
    try {
        ResultCheck::checkResultForException(nullptr, result, false);
    } catch (const ServerResultError &error) {
        return error.message();
    }
    return QString();
}

void ServerDestination::failLater(Failed failed, const QString &reason)
{
    const quint64 round = m_round;
    QTimer::singleShot(0, this, [this, round, failed = std::move(failed), reason] {
        if (round == m_round && failed)
            failed(reason);
    });
}

void ServerDestination::call(const Send &send, Answer answer, Failed failed)
{
    // The dispatch calls neither handler while nobody is logged in.
    if (!m_dataSource.isLoggedIn()) {
        failLater(std::move(failed), DataSource::NOT_LOGGED_IN);
        return;
    }
    const QPointer<ServerDestination> self(this);
    const quint64 round = m_round;
    const auto live = [self, round] { return self && self->m_round == round; };
    try {
        send(
            [live, failed](const FaultEvent &event) {
                if (live() && failed)
                    failed(event.faultString);
            },
            [live, answer, failed](const ResultEvent &event) {
                if (!live())
                    return;
                const QString problem = serverErrorIn(event.result);
                if (!problem.isNull()) {
                    if (failed)
                        failed(problem);
                    return;
                }
                answer(event.text());
            });
    } catch (const CallRefusedError &error) {
        failLater(std::move(failed), error.text());
    }
}

void ServerDestination::listBackupFolders(Listed done, Failed failed)
{
    DataSource &dataSource = m_dataSource;
    call([&dataSource](const FaultHandler &fault, const ResultHandler &result) {
             dataSource.getBackupFolderWithoutStubs(fault, result);
         },
         [done, failed](const QString &answer) {
             // One entry per child of the root, as the Backup tab's box lists them.
             QList<DestinationEntry> folders;
             QString problem;
             const bool read = ServerXml::readRootChildren(
                 answer, QStringLiteral("The capture queue list"),
                 [&folders](const QXmlStreamAttributes &attributes) {
                     DestinationEntry entry;
                     entry.id = attributes.value(QStringLiteral("id")).toString();
                     entry.name = attributes.value(QStringLiteral("name")).toString();
                     entry.isFolder = true;
                     folders.append(entry);
                 },
                 problem);
             if (read)
                 done(folders);
             else if (failed)
                 failed(problem);
         },
         failed);
}

void ServerDestination::listChildren(const QString &folderId, Listed done, Failed failed)
{
    if (folderId.isEmpty()) {
        failLater(std::move(failed), QStringLiteral("No server folder was named."));
        return;
    }
    const QPointer<ServerDestination> self(this);
    call(children(folderId, FOLDER_KIND),
         [self, folderId, done, failed](const QString &answer) {
             const std::optional<FolderListing> listing = listingIn(answer, failed);
             if (!listing)
                 return;
             // Asked for folders, the server may not say of each that it is one.
             self->listFiles(folderId, entriesOf(listing->folders + listing->files, true), done,
                             failed);
         },
         failed);
}

ServerDestination::Send ServerDestination::children(const QString &folderId, const QString &kind)
{
    DataSource &dataSource = m_dataSource;
    return [&dataSource, folderId, kind](const FaultHandler &fault, const ResultHandler &result) {
        dataSource.getObjectChildren(folderId, kind, fault, result);
    };
}

void ServerDestination::listFiles(const QString &folderId, QList<DestinationEntry> folders,
                                  Listed done, Failed failed)
{
    call(children(folderId, FILE_KIND),
         [folders, done, failed](const QString &answer) {
             if (const std::optional<FolderListing> listing = listingIn(answer, failed))
                 done(folders + entriesOf(listing->files, false));
         },
         failed);
}

void ServerDestination::fetchFile(const QString &fileId, const QString &localPath,
                                  std::function<void(qint64 received, qint64 total)> progress,
                                  std::function<void()> done, Failed failed)
{
    if (!m_dataSource.isLoggedIn()) {
        failLater(std::move(failed), DataSource::NOT_LOGGED_IN);
        return;
    }
    auto *fetch = new FileFetch(m_dataSource.openFileStream(fileId), localPath,
                                std::move(progress), std::move(done), std::move(failed), this);
    connect(fetch, &FileFetch::ended, fetch, &QObject::deleteLater);
}

void ServerDestination::cancelAll()
{
    ++m_round;
    for (FileFetch *fetch : findChildren<FileFetch *>(Qt::FindDirectChildrenOnly)) {
        fetch->cancel();
        fetch->deleteLater();
    }
}
