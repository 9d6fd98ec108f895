#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class ExistenceProbe;

// How the file cache's reader and its existence checks take a record's path.
namespace FileCacheRecordPaths {
// An element text as the writer stores it: UTF-8 with the entities appendEscaped() writes,
// decoded to UTF-8 (without a copy when it holds no entity: the text then refers to `raw`).
// False for anything else, which the general reader may read otherwise (a raw carriage return
// is a line feed to it, bytes that are not UTF-8 an error).
bool decodeStoredText(QByteArrayView raw, QByteArray &out);

// Whether a file exists at the record's path. An empty, relative or otherwise invalid path
// counts as a file that does not exist. Readers ignore white space around element texts, so a
// record written with it is tried without it as well (the path is then trimmed).
bool recordFileExists(QString &path, ExistenceProbe &probe);

// A path that recordFileExists() would look up as it is: checking it later gives the same answer.
bool isPlainPath(QByteArrayView utf8);

// A record's texts in UTF-8, the numbers without the white space around them. They may refer to
// the bytes read (QByteArray::fromRawData), which outlive the record.
struct StoredRecord {
    QByteArray path;
    QByteArray modified;
    QByteArray size;
};
// One record exactly as the cache writes it, taken off the front of `rest`, without a general
// XML parser. False when the bytes are not that form (`rest` is then left anywhere).
bool takeStoredRecord(QByteArrayView &rest, StoredRecord &record);
}
