// What follows a completed login: the profile re-read, the login announcement, the Backup
// view's refresh, the four post-login requests and the broadcast poll.
#include "window/MainCanvas.h"

#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "platform/ShownMessages.h"
#include "window/ErrorPopup.h"
#include "tabs/VXBackupCaptureView.h"
#include "soap/FaultEvent.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QDomDocument>
#include <QTimer>

#include <stdexcept>

namespace {

// Answers this short hold no message and are not parsed.
constexpr qsizetype BROADCAST_MIN_LENGTH = 10;

// The root element of an XML answer; raises when the answer is not XML.
QDomElement answerRoot(const QString &answer, QDomDocument &document, const char *what)
{
    QString problem;
    if (!ServerXml::parse(answer, document, problem, QString::fromUtf8(what))) {
        throw std::runtime_error(problem.toStdString());
    }
    return document.documentElement();
}

// A result handler that reaches the application object only while it exists.
ResultHandler handlerOf(MainCanvas *canvas, void (MainCanvas::*handler)(const ResultEvent &))
{
    QPointer<MainCanvas> self(canvas);
    return [self, handler](const ResultEvent &event) {
        if (self) {
            (self->*handler)(event);
        }
    };
}

} // namespace

void MainCanvas::reload(const QVariant &result)
{
    Q_UNUSED(result)
    m_profile.setDocument(QDomDocument());
    readLocalProfile();
    afterLogin();
}

void MainCanvas::afterLogin()
{
    emit loginComplete(LoginEvent(LoginEvent::LOGIN_COMPLETE));
    if (m_backupView) {
        m_backupView->captureInit();
        m_backupView->refresh();
    }
    DataSource *dataSource = DataSource::getInstance();
    const FaultHandler applicationFaults = &MainCanvas::faultHandler;
    dataSource->getDefaultSecurityAllowRemote(applicationFaults);
    dataSource->cacheIcons();
    dataSource->getBroadcastMessages(applicationFaults,
                                     handlerOf(this, &MainCanvas::broadcastMessagesHandler));
    dataSource->getRemoteStorageEngineURLs(
        applicationFaults, handlerOf(this, &MainCanvas::remoteStorageEngineURLsHandler));
}

void MainCanvas::remoteStorageEngineURLsHandler(const ResultEvent &event)
{
    runGuarded([&] {
        checkResultForException(this, event.result);
        if (!event.result.isValid()) {
            return;
        }
        QDomDocument document;
        const QDomElement root =
            answerRoot(event.text(), document, "The server address list");
        QStringList urls;
        for (QDomElement server = root.firstChildElement(); !server.isNull();
             server = server.nextSiblingElement()) {
            const QString text = server.text();
            // An empty element is an empty address, not a missing one.
            urls.append(text.isNull() ? QStringLiteral("") : text);
        }
        DataSource::getInstance()->setRemoteStorageEngineURLs(urls);
    });
}

void MainCanvas::broadcastMessagesHandler(const ResultEvent &event)
{
    runGuarded([&] {
        if (!m_broadcastTimer) {
            m_broadcastTimer = new QTimer(this);
            m_broadcastTimer->setInterval(m_broadcastInterval);
            connect(m_broadcastTimer, &QTimer::timeout, this,
                    [this] { runGuarded([this] { broadcastTimerListener(); }); });
            m_broadcastTimer->start();
        }
        checkResultForException(this, event.result);
        const QString answer = event.text();
        if (answer.size() <= BROADCAST_MIN_LENGTH) {
            return;
        }
        QDomDocument document;
        const QDomElement root = answerRoot(answer, document, "The broadcast message list");
        for (QDomElement element = root.firstChildElement(); !element.isNull();
             element = element.nextSiblingElement()) {
            QString key;
            QTextStream stream(&key);
            element.save(stream, -1);
            if (m_broadcastCache.contains(key)) {
                continue;
            }
            const QString message = element.firstChildElement(QStringLiteral("message")).text();
            m_broadcastCache.insert(key, element);
            // Once per installation: a message shown at an earlier start is not shown again.
            if (!message.isEmpty() && !m_shownMessages->wasShown(key)) {
                m_shownMessages->markShown(key);
                DialogPresenter::Dialog dialog;
                dialog.text = ErrorPopup::displayText(message);
                dialog.kind = QStringLiteral("information");
                dialog.buttons = Alert::buttonsFor(Alert::OK);
                dialog.broadcast = true;
                DialogPresenter::show(dialog);
            }
        }
    });
}

void MainCanvas::broadcastTimerListener()
{
    DataSource::getInstance()->getBroadcastMessages(
        &MainCanvas::broadcastFaultHandler, handlerOf(this, &MainCanvas::broadcastMessagesHandler));
}

void MainCanvas::broadcastFaultHandler(const FaultEvent &fault)
{
    runGuarded([&] {
        Log::write(QStringLiteral("Broadcast retrieval failed: ") + fault.faultDetail);
    });
}
