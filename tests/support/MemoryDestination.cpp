/*
 * Answers the calls of a Destination from a tree held in memory. Folders and files live in m_nodes
 * by id, and m_order keeps the order in which they were added. Results are worked out when a call
 * is made but delivered through later(), so callers meet the asynchronous order they would with a
 * remote destination. cancelAll() moves the generation on, which silences the answers still
 * waiting. The public sets and flags steer failures, stalls and sparse listings, and are read at
 * the time of the call.
 */
#include "MemoryDestination.h"

#include "access/FolderListing.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTimer>

namespace {
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
} // namespace

QString MemoryDestination::addFolder(const QString &parentId, const QString &name)
{
    // Incremented first, so the first id is "1"; folders and files share the one counter.
    const QString id = QString::number(++m_lastId);
    DestinationEntry entry;
    entry.id = id;
    entry.name = name;
    entry.isFolder = true;
    m_nodes.insert(id, Node{parentId, entry, {}});
    // QHash has no order of its own, so listings walk this list. The two must hold the same ids.
    m_order.append(id);
    return id;
}

QString MemoryDestination::addFile(const QString &folderId, const QString &name, const QByteArray &bytes,
                                   std::optional<qint64> sizeShown, std::optional<QDateTime> modified)
{
    const QString id = QString::number(++m_lastId);
    DestinationEntry entry;
    entry.id = id;
    entry.name = name;
    // The size shown can be made to differ from the content, while the digest below comes from the
    // real bytes.
    entry.size = sizeShown ? sizeShown : std::optional<qint64>(bytes.size());
    entry.modified = modified;
    entry.sha256 = sha256Of(bytes);
    m_nodes.insert(id, Node{folderId, entry, bytes});
    m_order.append(id);
    return id;
}

void MemoryDestination::removeFile(const QString &fileId)
{
    // Removed from both containers, since listChildren() looks up each id of m_order in m_nodes.
    m_nodes.remove(fileId);
    m_order.removeAll(fileId);
}

void MemoryDestination::clear()
{
    // Answers already waiting still arrive after this: they hold copies of their data, and the
    // generation is unchanged.
    m_nodes.clear();
    m_order.clear();
    m_lastId = 0;
}

void MemoryDestination::damageFile(const QString &fileId, const QByteArray &bytes)
{
    // The size and digest in the listing stay, so a fetch now reports a digest that differs from
    // the listed one when the bytes do. The id must exist, because operator[] would insert an
    // empty node for an unknown one.
    m_nodes[fileId].bytes = bytes;
}

void MemoryDestination::later(std::function<void()> call)
{
    // The call remembers the generation it was made in. Made in generation 0 and followed by
    // cancelAll(), it finds 1 and does nothing; calls made afterwards carry 1 and go through.
    QTimer::singleShot(0, [this, generation = m_generation, call] {
        if (generation == m_generation)
            call();
    });
}

void MemoryDestination::listBackupFolders(Listed done, Failed failed)
{
    // The top level is the set of nodes with an empty parent id, so failingListings can name it
    // with "".
    listChildren(QString(), std::move(done), std::move(failed));
}

void MemoryDestination::listChildren(const QString &folderId, Listed done, Failed failed)
{
    if (failingListings.contains(folderId)) {
        later([failed] { failed(QStringLiteral("listing refused")); });
        return;
    }
    QList<DestinationEntry> entries;
    for (const QString &id : std::as_const(m_order)) {
        const Node &node = m_nodes[id];
        if (node.parentId != folderId)
            continue;
        // A copy, so that plainListings strips the answer and not the stored entry.
        DestinationEntry entry = node.entry;
        if (plainListings) {
            entry.size.reset();
            entry.sha256.clear();
        }
        entries.append(entry);
    }
    later([done, entries] { done(entries); });
}

void MemoryDestination::listFolderFiles(const QString &folderId, FilesListed done,
                                        ListingRefused refused)
{
    // Going through listChildren() brings the forced failures, the plain listings and the deferred
    // answer along, so nothing is deferred a second time here.
    listChildren(
        folderId,
        [done](const QList<DestinationEntry> &entries) {
            FolderListing listing;
            for (const DestinationEntry &entry : entries) {
                if (!entry.isFolder)
                    listing.files.append({entry.id, entry.name, entry.size, entry.sha256,
                                          entry.modified});
            }
            done(listing);
        },
        [refused](const QString &reason) { refused(reason, ListingFailure::Fault); });
}

void MemoryDestination::fetchFile(const QString &fileId, const FetchTarget &target,
                                  std::function<void(qint64, qint64)> progress,
                                  std::function<void(const FetchedFile &)> done, Failed failed)
{
    // Counted before the checks, so stalled and failed attempts are included.
    ++fetches;
    if (stallingFetches.contains(fileId))
        return; // until cancelAll()
    const auto node = m_nodes.constFind(fileId);
    if (node == m_nodes.constEnd() || failingFetches.contains(fileId)) {
        later([failed] { failed(QStringLiteral("the file could not be fetched")); });
        return;
    }
    // The content is fixed now: damaging or removing the file before the answer arrives does not
    // change this fetch. The target file is touched later, when the answer is delivered.
    const QByteArray bytes = node->bytes;
    later([target, bytes, progress, done, failed] {
        FetchedFile fetched{bytes.size(), sha256Of(bytes), false, QString()};
        if (!target.path.isEmpty()) {
            QFile file(target.path);
            // Comparing leaves the local file as it is, and one that cannot be opened is reported
            // in localError of a fetch that still succeeds. When writing, such an error fails the
            // whole fetch.
            if (target.compare) {
                if (file.open(QIODevice::ReadOnly))
                    fetched.sameAsLocal = file.readAll() == bytes;
                else
                    fetched.localError = file.errorString();
            } else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                failed(file.errorString());
                return;
            }
        }
        // Reported once, with everything received, and before done.
        progress(bytes.size(), bytes.size());
        done(fetched);
    });
}

void MemoryDestination::cancelAll()
{
    // Dropped calls get neither done nor failed.
    ++m_generation;
}

void MemoryDestination::listCaptureQueues(Listed done, Refused refused)
{
    // The capture queues are the top-level folders, so a failing listing of "" refuses them too.
    listBackupFolders(std::move(done), [refused](const QString &reason) { refused(reason, true); });
}

void MemoryDestination::listDocumentTypes(Listed done, Refused)
{
    QList<DestinationEntry> entries;
    for (int i = 0; i < documentTypes.size(); ++i) {
        DestinationEntry entry;
        // Numbered by position, apart from the ids of the tree: type "1" and node "1" can both
        // exist.
        entry.id = QString::number(i + 1);
        entry.name = documentTypes.at(i);
        entries.append(entry);
    }
    later([done, entries] { done(entries); });
}

QString MemoryDestination::createFolder(const QString &name, const QString &parentId,
                                        const QString &, Created done, Refused)
{
    // The folder is in the tree at once and only the answer waits, so cancelAll() drops the answer
    // but keeps the folder.
    const QString id = addFolder(parentId, name);
    later([done, id] { done(id); });
    return QString();
}

QString MemoryDestination::uploadFile(FileUpload *, const QString &, int)
{
    // The refusal is returned directly and does not pass through later().
    return QStringLiteral("This destination takes no uploads.");
}
