#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;

// A file streamed from the server into a local file: each piece is written as it arrives, so
// memory holds no more than the reply's bounded buffer. An answer that is the servlet's error
// text ("An error occurred on the server: ...") is a failure, not the file: the start of an
// answer that could be one is held back until it is known to be none. Exactly one of done and
// failed runs, and neither after the fetch is deleted; a fetch that does not end in done removes
// its partial file.
class FileFetch : public QObject
{
    Q_OBJECT

public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Failed = std::function<void(const QString &reason)>;

    // An answer longer than this is a file even when it begins like an error text.
    static constexpr qsizetype MAX_ERROR_TEXT = 64 * 1024;

    // Takes the reply over (it is deleted with the fetch).
    FileFetch(QNetworkReply *reply, const QString &localPath, Progress progress,
              std::function<void()> done, Failed failed, QObject *parent = nullptr);
    ~FileFetch() override;

    // Ends the fetch quietly: the transfer is aborted, the partial file removed, and neither
    // done nor failed runs. Safe from inside one of the fetch's own callbacks.
    void cancel();

signals:
    // After done or failed has run.
    void ended(FileFetch *fetch);

private:
    void receive();
    void finish();
    // Writes what is held back and the piece; false (and the fetch failed) when it cannot.
    bool write(const QByteArray &piece);
    void fail(const QString &reason);
    // Runs the outcome, then says the fetch ended.
    void tell(std::function<void()> outcome);

    QPointer<QNetworkReply> m_reply;
    QFile m_file;
    Progress m_progress;
    std::function<void()> m_done;
    Failed m_failed;
    QByteArray m_held;
    bool m_holding = true;
    bool m_ended = false;
    qint64 m_written = 0;
};
