/*
 * Runs a save as a chain of callbacks: download() asks a chooser for a path, start() opens the
 * save file and posts the request, receive() moves arriving bytes into the file, and finish()
 * commits or drops it and emits the outcome. The choosers are shared by the whole process, while
 * the request, file and reply belong to one object. Nothing is posted until the chooser calls
 * back, at once or much later.
 */
#include "platform/FileDownload.h"

#include "base/Log.h"
#include "platform/NetworkAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

namespace {

// Without the window's save dialog nothing can be asked, so the download is cancelled.
void cannotAsk(const QString &suggestedName, std::function<void(const QString &path)> chosen)
{
    Log::write(QStringLiteral("No place to save '") + suggestedName
               + QStringLiteral("' can be chosen without a window."));
    chosen(QString());
}

struct Choosers
{
    FileDownload::Chooser set;
    FileDownload::Chooser window;
};

Choosers &choosers()
{
    static Choosers instance;
    return instance;
}

void choose(const QString &suggestedName, std::function<void(const QString &path)> chosen)
{
    const Choosers &all = choosers();
    // An empty function counts as false, so clearing `set` brings `window` back into use.
    const FileDownload::Chooser &chooser = all.set ? all.set : all.window;
    if (chooser)
        chooser(suggestedName, std::move(chosen));
    else
        cannotAsk(suggestedName, std::move(chosen));
}

} // namespace

void FileDownload::setChooser(Chooser replacement)
{
    choosers().set = std::move(replacement);
}

void FileDownload::setWindowChooser(Chooser chooser)
{
    choosers().window = std::move(chooser);
}

QString FileDownload::safeFileName(const QString &suggested)
{
    // "C:\docs\a:b.txt" becomes "C:/docs/a:b.txt", then "a:b.txt", then "ab.txt"; a name ending in
    // a slash leaves nothing and gives "download".
    QString name = suggested;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char(':'); });
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    return name;
}

FileDownload::FileDownload(QObject *parent)
    : QObject(parent)
{
}

FileDownload::~FileDownload()
{
    // Nothing is reported from a handle that is going; its unfinished file is dropped.
    if (m_reply) {
        // Disconnected first, because abort() emits finished and would otherwise run finish() on
        // an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void FileDownload::download(const QNetworkRequest &request, const QByteArray &body,
                            const QString &suggestedName)
{
    m_request = request;
    m_body = body;
    m_name = safeFileName(suggestedName);
    // The chooser may answer after this object is deleted; the guarded pointer then makes the
    // answer do nothing.
    QPointer<FileDownload> self(this);
    choose(m_name, [self](const QString &path) {
        if (self)
            self->start(path);
    });
}

void FileDownload::cancel()
{
    // Before there is a reply the flag does the work: start() sees it and emits cancelled even
    // when a path was chosen.
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

void FileDownload::start(const QString &chosenPath)
{
    if (chosenPath.isEmpty() || m_cancelled) {
        emit cancelled();
        return;
    }
    // A chosen folder receives the (already reduced) suggested name.
    m_path = QFileInfo(chosenPath).isDir() ? QDir(chosenPath).filePath(m_name)
                                           : QFileInfo(chosenPath).absoluteFilePath();
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        const QString error = m_file->errorString();
        m_file.reset();
        emit ioError(QStringLiteral("Cannot write '") + m_path + QStringLiteral("': ") + error);
        return;
    }
    m_reply = NetworkAccess::manager().post(m_request, m_body);
    NetworkAccess::limitReadBuffer(m_reply);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::finish);
}

void FileDownload::receive()
{
    const QByteArray chunk = m_reply->readAll();
    // A short write, as on a full disk, aborts the transfer, which leads to finish() and its
    // ioError.
    if (m_file && m_file->write(chunk) != chunk.size())
        m_reply->abort();
}

void FileDownload::finish()
{
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    // Bytes still buffered when the reply ends must reach the file before the commit.
    if (reply->error() == QNetworkReply::NoError)
        receive();
    // commit() is reached only without a network error, so a failed answer does not replace an
    // existing file.
    const bool ok = reply->error() == QNetworkReply::NoError && m_file && m_file->commit();
    const QString error = reply->error() != QNetworkReply::NoError
        ? reply->errorString()
        : (m_file ? m_file->errorString() : QString());
    m_file.reset(); // an uncommitted save file removes its temporary file
    if (ok)
        emit complete(this);
    else
        emit ioError(QStringLiteral("Download of '") + m_name + QStringLiteral("' failed: ") + error);
}
