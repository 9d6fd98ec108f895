// Room for new content: the quota of each account and the free-disk floor of the data folder.
// Both are settings (refserver set), read on every check so they change while the server runs:
//   accountQuotaBytes  the most one account may store, in bytes; 0 or empty: no quota (default)
//   minFreeDiskBytes   uploads are refused when they would leave less free disk than this
//                      (default 128 MiB; 0 turns the floor off)
#pragma once

#include "ServerContext.h"

#include <cstdint>
#include <string>

// Refused for want of room: answered as an error text with HTTP 507.
struct StorageFull : ServerError {
    using ServerError::ServerError;
};

namespace room {

constexpr int kStorageFullStatus = 507;

// Throws StorageFull when BYTES more of content would leave less free disk than the floor.
void checkDisk(ServerContext &ctx, int64_t bytes);
// Throws StorageFull when BYTES of new content would take the account LOGINID past its quota.
void checkQuota(ServerContext &ctx, const std::string &loginId, int64_t bytes);

} // namespace room
