/*
 * Lists the wanted folders inside a backup folder and then answers which copies of a file they
 * hold. load() asks for the top level, listNext() keeps a limited number of folder listings under
 * way, and after the last answer keepListings() flattens them into m_files, which every lookup
 * reads. A folder's position in m_toList is its number in the indexes, and those are built at the
 * first lookup that needs them. Lookups hand out pointers into m_files, so none may be kept past
 * the next load().
 */
#include "backup/ServerHoldings.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

ServerHoldings::ServerHoldings(Destination &destination, QObject *parent)
    : QObject(parent)
    , m_destination(destination)
{
}

ServerHoldings::~ServerHoldings()
{
    stop();
}

bool ServerHoldings::isDeviceFolderName(const QString &name)
{
    static const QRegularExpression windowsPath(QStringLiteral("^[A-Za-z]:[\\\\/]|^\\\\\\\\"));
    return name.startsWith(QLatin1Char('/')) || windowsPath.match(name).hasMatch();
}

bool ServerHoldings::isInside(const QString &folder, const QString &tree)
{
    // A shared beginning is not enough: "/home/u/Pictures" starts with "/home/u/Pic", but the next
    // character is "t", so it is not inside. A tree that ends with a separator, such as "/", needs
    // no such check.
    if (!folder.startsWith(tree))
        return false;
    if (folder.size() == tree.size() || tree.endsWith(QLatin1Char('/')) || tree.endsWith(QLatin1Char('\\')))
        return true;
    const QChar next = folder.at(tree.size());
    return next == QLatin1Char('/') || next == QLatin1Char('\\');
}

bool ServerHoldings::Wanted::wants(const DestinationEntry &folder) const
{
    if (everyFolder || folderIds.contains(folder.id) || deviceFolders.contains(folder.name))
        return true;
    return std::any_of(folderTrees.cbegin(), folderTrees.cend(),
                       [&folder](const QString &tree) { return isInside(folder.name, tree); });
}

void ServerHoldings::load(const QString &backupFolderId, const Wanted &wanted)
{
    stop();
    m_toList.clear();
    m_listings.clear();
    m_askedCount = 0;
    m_listedCount = 0;
    m_files.clear();
    m_foldersNamed.clear();
    m_folderWithId.clear();
    m_byName.clear();
    m_byId.clear();
    m_byNameMade = false;
    m_byIdMade = false;
    m_digests = wanted.digests;
    m_running = true;
    QPointer<ServerHoldings> self(this);
    m_destination.listChildren(
        backupFolderId,
        [self, wanted](const QList<DestinationEntry> &entries) {
            if (!self || !self->m_running)
                return;
            // A save makes only folders here; a file here is none of its.
            for (const DestinationEntry &entry : entries) {
                if (entry.isFolder && wanted.wants(entry))
                    self->m_toList.append(entry);
            }
            // Each folder gets its slot before any listing is asked for, so answers can come in
            // any order and be stored by index.
            self->m_listings.resize(self->m_toList.size());
            emit self->progress(0, int(self->m_toList.size()));
            self->listNext();
        },
        [self](const QString &reason) {
            if (!self || !self->m_running)
                return;
            self->m_running = false;
            emit self->failed(QStringLiteral("The backup folder cannot be listed: ") + reason);
        });
}

void ServerHoldings::listNext()
{
    // The difference of the two counts is the number of listings still out; each answer calls this
    // again and so lets the next one start.
    while (m_askedCount < m_toList.size() && m_askedCount - m_listedCount < LISTINGS_AT_ONCE)
        listFolder(m_askedCount++);
    // With no wanted folder both sizes are 0, and the load finishes at once with no files.
    if (m_listedCount < m_toList.size())
        return;
    // Cleared before the signal, so a slot that calls load() again has nothing to cancel.
    m_running = false;
    keepListings();
    emit loaded();
}

void ServerHoldings::listFolder(qsizetype index)
{
    const DestinationEntry &folder = m_toList.at(index);
    QPointer<ServerHoldings> self(this);
    m_destination.listChildren(
        folder.id,
        [self, index](const QList<DestinationEntry> &entries) {
            if (!self || !self->m_running)
                return;
            QList<DestinationEntry> &listing = self->m_listings[index];
            listing = entries;
            // A load that did not ask for digests leaves sha256 empty in every copy.
            if (!self->m_digests) {
                for (DestinationEntry &entry : listing)
                    entry.sha256.clear();
            }
            ++self->m_listedCount;
            emit self->progress(int(self->m_listedCount), int(self->m_toList.size()));
            self->listNext();
        },
        [self, name = folder.name](const QString &reason) {
            if (!self || !self->m_running)
                return;
            // One failed listing ends the whole load. stop() clears m_running first, so answers
            // still to come return early and do not report again.
            self->stop();
            emit self->failed(QStringLiteral("The server folder '") + name
                              + QStringLiteral("' cannot be listed: ") + reason);
        });
}

void ServerHoldings::keepListings()
{
    qsizetype entries = 0;
    for (const QList<DestinationEntry> &listing : std::as_const(m_listings))
        entries += listing.size();
    m_files.reserve(entries);
    // Counts files in the order of the folder list, not of the answers, so that network timing
    // does not decide the last tie-break in isNewer().
    int order = 0;
    for (qsizetype i = 0; i < m_toList.size(); ++i) {
        const DestinationEntry &folder = m_toList.at(i);
        // Several server folders can carry the same device folder name, so a name leads to a list
        // of folder numbers.
        m_foldersNamed[folder.name].append(i);
        m_folderWithId.insert(folder.id, i);
        for (const DestinationEntry &entry : std::as_const(m_listings[i])) {
            if (entry.isFolder)
                continue; // a save never makes folders inside its own
            m_files.append(Copy{folder.id, folder.name, entry, order++});
        }
        // Released as soon as its files are copied, so that the listings and m_files are not both
        // held in full.
        m_listings[i] = {};
    }
    m_listings.clear();
}

void ServerHoldings::stop()
{
    if (m_running) {
        // Cleared before cancelling, so a callback that runs during the cancelling finds the load
        // already over.
        m_running = false;
        m_destination.cancelAll();
    }
}

// Builds the name or the id index, depending on the member passed as `text`. The folder number is
// part of the key, so equal names in two folders stay apart.
template <typename Index>
void ServerHoldings::makeIndex(Index &index, bool &made, QString DestinationEntry::*text) const
{
    if (made)
        return;
    made = true;
    index.reserve(m_files.size());
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const Copy &copy = m_files.at(i);
        index.insert(FileKey{m_folderWithId.value(copy.folderId), copy.file.*text}, i);
    }
}

QList<const ServerHoldings::Copy *> ServerHoldings::copies(const QString &deviceFolder,
                                                           const QString &name) const
{
    makeIndex(m_byName, m_byNameMade, &DestinationEntry::name);
    QList<qsizetype> found;
    for (const qsizetype folder : m_foldersNamed.value(deviceFolder)) {
        const FileKey key{folder, name};
        for (auto copy = m_byName.constFind(key); copy != m_byName.cend() && copy.key() == key; ++copy)
            found.append(*copy);
    }
    // The hash gives equal keys in no dependable order; sorting the positions brings back the
    // order of the listings.
    std::sort(found.begin(), found.end());
    QList<const Copy *> out;
    out.reserve(found.size());
    for (const qsizetype index : std::as_const(found))
        out.append(&m_files.at(index));
    return out;
}

const ServerHoldings::Copy *ServerHoldings::byId(const QString &folderId, const QString &fileId) const
{
    const auto folder = m_folderWithId.constFind(folderId);
    // An unknown folder has to stop here: a default number of 0 would be that of the first folder.
    if (folder == m_folderWithId.cend())
        return nullptr;
    makeIndex(m_byId, m_byIdMade, &DestinationEntry::id);
    const auto found = m_byId.constFind(FileKey{*folder, fileId});
    return found == m_byId.cend() ? nullptr : &m_files.at(*found);
}

// Compares by modification time, then by id, then by listing order, moving on when a value is
// missing or equal. Ids are compared as numbers, so "10" counts as newer than "9", which a text
// comparison would reverse; if either id is not a number, the listing order decides.
bool ServerHoldings::isNewer(const Copy &a, const Copy &b)
{
    if (a.file.modified && b.file.modified && *a.file.modified != *b.file.modified)
        return *a.file.modified > *b.file.modified;
    bool aNumber = false;
    bool bNumber = false;
    const qulonglong aId = a.file.id.toULongLong(&aNumber);
    const qulonglong bId = b.file.id.toULongLong(&bNumber);
    if (aNumber && bNumber && aId != bId)
        return aId > bId;
    return a.order > b.order;
}

// Gives null for an empty list.
const ServerHoldings::Copy *ServerHoldings::newest(const QList<const Copy *> &copies)
{
    const Copy *best = nullptr;
    for (const Copy *copy : copies) {
        if (!best || isNewer(*copy, *best))
            best = copy;
    }
    return best;
}
