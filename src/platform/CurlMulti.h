#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <curl/curl.h>

class QSocketNotifier;

// libcurl's multi interface driven by the Qt event loop, which carries the servlet uploads: curl
// says which sockets it waits on and when its next time-out falls, and socket notifiers and a
// single-shot timer hand those events back to it. The file's bytes go from disk to the socket in
// large reads on this thread, with no hand-over to another thread per block; kept-alive
// connections are reused from one transfer to the next.
//
// curl's callbacks only record what happened. A transfer's owner hears of it once curl has
// returned, so an owner may start, remove or delete transfers from its handlers.
class CurlMulti : public QObject
{
public:
    // The owner of one easy handle it has set up.
    class Transfer
    {
    public:
        virtual ~Transfer() = default;
        // curl has worked on the transfers; this one's callbacks may have recorded progress.
        virtual void advanced() = 0;
        // The transfer has ended with this result and is out of the multi handle.
        virtual void finished(CURLcode result) = 0;
    };

    // The process's one multi handle, made on first use.
    static CurlMulti &instance();
    // Takes a handle out (a running transfer is aborted); its owner hears nothing more. Does
    // nothing for a handle that is not in, or once the multi handle is gone.
    static void remove(CURL *easy);
    // Connections made so far are not reused: the trusted certificates have changed.
    static void dropConnections();
    // The multi handle goes, before the application object does (at exit).
    static void shutDown();

    // Starts the transfer; false when curl refuses the handle.
    bool add(CURL *easy, Transfer *owner);

private:
    CurlMulti();
    ~CurlMulti() override;

    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    CURLM *makeMulti();
    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int timerCallback(CURLM *multi, long timeoutMs, void *self);
    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    // Lets curl act on the socket (or on its time-out), then tells the owners.
    void act(curl_socket_t socket, int events);
    void deliver();
    void renewWhenIdle();

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QHash<CURL *, Transfer *> m_transfers;
    bool m_renew = false;
};
