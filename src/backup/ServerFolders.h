#pragma once

#include "platform/FileHandle.h"

#include <QHash>
#include <QList>
#include <QString>

// The server folders the saves have asked for and the server has not answered yet, each with
// the files waiting for it. Every save asks for folders of its own, so a folder the server has
// since moved, deleted or typed otherwise is never sent to again, and a later run with another
// capture queue or document type gets folders made with those. The one exception is a save
// started while a request is out: it takes over the waiting files, and they go into the folder
// of their request when it comes, rather than being sent a second time.
class ServerFolders
{
public:
    struct Request
    {
        QString folderName;
        QList<FileHandle> files; // waiting for the folder
    };

    // A request for the folder named `folderName` for the files has been sent: its number.
    int requested(const QString &folderName, const QList<FileHandle> &files);
    // The request was answered, with a folder or a refusal: what it asked for, with the files
    // that wait for it now; the request is forgotten.
    Request answered(int request);
    // Every waiting file, in no particular order.
    QList<FileHandle> waitingFiles() const;
    // Drops every waiting file (the save was stopped): they stay pending, for the next save.
    void dropWaiting();

private:
    int m_lastRequest = 0;
    QHash<int, Request> m_requests;
};
