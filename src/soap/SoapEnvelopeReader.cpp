/*
 * Turns the bytes of a SOAP 1.1 answer into a SoapResponse. The body is first parsed into a Tree
 * of elements that refer to each other by index; decode() then finds the envelope, its headers and
 * its faults or response element, and a Decoder makes QVariants of them, following href references
 * through the tree's id table. A problem at any level is thrown as Malformed, or as its subclass
 * OutOfBounds, and read() turns it into a response of kind Malformed. The Decoder keeps a
 * reference to the Tree, so the Tree must outlive it.
 */
#include "soap/SoapEnvelopeReader.h"

#include "soap/ServerXml.h"
#include "soap/SoapNamespaces.h"

#include <QBuffer>
#include <QHash>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <stdexcept>
#include <vector>

namespace {

// References nest at most this deep; deeper (or cyclic) ones make the answer malformed.
constexpr int MAX_DEPTH = 64;

// Children are indexes into the tree's element vector, not pointers, because the vector moves its
// elements when it grows during parsing.
struct Element
{
    QString ns;
    QString name;
    QXmlStreamAttributes attributes;
    // Character data directly inside this element, joined over all the pieces the reader delivers,
    // also those between child elements. It is kept untrimmed.
    QString text;
    std::vector<int> children;
    // xsi:type resolved against the namespaces in scope.
    QString typeNs;
    // Local part of xsi:type, empty without that attribute. With an undeclared prefix the name is
    // set but typeNs stays empty, so the type matches no standard one.
    QString typeName;
};

// The message is UTF-8, as toStdString() makes it, and read() converts it back with fromUtf8().
struct Malformed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Derives from Malformed so that one catch takes both; read() tells them apart by a dynamic_cast
// to set outOfBounds.
struct OutOfBounds : Malformed
{
    using Malformed::Malformed;
};

// Just the four characters XML counts as white space. QChar::isSpace() would also take the
// no-break space and other Unicode spaces, which are content here.
bool isXmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

QString trimXml(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isXmlSpace(text[start]))
        ++start;
    while (end > start && isXmlSpace(text[end - 1]))
        --end;
    // With nothing to trim the text itself is returned, which shares its data instead of copying
    // it.
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

// The whole document as a small tree, with each element's xsi:type resolved while its
// namespace declarations are in scope.
class Tree
{
public:
    explicit Tree(const QByteArray &body)
    {
        // Read through a device, so that the reader decodes the body a piece at a time instead
        // of holding a decoded copy of all of it.
        QByteArray data = body;
        // QBuffer wants a modifiable array and keeps a pointer to it, so this local (a shared,
        // cheap copy) has to live as long as the device.
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QXmlStreamReader reader(&device);
        // Indexes of the elements not yet closed, outermost first. scopeMarks runs in step with it
        // and holds, for each open element, the length of scope before that element's own
        // declarations.
        std::vector<int> open;
        std::vector<std::pair<QString, QString>> scope; // prefix, namespace
        std::vector<size_t> scopeMarks;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            // A start element is not on the open stack yet, hence the added 1; an end element
            // still is. Checking before the switch keeps a refused element out of the tree.
            const QString refused = ServerXml::refusal(
                reader, int(open.size()) + (token == QXmlStreamReader::StartElement ? 1 : 0));
            if (!refused.isEmpty())
                throw OutOfBounds(refused.toStdString());
            switch (token) {
            case QXmlStreamReader::StartElement: {
                if (m_elements.size() >= size_t(SoapEnvelopeReader::MAX_ELEMENTS))
                    throw OutOfBounds(QStringLiteral("it holds more than %1 elements")
                                          .arg(SoapEnvelopeReader::MAX_ELEMENTS)
                                          .toStdString());
                scopeMarks.push_back(scope.size());
                // Declarations go into scope before xsi:type is looked at, since an element may
                // use a prefix that it declares itself.
                for (const QXmlStreamNamespaceDeclaration &declaration :
                     reader.namespaceDeclarations())
                    scope.emplace_back(declaration.prefix().toString(),
                                       declaration.namespaceUri().toString());
                Element element;
                element.ns = reader.namespaceUri().toString();
                element.name = reader.name().toString();
                element.attributes = reader.attributes();
                const QString type =
                    element.attributes.value(SoapNamespaces::XSI, QStringLiteral("type")).toString();
                if (!type.isEmpty()) {
                    const qsizetype colon = type.indexOf(QLatin1Char(':'));
                    const QString prefix = colon < 0 ? QString() : type.left(colon);
                    // "xsd:string" gives the prefix "xsd" and the name "string". Without a colon
                    // the index is -1, so mid(0) takes the whole text and the empty prefix finds
                    // the default namespace.
                    element.typeName = type.mid(colon + 1);
                    // Searched from the innermost declaration outwards, so that a redeclared
                    // prefix hides the outer one.
                    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
                        if (it->first == prefix) {
                            element.typeNs = it->second;
                            break;
                        }
                    }
                }
                // The position the element will get from push_back() below. The root therefore has
                // index 0, on which decode() relies.
                const int index = int(m_elements.size());
                const QString id = element.attributes.value(QStringLiteral("id")).toString();
                // The first element with an id keeps it; a later duplicate stays in the tree but
                // no reference can reach it.
                if (!id.isEmpty() && !m_ids.contains(id))
                    m_ids.insert(id, index);
                if (!open.empty())
                    m_elements[open.back()].children.push_back(index);
                m_elements.push_back(std::move(element));
                open.push_back(index);
                break;
            }
            case QXmlStreamReader::EndElement:
                open.pop_back();
                // Drops exactly the declarations this element added, so its siblings do not see
                // them.
                scope.resize(scopeMarks.back());
                scopeMarks.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (!open.empty())
                    m_elements[open.back()].text += reader.text();
                break;
            default:
                break;
            }
        }
        // atEnd() is also true after an error, so the loop ends on broken or truncated XML and the
        // error has to be asked for here.
        if (reader.hasError()) {
            throw Malformed(QStringLiteral("%1 at line %2, column %3")
                                .arg(ServerXml::errorText(reader))
                                .arg(reader.lineNumber())
                                .arg(reader.columnNumber())
                                .toStdString());
        }
        if (m_elements.empty())
            throw Malformed("no XML element");
    }

    const Element &at(int index) const { return m_elements[size_t(index)]; }

    // First direct child with that local name, or -1. A null ns matches any namespace.
    int child(int parent, const QString &ns, const QString &name) const
    {
        for (int index : at(parent).children) {
            if (at(index).name == name && (ns.isNull() || at(index).ns == ns))
                return index;
        }
        return -1;
    }

    int byId(const QString &id) const { return m_ids.value(id, -1); }

private:
    // In document order, each parent before its children; at() does not check the index.
    std::vector<Element> m_elements;
    QHash<QString, int> m_ids;
};

// What one decoded value stands for once its references are followed: how many values (itself
// and everything inside) and how many characters or bytes of content.
struct Extent
{
    qint64 values = 0;
    qint64 size = 0;
};

// Decodes each element at most once: a reference to an element already decoded shares its value
// (implicitly shared Qt containers cost nothing to copy). What the shared values stand for is
// still counted at every use, so that a few KB of arrays referring to each other (2^n values
// after n levels) are refused, not handed on.
class Decoder
{
public:
    explicit Decoder(const Tree &tree)
        : m_tree(tree)
    {
    }

    // Decodes one header or return part. Its extent is built up from zero and then added to the
    // total, so both the single value and the whole answer are held to the limits.
    QVariant value(int index, SoapEnvelopeReader::ReturnType expected, int depth = 0)
    {
        Extent extent;
        QVariant decoded = value(index, expected, depth, extent);
        count(extent);
        return decoded;
    }

private:
    // The extent is kept beside the value so that each further reference can add the full count
    // without walking the value again.
    struct Decoded
    {
        QVariant value;
        Extent extent;
    };

    // The order of the cases matters: a reference, then nil, then a base64 type, an array, a
    // struct, and plain text last. Depth grows by one for each reference followed and for each
    // step into a child.
    QVariant value(int index, SoapEnvelopeReader::ReturnType expected, int depth, Extent &extent)
    {
        // This also ends cycles. A target enters m_decoded only once it is fully decoded, so an
        // element that leads back to itself recurses until depth 65 and is refused.
        if (depth > MAX_DEPTH)
            throw Malformed("references nest too deep");
        const Element &element = m_tree.at(index);
        const QString href = element.attributes.value(QStringLiteral("href")).toString();
        if (!href.isEmpty()) {
            // Only references within the document resolve: "#id0" looks up "id0", while an href
            // without "#" counts as unresolved.
            const int target = href.startsWith(QLatin1Char('#')) ? m_tree.byId(href.mid(1)) : -1;
            if (target < 0)
                throw Malformed(QString(QStringLiteral("unresolved reference ") + href).toStdString());
            auto known = m_decoded.constFind(target);
            if (known == m_decoded.cend()) {
                Extent targetExtent;
                QVariant decoded = value(target, expected, depth + 1, targetExtent);
                // Inserted after the recursion, which may itself add to the hash and invalidate
                // iterators; known is therefore taken afresh from insert().
                known = m_decoded.insert(target, {std::move(decoded), targetExtent});
            }
            // An array of two references to a value worth v counts 1 + 2v. Starting from one
            // string, the levels count 1, 3, 7 and so on; the 16th array level would reach 131071
            // and is refused.
            add(extent, known->extent);
            return known->value;
        }
        // Counts this element itself, nil or not. A referring element is not counted, only its
        // target.
        add(extent, {1, 0});
        const QString nil = element.attributes.value(SoapNamespaces::XSI, QStringLiteral("nil"))
                                .toString();
        // Tested before the type, so a nil base64Binary gives a null QVariant and not an empty
        // byte array.
        if (nil == QLatin1String("true") || nil == QLatin1String("1"))
            return QVariant();

        const bool standardType =
            element.typeNs == SoapNamespaces::XSD || element.typeNs == SoapNamespaces::ENCODING;
        if (standardType
            && (element.typeName == QLatin1String("base64Binary")
                || element.typeName == QLatin1String("base64")))
            return sized(bytes(element.text), extent);
        if (isArray(element)) {
            QVariantList list;
            // The expected type concerns the return part itself, so entries and struct members
            // without a type are read as text.
            for (int child : element.children)
                list.append(value(child, SoapEnvelopeReader::ReturnType::String, depth + 1, extent));
            return list;
        }
        if (!element.children.empty()) {
            QVariantMap map;
            // Members that share a name overwrite each other and the last one stays, though each
            // has been counted.
            for (int child : element.children)
                map.insert(m_tree.at(child).name,
                           value(child, SoapEnvelopeReader::ReturnType::String, depth + 1, extent));
            return map;
        }
        // The expectation applies only when there is no xsi:type: an element typed xsd:string
        // stays text even where Base64Binary is expected.
        if (element.typeName.isEmpty() && expected == SoapEnvelopeReader::ReturnType::Base64Binary)
            return sized(bytes(element.text), extent);
        return sized(trimXml(element.text), extent);
    }

    // Adds the content's length, in UTF-16 units for text and bytes for binary, to the extent
    // before the content is moved into the QVariant.
    template <typename Content>
    static QVariant sized(Content content, Extent &extent)
    {
        add(extent, {0, qint64(content.size())});
        return QVariant(std::move(content));
    }

    // Adds, refusing at once a value that stands for more than an answer may.
    static void add(Extent &extent, const Extent &more)
    {
        // Every extent passed on has itself been through this check, so the 64-bit sums stay far
        // from overflowing.
        extent.values += more.values;
        extent.size += more.size;
        if (extent.values > SoapEnvelopeReader::MAX_DECODED_VALUES)
            throw OutOfBounds(QStringLiteral("its references make more than %1 values")
                                  .arg(SoapEnvelopeReader::MAX_DECODED_VALUES)
                                  .toStdString());
        if (extent.size > SoapEnvelopeReader::MAX_DECODED_SIZE)
            throw OutOfBounds(QStringLiteral("its values hold more than %1 MiB")
                                  .arg(SoapEnvelopeReader::MAX_DECODED_SIZE / (1024 * 1024))
                                  .toStdString());
    }

    // The whole answer (its headers and its parts) is held to the same bounds.
    void count(const Extent &extent) { add(m_total, extent); }

    // Either the Array type or the mere presence of arrayType is enough. The length that arrayType
    // declares is not read; the child elements decide, and none gives an empty list.
    static bool isArray(const Element &element)
    {
        return (element.typeNs == SoapNamespaces::ENCODING
                && element.typeName == QLatin1String("Array"))
            || element.attributes.hasAttribute(SoapNamespaces::ENCODING, QStringLiteral("arrayType"));
    }

    // Decodes straight from the text, skipping XML white space, so that a large answer is not
    // copied once more on the way. Padding is optional; anything else is invalid.
    static QByteArray bytes(const QString &text)
    {
        QByteArray decoded;
        // Enough for any input: ten characters reserve 10 / 4 * 3 + 3 = 9 bytes and decode to at
        // most 7.
        decoded.reserve(text.size() / 4 * 3 + 3);
        quint32 group = 0;
        int sextets = 0;
        int padding = 0;
        for (QChar c : text) {
            if (isXmlSpace(c))
                continue;
            const int value = sextet(c.unicode());
            // Padding can only follow two or three characters of a group. An earlier "=" has no
            // sextet value and is refused just below, as is any data after padding.
            if (c == QLatin1Char('=') && sextets >= 2) {
                ++padding;
                continue;
            }
            if (value < 0 || padding > 0)
                throw Malformed("invalid base64 content");
            group = (group << 6) | quint32(value);
            if (++sextets == 4) {
                // The char casts keep the low eight bits of each shift. "TWFu" is 19, 22, 5, 46,
                // which makes the group 0x4D616E and the bytes "Man".
                decoded.append(char(group >> 16)).append(char(group >> 8)).append(char(group));
                group = 0;
                sextets = 0;
            }
        }
        // One leftover character holds six bits, less than a byte. Padding, when present, must
        // fill the group: "TQ==" and "TQ" pass, "TQ=" does not.
        if (sextets == 1 || (padding > 0 && sextets + padding != 4) || padding > 2)
            throw Malformed("invalid base64 content");
        // Two characters carry 12 bits, of which the low 4 are dropped; three carry 18 and lose 2.
        // "TQ" gives 1232 >> 4 = 77, the letter "M".
        if (sextets == 2)
            decoded.append(char(group >> 4));
        else if (sextets == 3)
            decoded.append(char(group >> 10)).append(char(group >> 2));
        return decoded;
    }

    // Value 0 to 63 in the standard base64 alphabet, -1 for anything else, "=" included.
    static int sextet(char16_t c)
    {
        if (c >= u'A' && c <= u'Z')
            return c - u'A';
        if (c >= u'a' && c <= u'z')
            return c - u'a' + 26;
        if (c >= u'0' && c <= u'9')
            return c - u'0' + 52;
        if (c == u'+')
            return 62;
        if (c == u'/')
            return 63;
        return -1;
    }

    const Tree &m_tree;
    // Keyed by the index of the referenced element. Elements reached directly as children are not
    // entered.
    QHash<int, Decoded> m_decoded;
    Extent m_total;
};

// An element's content as XML (local names only), for a fault detail with structure.
void serialize(const Tree &tree, int index, QXmlStreamWriter &writer)
{
    const Element &element = tree.at(index);
    writer.writeStartElement(element.name);
    for (const QXmlStreamAttribute &attribute : element.attributes)
        writer.writeAttribute(attribute.name().toString(), attribute.value().toString());
    // Text is written for leaves only; text mixed in between child elements is dropped. The
    // recursion is bounded because Tree refuses elements deeper than ServerXml::MAX_DEPTH.
    if (element.children.empty())
        writer.writeCharacters(trimXml(element.text));
    for (int child : element.children)
        serialize(tree, child, writer);
    writer.writeEndElement();
}

// Trimmed text of the first child with this name in any namespace; a null string when there is no
// such child.
QString textOf(const Tree &tree, int parent, const char *name)
{
    const int index = tree.child(parent, QString(), QLatin1String(name));
    return index < 0 ? QString() : trimXml(tree.at(index).text);
}

// Reads the texts straight from the tree, not through the Decoder, so references inside a fault
// are not followed.
FaultRecord fault(const Tree &tree, int index)
{
    FaultRecord record;
    record.faultCode = textOf(tree, index, "faultcode");
    record.faultString = textOf(tree, index, "faultstring");
    const int detail = tree.child(index, QString(), QStringLiteral("detail"));
    if (detail >= 0) {
        const Element &element = tree.at(detail);
        if (element.children.empty()) {
            record.faultDetail = trimXml(element.text);
        } else {
            // The children of detail are written one after another without a common root or an XML
            // declaration, so the text is a fragment rather than a document.
            QXmlStreamWriter writer(&record.faultDetail);
            for (int child : element.children)
                serialize(tree, child, writer);
        }
    }
    return record;
}

// In SOAP encoding, root="0" marks an element that is there to be referred to, such as a multiRef,
// and is not the response itself.
bool isIndependentElement(const Element &element)
{
    return element.attributes.value(SoapNamespaces::ENCODING, QStringLiteral("root"))
        == QLatin1String("0");
}

SoapResponse decode(const Tree &tree, SoapEnvelopeReader::ReturnType expected)
{
    if (tree.at(0).ns != SoapNamespaces::ENVELOPE || tree.at(0).name != QLatin1String("Envelope"))
        throw Malformed("the document is not a SOAP 1.1 envelope");
    const int body = tree.child(0, SoapNamespaces::ENVELOPE, QStringLiteral("Body"));
    if (body < 0)
        throw Malformed("the envelope has no Body");

    // One decoder serves headers and parts, so they share decoded targets and one total.
    Decoder decoder(tree);
    SoapResponse response;
    const int header = tree.child(0, SoapNamespaces::ENVELOPE, QStringLiteral("Header"));
    if (header >= 0 && !tree.at(header).children.empty()) {
        QVariantMap headers;
        for (int entry : tree.at(header).children)
            headers.insert(tree.at(entry).name,
                           decoder.value(entry, SoapEnvelopeReader::ReturnType::String));
        response.headers = headers;
    }

    // The response is the first child that is neither a fault nor independent. The loop still
    // visits all children, because one fault anywhere outweighs a response.
    int wrapper = -1;
    for (int child : tree.at(body).children) {
        const Element &element = tree.at(child);
        if (element.ns == SoapNamespaces::ENVELOPE && element.name == QLatin1String("Fault"))
            response.faults.append(fault(tree, child));
        else if (wrapper < 0 && !isIndependentElement(element))
            wrapper = child;
    }
    if (!response.faults.isEmpty()) {
        response.kind = SoapResponse::Kind::Faults;
        return response;
    }
    if (wrapper < 0)
        throw Malformed("the Body holds no response");

    const std::vector<int> &parts = tree.at(wrapper).children;
    // A single part is returned bare, several as a map by name. With no part at all the result
    // stays null and the kind is still Result.
    if (parts.size() == 1) {
        response.result = decoder.value(parts.front(), expected);
    } else if (parts.size() > 1) {
        QVariantMap map;
        for (int part : parts)
            map.insert(tree.at(part).name, decoder.value(part, expected));
        response.result = map;
    }
    response.kind = SoapResponse::Kind::Result;
    return response;
}

} // namespace

namespace SoapEnvelopeReader {

SoapResponse read(const QByteArray &body, ReturnType expectedReturnType)
{
    try {
        // The temporary Tree lives until decode() has returned, which covers the Decoder's
        // reference to it.
        return decode(Tree(body), expectedReturnType);
    } catch (const Malformed &error) {
        // A fresh response, so nothing decoded before the failure gets out.
        SoapResponse response;
        response.kind = SoapResponse::Kind::Malformed;
        response.error = QString::fromUtf8(error.what());
        response.outOfBounds = dynamic_cast<const OutOfBounds *>(&error) != nullptr;
        return response;
    }
}

} // namespace SoapEnvelopeReader
