/*
 * Fetches the server's broadcast messages and shows those that are new. Answers to request and to
 * the timer both arrive in broadcastMessagesHandler, which filters them against this run's cache
 * and passes the rest to show, which filters them against the stored record of messages already
 * shown. The two ways differ in their faults: those of request go to the caller, those of the
 * timer are only logged.
 */
#include "access/BroadcastPoll.h"

#include "access/DataSource.h"
#include "base/Alert.h"
#include "base/DialogPresenter.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "platform/ShownMessages.h"
#include "soap/FaultEvent.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QDomDocument>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <stdexcept>

namespace {
// Answers this short hold no message and are not parsed.
constexpr qsizetype BROADCAST_MIN_LENGTH = 10;
} // namespace

BroadcastPoll::BroadcastPoll(QObject *parent)
    : QObject(parent)
{
}

BroadcastPoll::~BroadcastPoll() = default;

ResultHandler BroadcastPoll::resultHandler()
{
    // The answer may arrive after this object is gone; the guarded pointer then makes the handler
    // do nothing.
    QPointer<BroadcastPoll> self(this);
    return [self](const ResultEvent &event) {
        if (self) {
            self->broadcastMessagesHandler(event);
        }
    };
}

void BroadcastPoll::request(const FaultHandler &faultHandler)
{
    DataSource::getInstance()->getBroadcastMessages(faultHandler, resultHandler());
}

void BroadcastPoll::broadcastMessagesHandler(const ResultEvent &event)
{
    runGuarded([&] {
        // Started before the answer is checked, so an answer that carries an error still begins
        // the polling. The interval is read only here: setBroadcastInterval has no effect once the
        // timer exists.
        if (!m_broadcastTimer) {
            m_broadcastTimer = new QTimer(this);
            m_broadcastTimer->setInterval(m_broadcastInterval);
            connect(m_broadcastTimer, &QTimer::timeout, this,
                    [this] { runGuarded([this] { broadcastTimerListener(); }); });
            m_broadcastTimer->start();
        }
        ResultCheck::checkResultForException(this, event.result);
        const QString answer = event.text();
        if (answer.size() <= BROADCAST_MIN_LENGTH) {
            return;
        }
        QDomDocument document;
        QString problem;
        if (!ServerXml::parse(answer, document, problem,
                              QStringLiteral("The broadcast message list"))) {
            throw std::runtime_error(problem.toStdString());
        }
        const QDomElement root = document.documentElement();
        for (QDomElement element = root.firstChildElement(); !element.isNull();
             element = element.nextSiblingElement()) {
            QString key;
            QTextStream stream(&key);
            // Indent -1 adds no whitespace. This text is the key both in the cache and in
            // ShownMessages, so another format would make known messages look new.
            element.save(stream, -1);
            if (m_broadcastCache.contains(key)) {
                continue;
            }
            const QString message = element.firstChildElement(QStringLiteral("message")).text();
            // Cached before it is shown, so a failure in show doesn't bring the message back at
            // the next poll. Elements with an empty message are cached too, though not shown.
            m_broadcastCache.insert(key, element);
            show(key, message);
        }
    });
}

void BroadcastPoll::show(const QString &key, const QString &message)
{
    if (message.isEmpty()) {
        return;
    }
    if (!m_shownMessages) {
        m_shownMessages = std::make_unique<ShownMessages>();
    }
    // Once per installation: a message shown at an earlier start is not shown again.
    if (m_shownMessages->wasShown(key)) {
        return;
    }
    m_shownMessages->markShown(key);
    DialogPresenter::Dialog dialog;
    dialog.text = DialogPresenter::displayText(message);
    dialog.kind = QStringLiteral("information");
    dialog.buttons = Alert::buttonsFor(Alert::OK);
    dialog.broadcast = true;
    DialogPresenter::show(dialog);
}

void BroadcastPoll::broadcastTimerListener()
{
    // Passes a static fault handler, which needs no guard for a deleted object.
    DataSource::getInstance()->getBroadcastMessages(&BroadcastPoll::broadcastFaultHandler,
                                                    resultHandler());
}

void BroadcastPoll::broadcastFaultHandler(const FaultEvent &fault)
{
    runGuarded([&] {
        Log::write(QStringLiteral("Broadcast retrieval failed: ") + fault.faultDetail);
    });
}
