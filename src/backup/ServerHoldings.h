#pragma once

#include "access/Destination.h"

#include <QHash>
#include <QMultiHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// What the server holds under a backup folder, as verify, restore and the cache's rebuild need
// it. Each save makes, under the chosen backup folder, one server folder per device folder,
// named with the device folder's native path (several saves: several folders of one name), and
// puts the files into it under their own names; a Save of files left over puts them into one
// folder named with the batch name instead. load() lists the backup folder, then the server
// folders it is asked for, LISTINGS_AT_ONCE of them asked at a time (how many are under way on
// the wire the server's call limit decides); the copies of a file are then found by device
// folder and name, or by the ids an upload recorded.
class ServerHoldings : public QObject
{
    Q_OBJECT

public:
    static constexpr int LISTINGS_AT_ONCE = 4;

    struct Copy
    {
        QString folderId;
        QString folderName; // a device folder's native path, or a batch name
        DestinationEntry file;
        int order = 0; // the place in the whole listing: folders in the server's order, then files
    };
    // Which server folders to list: those named with one of `deviceFolders`, or with a folder
    // inside one of `folderTrees` or one of those itself, those whose id is one of `folderIds`,
    // or every folder when `everyFolder`. With `digests` the copies keep the SHA-256 the server
    // lists, which only a job that fetches the files needs.
    struct Wanted
    {
        QSet<QString> deviceFolders;
        QStringList folderTrees;
        QSet<QString> folderIds;
        bool everyFolder = false;
        bool digests = true;
        bool wants(const DestinationEntry &folder) const;
    };

    explicit ServerHoldings(Destination &destination, QObject *parent = nullptr);
    ~ServerHoldings() override;

    void load(const QString &backupFolderId, const Wanted &wanted);
    // Ends the listing under way; neither loaded() nor failed() follows.
    void stop();

    // Whether a server folder's name is a device folder's native path (absolute, in the form of
    // Unix or of Windows), not a batch name.
    static bool isDeviceFolderName(const QString &name);
    // Whether the device folder `folder` is `tree` or lies inside it.
    static bool isInside(const QString &folder, const QString &tree);

    // The copies of the file named `name` in the server folders named with `deviceFolder`.
    QList<const Copy *> copies(const QString &deviceFolder, const QString &name) const;
    // The file with this id in the folder with this id, or null when its listing does not hold it.
    const Copy *byId(const QString &folderId, const QString &fileId) const;
    // Every file listed, in listing order.
    const QList<Copy> &files() const { return m_files; }
    // The newest of several copies: the latest modification time where the server gives both,
    // else the larger numeric id, else the one listed last.
    static const Copy *newest(const QList<const Copy *> &copies);
    static bool isNewer(const Copy &a, const Copy &b);

signals:
    // `listed` of `toList` server folders have been listed.
    void progress(int listed, int toList);
    void loaded();
    void failed(const QString &reason);

private:
    void listNext();
    void listFolder(qsizetype index);
    // Takes the files of every listing in, in the order of the folders: the order of the copies
    // does not depend on which listing came back first.
    void keepListings();

    // A file of a listed folder (its place in m_toList) by its name or its id; the text is the
    // copy's own, shared, so the tables of 100,000 files hold no second text of each.
    struct FileKey
    {
        qsizetype folder = -1;
        QString text;
        friend bool operator==(const FileKey &, const FileKey &) = default;
        friend size_t qHash(const FileKey &key, size_t seed = 0) { return qHashMulti(seed, key.folder, key.text); }
    };

    Destination &m_destination;
    QList<DestinationEntry> m_toList;
    bool m_digests = true;
    QList<QList<DestinationEntry>> m_listings; // of each folder to list, until all have come
    qsizetype m_askedCount = 0;
    qsizetype m_listedCount = 0;
    QList<Copy> m_files;
    QHash<QString, QList<qsizetype>> m_foldersNamed; // folder name -> its places in m_toList
    QHash<QString, qsizetype> m_folderWithId;        // folder id -> its place in m_toList
    // Made at the first look-up of their kind: a verify that finds every file by its id needs
    // no index of 100,000 names.
    template <typename Index>
    void makeIndex(Index &index, bool &made, QString DestinationEntry::*text) const;
    mutable QMultiHash<FileKey, qsizetype> m_byName; // -> the copies in m_files
    mutable QHash<FileKey, qsizetype> m_byId;
    mutable bool m_byNameMade = false;
    mutable bool m_byIdMade = false;
    bool m_running = false;
};
