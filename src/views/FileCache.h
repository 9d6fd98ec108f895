#pragma once

#include "platform/PreparedReplacement.h"
#include "views/RunMap.h"

#include <QByteArray>
#include <QDomDocument>
#include <QSet>
#include <QString>
#include <QStringList>

#include <future>

class FileHandle;

// The backed-up file cache "backedupfiles.xml" in the private storage directory: one record per
// completed upload (native path, modification time in ms, size in bytes), in the order they
// were added. The stored form is
//
//   <filecache>
//     <saved>
//       <f>
//         <fn>/path/of/file</fn>
//         <d>1700000000000</d>
//         <s>1234</s>
//       </f>
//     </saved>
//   </filecache>
//
// (UTF-8, no declaration). Reading accepts any root name, "saved" in any case (several of
// them) and any record element name. In memory the records are held as their serialised text,
// so that a rewrite costs little more than writing the bytes; every write replaces the file
// atomically and durably (a new file, synced, renamed over the old one).
class FileCache
{
public:
    static QString fileName() { return QStringLiteral("backedupfiles.xml"); }

    // Whether a text can be stored in the file at all: XML cannot carry most control
    // characters, lone surrogates, U+FFFE and U+FFFF, even as character references.
    static bool canRecord(QStringView text);

    // A new, empty cache document: <filecache></filecache>.
    static QDomDocument getDefaultProfile();
    // The cache file as a document (through the profile reader), or a null document when it
    // is missing or cannot be read or parsed.
    static QDomDocument getFileCacheXML();

    // Replaces the held records with the file's (none when the file is missing, unreadable or
    // damaged: that is logged), drops every record whose file no longer exists, and enters the
    // identity keys of the others into the run map. The file is rewritten when a record was
    // dropped. While the file is unchanged since the last such read, no record has been added
    // since and every record's file is still there, that read is used again: its keys go into
    // the run map without reading and parsing the file once more.
    void readFileCache(RunMap &runMap);
    // The same read on a worker thread, so that a large cache is read and checked while the
    // window goes on (a run reads it during the pause before its walk). The held records and
    // the run map change only when the read is finished: finishRead() waits for it, and every
    // other member that uses the records calls it first. The run map must not be replaced or
    // read for cached keys until then.
    void readFileCacheInBackground(RunMap &runMap);
    // Waits for a read begun by readFileCacheInBackground() and takes its result; does nothing
    // when none is under way.
    void finishRead();
    // Appends the record of one file with the modification time and size the handle holds,
    // reading the file first when no records are held. Does not write.
    void addToFileCache(const FileHandle &file);
    // Writes the held records to the file; does nothing while no records are held. A null text
    // on success, else the reason (logged); the file then keeps its earlier content.
    QString writeFileCache();
    // Before a save: writes the records not yet written, or, when there are none, only checks
    // that the file could be replaced now, without rewriting a large cache. A null text, else
    // the reason (logged), as writeFileCache() gives it.
    QString checkWritable();
    // Whether records were added since the file was last written or read.
    bool hasUnwrittenRecords() const { return m_unwritten; }

    // Reads the file into the held records when none are held (or takes those of the last read
    // again while the file is unchanged).
    void hold();
    // A new, empty set of records (the start of a cache load).
    void reset();
    // Forgets the held records (the start of a run); the next use reads the file again, unless
    // the last read can be used again (readFileCache).
    void release();
    bool isHeld() const { return m_held; }
    qsizetype recordCount() const { return m_count; }

private:
    // What identifies one version of the file: a rewrite is a new file (renamed over the old).
    struct Stamp
    {
        qint64 size = -1;
        qint64 modified = -1;
        qint64 changed = -1;
        quint64 inode = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    // What one read of the file found. Reading touches no member and no shared state, so that
    // it can run on a worker thread; its log entries are written when it is taken.
    struct Read
    {
        bool reused = false; // the records held before still describe the file and all exist
        bool parsed = false; // the file was read and parsed: `records` replaces the held ones
        QByteArray records;
        qsizetype count = 0;
        QSet<KeyDigest> keys;
        QSet<KeyDigest> files;
        bool removed = false; // a dead record was dropped
        bool asStored = false; // `records` are the file's bytes between its opening and closing
        Stamp stamp;
        QStringList log;
    };
    // Reads the file at the path; with `check`, drops dead records and gathers the keys of
    // live ones.
    static Read readFile(const QString &path, bool check);
    // Takes a read into the held records and its keys into the run map (when given one).
    // Returns whether a record was dropped.
    bool take(Read &&read, RunMap *runMap);
    // The held records are about to be replaced: what the file holds of them is no longer known.
    void forgetFileContent();
    static Stamp stampOf(const QString &path);
    static QString filePath();
    // The reason a write failed, as callers are given it (logged).
    static QString writeFailure(const QString &error);
    static bool recordsAllExist(const QByteArray &records);

    bool m_held = false;
    QByteArray m_records; // the serialised <f> elements, in order
    qsizetype m_count = 0;
    bool m_unwritten = false;
    // The last read with a run map, while it still describes the file: the keys of its live
    // records, and the file it read.
    bool m_reusable = false;
    QSet<KeyDigest> m_liveKeys;  // RunMap::digest() of each live record's key
    QSet<KeyDigest> m_liveFiles; // and of its key with its path
    Stamp m_stamp;
    // How many bytes of m_records the file holds as they stand (it is the opening, those bytes
    // and the closing), or -1 when that is not known. While records are added, the next version
    // of a large file is prepared from them (m_next), so that a write appends only the new ones.
    qsizetype m_fileHolds = -1;
    Stamp m_fileStamp; // the file that m_fileHolds describes
    PreparedReplacement m_next;
    // A read under way on a worker thread, and the run map its keys go to.
    std::future<Read> m_reading;
    RunMap *m_readingInto = nullptr;
};
