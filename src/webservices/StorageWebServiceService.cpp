/*
 * Creates the core for the given endpoint as a child, deleted along with the service.
 */
#include "webservices/StorageWebServiceService.h"

StorageWebServiceService::StorageWebServiceService(const QString &endpoint, QObject *parent)
    : QObject(parent)
    , m_core(new BaseStorageWebServiceService(endpoint, this))
{
}

StorageWebServiceService::~StorageWebServiceService() = default;
