// The named remote operations: one-line wrappers over the table of RemoteCatalogue.h.
#include "access/DataSource.h"

using RemoteCatalogue::Op;

// Each of these macros turns one row of an operation list into a whole DataSource method. The name
// is used twice, for the method and for its Op value, so the two must be spelled alike or the row
// does not compile. The trailing dots take up whatever further columns a row has, and none of them
// is used here. The two {} arguments are null strings, which stand for texts the operation does
// not have.
#define VXBACKUP_DEFINE_NO_TEXT(name, ...)                                                      \
    void DataSource::name(const FaultHandler &faultHandler, const ResultHandler &resultHandler, \
                          const NameValues &nameValues)                                         \
    {                                                                                           \
        m_calls.callCatalogue(Op::name, {}, {},                                                 \
                              faultHandler, resultHandler, nameValues, false);                  \
    }
// These methods take no name-value map from the caller, so an empty one is passed in its place.
#define VXBACKUP_DEFINE_NO_TEXT_NO_MAP(name, ...)                                               \
    void DataSource::name(const FaultHandler &faultHandler, const ResultHandler &resultHandler) \
    {                                                                                           \
        m_calls.callCatalogue(Op::name, {}, {},                                                 \
                              faultHandler, resultHandler, {}, false);                          \
    }
// The value is handed on exactly as given, so a null string stays null and an empty one stays
// empty. The second text is null.
#define VXBACKUP_DEFINE_ONE_TEXT(name, ...)                                                     \
    void DataSource::name(const QString &value, const FaultHandler &faultHandler,               \
                          const ResultHandler &resultHandler, const NameValues &nameValues)     \
    {                                                                                           \
        m_calls.callCatalogue(Op::name, value, {},                                              \
                              faultHandler, resultHandler, nameValues, false);                  \
    }
// This is the one shape whose last argument comes from the caller; the other macros fix it to
// false.
#define VXBACKUP_DEFINE_QUEUE_FLAG(name, ...)                                                   \
    void DataSource::name(const QString &value, const FaultHandler &faultHandler,               \
                          const ResultHandler &resultHandler, const NameValues &nameValues,     \
                          bool queued)                                                          \
    {                                                                                           \
        m_calls.callCatalogue(Op::name, value, {},                                              \
                              faultHandler, resultHandler, nameValues, queued);                 \
    }
// Both texts have the same type, so swapping them here or at a call site would still compile.
// Their order has to be kept by hand.
#define VXBACKUP_DEFINE_TWO_TEXTS(name, ...)                                                    \
    void DataSource::name(const QString &value, const QString &value2,                          \
                          const FaultHandler &faultHandler, const ResultHandler &resultHandler, \
                          const NameValues &nameValues)                                         \
    {                                                                                           \
        m_calls.callCatalogue(Op::name, value, value2,                                          \
                              faultHandler, resultHandler, nameValues, false);                  \
    }
// The pass phrase travels scrambled while net encryption is on.
#define VXBACKUP_DEFINE_PASS_PHRASE(name, ...)                                                  \
    void DataSource::name(const QString &value, const QString &value2,                          \
                          const FaultHandler &faultHandler, const ResultHandler &resultHandler, \
                          const NameValues &nameValues)                                         \
    {                                                                                           \
        m_calls.callCatalogue(Op::name, value, netPassPhrase(value2),                           \
                              faultHandler, resultHandler, nameValues, false);                  \
    }

// Each list applies the given macro to its rows, so a row named abc in the first list becomes
// DataSource::abc, calling with Op::abc. The expansions are complete function bodies and need no
// semicolon. A row moved to another list gets that list's signature, which must match the
// declaration in the class.
VXBACKUP_NO_TEXT_OPERATIONS(VXBACKUP_DEFINE_NO_TEXT)
VXBACKUP_NO_TEXT_NO_MAP_OPERATIONS(VXBACKUP_DEFINE_NO_TEXT_NO_MAP)
VXBACKUP_ONE_TEXT_OPERATIONS(VXBACKUP_DEFINE_ONE_TEXT)
VXBACKUP_ONE_TEXT_QUEUE_FLAG_OPERATIONS(VXBACKUP_DEFINE_QUEUE_FLAG)
VXBACKUP_TWO_TEXT_OPERATIONS(VXBACKUP_DEFINE_TWO_TEXTS)
VXBACKUP_PASS_PHRASE_OPERATIONS(VXBACKUP_DEFINE_PASS_PHRASE)
