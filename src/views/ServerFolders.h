#pragma once

#include "platform/FileHandle.h"

#include <QHash>
#include <QList>
#include <QString>

// The server folders the saves upload into, remembered while the program runs: one per device
// folder, per server, login, capture queue and document type. A device folder gets its server
// folder once; every later save, run or press sends its files into the same one, and files
// that arrive while the folder's request is still out wait for its answer instead of asking
// for a second folder.
class ServerFolders
{
public:
    // Where folders are made: the server (address and login id), the capture queue's id and the
    // document type's id.
    struct Target
    {
        QString server;
        QString queueId;
        QString typeId;
    };

    enum class Need {
        Known,   // the folder exists: upload into folderId at once
        Waiting, // its request is out: the files wait for its answer
        Request, // ask the server for it: the files wait for that answer
    };

    // The key of the device folder's server folder at the target.
    static QString key(const Target &target, const QString &deviceFolder);

    // Adds files of one device folder; with Known, folderId receives the folder's id.
    Need add(const QString &key, const QList<FileHandle> &files, QString *folderId);
    // The folder's request was answered with its id: the waiting files, now to be sent.
    QList<FileHandle> created(const QString &key, const QString &folderId);
    // The folder's request failed: the waiting files. A later save asks again.
    QList<FileHandle> failed(const QString &key);
    // Every waiting file, in no particular order.
    QList<FileHandle> waitingFiles() const;
    // Drops every waiting file (the save was stopped); the requests' answers still name the
    // folders.
    void dropWaiting();

private:
    struct Folder
    {
        QString id; // empty while the request is out
        QList<FileHandle> waiting;
    };
    QHash<QString, Folder> m_folders;
};
