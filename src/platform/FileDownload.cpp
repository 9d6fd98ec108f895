#include "platform/FileDownload.h"

#include "platform/NetworkAccess.h"
#include "platform/Host.h"
#include "base/Log.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

namespace {

// A non-blocking save dialog in the documents folder; without a widget application nothing
// can be asked, so the download is cancelled.
void askWithDialog(const QString &suggestedName, std::function<void(const QString &path)> chosen)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Log::write(QStringLiteral("No place to save '") + suggestedName
                   + QStringLiteral("' can be chosen without a window."));
        chosen(QString());
        return;
    }
    auto *dialog = new QFileDialog(QApplication::activeWindow(), QStringLiteral("Save"),
                                   QDir(Host::instance().documentsDirectory()).filePath(suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen, answered](const QString &path) {
        *answered = true;
        chosen(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [chosen, answered](int) {
        if (!*answered)
            chosen(QString());
        *answered = true;
    });
    dialog->open();
}

FileDownload::Chooser &chooser()
{
    static FileDownload::Chooser instance = askWithDialog;
    return instance;
}

} // namespace

void FileDownload::setChooser(Chooser replacement)
{
    chooser() = replacement ? std::move(replacement) : Chooser(askWithDialog);
}

QString FileDownload::safeFileName(const QString &suggested)
{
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
    QPointer<FileDownload> self(this);
    chooser()(m_name, [self](const QString &path) {
        if (self)
            self->start(path);
    });
}

void FileDownload::cancel()
{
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
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownload::finish);
}

void FileDownload::receive()
{
    const QByteArray chunk = m_reply->readAll();
    if (m_file && m_file->write(chunk) != chunk.size())
        m_reply->abort();
}

void FileDownload::finish()
{
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
        receive();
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
