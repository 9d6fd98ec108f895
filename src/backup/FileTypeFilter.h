#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>

class FileHandle;

// Decides which files a backup run may take: a fixed list of accepted file-name extensions
// (kept as data in accepted_extensions.txt), a few temporary and system names that are always
// rejected, and the rule that empty files are never taken. Folders are not tested here.
class FileTypeFilter
{
public:
    // True when the text is one of the accepted extensions. The caller lower-cases it first;
    // the comparison itself is exact.
    static bool isSafeExtension(const QString &extension);

    // Whether the walk may take this file: its extension (the text after the last dot; a name
    // without a dot has none, which is not the empty extension) must not be "tmp" or "temp",
    // its name not one of the system names, the extension must be accepted, and the file must
    // hold at least one byte.
    static bool accepts(const FileHandle &file);
    // The same for a file's name (in UTF-8, as a walk meets it) and size.
    static bool accepts(QStringView name, qint64 size);
    static bool accepts(QByteArrayView utf8Name, qint64 size);

    // The accepted extensions, the empty one included.
    static const QSet<QString> &acceptedExtensions();
};
