// What follows a completed login: the profile re-read, loggedIn, and the four post-login
// requests (default security allowances, icons, broadcast messages, server addresses).
#include "access/LoginFlow.h"

#include "access/DataSource.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/StatusLineService.h"
#include "platform/ProfileParameters.h"
#include "soap/FaultEvent.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QDomDocument>

#include <stdexcept>

void LoginFlow::reload()
{
    m_profile.setDocument(QDomDocument());
    m_profile.readLocalProfile();
    afterLogin();
}

void LoginFlow::afterLogin()
{
    // The application's own set-up (the backup folders and document types among it) comes
    // first, so that its requests go out before these four.
    emit loggedIn();
    DataSource *dataSource = DataSource::getInstance();
    const FaultHandler applicationFaults = &LoginFlow::applicationFaultHandler;
    dataSource->getDefaultSecurityAllowRemote(applicationFaults);
    dataSource->cacheIcons();
    m_broadcastPoll.request(applicationFaults);
    QPointer<LoginFlow> self(this);
    dataSource->getRemoteStorageEngineURLs(applicationFaults, [self](const ResultEvent &event) {
        if (self) {
            self->remoteStorageEngineURLsHandler(event);
        }
    });
}

void LoginFlow::remoteStorageEngineURLsHandler(const ResultEvent &event)
{
    runGuarded([&] {
        ResultCheck::checkResultForException(this, event.result);
        if (!event.result.isValid()) {
            return;
        }
        QDomDocument document;
        QString problem;
        if (!ServerXml::parse(event.text(), document, problem,
                              QStringLiteral("The server address list"))) {
            throw std::runtime_error(problem.toStdString());
        }
        QStringList urls;
        for (QDomElement server = document.documentElement().firstChildElement();
             !server.isNull(); server = server.nextSiblingElement()) {
            const QString text = server.text();
            // An empty element is an empty address, not a missing one.
            urls.append(text.isNull() ? QStringLiteral("") : text);
        }
        DataSource::getInstance()->setRemoteStorageEngineURLs(urls);
    });
}

void LoginFlow::applicationFaultHandler(const FaultEvent &fault)
{
    runGuarded([&] {
        StatusLineService::setNormalEffect();
        ResultCheck::showErrorDialog(nullptr, ResultCheck::withoutExceptionClass(fault.faultString));
        Log::write(fault.faultDetail);
    });
}
