#pragma once

#include <QString>

#include <stdexcept>

// Raised by the result check when a server answer is an error text; its message is the whole
// result text. Handlers catch it in their guard (runGuarded) and skip the rest of their work.
class ServerResultError : public std::runtime_error
{
public:
    // message: what the error dialog shows of it (the whole text when not given).
    explicit ServerResultError(const QString &text, const QString &message = {})
        : std::runtime_error(text.toStdString())
        , m_text(text)
        , m_message(message.isNull() ? text : message)
    {
    }

    QString text() const { return m_text; }
    QString message() const { return m_message; }

private:
    QString m_text;
    QString m_message;
};
