/*
 * Builds a request envelope front to back in one QByteArray. writeRequest() writes the envelope
 * and the operation element and hands each part, by its type, to a helper that appends a typed or
 * a nil element. Names, texts and attribute values pass through appendEscaped(), which keeps the
 * output ASCII. The helpers use the prefixes xsd and xsi without declaring them, so their output
 * is valid only inside the envelope that writeRequest() opens.
 */
#include "soap/SoapEnvelopeWriter.h"

#include "soap/ArrayOf_xsd_string.h"
#include "soap/SoapNamespaces.h"

namespace {

// The characters XML 1.0 allows. The others, such as most control characters and lone surrogates,
// are forbidden even as character references, so they have to be replaced.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Written in decimal: U+00E9 becomes "&#233;".
void appendReference(QByteArray &out, char32_t c)
{
    out += "&#";
    out += QByteArray::number(uint(c));
    out += ';';
}

// Appends the text with the XML specials escaped and everything outside printable ASCII as a
// character reference, so that the envelope is plain ASCII (and UTF-8) and line ends survive
// the parser's normalisation.
void appendEscaped(QByteArray &out, const QString &text, bool attribute)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair becomes one code point, as a reference to either half would be invalid:
        // D83D DE00 gives "&#128512;". A lone surrogate passes on unchanged and ends as U+FFFD
        // below.
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (c) {
        // Here continue moves on to the next character of the text; only the default case reaches
        // the range check after the switch.
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"':
            out += attribute ? QByteArrayView("&quot;") : QByteArrayView("\"");
            continue;
        // A parser turns a literal carriage return into a line feed, in content as well. Tab and
        // line feed need a reference only in attributes, where they would be read as spaces.
        case '\r': appendReference(out, c); continue;
        case '\t':
        case '\n':
            if (attribute)
                appendReference(out, c);
            else
                out += char(c);
            continue;
        default: break;
        }
        if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else
            appendReference(out, isXmlChar(c) ? c : char32_t(0xFFFD));
    }
}

// The name is written as it stands; only the value is escaped.
void appendAttribute(QByteArray &out, QByteArrayView name, const QString &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
}

void appendNil(QByteArray &out, const QString &name)
{
    out += '<';
    appendEscaped(out, name, false);
    out += " xsi:nil=\"true\"/>";
}

// The content is written unescaped, so the caller must pass escaped text or base64.
void appendTyped(QByteArray &out, const QString &name, QByteArrayView type, QByteArrayView content)
{
    // escapeText() returns pure ASCII, so toLatin1() loses nothing.
    const QByteArray tag = SoapEnvelopeWriter::escapeText(name).toLatin1();
    out += '<';
    out += tag;
    out += " xsi:type=\"";
    out += type;
    out += "\">";
    out += content;
    out += "</";
    out += tag;
    out += '>';
}

void appendString(QByteArray &out, const QString &name, const QVariant &value)
{
    // In Qt 6 a QVariant holding a null QString is not itself null, hence the second test. An
    // empty string that is not null becomes an empty xsd:string element.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull())) {
        appendNil(out, name);
        return;
    }
    QByteArray content;
    appendEscaped(content, value.toString(), false);
    appendTyped(out, name, "xsd:string", content);
}

// Three elements give the type "xsd:string[3]" and three item elements, null ones as nil. The
// prefixes ns2 and soapenc may be used ahead of their declarations, which hold for the whole start
// tag.
void appendArray(QByteArray &out, const QString &name, const QString &arrayNamespace,
                 const ArrayOf_xsd_string &array)
{
    out += '<';
    appendEscaped(out, name, false);
    out += " soapenc:arrayType=\"xsd:string[" + QByteArray::number(array.length()) + "]\"";
    out += " xsi:type=\"ns2:ArrayOf_xsd_string\"";
    appendAttribute(out, "xmlns:ns2", arrayNamespace);
    appendAttribute(out, "xmlns:soapenc", SoapNamespaces::ENCODING);
    out += '>';
    for (const QVariant &element : array.elements())
        appendString(out, QStringLiteral("item"), element);
    out += "</";
    appendEscaped(out, name, false);
    out += '>';
}

} // namespace

namespace SoapEnvelopeWriter {

QString escapeText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    appendEscaped(out, text, false);
    return QString::fromLatin1(out);
}

QByteArray writeRequest(const QString &operation, const QString &operationNamespace,
                        const QString &arrayNamespace, const QList<SoapPart> &parts)
{
    QByteArray out;
    out.reserve(1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope";
    appendAttribute(out, "xmlns:soapenv", SoapNamespaces::ENVELOPE);
    appendAttribute(out, "xmlns:xsd", SoapNamespaces::XSD);
    appendAttribute(out, "xmlns:xsi", SoapNamespaces::XSI);
    // The start tag stays open so that the attributes below can be appended; they also declare
    // ns1.
    out += "><soapenv:Body><ns1:";
    const QByteArray operationTag = escapeText(operation).toLatin1();
    out += operationTag;
    appendAttribute(out, "soapenv:encodingStyle", SoapNamespaces::ENCODING);
    appendAttribute(out, "xmlns:ns1", operationNamespace);
    out += '>';
    for (const SoapPart &part : parts) {
        switch (part.type) {
        case SoapPart::Type::String:
            appendString(out, part.name, part.value);
            break;
        case SoapPart::Type::Base64Binary:
            // Only a null value becomes nil; an empty byte array gives an empty typed element.
            if (part.value.isNull())
                appendNil(out, part.name);
            else
                appendTyped(out, part.name, "xsd:base64Binary", part.value.toByteArray().toBase64());
            break;
        case SoapPart::Type::StringArray:
            // The held type must match exactly; any other value, a null one included, is written
            // as nil.
            if (part.value.metaType() == QMetaType::fromType<ArrayOf_xsd_string>())
                appendArray(out, part.name, arrayNamespace, part.value.value<ArrayOf_xsd_string>());
            else
                appendNil(out, part.name);
            break;
        }
    }
    out += "</ns1:";
    out += operationTag;
    out += "></soapenv:Body></soapenv:Envelope>";
    return out;
}

} // namespace SoapEnvelopeWriter
