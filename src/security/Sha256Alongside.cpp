/*
 * Hands pieces to one worker thread through m_piece and m_handed, both guarded by m_mutex. The
 * flag also says who owns m_hash: the worker while it is set, the caller once settle() has seen it
 * cleared. m_changed serves both directions, waking the worker for a piece or the end, and the
 * caller when hashing is done.
 */
#include "security/Sha256Alongside.h"

#include <system_error>

Sha256Alongside::Sha256Alongside(bool onWorker)
{
    if (!onWorker)
        return;
    try {
        m_worker = std::thread([this] { work(); });
    } catch (const std::system_error &) {
        // No thread to spare: add() hashes here.
    }
}

Sha256Alongside::~Sha256Alongside()
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void Sha256Alongside::add(QByteArrayView bytes, const std::function<void()> &alongside)
{
    settle(); // the hash is the worker's until its piece is done
    if (!m_worker.joinable() || bytes.size() < MIN_HANDED_BYTES) {
        alongside();
        m_hash.add(bytes);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_piece = bytes;
        m_handed = true;
    }
    m_changed.notify_all();
    alongside();
}

void Sha256Alongside::settle()
{
    if (!m_worker.joinable())
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_handed; });
}

QString Sha256Alongside::hex()
{
    settle();
    return m_hash.hex();
}

void Sha256Alongside::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_handed || m_ending; });
        // A handed piece goes before the ending flag, so destruction still waits for its hashing.
        if (!m_handed)
            return;
        const QByteArrayView piece = m_piece;
        // Hashing runs unlocked, since m_handed already keeps the caller off m_hash and m_piece.
        lock.unlock();
        m_hash.add(piece);
        lock.lock();
        m_handed = false;
        m_changed.notify_all();
    }
}
