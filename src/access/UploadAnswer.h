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
// digit: "123", "a1b2-c3d4") or a small well-formed XML text that is not a page and not a
// failure ("<file id='123'/>"). Never one: a page of markup (typed text/html or XHTML, or
// beginning with "<!DOCTYPE html" or "<html" in any case), an XML text whose root or first
// element is named like Error, Fault or Exception in any case (a SOAP fault, "<Error><Code>
// ServiceUnavailable</Code></Error>"), a sentence or anything else. An empty answer confirms only when
// the operator says the server answers nothing (acceptEmpty).
UploadOutcome check(const QString &answer, const QString &contentType, bool acceptEmpty);

// A web page (markup typed text/html or XHTML, or whose document is html): what a captive
// portal, a proxy's login or a maintenance front answers in the server's place. It says nothing
// about the file, only that the server was not reached.
bool isPage(const QString &answer, const QString &contentType);

// Whether the answer counts for the upload queue as a server that cannot be reached: a page,
// unless the operator's rule takes any text that is not an error text (uploadConfirmation
// "text", for servers whose answer is a page).
bool meansServerAway(const QString &answer, const QString &contentType);

// Why the queue waits after such an answer.
extern const QString PAGE_INSTEAD_OF_SERVER;

} // namespace UploadAnswer
