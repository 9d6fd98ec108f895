// The shared fault and I/O error handlers and the result check.
#include "access/RemoteCalls.h"

#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/StatusLineService.h"
#include "soap/StorageWebServiceService.h"

#include <exception>

namespace {

// The service must not be null; faultHandler tests the event's source before calling this.
QString describe(const StorageWebServiceService *service)
{
    return QStringLiteral("[StorageWebServiceService endpoint=")
        + service->getWebService()->endpointURI() + QLatin1Char(']');
}

} // namespace

// Shows the fault on the status line and logs its details. A standard exception thrown on the way
// is logged here and does not reach the code that raised the event.
void RemoteCalls::faultHandler(const FaultEvent &event)
{
    try {
        const QString text = event.toString();
        // With the message "Disk full" the status line reads "An error occurred: Disk full";
        // without a message the event's text form is shown instead.
        if (!event.message().isEmpty()) {
            Log::write(event.message());
            StatusLineService::setBusyEffect(QStringLiteral("An error occurred: ") + event.message());
        } else {
            StatusLineService::setBusyEffect(QStringLiteral("An unknown error occurred: ") + text);
        }
        if (event.source)
            Log::write(describe(event.source));
        Log::write(text);
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    }
}

void RemoteCalls::faultHandler(const QString &eventText, const QString &sourceText)
{
    try {
        StatusLineService::setBusyEffect(QStringLiteral("An unknown error occurred: ") + eventText);
        if (!sourceText.isEmpty())
            Log::write(sourceText);
        Log::write(eventText);
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    }
}

FaultHandler RemoteCalls::sharedFaultHandler()
{
    // The name faultHandler is overloaded; the lambda's parameter type selects the FaultEvent
    // version. It captures nothing, so it depends on no RemoteCalls object.
    return [](const FaultEvent &event) { faultHandler(event); };
}

// Writes only to the log, event before source; unlike the fault handlers it leaves the status line
// alone.
void RemoteCalls::ioErrorHandler(const QString &eventText, const QString &sourceText)
{
    try {
        Log::write(eventText);
        if (!sourceText.isEmpty())
            Log::write(sourceText);
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    }
}

void RemoteCalls::checkResultForException(QObject *displayObject, const QVariant &result)
{
    // Nothing is caught here, so an exception from the check passes on to the caller.
    ResultCheck::checkResultForException(displayObject, result, true);
}
