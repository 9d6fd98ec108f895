#include "backup/ServerHoldings.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace {
QString pairKey(const QString &a, const QString &b)
{
    return a + QLatin1Char('\t') + b;
}
} // namespace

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
    m_askedCount = 0;
    m_listedCount = 0;
    m_files.clear();
    m_byFolderAndName.clear();
    m_byId.clear();
    m_listedIds.clear();
    m_running = true;
    QPointer<ServerHoldings> self(this);
    m_destination.listChildren(
        backupFolderId,
        [self, wanted](const QList<DestinationEntry> &entries) {
            if (!self || !self->m_running)
                return;
            // A save makes only folders here: an entry of no given kind is taken for one.
            for (const DestinationEntry &entry : entries) {
                if (wanted.wants(entry))
                    self->m_toList.append(entry);
            }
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
    while (m_askedCount < m_toList.size() && m_askedCount - m_listedCount < LISTINGS_AT_ONCE)
        listFolder(m_askedCount++);
    if (m_listedCount < m_toList.size())
        return;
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
            self->m_listings[index] = entries;
            ++self->m_listedCount;
            emit self->progress(int(self->m_listedCount), int(self->m_toList.size()));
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
    int order = 0;
    for (qsizetype i = 0; i < m_toList.size(); ++i) {
        const DestinationEntry &folder = m_toList.at(i);
        for (const DestinationEntry &entry : std::as_const(m_listings[i])) {
            if (entry.isFolder)
                continue; // a save never makes folders inside its own
            const qsizetype index = m_files.size();
            m_files.append(Copy{folder.id, folder.name, entry, order++});
            m_byFolderAndName[pairKey(folder.name, entry.name)].append(index);
            m_byId.insert(pairKey(folder.id, entry.id), index);
        }
        m_listings[i] = {};
        m_listedIds.insert(folder.id);
    }
    m_listings.clear();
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
    QList<const Copy *> out;
    for (const qsizetype index : m_byFolderAndName.value(pairKey(deviceFolder, name)))
        out.append(&m_files.at(index));
    return out;
}

const ServerHoldings::Copy *ServerHoldings::byId(const QString &folderId, const QString &fileId) const
{
    const auto found = m_byId.constFind(pairKey(folderId, fileId));
    return found == m_byId.constEnd() ? nullptr : &m_files.at(*found);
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
