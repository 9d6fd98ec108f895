// The catalogue's rows as calls, the folder requests sent once more when the server's SOAP
// engine failed before the operation ran, and the operations that build their own parameters.
#include "access/RemoteCalls.h"

#include "access/LoginState.h"
#include "base/Log.h"
#include "soap/FaultEvent.h"
#include "soap/StorageWebServiceService.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

using RemoteCatalogue::Op;

namespace {

// The folder requests of a backup, which such a failure would cost a folder (or a list).
bool retriedOnRuntimeException(Op op)
{
    // Operations outside this list report their first fault straight to the caller; callCatalogue
    // gives only these three a second attempt.
    return op == Op::saveObjectForDisplay || op == Op::getBackupFolderWithoutStubs
        || op == Op::getCaptureContainerTypes;
}

} // namespace

// Searches both texts of the fault, so the class name may stand anywhere in either.
// "java.util.ConcurrentModificationException" is found, "java.io.IOException" is not, because only
// names under java.lang and java.util count.
bool RemoteCalls::namesJavaRuntimeException(const FaultEvent &event)
{
    // The \w* prefixes admit longer names: "java.lang.ArrayIndexOutOfBoundsException" matches
    // through IndexOutOfBoundsException.
    static const QRegularExpression NAME(QStringLiteral(
        "\\bjava\\.(lang|util)(\\.[a-z]+)*\\.(\\w*RuntimeException|ConcurrentModificationException|"
        "NullPointerException|IllegalStateException|IllegalArgumentException|"
        "\\w*IndexOutOfBoundsException|ClassCastException|NoSuchElementException|"
        "UnsupportedOperationException|ArithmeticException|NumberFormatException)\\b"));
    return NAME.match(event.faultString).hasMatch() || NAME.match(event.faultDetail).hasMatch();
}

void RemoteCalls::callCatalogue(Op op, const QString &value, const QString &value2,
                                const FaultHandler &faultHandler,
                                const ResultHandler &resultHandler, const NameValues &nameValues,
                                bool queued)
{
    if (!retriedOnRuntimeException(op)) {
        sendCatalogue(op, value, value2, faultHandler, resultHandler, nameValues, queued);
        return;
    }
    // The operation did not run: the engine failed before it. Sent once more, after a pause.
    const QPointer<RemoteCalls> self(this);
    // Captured by value, because the fault can arrive after callCatalogue has returned and its
    // reference parameters are gone.
    const FaultHandler retrying = [self, op, value, value2, faultHandler, resultHandler,
                                   nameValues, queued](const FaultEvent &event) {
        // Once this object is gone there is nothing to send through, so even a retryable fault
        // goes to the caller.
        if (!self || !namesJavaRuntimeException(event)) {
            if (faultHandler)
                faultHandler(event);
            return;
        }
        Log::write(QStringLiteral("'%1' failed on the server (%2); it is sent once more.")
                       .arg(RemoteCatalogue::operation(op).method, event.faultString));
        // The pause is in milliseconds. Self is also the timer's context object, so Qt drops the
        // callback if the object is destroyed meanwhile, and the lambda can use self without
        // testing it.
        QTimer::singleShot(RUNTIME_EXCEPTION_PAUSE, self,
                           [self, op, value, value2, faultHandler, resultHandler, nameValues,
                            queued] {
                               // Passes the caller's own fault handler, not the retrying one, so a
                               // second fault reaches the caller and there is no third attempt.
                               self->sendCatalogue(op, value, value2, faultHandler,
                                                   resultHandler, nameValues, queued);
                           });
    };
    sendCatalogue(op, value, value2, retrying, resultHandler, nameValues, queued);
}

void RemoteCalls::sendCatalogue(Op op, const QString &value, const QString &value2,
                                const FaultHandler &faultHandler,
                                const ResultHandler &resultHandler, const NameValues &nameValues,
                                bool queued)
{
    const RemoteOperation &row = RemoteCatalogue::operation(op);
    // A row such as checkOut goes to the queue even when the caller passed false.
    if (row.queue == RemoteOperation::Queue::Always)
        queued = true;
    // The status line is cleared only for a call that is really queued: deleteObject with queued
    // true gives setNormal true, with queued false it gives false.
    const bool setNormal = queued && row.clearsStatus;
    // Rows without texts also take the callRemote branch; a null value then leaves out the
    // parameter array.
    if (row.texts == 2)
        callRemoteDouble(value, value2, row.method, faultHandler, resultHandler, nameValues,
                         row.requestTimeout, row.failoverPrompt, queued, setNormal);
    else
        callRemote(value, row.method, faultHandler, resultHandler, nameValues, row.requestTimeout,
                   row.failoverPrompt, queued, setNormal);
}

// One search parameter, object type equal to KEYWORD TYPE, with full data requested.
const QString RemoteCalls::KEYWORD_TYPES_SEARCH = QStringLiteral(
    "<com.quillmar.data.SearchGroup><getFullData>true</getFullData><searchParameters>"
    "<com.quillmar.data.SearchParameter><searchCriteria><objectType><stringRep>KEYWORD TYPE"
    "</stringRep></objectType><operatorType><stringRep>=</stringRep></operatorType>"
    "</searchCriteria></com.quillmar.data.SearchParameter></searchParameters>"
    "</com.quillmar.data.SearchGroup>");

// Calls callRemoteDouble itself because the row counts only the caller's one text; sendCatalogue
// would choose callRemote for it and lose the "true".
void RemoteCalls::getFileMimeType(const QString &value, const FaultHandler &faultHandler,
                                  const ResultHandler &resultHandler,
                                  const NameValues &nameValues)
{
    const RemoteOperation &row = RemoteCatalogue::operation(Op::getFileMimeType);
    callRemoteDouble(value, QStringLiteral("true"), row.method, faultHandler, resultHandler,
                     nameValues, row.requestTimeout, row.failoverPrompt);
}

void RemoteCalls::getObjectChildren(const QString &value, const QString &value2,
                                    const FaultHandler &faultHandler,
                                    const ResultHandler &resultHandler,
                                    const NameValues &nameValues)
{
    // Neither handler is called in this case, so a caller must not wait for one. Only null texts
    // stop the call; an empty, non-null text is still sent.
    if (value.isNull() || value2.isNull())
        return;
    callCatalogue(Op::getObjectChildren, value, value2, faultHandler, resultHandler, nameValues,
                  false);
}

void RemoteCalls::getKeywordTypes(const FaultHandler &faultHandler,
                                  const ResultHandler &resultHandler,
                                  const NameValues &nameValues)
{
    // This row shares the server method "searchAsXML" with searchWithoutStubs, so killCalls with
    // that name aborts both kinds of call. Its time-out is 60 seconds, not 600.
    const RemoteOperation &row = RemoteCatalogue::operation(Op::getKeywordTypes);
    callRemote(KEYWORD_TYPES_SEARCH, row.method, faultHandler, resultHandler, nameValues,
               row.requestTimeout, row.failoverPrompt);
}

// Drives a web-service client directly, since its six or seven parameters do not fit the one-text
// and two-text calls. It therefore has to make the login check itself and is never queued.
void RemoteCalls::saveCroppedImage(const QString &id, const QString &passPhrase,
                                   const std::array<int, 5> &numbers,
                                   const FaultHandler &faultHandler,
                                   const ResultHandler &resultHandler,
                                   const NameValues &nameValues)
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
    // The same null test chooses the method name below, and the two must agree. A null pass phrase
    // gives id and five numbers, six texts; any other, even an empty one, comes second and makes
    // seven.
    if (!passPhrase.isNull())
        parameters.append(passPhrase);
    for (const int number : numbers)
        parameters.append(QString::number(number));
    service->setParameters(parameters);
    // The encrypted method has no row of its own and uses this row's 600 seconds and its disabled
    // failover prompt.
    service->callRemote(m_login.getLoginId(), m_login.getPassword(),
                        passPhrase.isNull() ? row.method : QStringLiteral("saveEncryptedCroppedImage"),
                        ArrayOf_xsd_string(parameters), row.requestTimeout, row.failoverPrompt);
}
