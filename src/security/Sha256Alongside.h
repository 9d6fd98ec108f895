#pragma once

#include "security/Sha256.h"

#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The SHA-256 of bytes that the caller also has other work to do with (write them to disk,
// compare them): a worker thread hashes each piece while that work runs here, on the same bytes,
// with no copy, and goes on while the caller gathers the next piece, so that a stream of pieces
// takes the longer of the two and not their sum. The bytes of a piece handed over must stay as
// they are until the next add(), settle() or hex() has returned. Small pieces, or all of them
// without a worker (asked for none, or no thread to spare), are hashed here after the work.
class Sha256Alongside
{
public:
    // Below this, handing a piece over costs about what hashing it here does.
    static constexpr qsizetype MIN_HANDED_BYTES = 64 * 1024;

    explicit Sha256Alongside(bool onWorker);
    ~Sha256Alongside();
    Sha256Alongside(const Sha256Alongside &) = delete;
    Sha256Alongside &operator=(const Sha256Alongside &) = delete;

    // Hashes `bytes` while `alongside` runs, and maybe after it has: the pieces are hashed in
    // the order given.
    void add(QByteArrayView bytes, const std::function<void()> &alongside);
    // Waits until the piece handed over last has been hashed: its bytes are the caller's again.
    void settle();
    // The digest of everything added, in lower-case hexadecimal; empty when OpenSSL failed.
    // Nothing may be added afterwards.
    QString hex();

private:
    void work();

    Sha256 m_hash; // the worker's while a piece is handed over
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArrayView m_piece;
    bool m_handed = false;
    bool m_ending = false;
    std::thread m_worker;
};
