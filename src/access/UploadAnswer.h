#pragma once

#include <QString>

// What the upload servlet's answer to a transfer says about the file, once the transfer ended
// with HTTP 2xx and the answer passed the server-error check. Only a confirmation lets the file
// be recorded as backed up: a server in maintenance, a proxy or a full disk may answer 2xx with
// a page or a sentence while storing nothing.
struct UploadOutcome
{
    bool confirmed = false;
    // Why the answer is no confirmation: "the server did not confirm the upload: " and the
    // start of the answer. Empty when confirmed.
    QString reason;
};

namespace UploadAnswer {

// Longer answers are not confirmations: a server confirms with an id or a small XML text.
constexpr qsizetype MAX_CONFIRMATION_CHARS = 64 * 1024;

// A confirmation is a plain id (one word of letters, digits and "-_.:{}" holding at least one
// digit: "123", "a1b2-c3d4") or a small well-formed XML text that is not an HTML page
// ("<file id='123'/>"). An HTML page (typed text/html, or beginning with "<!DOCTYPE html" or
// "<html" in any case), a sentence or anything else is not. An empty answer confirms only when
// the operator says the server answers nothing (acceptEmpty).
UploadOutcome check(const QString &answer, const QString &contentType, bool acceptEmpty);

} // namespace UploadAnswer
