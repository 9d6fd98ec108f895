#pragma once

#include "platform/JournalFile.h"
#include "platform/PreparedReplacement.h"
#include "backup/RunMap.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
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
//
// A confirmed upload must survive a kill or a crash that comes before the next rewrite, and a
// rewrite after each upload would cost writes that grow with the cache. So each record added
// for an upload is appended at once to the journal "backedupfiles.journal" beside the file
// (records in their stored form, one after another, synced within JournalFile's interval), and
// the file itself is rewritten once, at the end of a save; every read takes the journal's
// records too, and the next write folds them in and removes the journal. Other clients read
// the file alone: at rest it keeps its format.
class FileCache
{
public:
    static QString fileName() { return QStringLiteral("backedupfiles.xml"); }
    static QString journalName() { return QStringLiteral("backedupfiles.journal"); }
    // What a killed run left in the private storage folder: the new files of writes cut short
    // (the profile's and the cache's) are removed, and a journal is folded into the cache. For
    // the start of the program, once it holds the profile's lock.
    static void recoverAtStart();

    // Whether a text can be stored in the file at all: XML cannot carry most control
    // characters, lone surrogates, U+FFFE and U+FFFF, even as character references.
    static bool canRecord(QStringView text);
    // The same for a text in UTF-8.
    static bool canRecord(QByteArrayView utf8);

    // A new, empty cache document: <filecache></filecache>.
    static QDomDocument getDefaultProfile();
    // The cache file as a document (through the profile reader), or a null document when it
    // is missing or cannot be read or parsed.
    static QDomDocument getFileCacheXML();

    // Replaces the held records with the file's (none when the file is missing, unreadable or
    // damaged: that is logged), drops every record whose file no longer exists, and enters the
    // digests of the others (path, time and size) into the run map. The file is rewritten when a
    // record was dropped. While the file is unchanged since the last such read, no record has been added
    // since and every record's file is still there, that read is used again: its digests go into
    // the run map without reading and parsing the file once more.
    void readFileCache(RunMap &runMap);
    // The same read on a worker thread, so that a large cache is read and checked while the
    // window goes on (a run reads it during the pause before its walk). The held records and
    // the run map change only when the read is finished: finishRead() waits for it, and every
    // other member that uses the records calls it first. The run map must not be replaced or
    // read for cached keys until then.
    //
    // With AfterWalk, records with a plain path are not checked for their file yet: a run's walk
    // meets most recorded files, and checkRecordsNotMet() afterwards looks up only the others, so
    // that a backed-up tree costs one look-up per file.
    enum class ExistenceChecks { Now, AfterWalk };
    void readFileCacheInBackground(RunMap &runMap, ExistenceChecks checks = ExistenceChecks::Now);
    // After the walk that followed a read with AfterWalk: on a worker thread, drops the records
    // the walk did not meet (RunMap::isBackedUp) whose file no longer exists; when one was dropped,
    // the file is rewritten as it is taken (by finishRead(), as a read is, or by the next write).
    // Records of confirmed uploads are added meanwhile without waiting for it.
    void checkRecordsNotMet(RunMap &runMap);
    // Waits for a read begun by readFileCacheInBackground() and for a check begun by
    // checkRecordsNotMet(), and takes their results; does nothing when none is under way.
    void finishRead();
    // The same for the read alone: a check after the walk goes on. For what needs the run map
    // filled but not the records checked (a save groups its files by the run map's folders, and
    // must not wait for the look-ups of the records the walk did not meet).
    void finishReadLeavingCheck();
    // Records a confirmed upload: appends the record of the file with the modification time and
    // size the handle holds (reading the file first when no records are held) and, before it
    // returns, writes it to the journal, on the disk within JournalFile's interval. A null text,
    // else why the file is not recorded (logged); the held records then do not have it.
    QString addToFileCache(const FileHandle &file);
    // A file examined by a cache load: appended to the held records only, which the load's end
    // writes (a load that is stopped writes nothing).
    void addExaminedFile(const FileHandle &file);
    // The same for a file met by a walk: its folder's native path with the separator and its
    // name, both in UTF-8, and the time and size the walk found.
    void addExaminedRecord(QByteArrayView folderPrefix, QByteArrayView name, qint64 modified,
                           qint64 size);
    // The start of a cache load: a new, empty set of records, which go to the next version of
    // the file as they are added instead of being held (on Unix; elsewhere they are held, as
    // after reset()). writeFileCache() puts that version in place of the file; release() or
    // reset() drops it, and the file keeps its content.
    void startLoad();
    // Writes the held records to the file; does nothing while no records are held. A null text
    // on success, else the reason (logged); the file then keeps its earlier content.
    QString writeFileCache();
    // The end of a save and the start of a run: writes the records added since the file was
    // last written, and those a journal left by an earlier process holds, then removes the
    // journal. Does nothing when there are none. A null text, else the reason (logged); the
    // journal then keeps its records.
    QString foldJournal();
    // Before a save: whether its records can be kept, without rewriting a large cache: the
    // journal can be opened and the file replaced. A null text, else the reason (logged).
    QString checkWritable();
    // Whether records were added since the file was last written or read.
    bool hasUnwrittenRecords() const { return m_unwritten; }

    // One record as stored: the path, and the time and size it was recorded with (-1 when the
    // stored text is not a number).
    struct Record
    {
        QString path;
        qint64 modified = -1;
        qint64 size = -1;
        friend bool operator==(const Record &, const Record &) = default;
    };
    // The records, in the order they were added (reading the file first when none are held).
    QList<Record> records();
    // Takes every record equal to one of these out and writes the file (FileCache_records.cpp).
    // A null text, else the reason (logged); the held records then keep them.
    QString removeRecords(const QList<Record> &records);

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
        DigestTable files; // the digest of each live record (RunMap::digest of its FileLookupKey)
        QList<KeyDigest> order; // with AfterWalk: the digest of each record, in order
        bool checkAfterWalk = false; // reused: the records are checked after the walk
        bool removed = false; // a dead record was dropped
        bool asStored = false; // `records` start with the file's bytes between its opening and closing
        qsizetype fileHolds = -1; // how many bytes of `records` those are
        bool journal = false; // a journal was there: its records follow the file's
        Stamp stamp;
        QStringList log;
    };
    // Reads the file at the path; with `check`, drops dead records and gathers the digests of
    // live ones.
    static Read readFile(const QString &path, bool check, bool afterWalk = false);
    // What the check of the records the walk did not meet found: the held records it was given,
    // without the dead ones.
    struct Pruned
    {
        QByteArray records;
        qsizetype dropped = 0;
    };
    static Pruned pruneRecords(QByteArray records, const QList<KeyDigest> &order,
                               const RunMap::MetFiles &met);
    void takeRead();
    // Takes the check after the walk into the held records; true when it dropped records, which
    // the file then still holds.
    bool takePruned();
    // hold() while a check after the walk may go on: records added meanwhile follow the ones it
    // checks, which it leaves in place.
    void holdWhileChecked();
    // Takes a read into the held records and its digests into the run map (when given one).
    // Returns whether a record was dropped.
    bool take(Read &&read, RunMap *runMap);
    // The held records are about to be replaced: what the file holds of them is no longer known.
    void forgetFileContent();
    static Stamp stampOf(const QString &path);
    static QString filePath();
    static QString journalPathOf(const QString &cachePath);
    // How many of a journal's bytes are whole records.
    static qint64 journalWholeLength(QByteArrayView content);
    // Appends one record to the journal, opening it first; a null text or the reason (logged).
    QString journalRecord(QByteArrayView record);
    QString openJournal();
    // The file holds every record: the journal is no longer needed.
    void dropJournal();
    // Whether a journal with records lies beside the file.
    static bool hasJournalRecords(const QString &cachePath);
    // The stored form of a file's record; empty (logged) when its path cannot be recorded.
    static QByteArray recordOf(const FileHandle &file);
    void holdRecord(const QByteArray &record);
    // The reason a write failed, as callers are given it (logged).
    static QString writeFailure(const QString &error);
    static bool recordsAllExist(const QByteArray &records);
    // A record was appended to the load's buffer, which goes to the new version of the file
    // (startLoad()) when it is full.
    void recordStreamed();
    QString finishLoad();
    void dropLoad();

    bool m_held = false;
    // The serialised <f> elements, in order. While the records the walk did not meet are checked,
    // the check holds those it was given, and these are the ones added since.
    QByteArray m_records;
    qsizetype m_count = 0;
    bool m_unwritten = false;
    // The last read with a run map, while it still describes the file: the digests of its live
    // records, and the file it read.
    bool m_reusable = false;
    DigestTable m_liveFiles;
    QList<KeyDigest> m_liveOrder; // with AfterWalk, the digest of each held record, in order
    // The records a read with AfterWalk has not checked yet: the first m_unchecked.size() held
    // records, with these digests.
    QList<KeyDigest> m_unchecked;
    Stamp m_stamp;
    // How many bytes of m_records the file holds as they stand (it is the opening, those bytes
    // and the closing), or -1 when that is not known. While records are added, the next version
    // of a large file is prepared from them (m_next), so that a write appends only the new ones.
    qsizetype m_fileHolds = -1;
    Stamp m_fileStamp; // the file that m_fileHolds describes
    PreparedReplacement m_next;
    JournalFile m_journal;
    // A cache load's new version of the file, while records go to it: the file being written
    // (-1 when it could not be made), its name, the records not yet written and the first error.
    bool m_streaming = false;
    int m_loadFd = -1;
    QByteArray m_loadTemporary;
    QByteArray m_loadBuffer;
    QString m_loadError;
    // A read under way on a worker thread, and the run map its keys go to.
    std::future<Read> m_reading;
    RunMap *m_readingInto = nullptr;
    std::future<Pruned> m_pruning;
};
