// The alternative addresses of the storage service and the current position among them.
#include "access/DataSource.h"

#include "platform/OperatorSettings.h"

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
    return QStringLiteral("http://") + OperatorSettings::instance().defaultServerHost()
        + QStringLiteral(":80") + WEBSERVICE_PATH;
}

void DataSource::setRemoteStorageEngineURLs(const QStringList &urls)
{
    webServiceUrls = {WEBSERVICE};
    ORIGINAL_WEBSERVICE = WEBSERVICE;
    uploadServletUrls = {UPLOAD_SERVLET};
    for (const QString &url : urls) {
        if (url.isNull() || url == WEBSERVICE) {
            continue;
        }
        webServiceUrls.append(url);
        const QString servlet = servletAddressOf(url);
        if (servlet != UPLOAD_SERVLET) {
            uploadServletUrls.append(servlet);
        }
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
