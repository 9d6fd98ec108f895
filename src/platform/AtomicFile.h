#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>

// Replaces a small file of the private storage folder (the profile, the file cache) whole,
// atomically and durably: the parts are written to a new owner-only file beside it, every
// write is checked, the data are synced to the disk, the new file is renamed over the old one
// and the folder is synced, so that after a crash or a power cut the file is either the old one
// or the new one, never a part of either. A symbolic link at the path stays: the file it leads
// to is the one replaced. The new file keeps the mode of the file it replaces.
namespace AtomicFile {
// A null text on success; otherwise the reason, with the system's own error text. On failure
// the old file is left as it was and no temporary file is left behind.
QString replace(const QString &path, std::initializer_list<QByteArrayView> parts);
// Whether replace() could put a file at the path now, without writing it: a new file can be
// made beside it, and no folder stands in its place. A null text, or the reason as replace()
// would give it. A full disk shows only when a write fails.
QString checkReplaceable(const QString &path);
// The file a write to the path replaces: the path itself, or the file that a symbolic link
// there leads to (through every further link), whether or not that file exists yet.
QString resolvedTarget(const QString &path);
// Removes the new files that writes killed midway left beside the file (its name followed by
// a dot and six letters or digits). Only for the process that holds the profile's lock: another
// one's write under way would lose its new file.
void removeLeftovers(const QString &path);

#ifdef Q_OS_UNIX
// The two steps of replace(), for a writer that fills the new file in stages; `path` is the
// resolved target.
// Creates the new, owner-only file beside the one at the path: its descriptor, and its name in
// `temporary`; or -1 and the reason in `error`.
int createBeside(const QString &path, QByteArray &temporary, QString &error);
// Writes the parts at the new file's current offset, gives it the mode of the file at the path,
// syncs it, closes the descriptor, renames the new file over the one at the path and syncs the
// folder. On failure the new file is gone.
QString finish(int fd, const QByteArray &temporary, const QString &path,
               std::initializer_list<QByteArrayView> parts);

// Helpers of the writers of the private storage folder.
QString systemError(const char *step, int error);
// Writes the whole part (a short write is continued); false with errno set.
bool writeAll(int fd, QByteArrayView part);
// Syncs the folder holding the path; a null text or the reason.
QString syncFolderOf(const QString &path);
#endif
}
