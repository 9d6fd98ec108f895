/*
 * Turns a server listing and recorded requests, both JSON, into lists, maps and counts that a test
 * can compare. The listing side starts in collect(), whose folders foldersUnder() merges by name
 * for holdsFile() and copiesOf(). The request side tells web-service calls from uploads by the end
 * of their path and reads method and parameters from the XML body. Absent JSON fields read as
 * empty values, so they raise no error.
 */
#include "BackupChecks.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace BackupChecks {

namespace {

// Descends until it meets a folder with the backup name, then lists that folder's direct children
// and goes no deeper. The backup folder itself is not listed.
void collect(const QJsonArray &folders, const QString &backupFolderName, bool under,
             QList<ServerFolder> &out)
{
    for (const QJsonValue &value : folders) {
        const QJsonObject folder = value.toObject();
        const QString name = folder.value(QStringLiteral("name")).toString();
        if (under) {
            ServerFolder &listed = out.emplace_back(
                ServerFolder{name, folder.value(QStringLiteral("type")).toString(), {}});
            for (const QJsonValue &file : folder.value(QStringLiteral("files")).toArray()) {
                listed.files.insert(file.toObject().value(QStringLiteral("name")).toString(),
                                    file.toObject().value(QStringLiteral("sha256")).toString());
            }
        } else {
            // The flag holds for one level only: in A/Backup/X/Y with the backup name Backup, X is
            // listed and Y is not visited.
            collect(folder.value(QStringLiteral("folders")).toArray(), backupFolderName,
                    name == backupFolderName, out);
        }
    }
}

} // namespace

QList<ServerFolder> folderListUnder(const QJsonObject &listing, const QString &backupFolderName)
{
    QList<ServerFolder> out;
    collect(listing.value(QStringLiteral("folders")).toArray(), backupFolderName, false, out);
    return out;
}

QMap<QString, Folder> foldersUnder(const QJsonObject &listing, const QString &backupFolderName)
{
    QMap<QString, Folder> out;
    for (const ServerFolder &folder : folderListUnder(listing, backupFolderName)) {
        // Same-named folders are added together, duplicates included: a.jpg in both gives two
        // entries, which copiesOf() relies on.
        out[folder.name].unite(folder.files);
    }
    return out;
}

int fileCount(const QMap<QString, Folder> &folders)
{
    int count = 0;
    for (const Folder &folder : folders) {
        count += int(folder.size());
    }
    return count;
}

bool holdsFile(const QJsonObject &listing, const QString &backupFolderName, const QString &path)
{
    const QFileInfo info(path);
    // An unknown folder gives an empty map and so false. Among several files of that name, one
    // matching hash is enough.
    return foldersUnder(listing, backupFolderName)
        .value(QDir::toNativeSeparators(info.absolutePath()))
        .values(info.fileName())
        .contains(sha256Of(path));
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened adds nothing, leaving the digest of empty input.
    if (file.open(QIODevice::ReadOnly)) {
        hash.addData(&file);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Stops at the first method element. A body without one, or with XML broken before it, gives an
// empty string.
QString methodOf(const QJsonObject &request)
{
    QXmlStreamReader xml(request.value(QStringLiteral("body")).toString());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("method")) {
            return xml.readElementText();
        }
    }
    return QString();
}

QStringList parametersOf(const QJsonObject &request)
{
    QXmlStreamReader xml(request.value(QStringLiteral("body")).toString());
    QStringList texts;
    bool inParameters = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("parameters")) {
                inParameters = true;
            } else if (inParameters) {
                // This also consumes the child's end tag, so the loop goes on with the next
                // sibling. One layer of escaping is decoded, so a parameter carrying escaped XML
                // comes back as markup.
                texts.append(xml.readElementText());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("parameters")) {
            inParameters = false;
        }
    }
    return texts;
}

QList<QJsonObject> callsOf(const QList<QJsonObject> &requests, const QString &method)
{
    QList<QJsonObject> calls;
    for (const QJsonObject &request : requests) {
        if (request.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/StorageWebService"))
            && methodOf(request) == method) {
            calls.append(request);
        }
    }
    return calls;
}

QStringList requestedFolderNames(const QList<QJsonObject> &requests)
{
    // The first parameter is itself XML. A name's own entities stay escaped here, because
    // parametersOf() decoded only the outer layer.
    static const QRegularExpression NAME(QStringLiteral(
        "<name>Name</name><control>hidden</control><value>([^<]*)</value>"));
    QStringList names;
    for (const QJsonObject &call : callsOf(requests, QStringLiteral("saveObjectAsDisplayXML"))) {
        const QStringList parameters = parametersOf(call);
        const QRegularExpressionMatch match =
            NAME.match(parameters.isEmpty() ? QString() : parameters.first());
        // A call without a match still adds an empty entry, so entry i belongs to call i.
        names.append(match.hasMatch() ? match.captured(1) : QString());
    }
    return names;
}

int uploadCount(const QList<QJsonObject> &requests)
{
    int count = 0;
    for (const QJsonObject &request : requests) {
        if (request.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/StorageServlet"))) {
            ++count;
        }
    }
    return count;
}

QMap<QString, int> uploadsPerTarget(const QList<QJsonObject> &requests)
{
    QMap<QString, int> targets;
    for (const QJsonObject &request : requests) {
        if (!request.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/StorageServlet"))) {
            continue;
        }
        // Declared inside the loop, so a request that lacks a part gets an empty half rather than
        // the previous request's value.
        QString parent;
        QString name;
        for (const QJsonValue &value : request.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject part = value.toObject();
            const QString field = part.value(QStringLiteral("name")).toString();
            if (field == QLatin1String("parentId")) {
                parent = part.value(QStringLiteral("text")).toString();
            } else if (field == QLatin1String("fileName")) {
                name = part.value(QStringLiteral("text")).toString();
            }
        }
        // A new key starts at 0, so two uploads of a.jpg with parentId 7 give 7/a.jpg a count of
        // 2.
        ++targets[parent + QLatin1Char('/') + name];
    }
    return targets;
}

int copiesOf(const QJsonObject &listing, const QString &backupFolderName, const QString &path)
{
    const QFileInfo info(path);
    return int(foldersUnder(listing, backupFolderName)
                   .value(QDir::toNativeSeparators(info.absolutePath()))
                   .values(info.fileName())
                   .size());
}

QStringList cachedPaths(const QString &cacheFile)
{
    QFile file(cacheFile);
    QDomDocument document;
    QStringList paths;
    if (file.open(QIODevice::ReadOnly) && document.setContent(&file)) {
        const QDomNodeList names = document.elementsByTagName(QStringLiteral("fn"));
        for (int i = 0; i < names.size(); ++i) {
            paths.append(names.at(i).toElement().text());
        }
    }
    // The journal beside it: records one after another, the last one perhaps cut short.
    QFile journal(QFileInfo(cacheFile).absoluteDir().filePath(QStringLiteral("backedupfiles.journal")));
    if (journal.open(QIODevice::ReadOnly)) {
        // The records have no common root, which XML requires, so one is wrapped around them.
        QXmlStreamReader xml("<journal>" + journal.readAll() + "</journal>");
        QString path;
        while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
            if (xml.isStartElement() && xml.name() == QLatin1String("fn")) {
                path = xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("f")) {
                // A path counts only once its record's closing tag is read. In a record cut short,
                // the added root end tag does not match, so the reader turns Invalid and the
                // earlier paths are kept.
                paths.append(path);
            }
        }
    }
    return paths;
}

} // namespace BackupChecks
