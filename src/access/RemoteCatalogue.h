#pragma once

#include "soap/EventHandlers.h"
#include "soap/NameValues.h"

#include <QList>
#include <QString>

// The server's remote vocabulary as one table: for every named operation of DataSource, the
// server method it sends, its time-out, whether a connection failure may offer to switch
// servers, and whether it goes through the request queue. The lists below are the table; each
// list is one calling shape, and DataSource declares and defines one wrapper per row from them.
//
// Rows: X(wrapper, "remote method", time-out in seconds, failover prompt, ...)

// (fault handler, result handler, name/value map)
#define VXBACKUP_NO_TEXT_OPERATIONS(X)                                                          \
    X(unlockAll, "unlockAll", 30, false)                                                        \
    X(isExecuteSQLEnabledAndAllowed, "isExecuteSQLEnabledAndAllowed", 30, true)                 \
    X(getRootContainers, "getRootFoldersAsTreeXML", 30, true)                                   \
    X(getUsers, "getUsersAsTreeXML", 30, true)                                                  \
    X(getGroups, "getGroupsAsTreeXML", 30, true)                                                \
    X(getRoles, "getRolesAsTreeXML", 30, true)                                                  \
    X(getCaptureQueues, "getCaptureQueuesAsTreeXML", 30, true)                                  \
    X(getWorkflowQueues, "getWorkflowQueuesAsTreeXML", 30, true)                                \
    X(getRoutableWorkflowQueues, "getRoutableWorkflowQueuesAsTreeXML", 30, true)                \
    X(getWorkflowQueuesWithHierarchy, "getWorkflowQueuesWithHierarchyAsTreeXML", 30, true)      \
    X(getVolumes, "getVolumesAsXML", 30, true)                                                  \
    X(synchronizeRecords, "synchronizeRecords", 86400, false)                                   \
    X(synchronizeRecordsIncrementally, "synchronizeRecordsIncrementally", 86400, false)         \
    X(getCaptureQueuesWithoutStubs, "getCaptureQueuesWithoutStubsAsTreeXML", 30, true)          \
    X(getBackupFolderWithoutStubs, "getBackupFolderAsTreeXML", 30, true)                        \
    X(getContainerTypes, "getFolderTypesAsTreeXML", 30, true)                                   \
    X(getCaptureContainerTypes, "getCaptureFolderTypesAsTreeXML", 30, true)                     \
    X(getDocumentIndexContainerTypes, "getDocumentIndexFolderTypesAsTreeXML", 30, true)         \
    X(getAfterIndexEvents, "getAfterIndexEventsAsXML", 30, true)                                \
    X(getRootAdministration, "getRootAdministrationAsTreeXML", 60, true)                        \
    X(refreshVolumesUsedSpace, "refreshVolumesUsedSpace", 28800, false)                         \
    X(getReports, "getReportsAsTreeXML", 30, true)

// (fault handler, result handler)
#define VXBACKUP_NO_TEXT_NO_MAP_OPERATIONS(X)                                                   \
    X(getRemoteStorageEngineURLs, "getRemoteStorageEngineURLsAsXML", 30, true)                  \
    X(getBroadcastMessages, "getBroadcastMessagesAsXML", 10, false)

// (text, fault handler, result handler, name/value map); the last column: always queued.
#define VXBACKUP_ONE_TEXT_OPERATIONS(X)                                                         \
    X(broadcastMessage, "broadcastMessage", 30, false, false)                                   \
    X(getObjectIgnoreMissing, "getObjectIgnoreMissingAsXML", 30, true, false)                   \
    X(getObjectForTree, "getObjectAsTreeXML", 30, true, false)                                  \
    X(executeSql, "executeSql", 600, false, false)                                              \
    X(lockObject, "lockObject", 30, false, false)                                               \
    X(unlockObject, "unlockObject", 30, false, false)                                           \
    X(getDocumentIndexesForContainerTypeForTree, "getDocumentIndexesForFolderTypeAsTreeXML",   \
      30, true, false)                                                                          \
    X(getImageMarkupsForObject, "getImageMarkupsForObjectAsXML", 60, false, false)              \
    X(isActionTypeAllowedBefore, "isActionTypeAllowedBefore", 30, true, false)                  \
    X(resetPassword, "resetPassword", 30, false, false)                                         \
    X(getObjectForDisplay, "getObjectAsDisplayXML", 60, true, false)                            \
    X(getNumberOfPagesForImage, "getNumberOfPagesForImage", 60, true, false)                    \
    X(getObjectObjectTypePermissionsWithObjectId, "getObjectTypePermissionsWithObjectIdAsXML", \
      30, true, false)                                                                          \
    X(getFileByteHash, "getFileByteHash", 30, true, false)                                      \
    X(getFileByteHashes, "getFileByteHashes", 30, true, false)                                  \
    X(getExistingFileByteHashes, "getExistingFileByteHashes", 30, true, false)                  \
    X(doesFileByteHashExist, "doesFileByteHashExist", 600, false, false)                        \
    X(saveObjectForDisplay, "saveObjectAsDisplayXML", 600, false, false)                        \
    X(deleteImageMarkupsForObject, "deleteImageMarkupsForObjectAsXML", 60, false, false)        \
    X(getUniqueFolderTypeIds, "getUniqueFolderTypeIds", 30, true, false)                        \
    X(getObservedObjectPermissions, "getObservedObjectPermissionsAsXML", 30, true, false)       \
    X(checkOut, "checkOut", 30, false, true)                                                    \
    X(checkIn, "checkIn", 30, false, true)                                                      \
    X(generateImagesForFile, "generateImagesForFile", 6000, true, false)                        \
    X(enableHistory, "enableHistory", 30, false, true)                                          \
    X(disableHistory, "disableHistory", 30, false, true)                                        \
    X(processKeywordValueChange, "processKeywordValueChangeAsDisplayXML", 30, true, false)      \
    X(refreshContextMenu, "getObjectContextMenuAsXML", 30, true, false)                         \
    X(getHistoryTransactionsForObject, "getHistoryTransactionsForObjectAsXML", 600, true,      \
      false)                                                                                    \
    X(getAuditMethodData, "getAuditMethodDataAsXML", 600, true, false)                          \
    X(search, "searchAsTreeXML", 600, true, false)                                              \
    X(searchWithoutStubs, "searchAsXML", 600, true, false)                                      \
    X(getObjectPermissions, "getObjectPermissionsAsXML", 30, true, false)                       \
    X(cloneRecords, "cloneRecords", 86400, false, false)                                        \
    X(mergeRoots, "mergeRoots", 86400, false, false)                                            \
    X(getKeywordTypesForContainerType, "getKeywordTypesForFolderType", 30, true, false)         \
    X(getObjectControls, "getObjectControlsAsXML", 30, true, false)                             \
    X(getObjectTypeControls, "getObjectTypeControlsAsXML", 30, true, false)                     \
    X(getPossibleObjectControlValues, "getPossibleObjectControlValuesAsXML", 60, true, false)   \
    X(getPossibleFolderTypeKeywordValues, "getPossibleFolderTypeKeywordValuesAsXML", 30, true, \
      false)

// (text, fault handler, result handler, name/value map, queued = default); the last two
// columns: the default of the queue flag, and whether a queued call clears the status line.
#define VXBACKUP_ONE_TEXT_QUEUE_FLAG_OPERATIONS(X)                                              \
    X(getObject, "getObjectAsXML", 30, true, false, false)                                      \
    X(deleteObject, "deleteObject", 6000, false, true, true)                                    \
    X(shredObject, "shredObject", 60000, false, true, true)                                     \
    X(isEncrypted, "isEncrypted", 30, true, false, false)                                       \
    X(getFileAndBytes, "getFileAndBytesAsXML", 600, true, false, false)

// (first text, second text, fault handler, result handler, name/value map); the last column:
// always queued.
#define VXBACKUP_TWO_TEXT_OPERATIONS(X)                                                         \
    X(getContainerTypeKeywordValuesAsDisplayXML, "getFolderTypeKeywordValuesAsDisplayXML", 30,  \
      true, false)                                                                              \
    X(getContainerTypeKeywordAndSystemValuesAsDisplayXML,                                       \
      "getFolderTypeKeywordAndSystemValuesAsDisplayXML", 30, true, false)                       \
    X(getObjectWithTypeForDisplay, "getObjectWithTypeAsDisplayXML", 60, true, false)            \
    X(getFileIdsForObject, "getFileIdsForObjectAsXML", 30, true, false)                         \
    X(getUserProfileDataForUser, "getUserProfileDataForUserAsXML", 30, true, false)             \
    X(deleteWorkflowItemReference, "deleteWorkflowItemReference", 600, false, false)            \
    X(getObservedObjectPermissionsWithType, "getObservedObjectPermissionsWithTypeAsXML", 30,    \
      true, false)                                                                              \
    X(assignCheckOut, "assignCheckOut", 600, false, true)                                       \
    X(getNewObjectForDisplay, "getNewObjectAsDisplayXML", 30, true, false)                      \
    X(moveWorkflowItems, "moveWorkflowItems", 600, false, false)                                \
    X(moveObject, "moveObject", 3600, false, false)                                             \
    X(copyObject, "copyObject", 3600, false, false)                                             \
    X(getReportData, "getReportDataAsXML", 600, true, false)                                    \
    X(searchWithMaxSearchResults, "searchWithMaxSearchResultsAsTreeXML", 600, true, false)      \
    X(getPossibleObjectTypeControlValues, "getPossibleObjectTypeControlValuesAsXML", 60, true,  \
      false)                                                                                    \
    X(copyVolume, "copyVolume", 86400, true, false)                                             \
    X(setVolumeMaxSpace, "setVolumeMaxSpace", 60, true, false)                                  \
    X(moveVolume, "moveVolume", 86400, true, false)

// Two texts, the second a file's pass phrase, sent in the scrambled network form while net
// encryption is on: (first text, pass phrase, fault handler, result handler, name/value map).
#define VXBACKUP_PASS_PHRASE_OPERATIONS(X)                                                      \
    X(encryptFile, "encryptFile", 600, false)                                                   \
    X(decryptFile, "decryptFile", 600, false)                                                   \
    X(testDecryptFile, "testDecryptFile", 600, false)                                           \
    X(getNumberOfPagesForImageDecrypted, "getNumberOfPagesForImageDecrypted", 60, true)         \
    X(getFileAndBytesDecrypted, "getFileAndBytesDecryptedAsXML", 600, true)

// Operations that build their own parameters; their signatures are written out in DataSource.
// The last column: the texts they take from the caller.
#define VXBACKUP_BUILT_OPERATIONS(X)                                                            \
    X(getFileMimeType, "getFileMimeType", 30, true, 1)                                          \
    X(getObjectChildren, "getObjectChildrenWithTypeAsTreeXML", 60, true, 2)                     \
    X(getKeywordTypes, "searchAsXML", 60, true, 0)                                              \
    X(saveCroppedImage, "saveCroppedImage", 600, false, 1)

// One row of the table.
struct RemoteOperation
{
    enum class Queue {
        Never,      // sent at once
        Always,     // through the request queue, without clearing the status line
        CallerFlag, // a last argument of the wrapper decides
    };

    QString wrapper;
    QString method;
    int requestTimeout = 30;
    bool failoverPrompt = true;
    Queue queue = Queue::Never;
    // The default of the caller's queue flag.
    bool queuedByDefault = false;
    // A queued call clears the status line when the queue is empty after it.
    bool clearsStatus = false;
    // Parameter texts the server method takes from the caller: 0, 1 or 2.
    int texts = 0;
};

// The wrappers' declarations, one shape per list, for DataSource's class body. A null text is
// absent: a call without its first text goes without a parameter array.
#define VXBACKUP_DECLARE_NO_TEXT(name, ...)                                                     \
    void name(const FaultHandler &faultHandler, const ResultHandler &resultHandler,             \
              const NameValues &nameValues = {});
#define VXBACKUP_DECLARE_NO_TEXT_NO_MAP(name, ...)                                              \
    void name(const FaultHandler &faultHandler, const ResultHandler &resultHandler);
#define VXBACKUP_DECLARE_ONE_TEXT(name, ...)                                                    \
    void name(const QString &value, const FaultHandler &faultHandler,                           \
              const ResultHandler &resultHandler, const NameValues &nameValues = {});
#define VXBACKUP_DECLARE_QUEUE_FLAG(name, method, timeout, prompt, byDefault, clears)           \
    void name(const QString &value, const FaultHandler &faultHandler,                           \
              const ResultHandler &resultHandler, const NameValues &nameValues = {},            \
              bool queued = byDefault);
#define VXBACKUP_DECLARE_TWO_TEXTS(name, ...)                                                   \
    void name(const QString &value, const QString &value2, const FaultHandler &faultHandler,    \
              const ResultHandler &resultHandler, const NameValues &nameValues = {});
#define VXBACKUP_DECLARE_CATALOGUE_WRAPPERS                                                     \
    VXBACKUP_NO_TEXT_OPERATIONS(VXBACKUP_DECLARE_NO_TEXT)                                       \
    VXBACKUP_NO_TEXT_NO_MAP_OPERATIONS(VXBACKUP_DECLARE_NO_TEXT_NO_MAP)                         \
    VXBACKUP_ONE_TEXT_OPERATIONS(VXBACKUP_DECLARE_ONE_TEXT)                                     \
    VXBACKUP_ONE_TEXT_QUEUE_FLAG_OPERATIONS(VXBACKUP_DECLARE_QUEUE_FLAG)                        \
    VXBACKUP_TWO_TEXT_OPERATIONS(VXBACKUP_DECLARE_TWO_TEXTS)                                    \
    VXBACKUP_PASS_PHRASE_OPERATIONS(VXBACKUP_DECLARE_TWO_TEXTS)

namespace RemoteCatalogue {

// The operations, one per row, in the table's order.
enum class Op {
#define VXBACKUP_CATALOGUE_ENUM(name, ...) name,
    VXBACKUP_NO_TEXT_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
    VXBACKUP_NO_TEXT_NO_MAP_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
    VXBACKUP_ONE_TEXT_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
    VXBACKUP_ONE_TEXT_QUEUE_FLAG_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
    VXBACKUP_TWO_TEXT_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
    VXBACKUP_PASS_PHRASE_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
    VXBACKUP_BUILT_OPERATIONS(VXBACKUP_CATALOGUE_ENUM)
#undef VXBACKUP_CATALOGUE_ENUM
};

const QList<RemoteOperation> &operations();
const RemoteOperation &operation(Op op);
// The row of a wrapper by its name; nullptr for a name the table does not hold.
const RemoteOperation *find(const QString &wrapper);

} // namespace RemoteCatalogue
