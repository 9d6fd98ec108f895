#pragma once

#include "platform/JournalFile.h"

#include <QList>
#include <QString>

// The uploads the server has answered but not yet shown in its listing, kept in a small file
// beside the file cache ("unlisteduploads.journal") for as long as any of them waits: a run
// killed before the listing came leaves them there, and the next run looks them up in their
// folders' listings before it sends them again. Each entry is one line appended at once (synced
// in small groups, JournalFile); the file goes once nothing waits. The file cache's own format
// and journal are not touched.
class ListingConfirmationJournal
{
public:
    struct Entry
    {
        QString server;   // host:port the upload went to
        QString folderId; // the server folder that received it
        QString answerId; // what the server answered
        qint64 size = -1;
        qint64 modificationTime = -1; // ms since the epoch, when the transfer started
        QString sha256;               // of the bytes sent; empty when unknown
        QString path;                 // the file's native path
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static QString fileName() { return QStringLiteral("unlisteduploads.journal"); }
    static QString path();

    // Appends the entry; a failure is logged (the upload is then only as safe as before).
    void add(const Entry &entry);
    // Nothing waits for a listing any more: the file goes.
    void clear();
    // The whole entries of the file (an entry cut short by a kill is left out).
    static QList<Entry> read();

    // The forms at rest, for the reader and its tests.
    static QByteArray line(const Entry &entry);
    static QList<Entry> parse(const QByteArray &content);

private:
    JournalFile m_file;
    bool m_present = false; // the file may exist
};
