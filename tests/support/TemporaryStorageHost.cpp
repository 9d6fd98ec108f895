/*
 * Registers the object as the process's host and unregisters it on destruction.
 */
#include "TemporaryStorageHost.h"

TemporaryStorageHost::TemporaryStorageHost()
{
    Host::setInstance(this);
}

TemporaryStorageHost::~TemporaryStorageHost()
{
    Host::setInstance(nullptr);
}
