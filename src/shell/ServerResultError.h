#pragma once

#include <QString>

#include <stdexcept>

// Raised by the result check when a server answer is an error text; its message is the whole
// result text. Handlers catch it in their guard (runGuarded) and skip the rest of their work.
class ServerResultError : public std::runtime_error
{
public:
    explicit ServerResultError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }

    QString text() const { return m_text; }

private:
    QString m_text;
};
