#pragma once

#include "access/Destination.h"
#include "platform/StreamingDownload.h"
#include "security/Sha256Alongside.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// A file streamed from the server into a local file, against a local file, or only into its
// SHA-256: the bytes are hashed and written (or compared) as curl hands them over, so memory
// holds no more than curl's receive buffer and a block or two, and nothing is read twice. curl's
// small pieces are gathered into blocks of BLOCK_BYTES, each written, or compared with the
// local file's next block, while a worker thread hashes it (and goes on hashing it while the
// next block is gathered); with no file, the pieces are
// hashed here as they come. Comparing settles whether the local file holds exactly the bytes
// sent (their SHA-256 is then its own too) at the cost of reading it once, not of hashing it
// as well. An answer that is the servlet's error text ("An error occurred on the server: ...")
// is a failure, not the file: the start of an answer that could be one is held back until it
// is known to be none. Exactly one of done and failed runs, and neither after the fetch is
// deleted; a fetch that writes and does not end in done removes its partial file (a file
// compared with is never touched).
class FileFetch : public QObject, private StreamingDownload::Receiver
{
    Q_OBJECT

public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Done = std::function<void(const FetchedFile &fetched)>;
    using Failed = std::function<void(const QString &reason)>;

    // An answer longer than this is a file even when it begins like an error text.
    static constexpr qsizetype MAX_ERROR_TEXT = 64 * 1024;
    static constexpr qsizetype BLOCK_BYTES = 1024 * 1024;
    // Progress is told at most this often, and once the whole file has come: each report may
    // redraw the progress line.
    static constexpr qint64 PROGRESS_INTERVAL_MS = 25;

    // Posts the request at once.
    FileFetch(const StreamingDownload::Request &request, const FetchTarget &target,
              Progress progress, Done done, Failed failed, QObject *parent = nullptr);
    ~FileFetch() override;

    // Ends the fetch quietly: the transfer is aborted, the partial file removed, and neither
    // done nor failed runs. Safe from inside one of the fetch's own callbacks.
    void cancel();

signals:
    // After done or failed has run.
    void ended(FileFetch *fetch);

private:
    QString receive(QByteArrayView piece) override;
    void progressed(qint64 received, qint64 total) override;
    void downloadEnded(const QString &failure) override;
    // Hashes and writes or compares the piece (a block at a time); why it cannot be written,
    // or a null text.
    QString take(QByteArrayView piece);
    QString passBlock();
    void compareBlock();
    // Whether the local file ends where the bytes sent did.
    bool localEndsHere();
    QString fileError(const QString &doing) const;
    void fail(const QString &reason);
    // Runs the outcome, then says the fetch ended.
    void tell(std::function<void()> outcome);

    enum class Use { Hash, Write, Compare };

    std::unique_ptr<StreamingDownload> m_download;
    Use m_use;
    QFile m_file;
    Sha256Alongside m_hash;
    Progress m_progress;
    Done m_done;
    Failed m_failed;
    QByteArray m_held;
    QByteArray m_block; // gathered, not yet written nor hashed
    QByteArray m_hashedBlock; // the block handed over last, maybe still being hashed
    QByteArray m_localBlock; // the local file's bytes held against m_block
    bool m_sameAsLocal = true;
    QString m_localError;
    bool m_holding = true;
    bool m_ended = false;
    qint64 m_taken = 0;
    qint64 m_total = -1;
    qint64 m_toldProgress = -1;
    QElapsedTimer m_progressClock;
};
