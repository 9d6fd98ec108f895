#pragma once

#include <QString>

#include <functional>

class QDomDocument;
class QXmlStreamAttributes;
class QXmlStreamReader;

// Every XML text that comes from a server (SOAP envelopes, and the documents carried inside
// answers: trees, lists, permissions, icons, broadcast messages, address lists) is read within
// these bounds. Qt's DOM parser takes time that grows with the square of a document's depth and
// its copying and saving recurse once per level, so a hostile, deeply nested answer would freeze
// or crash the client; no real answer nests anywhere near this deep. A document type declaration
// (and with it entity expansion) has no place in an answer either.
namespace ServerXml {

inline constexpr int MAX_DEPTH = 256;

// Why the reader's current token may not be read on: a document type declaration, or a start
// element nested deeper than MAX_DEPTH (depth counts the elements open, this one included).
// Empty when it may.
QString refusal(const QXmlStreamReader &reader, int depth);

// The reader's error without its closing full stop, to be followed by where it was found.
QString errorText(const QXmlStreamReader &reader);

// Parses a server's text into document. False, with the reason in problem, when the text is not
// well-formed XML, holds a document type declaration or nests deeper than MAX_DEPTH; what
// names the document in the reason ("The broadcast message list").
bool parse(const QString &text, QDomDocument &document, QString &problem, const QString &what);

// Reads a server's text in one pass, without building a document: `token` gets the reader at
// each token, with the depth of the elements open (an element's own start and end included; the
// root is 1). False, with the reason in problem as for parse(), when the text breaks the rules;
// tokens before the fault have been seen.
bool readTokens(const QString &text, const QString &what,
                const std::function<void(const QXmlStreamReader &, int depth)> &token,
                QString &problem);

// Reads a server's list (one child element of the root per entry) in one pass, without building
// a document: each child's attributes go to `child`, in document order. False, with the reason
// in problem as for parse(), when the text breaks the rules.
bool readRootChildren(const QString &text, const QString &what,
                      const std::function<void(const QXmlStreamAttributes &)> &child,
                      QString &problem);

} // namespace ServerXml
