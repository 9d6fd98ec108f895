// The request queue: queued remote calls and uploads, sent one at a time by a 10 ms tick.
#include "access/UploadQueue.h"

#include "access/RemoteCalls.h"
#include "base/Guard.h"
#include "base/StatusLineService.h"

#include <QTimer>

UploadQueue::UploadQueue(const LoginState &login, RemoteCalls &calls)
    : m_login(login)
    , m_calls(calls)
{
    m_outage.setGiveUpAfter(qint64(OperatorSettings::instance().outageGiveUp()) * 1000);
}

QTimer *UploadQueue::startQueueTimer()
{
    auto *timer = new QTimer(this);
    timer->setInterval(QUEUE_INTERVAL);
    connect(timer, &QTimer::timeout, this, &UploadQueue::queueTimerListener);
    timer->start();
    return timer;
}

void UploadQueue::queuePacket(CallPacket packet)
{
    m_queue.append(std::move(packet));
    m_queue.first().ready = true;
}

void UploadQueue::clearQueue()
{
    m_queue.clear();
    // Nothing waits for the server any more.
    if (m_outage.reset()) {
        m_outageReason.clear();
        emit uploadOutageChanged();
    }
}

void UploadQueue::releaseFirstPacket()
{
    if (!m_queue.isEmpty())
        m_queue.first().ready = true;
}

void UploadQueue::requestFaultListener(const FaultEvent &)
{
    releaseFirstPacket();
}

void UploadQueue::requestDoneListener(const ResultEvent &)
{
    releaseFirstPacket();
}

void UploadQueue::requestByteArrayDoneListener(const ResultEvent &)
{
    releaseFirstPacket();
}

void UploadQueue::queueTimerListener()
{
    if (m_queueStopped) {
        // Only the status line's owner may clear it: an empty queue under a set stop is idle.
        if (!m_queue.isEmpty()) {
            StatusLineService::setNormalEffect();
            clearQueue();
        }
        return;
    }
    if (m_queue.isEmpty() || !m_queue.first().ready)
        return;
    runGuarded([this] {
        CallPacket &first = m_queue.first();
        if (first.callType == QLatin1String("uploadfile")) {
            startUploadPacket(first);
            return;
        }
        const CallPacket packet = m_queue.takeFirst();
        try {
            sendCallPacket(packet);
        } catch (...) {
            // A call that never went out releases nothing by itself: the queue must not wait.
            releaseFirstPacket();
            throw;
        }
        if (m_queue.isEmpty() && packet.setNormal)
            StatusLineService::setNormalEffect();
    });
}

void UploadQueue::sendCallPacket(const CallPacket &packet)
{
    m_calls.sendPacket(
        packet, [this](const FaultEvent &event) { requestFaultListener(event); },
        [this, bytes = packet.callType == QLatin1String("callremotebytearray")](
            const ResultEvent &event) {
            if (bytes)
                requestByteArrayDoneListener(event);
            else
                requestDoneListener(event);
        });
}
