// The alternative addresses of the storage service and the current position among them.
#include "access/DataSource.h"

#include "base/EscapedText.h"
#include "base/Log.h"
#include "platform/OperatorSettings.h"
#include "platform/ServerAddress.h"

#include <QUrl>

namespace {

const QLatin1String WEB_SERVICE_PART("services/StorageWebService");
const QLatin1String SERVLET_PART("StorageServlet");

// The servlet address that belongs to a web-service address: its first web-service path
// replaced by the servlet's (an address without that path stays as it is).
QString servletAddressOf(const QString &webServiceAddress)
{
    QString servlet = webServiceAddress;
    const qsizetype at = servlet.indexOf(WEB_SERVICE_PART);
    if (at >= 0) {
        servlet.replace(at, WEB_SERVICE_PART.size(), SERVLET_PART);
    }
    return servlet;
}

// Moves `current` to the entry after its first occurrence in `list`, wrapping at the end; an
// address not in the list stays.
void advance(const QStringList &list, QString &current)
{
    const qsizetype at = list.indexOf(current);
    if (at >= 0) {
        current = list.at((at + 1) % list.size());
    }
}

} // namespace

QString DataSource::defaultWebServiceAddress()
{
    return ServerAddress::build(QStringLiteral("http"), OperatorSettings::instance().defaultServerHost(),
                                80, WEBSERVICE_PATH)
        .toString();
}

void DataSource::setRemoteStorageEngineURLs(const QStringList &urls)
{
    webServiceUrls = {WEBSERVICE};
    ORIGINAL_WEBSERVICE = WEBSERVICE;
    uploadServletUrls = {UPLOAD_SERVLET};
    const bool secureHome = QUrl(WEBSERVICE).scheme() == QLatin1String("https");
    QStringList refused;
    QStringList downgrades;
    for (const QString &url : urls) {
        if (url.isNull() || url == WEBSERVICE) {
            continue;
        }
        // Only http and https addresses with a proper host and port, and never a plain-http
        // alternative to a home server reached over HTTPS: a failover must not give away the
        // password digest and the files in the clear.
        const QUrl address(url, QUrl::StrictMode);
        if (!ServerAddress::isServiceUrl(address)) {
            refused.append(url);
            continue;
        }
        if (secureHome && address.scheme().toLower() == QLatin1String("http")) {
            downgrades.append(url);
            continue;
        }
        webServiceUrls.append(url);
        const QString servlet = servletAddressOf(url);
        if (servlet != UPLOAD_SERVLET) {
            uploadServletUrls.append(servlet);
        }
    }
    if (!refused.isEmpty()) {
        Log::write(QStringLiteral("Alternative server addresses not used, they are not http or "
                                  "https addresses: ")
                   + EscapedText::oneLine(refused.join(QStringLiteral(", "))));
    }
    if (!downgrades.isEmpty()) {
        Log::write(QStringLiteral("Alternative server addresses not used, they would leave HTTPS "
                                  "for plain HTTP: ")
                   + EscapedText::oneLine(downgrades.join(QStringLiteral(", "))));
    }
}

QString DataSource::failoverToDifferentServer()
{
    if (webServiceUrls.size() <= 1) {
        return QString();
    }
    advance(webServiceUrls, WEBSERVICE);
    advance(uploadServletUrls, UPLOAD_SERVLET);
    return WEBSERVICE;
}

bool DataSource::isOriginalWebService() const
{
    return WEBSERVICE == ORIGINAL_WEBSERVICE;
}
