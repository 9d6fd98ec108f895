#pragma once

#include "soap/EventHandlers.h"

#include <QDomElement>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class QTimer;
class ShownMessages;

// The server's broadcast messages: asked for after each login, then polled once a minute from
// the first answer to the end of the run. Each message element is collected once a run, by its
// serialised text; a new one is shown through the dialog presenter (a dialog in the window, a
// line on standard error headless), once per installation.
class BroadcastPoll : public QObject
{
    Q_OBJECT

public:
    static constexpr int BROADCAST_INTERVAL_MS = 60000;

    explicit BroadcastPoll(QObject *parent = nullptr);
    ~BroadcastPoll() override;

    // The request a login makes; its fault goes to `faultHandler`.
    void request(const FaultHandler &faultHandler);
    void broadcastMessagesHandler(const ResultEvent &event);
    void broadcastTimerListener();
    static void broadcastFaultHandler(const FaultEvent &fault);

    // The broadcast messages received in this run, by their serialised element.
    const QMap<QString, QDomElement> &broadcastCache() const { return m_broadcastCache; }
    // The poll timer; null until the first broadcast result.
    QTimer *broadcastTimer() const { return m_broadcastTimer; }
    // Tests shorten the poll; the product keeps BROADCAST_INTERVAL_MS.
    void setBroadcastInterval(int milliseconds) { m_broadcastInterval = milliseconds; }

private:
    ResultHandler resultHandler();
    void show(const QString &key, const QString &message);

    QTimer *m_broadcastTimer = nullptr;
    int m_broadcastInterval = BROADCAST_INTERVAL_MS;
    QMap<QString, QDomElement> m_broadcastCache;
    // Read from the storage folder with the first message.
    std::unique_ptr<ShownMessages> m_shownMessages;
};
