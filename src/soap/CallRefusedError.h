#pragma once

#include <QString>

#include <stdexcept>

// Raised to the code that called an operation when the call may not be sent on the current
// connection; nothing is registered or sent.
class CallRefusedError : public std::runtime_error
{
public:
    explicit CallRefusedError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }

    QString text() const { return m_text; }

private:
    QString m_text;
};
