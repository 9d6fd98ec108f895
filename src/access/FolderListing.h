#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The children a server lists in one of its folders ("getObjectChildrenWithTypeAsTreeXML"),
// read tolerantly: servers differ in how they write an entry. An entry is any element below the
// root that carries an id and a name, each as an attribute or as a child element's text; its
// kind ("type" or "kind"), size ("size"), modification time ("modified", "modificationTime",
// "lastModified", "dateModified" or "mtime") and SHA-256 ("sha256", "sha-256" or "sha_256")
// are read the same way when given, names compared without regard to case. An entry whose kind
// says "folder" is a folder, any other a file. A time is milliseconds since the epoch, or
// seconds when it has fewer than 12 digits, or an ISO 8601 text (UTC unless it says otherwise).
struct FolderListing
{
    struct Entry
    {
        QString id;
        QString name;
        std::optional<qint64> size;
        QString sha256; // lower-case hexadecimal, empty when not given
        std::optional<QDateTime> modified;
    };

    QList<Entry> files;
    QList<Entry> folders;
    // Whether every entry said whether it is a folder or a file (an entry of no kind is counted
    // a file, which only a listing of files makes sure of).
    bool everyKindGiven = true;

    // Whether the listing holds a file of this name, and of this size and SHA-256 where both
    // sides know them (an empty sha256 or a negative size on the caller's side: not known).
    bool holds(const QString &name, qint64 size, const QString &sha256) const;

    // The listing in an answer text, read in one pass; none when the text is not a readable XML
    // document (an error text, a page, broken or nested beyond the bounds of ServerXml), with
    // the reason in problem.
    static std::optional<FolderListing> read(const QString &answer, QString &problem);
};
