#include "platform/CurlMulti.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <mutex>

namespace {

CurlMulti *s_instance = nullptr;

} // namespace

CurlMulti &CurlMulti::instance()
{
    if (!s_instance) {
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        s_instance = new CurlMulti;
    }
    return *s_instance;
}

void CurlMulti::remove(CURL *easy)
{
    if (!s_instance || !s_instance->m_transfers.remove(easy))
        return;
    curl_multi_remove_handle(s_instance->m_multi, easy);
    s_instance->renewWhenIdle();
}

void CurlMulti::dropConnections()
{
    if (!s_instance)
        return;
    s_instance->m_renew = true;
    s_instance->renewWhenIdle();
}

void CurlMulti::shutDown()
{
    delete s_instance;
}

CurlMulti::CurlMulti()
    : QObject(QCoreApplication::instance())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_multi = makeMulti();
}

CurlMulti::~CurlMulti()
{
    s_instance = nullptr;
    // The owners' handles stay theirs to clean up; they are no longer driven.
    for (auto it = m_transfers.cbegin(); it != m_transfers.cend(); ++it)
        curl_multi_remove_handle(m_multi, it.key());
    m_transfers.clear();
    curl_multi_cleanup(m_multi);
    // The notifiers are children: they go with this object.
}

bool CurlMulti::add(CURL *easy, Transfer *owner)
{
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    m_transfers.insert(easy, owner);
    return true;
}

int CurlMulti::socketCallback(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (what == CURL_POLL_REMOVE)
        multi->unwatch(socket);
    else
        multi->watch(socket, what);
    return 0;
}

int CurlMulti::timerCallback(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (timeoutMs < 0)
        multi->m_timer.stop();
    else
        multi->m_timer.start(int(qMin(timeoutMs, long(INT_MAX))));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    Watch &watch = m_watches[socket];
    const auto notifier = [this, socket](QSocketNotifier *&slot, QSocketNotifier::Type type,
                                         int event, bool wanted) {
        if (!wanted) {
            if (slot)
                slot->setEnabled(false);
            return;
        }
        if (!slot) {
            slot = new QSocketNotifier(socket, type, this);
            connect(slot, &QSocketNotifier::activated, this,
                    [this, socket, event] { act(socket, event); });
        }
        slot->setEnabled(true);
    };
    notifier(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN, what & CURL_POLL_IN);
    notifier(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT, what & CURL_POLL_OUT);
}

void CurlMulti::unwatch(curl_socket_t socket)
{
    const Watch watch = m_watches.take(socket);
    // Called while curl acts on this socket, possibly from its notifier's own signal: the
    // notifiers stop at once and go later, and a new socket with the same number gets new ones.
    for (QSocketNotifier *notifier : {watch.read, watch.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
    }
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    deliver();
}

void CurlMulti::deliver()
{
    QList<QPair<CURL *, CURLcode>> ended;
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE)
            ended.append({message->easy_handle, message->data.result});
    }
    // Progress first, so that a transfer's last progress comes before its end. An owner's
    // handler may remove any transfer: each is looked up again before it is told.
    const QList<CURL *> running = m_transfers.keys();
    for (CURL *easy : running) {
        if (Transfer *owner = m_transfers.value(easy))
            owner->advanced();
    }
    for (const auto &[easy, result] : std::as_const(ended)) {
        Transfer *owner = m_transfers.take(easy);
        if (!owner)
            continue;
        curl_multi_remove_handle(m_multi, easy);
        owner->finished(result);
    }
    renewWhenIdle();
}

void CurlMulti::renewWhenIdle()
{
    if (!m_renew || !m_transfers.isEmpty())
        return;
    // A new multi handle has an empty connection cache; the old one's sockets are closed.
    m_renew = false;
    m_timer.stop();
    curl_multi_cleanup(m_multi);
    for (const curl_socket_t socket : m_watches.keys())
        unwatch(socket);
    m_multi = makeMulti();
}

CURLM *CurlMulti::makeMulti()
{
    CURLM *multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    return multi;
}
