#pragma once

#include <functional>

// Every sync of a file or a folder to the disk goes through here: the profile, the file cache
// and its journal are relied on only once they are on the disk, and tests watch that they are.
namespace DiskSync {
enum class Kind {
    File,   // the data and the attributes (fsync)
    Data,   // the data and what is needed to read them back (fdatasync)
    Folder, // a folder's entries, after a file in it was created, renamed or removed
};

// 0, or -1 with errno set, as the system call answers.
int sync(int fd, Kind kind);

// Tests: called with the descriptor just before each sync, on the thread that syncs; an empty
// function removes it.
void setObserver(std::function<void(int fd, Kind kind)> observer);
}
