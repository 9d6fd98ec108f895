#pragma once

#include <QDomDocument>
#include <QString>

// Reads and writes the small XML files kept in the private storage directory: the main profile
// "vxbackupprofile.xml" and, under another name, the backed-up file cache.
class LocalProfile
{
public:
    static QString mainProfileName() { return QStringLiteral("vxbackupprofile.xml"); }

    // The parsed document of the file, or a null document. Every read logs
    // "Reading data from '<full path>'". A missing main profile is created holding the default
    // document and that document is returned; any other missing file gives a null document
    // and creates nothing. A file that cannot be read or is not well-formed XML is logged and
    // gives a null document.
    static QDomDocument readLocalProfile(const QString &fileName = mainProfileName());

    // Replaces the file's whole content with the document's text (UTF-8, no XML declaration).
    // The replacement is atomic and durable, and the file is the owner's alone: a failed write
    // leaves the earlier file as it was. A null document writes an empty file. A failure is
    // logged with the system's reason, and false is returned.
    static bool writeLocalProfile(const QDomDocument &document,
                                  const QString &fileName = mainProfileName());

    // The full path of a file of that name in the private storage directory.
    static QString filePath(const QString &fileName);
};
