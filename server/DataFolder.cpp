/*
 * Makes the data folder and takes surplus mode bits away from it and what lies under it. Failure
 * in create is thrown as an exception, while in tighten it just leaves the entry out of the count.
 */
#include "DataFolder.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace datafolder {

std::string notInitialised(const std::string &dir)
{
    return dir + " is not a refserver data folder (run refserver init --data " + dir + ")";
}

void create(const std::string &dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create the data folder " + dir + ": " + ec.message());
}

namespace {
bool narrow(const fs::path &path, fs::file_status status)
{
    const fs::perms wanted = fs::is_directory(status) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    // A file at 0644 has 0044 outside 0600 and is narrowed to 0600; one at 0400 has nothing
    // outside and stays, as no bits are added.
    if ((status.permissions() & ~wanted) == fs::perms::none) return false;
    std::error_code ec;
    fs::permissions(path, status.permissions() & wanted, ec);
    return !ec;
}
} // namespace

int tighten(const std::string &dir)
{
    int changed = 0;
    std::error_code ec;
    if (narrow(dir, fs::symlink_status(dir, ec))) ++changed;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // This is the link's own status, so a symbolic link fails both type tests below and its
        // target keeps its mode.
        fs::file_status status = it->symlink_status(ec);
        if (!ec && (fs::is_directory(status) || fs::is_regular_file(status)) && narrow(it->path(), status)) ++changed;
    }
    return changed;
}

} // namespace datafolder
