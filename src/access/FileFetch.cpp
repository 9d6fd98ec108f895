#include "access/FileFetch.h"

#include "base/ResultCheck.h"
#include "base/ServerResultError.h"

#include <QPointer>

#include <cstring>
#include <utility>

namespace {

const QByteArray ERROR_PREFIX = QByteArrayLiteral("An error occurred on the server: ");

// The reason an answer held whole is the servlet's error text; a null QString when it is not.
QString servletError(const QByteArray &answer)
{
    try {
        ResultCheck::checkResultForException(nullptr, answer, false);
    } catch (const ServerResultError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

FileFetch::FileFetch(const StreamingDownload::Request &request, const FetchTarget &target,
                     Progress progress, Done done, Failed failed, QObject *parent)
    : QObject(parent)
    , m_download(std::make_unique<StreamingDownload>(static_cast<StreamingDownload::Receiver &>(*this)))
    , m_use(target.path.isEmpty() ? Use::Hash : target.compare ? Use::Compare : Use::Write)
    , m_file(target.path)
    , m_hash(m_use != Use::Hash)
    , m_progress(std::move(progress))
    , m_done(std::move(done))
    , m_failed(std::move(failed))
{
    QString cannot;
    // Unbuffered: the blocks are written and read whole, with no copy on the way.
    if (m_use == Use::Write && !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        cannot = fileError(QStringLiteral("write"));
    } else if (m_use == Use::Compare && !m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // The server's bytes are still counted and hashed, held against nothing.
        m_localError = fileError(QStringLiteral("read"));
        m_sameAsLocal = false;
    }
    if (cannot.isNull() && !m_download->start(request))
        cannot = QStringLiteral("The download could not be started.");
    if (!cannot.isNull()) {
        // Told on the next turn, as every outcome: the caller has not even seen the fetch yet.
        QMetaObject::invokeMethod(this, [this, cannot] { fail(cannot); }, Qt::QueuedConnection);
    }
}

FileFetch::~FileFetch()
{
    cancel();
}

void FileFetch::cancel()
{
    m_hash.settle(); // the block handed over last is let go of only once the worker is done
    if (!m_ended) {
        m_ended = true;
        if (m_file.isOpen()) {
            m_file.close();
            if (m_use == Use::Write)
                m_file.remove();
        }
    }
    m_download.reset();
}

QString FileFetch::fileError(const QString &doing) const
{
    return QStringLiteral("Cannot ") + doing + QStringLiteral(" '") + m_file.fileName()
        + QStringLiteral("': ") + m_file.errorString();
}

QString FileFetch::receive(QByteArrayView piece)
{
    if (m_holding) {
        m_held += piece;
        const qsizetype known = qMin(m_held.size(), ERROR_PREFIX.size());
        if (m_held.first(known) == ERROR_PREFIX.first(known) && m_held.size() <= MAX_ERROR_TEXT)
            return QString();
        m_holding = false;
        return take(std::exchange(m_held, {}));
    }
    return take(piece);
}

QString FileFetch::take(QByteArrayView piece)
{
    m_taken += piece.size();
    if (m_use == Use::Hash) {
        m_hash.add(piece, [] {});
        return QString();
    }
    if (m_block.isEmpty())
        m_block.reserve(BLOCK_BYTES);
    m_block.append(piece);
    return m_block.size() >= BLOCK_BYTES ? passBlock() : QString();
}

QString FileFetch::passBlock()
{
    bool written = true;
    m_hash.add(m_block, [&] {
        if (m_use == Use::Compare)
            compareBlock();
        else
            written = m_file.write(m_block) == m_block.size();
    });
    // The worker may still be hashing the block: the next is gathered in the other one, which
    // add() has seen hashed.
    std::swap(m_block, m_hashedBlock);
    m_block.resize(0); // keeps its room
    return written ? QString() : fileError(QStringLiteral("write"));
}

void FileFetch::compareBlock()
{
    if (!m_sameAsLocal)
        return; // the rest need not be read: the bytes are known to differ
    m_localBlock.resize(m_block.size());
    const qint64 read = m_file.read(m_localBlock.data(), m_localBlock.size());
    if (read < 0)
        m_localError = fileError(QStringLiteral("read"));
    m_sameAsLocal = read == m_block.size()
        && std::memcmp(m_localBlock.constData(), m_block.constData(), size_t(read)) == 0;
}

bool FileFetch::localEndsHere()
{
    char beyond = 0;
    return m_file.read(&beyond, 1) == 0;
}

void FileFetch::progressed(qint64, qint64 total)
{
    m_total = total;
    if (!m_progress || m_taken == m_toldProgress)
        return;
    if (m_toldProgress >= 0 && m_taken != total && !m_progressClock.hasExpired(PROGRESS_INTERVAL_MS))
        return;
    m_progressClock.start();
    m_toldProgress = m_taken;
    m_progress(m_taken, total);
}

void FileFetch::downloadEnded(const QString &failure)
{
    if (m_ended)
        return;
    if (!failure.isNull()) {
        fail(failure);
        return;
    }
    if (m_holding) {
        if (const QString reason = servletError(m_held); !reason.isNull()) {
            fail(reason);
            return;
        }
        if (const QString cannot = take(std::exchange(m_held, {})); !cannot.isNull()) {
            fail(cannot);
            return;
        }
    }
    if (!m_block.isEmpty()) {
        if (const QString cannot = passBlock(); !cannot.isNull()) {
            fail(cannot);
            return;
        }
    }
    // The last bytes' progress, unless it was told already.
    const QPointer<FileFetch> self(this);
    if (m_progress && m_taken != m_toldProgress) {
        m_toldProgress = m_taken;
        m_progress(m_taken, m_total);
        if (!self || m_ended)
            return;
    }
    const bool same = m_use == Use::Compare && m_sameAsLocal && localEndsHere();
    m_file.close();
    m_ended = true;
    cancel(); // releases the download; the complete file stays
    tell([done = m_done, fetched = FetchedFile{m_taken, m_hash.hex(), same, m_localError}] {
        if (done)
            done(fetched);
    });
}

void FileFetch::fail(const QString &reason)
{
    if (m_ended)
        return;
    cancel();
    tell([failed = m_failed, reason] {
        if (failed)
            failed(reason);
    });
}

void FileFetch::tell(std::function<void()> outcome)
{
    // The outcome may delete this fetch (through its owner): it runs from a copy.
    const QPointer<FileFetch> self(this);
    if (outcome)
        outcome();
    if (self)
        emit ended(this);
}
