/*
 * Holds one process-wide pointer without owning it: replacing it deletes nothing.
 */
#include "soap/FailoverAddresses.h"

namespace {
FailoverAddresses *g_addresses = nullptr;
}

FailoverAddresses *FailoverAddresses::instance()
{
    return g_addresses;
}

void FailoverAddresses::setInstance(FailoverAddresses *addresses)
{
    g_addresses = addresses;
}
