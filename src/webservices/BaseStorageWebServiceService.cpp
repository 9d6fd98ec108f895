/*
 * Sets up a web-service core as a QObject child of its service, using DEFAULT_ENDPOINT when the
 * endpoint given is empty.
 */
#include "webservices/BaseStorageWebServiceService.h"

#include "webservices/StorageWebServiceService.h"

BaseStorageWebServiceService::BaseStorageWebServiceService(const QString &endpoint,
                                                           StorageWebServiceService *parentService)
    : QObject(parentService)
    , m_endpointURI(endpoint.isEmpty() ? DEFAULT_ENDPOINT : endpoint)
    , m_parentService(parentService)
{
}

BaseStorageWebServiceService::~BaseStorageWebServiceService() = default;
