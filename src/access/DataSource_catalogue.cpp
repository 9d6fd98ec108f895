// The named remote operations: one-line wrappers over the table of RemoteCatalogue.h, and the
// operations that build their own parameters.
#include "access/DataSource.h"

#include "base/Log.h"
#include "soap/FaultEvent.h"
#include "soap/StorageWebServiceService.h"

#include <QRegularExpression>
#include <QTimer>

using RemoteCatalogue::Op;

namespace {

// The folder requests of a backup, which such a failure would cost a folder (or a list).
bool retriedOnRuntimeException(Op op)
{
    return op == Op::saveObjectForDisplay || op == Op::getBackupFolderWithoutStubs
        || op == Op::getCaptureContainerTypes;
}

} // namespace

bool DataSource::namesJavaRuntimeException(const FaultEvent &event)
{
    static const QRegularExpression NAME(QStringLiteral(
        "\\bjava\\.(lang|util)(\\.[a-z]+)*\\.(\\w*RuntimeException|ConcurrentModificationException|"
        "NullPointerException|IllegalStateException|IllegalArgumentException|"
        "\\w*IndexOutOfBoundsException|ClassCastException|NoSuchElementException|"
        "UnsupportedOperationException|ArithmeticException|NumberFormatException)\\b"));
    return NAME.match(event.faultString).hasMatch() || NAME.match(event.faultDetail).hasMatch();
}

void DataSource::callCatalogue(Op op, const QString &value, const QString &value2,
                               const FaultHandler &faultHandler,
                               const ResultHandler &resultHandler, const NameValues &nameValues,
                               bool queued)
{
    if (!retriedOnRuntimeException(op)) {
        sendCatalogue(op, value, value2, faultHandler, resultHandler, nameValues, queued);
        return;
    }
    // The operation did not run: the engine failed before it. Sent once more, after a pause.
    const QPointer<DataSource> self(this);
    const FaultHandler retrying = [self, op, value, value2, faultHandler, resultHandler,
                                   nameValues, queued](const FaultEvent &event) {
        if (!self || !namesJavaRuntimeException(event)) {
            if (faultHandler)
                faultHandler(event);
            return;
        }
        Log::write(QStringLiteral("'%1' failed on the server (%2); it is sent once more.")
                       .arg(RemoteCatalogue::operation(op).method, event.faultString));
        QTimer::singleShot(RUNTIME_EXCEPTION_PAUSE, self,
                           [self, op, value, value2, faultHandler, resultHandler, nameValues,
                            queued] {
                               self->sendCatalogue(op, value, value2, faultHandler,
                                                   resultHandler, nameValues, queued);
                           });
    };
    sendCatalogue(op, value, value2, retrying, resultHandler, nameValues, queued);
}

void DataSource::sendCatalogue(Op op, const QString &value, const QString &value2,
                               const FaultHandler &faultHandler,
                               const ResultHandler &resultHandler, const NameValues &nameValues,
                               bool queued)
{
    const RemoteOperation &row = RemoteCatalogue::operation(op);
    if (row.queue == RemoteOperation::Queue::Always)
        queued = true;
    const bool setNormal = queued && row.clearsStatus;
    if (row.texts == 2)
        callRemoteDouble(value, value2, row.method, faultHandler, resultHandler, nameValues,
                         row.requestTimeout, row.failoverPrompt, queued, setNormal);
    else
        callRemote(value, row.method, faultHandler, resultHandler, nameValues, row.requestTimeout,
                   row.failoverPrompt, queued, setNormal);
}

#define VXBACKUP_DEFINE_NO_TEXT(name, ...)                                                      \
    void DataSource::name(const FaultHandler &faultHandler, const ResultHandler &resultHandler, \
                          const NameValues &nameValues)                                         \
    {                                                                                           \
        callCatalogue(Op::name, {}, {}, faultHandler, resultHandler, nameValues, false);        \
    }
#define VXBACKUP_DEFINE_NO_TEXT_NO_MAP(name, ...)                                               \
    void DataSource::name(const FaultHandler &faultHandler, const ResultHandler &resultHandler) \
    {                                                                                           \
        callCatalogue(Op::name, {}, {}, faultHandler, resultHandler, {}, false);                \
    }
#define VXBACKUP_DEFINE_ONE_TEXT(name, ...)                                                     \
    void DataSource::name(const QString &value, const FaultHandler &faultHandler,               \
                          const ResultHandler &resultHandler, const NameValues &nameValues)     \
    {                                                                                           \
        callCatalogue(Op::name, value, {}, faultHandler, resultHandler, nameValues, false);     \
    }
#define VXBACKUP_DEFINE_QUEUE_FLAG(name, ...)                                                   \
    void DataSource::name(const QString &value, const FaultHandler &faultHandler,               \
                          const ResultHandler &resultHandler, const NameValues &nameValues,     \
                          bool queued)                                                          \
    {                                                                                           \
        callCatalogue(Op::name, value, {}, faultHandler, resultHandler, nameValues, queued);    \
    }
#define VXBACKUP_DEFINE_TWO_TEXTS(name, ...)                                                    \
    void DataSource::name(const QString &value, const QString &value2,                          \
                          const FaultHandler &faultHandler, const ResultHandler &resultHandler, \
                          const NameValues &nameValues)                                         \
    {                                                                                           \
        callCatalogue(Op::name, value, value2, faultHandler, resultHandler, nameValues, false); \
    }
// The pass phrase travels scrambled while net encryption is on.
#define VXBACKUP_DEFINE_PASS_PHRASE(name, ...)                                                  \
    void DataSource::name(const QString &value, const QString &value2,                          \
                          const FaultHandler &faultHandler, const ResultHandler &resultHandler, \
                          const NameValues &nameValues)                                         \
    {                                                                                           \
        callCatalogue(Op::name, value, netPassPhrase(value2), faultHandler, resultHandler,      \
                      nameValues, false);                                                       \
    }

VXBACKUP_NO_TEXT_OPERATIONS(VXBACKUP_DEFINE_NO_TEXT)
VXBACKUP_NO_TEXT_NO_MAP_OPERATIONS(VXBACKUP_DEFINE_NO_TEXT_NO_MAP)
VXBACKUP_ONE_TEXT_OPERATIONS(VXBACKUP_DEFINE_ONE_TEXT)
VXBACKUP_ONE_TEXT_QUEUE_FLAG_OPERATIONS(VXBACKUP_DEFINE_QUEUE_FLAG)
VXBACKUP_TWO_TEXT_OPERATIONS(VXBACKUP_DEFINE_TWO_TEXTS)
VXBACKUP_PASS_PHRASE_OPERATIONS(VXBACKUP_DEFINE_PASS_PHRASE)

const QString DataSource::KEYWORD_TYPES_SEARCH = QStringLiteral(
    "<com.quillmar.data.SearchGroup><getFullData>true</getFullData><searchParameters>"
    "<com.quillmar.data.SearchParameter><searchCriteria><objectType><stringRep>KEYWORD TYPE"
    "</stringRep></objectType><operatorType><stringRep>=</stringRep></operatorType>"
    "</searchCriteria></com.quillmar.data.SearchParameter></searchParameters>"
    "</com.quillmar.data.SearchGroup>");

void DataSource::getFileMimeType(const QString &value, const FaultHandler &faultHandler,
                                 const ResultHandler &resultHandler, const NameValues &nameValues)
{
    const RemoteOperation &row = RemoteCatalogue::operation(Op::getFileMimeType);
    callRemoteDouble(value, QStringLiteral("true"), row.method, faultHandler, resultHandler,
                     nameValues, row.requestTimeout, row.failoverPrompt);
}

void DataSource::getObjectChildren(const QString &value, const QString &value2,
                                   const FaultHandler &faultHandler,
                                   const ResultHandler &resultHandler, const NameValues &nameValues)
{
    if (value.isNull() || value2.isNull())
        return;
    callCatalogue(Op::getObjectChildren, value, value2, faultHandler, resultHandler, nameValues,
                  false);
}

void DataSource::getKeywordTypes(const FaultHandler &faultHandler,
                                 const ResultHandler &resultHandler, const NameValues &nameValues)
{
    const RemoteOperation &row = RemoteCatalogue::operation(Op::getKeywordTypes);
    callRemote(KEYWORD_TYPES_SEARCH, row.method, faultHandler, resultHandler, nameValues,
               row.requestTimeout, row.failoverPrompt);
}

void DataSource::saveCroppedImage(const QString &id, const QString &passPhrase,
                                  const std::array<int, 5> &numbers,
                                  const FaultHandler &faultHandler,
                                  const ResultHandler &resultHandler, const NameValues &nameValues)
{
    if (refuseWhenLoggedOut())
        return;
    const RemoteOperation &row = RemoteCatalogue::operation(Op::saveCroppedImage);
    StorageWebServiceService *service = getStorageWebService();
    if (faultHandler)
        service->addStorageWebServiceServiceFaultEventListener(faultHandler);
    if (resultHandler)
        service->addcallRemoteEventListener(resultHandler);
    service->setNameValues(nameValues);
    QStringList parameters{id};
    if (!passPhrase.isNull())
        parameters.append(passPhrase);
    for (const int number : numbers)
        parameters.append(QString::number(number));
    service->setParameters(parameters);
    service->callRemote(m_loginId, m_password,
                        passPhrase.isNull() ? row.method : QStringLiteral("saveEncryptedCroppedImage"),
                        ArrayOf_xsd_string(parameters), row.requestTimeout, row.failoverPrompt);
}
