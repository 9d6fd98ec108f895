#pragma once

#include "platform/FileHandle.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QNetworkReply;
class QSaveFile;

// A download saved to a local file the user chooses: the user is asked where to save first (the
// suggested name offered is reduced to a bare file name), then the POST answer streams into a
// temporary file beside the chosen one, which replaces it only when the answer is complete.
// A failed or cancelled download leaves nothing behind.
class FileDownload : public QObject
{
    Q_OBJECT

public:
    // Asks the user where to save a file, offering `suggestedName`; `chosen` later receives the
    // chosen path (a file, or a folder to save the suggested name in), or an empty text when
    // the user cancelled. The default is the window's save dialog (setWindowChooser) and,
    // without one, a cancel; tests answer directly. An empty function restores the default.
    using Chooser = std::function<void(const QString &suggestedName,
                                       std::function<void(const QString &path)> chosen)>;
    static void setChooser(Chooser chooser);
    // The non-blocking save dialog of the window build, installed by the application shell.
    static void setWindowChooser(Chooser chooser);

    // The last path element of `suggested` with control characters and path separators
    // removed; "download" when nothing usable is left (empty, "." or "..").
    static QString safeFileName(const QString &suggested);

    explicit FileDownload(QObject *parent = nullptr);
    ~FileDownload() override;

    // Asks where to save, then posts `body` with `request` and saves the answer.
    void download(const QNetworkRequest &request, const QByteArray &body,
                  const QString &suggestedName);
    // Aborts the transfer (an ioError follows) or, before it started, drops it.
    void cancel();

    // The chosen file; a null handle before the user chose.
    FileHandle file() const { return m_path.isEmpty() ? FileHandle() : FileHandle(m_path); }

signals:
    // The file is complete in its chosen place.
    void complete(FileDownload *download);
    void ioError(const QString &text);
    // The user chose no place: nothing was downloaded.
    void cancelled();

private:
    void start(const QString &chosenPath);
    void receive();
    void finish();

    QNetworkRequest m_request;
    QByteArray m_body;
    QString m_name;
    QString m_path;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    bool m_cancelled = false;
};
