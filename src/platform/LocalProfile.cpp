/*
 * Moves XML documents between memory and files in the private storage directory. Reading turns a
 * missing, unreadable or malformed file into a null document, except that a missing main profile
 * is first written from the default one through the same write path. Callers see a failure only as
 * a null document or false; the reason goes to the log.
 */
#include "platform/LocalProfile.h"

#include "base/Log.h"
#include "platform/AtomicFile.h"
#include "platform/Host.h"
#include "platform/ProfileParameters.h"

#include <QDir>
#include <QFile>

namespace {
// The document's text without an XML declaration: the file is plain UTF-8 and says nothing
// about itself.
QByteArray serialise(const QDomDocument &document)
{
    // QDomDocument handles share their nodes, so removing the declaration from the argument itself
    // would change the caller's document; the deep clone prevents that.
    QDomDocument copy = document.cloneNode(true).toDocument();
    for (QDomNode node = copy.firstChild(); !node.isNull();) {
        // Taken before the removal, since a removed node has no sibling to go on from.
        const QDomNode next = node.nextSibling();
        if (node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml")) {
            copy.removeChild(node);
        }
        node = next;
    }
    return copy.toByteArray(1);
}
}

QString LocalProfile::filePath(const QString &fileName)
{
    return QDir(Host::instance().storageDirectory()).filePath(fileName);
}

QDomDocument LocalProfile::readLocalProfile(const QString &fileName)
{
    const QString path = filePath(fileName);
    Log::write(QStringLiteral("Reading data from '") + QDir::toNativeSeparators(path)
               + QStringLiteral("'"));
    QFile file(path);
    if (!file.exists()) {
        if (fileName != mainProfileName()) {
            return QDomDocument();
        }
        const QDomDocument document = ProfileParameters::getDefaultProfile();
        // The default document is returned even if this write fails; the next read then finds no
        // file and tries again.
        writeLocalProfile(document, fileName);
        return document;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("Cannot read '") + QDir::toNativeSeparators(path)
                   + QStringLiteral("': ") + file.errorString());
        return QDomDocument();
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure, so a partial text is told apart from a whole
    // one here.
    if (file.error() != QFileDevice::NoError) {
        Log::write(QStringLiteral("Cannot read '") + QDir::toNativeSeparators(path)
                   + QStringLiteral("': ") + file.errorString());
        return QDomDocument();
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, &message, &line, &column)) {
        Log::write(QStringLiteral("Cannot parse '") + QDir::toNativeSeparators(path)
                   + QStringLiteral("': ") + message + QStringLiteral(" at line ")
                   + QString::number(line) + QStringLiteral(", column ")
                   + QString::number(column));
        return QDomDocument();
    }
    return document;
}

bool LocalProfile::writeLocalProfile(const QDomDocument &document, const QString &fileName)
{
    const QString path = filePath(fileName);
    // The view points into the temporary that serialise() returns, which lives until this whole
    // statement ends and so outlasts the call.
    const QString error = AtomicFile::replace(
        path, {document.isNull() ? QByteArrayView() : QByteArrayView(serialise(document))});
    if (error.isNull()) {
        return true;
    }
    Log::write(QStringLiteral("Cannot write '") + QDir::toNativeSeparators(path)
               + QStringLiteral("': ") + error);
    return false;
}
