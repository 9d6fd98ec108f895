#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <future>
#include <initializer_list>

// The next version of a large file that grows at its end, made ready before it is written: a
// worker thread copies the part of the file that stays into a new, unnamed, owner-only file in
// the same folder and syncs it to the disk. The write then appends only the new end, syncs it,
// gives the new file a name and renames it over the old one, as AtomicFile::replace() does, so
// that only the appended bytes wait for the disk. The file itself is not touched until that
// rename, and a crash leaves no copy behind. Where unnamed files cannot be made (systems other
// than Linux and Android, some file systems) no copy is ever ready and the caller writes the
// whole file.
class PreparedReplacement
{
public:
    PreparedReplacement() = default;
    ~PreparedReplacement();
    PreparedReplacement(const PreparedReplacement &) = delete;
    PreparedReplacement &operator=(const PreparedReplacement &) = delete;

    // Starts copying the first `keep` bytes of the file at the path; drops a copy made before.
    void prepare(const QString &path, qint64 keep);
    // Waits for a copy under way. True when a copy is ready and the file at the path is still
    // the one it copied.
    bool isReadyFor(const QString &path);
    // The number of bytes the ready copy holds.
    qint64 kept() const { return m_copy.keep; }
    // Appends the parts to the ready copy and puts it in place of the file at the path, durably.
    // A null text on success, else the reason (the file then keeps its content). Either way the
    // copy is used up.
    QString commit(const QString &path, std::initializer_list<QByteArrayView> parts);
    // Drops the copy (after one under way ends).
    void discard();

private:
    struct Copy
    {
        int fd = -1;
        qint64 keep = 0;
        // What identifies the file copied: a write puts a new file in its place.
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = -1;
        qint64 changed = -1;
    };
    static Copy makeCopy(const QString &path, qint64 keep);
    static void drop(Copy &copy);
    void settle();

    std::future<Copy> m_copying;
    Copy m_copy;
};
