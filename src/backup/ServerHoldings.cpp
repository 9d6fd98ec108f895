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
    m_listedCount = 0;
    m_files.clear();
    m_byFolderAndName.clear();
    m_byId.clear();
    m_listedIds.clear();
    m_order = 0;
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
    if (m_listedCount >= m_toList.size()) {
        m_running = false;
        emit loaded();
        return;
    }
    const DestinationEntry folder = m_toList.at(m_listedCount);
    QPointer<ServerHoldings> self(this);
    m_destination.listChildren(
        folder.id,
        [self, folder](const QList<DestinationEntry> &entries) {
            if (!self || !self->m_running)
                return;
            for (const DestinationEntry &entry : entries) {
                if (entry.isFolder)
                    continue; // a save never makes folders inside its own
                const qsizetype index = self->m_files.size();
                self->m_files.append(Copy{folder.id, folder.name, entry, self->m_order++});
                self->m_byFolderAndName[pairKey(folder.name, entry.name)].append(index);
                self->m_byId.insert(pairKey(folder.id, entry.id), index);
            }
            self->m_listedIds.insert(folder.id);
            ++self->m_listedCount;
            emit self->progress(self->m_listedCount, int(self->m_toList.size()));
            self->listNext();
        },
        [self, folder](const QString &reason) {
            if (!self || !self->m_running)
                return;
            self->m_running = false;
            emit self->failed(QStringLiteral("The server folder '") + folder.name
                              + QStringLiteral("' cannot be listed: ") + reason);
        });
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
