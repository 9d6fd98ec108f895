#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Checks of what a backup left behind: on the server (refserver's listing, its recorded
// requests) and on the device (the backed-up file cache).
namespace BackupChecks {

// The folders under the server's backup folder `backupFolderName` in a `refserver list --json`
// listing: folder name -> (file name -> SHA-256 in hexadecimal), one entry per file.
using Folder = QMultiMap<QString, QString>;
QMap<QString, Folder> foldersUnder(const QJsonObject &listing, const QString &backupFolderName);
// The same folders one by one, in the order the server made them: two folders of one name
// stay apart, and each says its document type.
struct ServerFolder
{
    QString name;
    QString type; // the document type's name
    Folder files;
};
QList<ServerFolder> folderListUnder(const QJsonObject &listing, const QString &backupFolderName);
// The number of files in all folders of that map.
int fileCount(const QMap<QString, Folder> &folders);

// Whether the listing holds the local file, byte for byte, in a folder under the backup folder
// named with the path of the file's device folder.
bool holdsFile(const QJsonObject &listing, const QString &backupFolderName, const QString &path);

// The SHA-256 of a local file in hexadecimal.
QString sha256Of(const QString &path);

// The remote method of a recorded web-service request, and its parameter texts (decoded).
QString methodOf(const QJsonObject &request);
QStringList parametersOf(const QJsonObject &request);
// The recorded web-service requests for the method, in arrival order.
QList<QJsonObject> callsOf(const QList<QJsonObject> &requests, const QString &method);
// The names of the recorded folder-creation requests ("saveObjectAsDisplayXML") in arrival
// order, as they travelled inside the request text: escaped as XML text.
QStringList requestedFolderNames(const QList<QJsonObject> &requests);
// The recorded servlet uploads.
int uploadCount(const QList<QJsonObject> &requests);
// The recorded servlet uploads per target: "parentId/fileName" -> transfers.
QMap<QString, int> uploadsPerTarget(const QList<QJsonObject> &requests);
// How many files named like the local file lie in the server folders named with the path of
// its device folder, whatever their content.
int copiesOf(const QJsonObject &listing, const QString &backupFolderName, const QString &path);

// The native paths recorded in the backed-up file cache file and in its journal.
QStringList cachedPaths(const QString &cacheFile);

} // namespace BackupChecks
