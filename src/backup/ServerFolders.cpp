/*
 * Files each unanswered request under a number counted up from 1.
 */
#include "backup/ServerFolders.h"

int ServerFolders::requested(const QString &folderName, const QList<FileHandle> &files)
{
    m_requests.insert(++m_lastRequest, Request{folderName, files});
    return m_lastRequest;
}

ServerFolders::Request ServerFolders::answered(int request)
{
    // A number not held gives an empty Request.
    return m_requests.take(request);
}

QList<FileHandle> ServerFolders::waitingFiles() const
{
    QList<FileHandle> files;
    for (const Request &request : m_requests) {
        files.append(request.files);
    }
    return files;
}

// The requests themselves stay, so a late answer still finds its folder name.
void ServerFolders::dropWaiting()
{
    for (Request &request : m_requests) {
        request.files.clear();
    }
}
