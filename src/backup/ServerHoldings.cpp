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
    m_listed.clear();
    m_askedCount = 0;
    m_listedCount = 0;
    m_keptCount = 0;
    m_files.clear();
    m_foldersNamed.clear();
    m_folderWithId.clear();
    m_byName.clear();
    m_byId.clear();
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
            self->m_listings.resize(self->m_toList.size());
            self->m_listed.resize(self->m_toList.size());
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
    while (m_askedCount < m_toList.size() && m_askedCount - m_keptCount < LISTINGS_AT_ONCE)
        listFolder(m_askedCount++);
    if (m_keptCount < m_toList.size())
        return;
    m_running = false;
    m_listings.clear();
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
            self->m_listings[index] = entries;
            self->m_listed[index] = true;
            ++self->m_listedCount;
            emit self->progress(int(self->m_listedCount), int(self->m_toList.size()));
            self->keepListings();
            self->listNext();
        },
        [self, name = folder.name](const QString &reason) {
            if (!self || !self->m_running)
                return;
            self->stop();
            emit self->failed(QStringLiteral("The server folder '") + name
                              + QStringLiteral("' cannot be listed: ") + reason);
        });
}

void ServerHoldings::keepListings()
{
    for (; m_keptCount < m_toList.size() && m_listed[m_keptCount]; ++m_keptCount) {
        const qsizetype folderIndex = m_keptCount;
        const DestinationEntry &folder = m_toList.at(folderIndex);
        m_foldersNamed[folder.name].append(folderIndex);
        m_folderWithId.insert(folder.id, folderIndex);
        for (const DestinationEntry &entry : std::as_const(m_listings[folderIndex])) {
            if (entry.isFolder)
                continue; // a save never makes folders inside its own
            const qsizetype index = m_files.size();
            m_files.append(Copy{folder.id, folder.name, entry, int(index)});
            if (!m_digests)
                m_files.last().file.sha256.clear();
            m_byId.insert(FileKey{folderIndex, entry.id}, index);
        }
        m_listings[folderIndex] = {};
    }
}

void ServerHoldings::stop()
{
    if (m_running) {
        m_running = false;
        m_destination.cancelAll();
    }
}

QList<const ServerHoldings::Copy *> ServerHoldings::copies(const QString &deviceFolder,
                                                           const QString &name) const
{
    // Made at the first look-up by name: a job that finds every file by its id needs none.
    if (m_byName.isEmpty()) {
        for (qsizetype index = 0; index < m_files.size(); ++index) {
            const Copy &copy = m_files.at(index);
            m_byName.insert(FileKey{m_folderWithId.value(copy.folderId), copy.file.name}, index);
        }
    }
    QList<qsizetype> found;
    for (const qsizetype folder : m_foldersNamed.value(deviceFolder)) {
        const FileKey key{folder, name};
        for (auto copy = m_byName.constFind(key); copy != m_byName.cend() && copy.key() == key; ++copy)
            found.append(*copy);
    }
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
    if (folder == m_folderWithId.cend())
        return nullptr;
    const auto found = m_byId.constFind(FileKey{*folder, fileId});
    return found == m_byId.cend() ? nullptr : &m_files.at(*found);
}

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

const ServerHoldings::Copy *ServerHoldings::newest(const QList<const Copy *> &copies)
{
    const Copy *best = nullptr;
    for (const Copy *copy : copies) {
        if (!best || isNewer(*copy, *best))
            best = copy;
    }
    return best;
}
