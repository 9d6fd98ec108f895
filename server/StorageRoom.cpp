/*
 * Decides whether new content may be stored, from settings read through the store on each check;
 * both checks return quietly or throw StorageFull, and a limit of zero or less switches its check
 * off.
 */
#include "StorageRoom.h"

#include "Util.h"

#include <sys/statvfs.h>

namespace {

constexpr int64_t kDefaultFloorBytes = int64_t(128) << 20;

// Text that does not parse counts as unset.
int64_t settingBytes(ServerContext &ctx, const char *key, int64_t fallback)
{
    std::string text = util::trim(ctx.store->setting(key, ""));
    if (text.empty()) return fallback;
    auto value = util::parseId(text);
    return value ? *value : fallback;
}

} // namespace

namespace room {

void checkDisk(ServerContext &ctx, int64_t bytes)
{
    const int64_t floor = settingBytes(ctx, "minFreeDiskBytes", kDefaultFloorBytes);
    if (floor <= 0) return;
    struct statvfs disk {};
    if (statvfs(ctx.blobs->directory().c_str(), &disk) != 0)
        throw StorageFull("The free disk space of the server cannot be read.");
    // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize.
    const int64_t free = int64_t(disk.f_bavail) * int64_t(disk.f_frsize);
    // With the default floor, 200 MiB free and an upload of 100 MiB would leave 100 MiB, so it is
    // refused.
    if (free - bytes < floor)
        throw StorageFull("The server's disk is full: the upload would leave less than " + std::to_string(floor) + " bytes free.");
}

void checkQuota(ServerContext &ctx, const std::string &loginId, int64_t bytes)
{
    const int64_t quota = settingBytes(ctx, "accountQuotaBytes", 0);
    if (quota <= 0) return;
    const int64_t used = ctx.store->storedBytes(loginId);
    if (used + bytes > quota)
        throw StorageFull("The account's quota of " + std::to_string(quota) + " bytes would be exceeded (" + std::to_string(used)
                          + " bytes are stored).");
}

} // namespace room
