/*
 * Turns the text of a SOAP 1.1 request into a SoapCall. parseSoapCall checks the raw bytes, then
 * the parsed tree, then the envelope, and hands the operation element to readCall. That matches
 * its child elements to the parts listed in kOperations and decodes them through a Reader, which
 * follows references, shares repeated values and totals the decoded bytes. Text parts are decoded
 * before the admission check, large parts after it. Nodes and the Reader point into the pugixml
 * document and must not outlive it; the SoapCall does not depend on it.
 */
#include "SoapEnvelope.h"

#include "Util.h"

#include <algorithm>
#include <pugixml.hpp>

#include <cstring>
#include <unordered_map>

namespace {

const char kEnvelope11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEnvelope12[] = "http://www.w3.org/2003/05/soap-envelope";

enum class PartKind { Text, Bytes, Array };
struct Part { const char *name; PartKind kind; };

// The order of the parts matters as well as their names: accessorsByPart gives an accessor with an
// unknown name to the part at the same index, so reordering a list changes what such requests
// mean.
const std::map<std::string, std::vector<Part>> kOperations = {
    {"callRemote", {{"loginId", PartKind::Text}, {"password", PartKind::Text}, {"method", PartKind::Text}, {"parameters", PartKind::Array}}},
    {"callRemoteByteArray", {{"loginId", PartKind::Text}, {"password", PartKind::Text}, {"method", PartKind::Text}, {"parameters", PartKind::Array}}},
    {"saveFile", {{"loginId", PartKind::Text}, {"password", PartKind::Text}, {"id", PartKind::Text}, {"name", PartKind::Text}, {"parentContainerId", PartKind::Text}, {"bytes", PartKind::Bytes}}},
    {"getFileBytes", {{"loginId", PartKind::Text}, {"password", PartKind::Text}, {"fileId", PartKind::Text}}},
};

// Thrown by the helpers below and caught in parseSoapCall, which copies both fields into the
// SoapParseError. It does not derive from std::exception, so a handler for that type would miss
// it.
struct Failure {
    std::string code;
    std::string message;
};

std::string localName(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// "soapenv:Body" gives "soapenv"; a name without a colon gives an empty prefix, which namespaceOf
// takes as the default namespace.
std::string prefixOf(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return colon ? std::string(name, size_t(colon - name)) : std::string();
}

// Walks from NODE up to the document and takes the first declaration found, so an inner xmlns
// overrides an outer one. For the prefix "ns1" it looks for the attribute "xmlns:ns1"; an
// undeclared prefix gives an empty string.
std::string namespaceOf(pugi::xml_node node, const std::string &prefix)
{
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (pugi::xml_node n = node; n; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str()))
            return a.value();
    return {};
}

std::string elementNamespace(pugi::xml_node node) { return namespaceOf(node, prefixOf(node.name())); }

pugi::xml_attribute attributeByLocalName(pugi::xml_node node, const char *local)
{
    for (pugi::xml_attribute a : node.attributes()) {
        std::string n = a.name();
        // A declaration such as xmlns:nil has the local name "nil" and would otherwise be taken
        // for the attribute.
        if (n.rfind("xmlns", 0) == 0) continue;
        if (localName(a.name()) == local) return a;
    }
    return {};
}

bool isNil(pugi::xml_node node)
{
    pugi::xml_attribute a = attributeByLocalName(node, "nil");
    return a && (std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0);
}

// The node after NODE in document order within ROOT, or an empty node at the end.
pugi::xml_node nextInDocument(pugi::xml_node node, pugi::xml_node root)
{
    if (node.first_child()) return node.first_child();
    while (node && node != root && !node.next_sibling()) node = node.parent();
    return node && node != root ? node.next_sibling() : pugi::xml_node();
}

// The deepest element nesting of the document (its document element is level 1), found
// without recursion; stops counting once LIMIT is passed.
int elementDepth(const pugi::xml_document &doc, int limit)
{
    int deepest = 0;
    int depth = 0;
    for (pugi::xml_node node = doc.first_child(); node && deepest <= limit;) {
        // An element counts when it is entered and is taken off again when it is left: for an
        // element with two empty children the depth goes 1, 2, 1, 2, 1, 0 and the result is 2.
        // Text nodes do not change it.
        if (node.type() == pugi::node_element) deepest = std::max(deepest, ++depth);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Leave NODE and every ancestor that has no next sibling.
        while (node) {
            if (node.type() == pugi::node_element) --depth;
            if (node.next_sibling()) {
                node = node.next_sibling();
                break;
            }
            node = node.parent();
        }
    }
    return deepest;
}

// More than the number of nodes the parser would make of BODY: every element needs a '<',
// every attribute a '=', and text nodes lie between them. Counted before anything is built,
// so a flood of tiny elements costs a scan, not a document of them.
size_t nodeBound(const std::string &body)
{
    size_t markup = 0;
    // An '=' in text or in base64 padding counts too, so a body can reach the limit with fewer
    // real nodes.
    for (char c : body) markup += c == '<' || c == '=';
    return markup;
}

class Reader {
public:
    Reader(pugi::xml_node root, size_t maxDecodedBytes) : maxDecodedBytes_(maxDecodedBytes)
    {
        collect(root);
    }

    // Follows href="#id" to the multiRef element holding the value.
    pugi::xml_node resolve(pugi::xml_node node) const
    {
        // Each round either returns or follows one reference, so a value may lie behind up to
        // seven of them. A longer chain, or a reference that leads back to itself, ends in the
        // fault below instead of looping forever.
        for (int depth = 0; depth < 8; ++depth) {
            pugi::xml_attribute href = node.attribute("href");
            if (!href) return node;
            std::string ref = href.value();
            if (ref.empty() || ref[0] != '#')
                throw Failure{"soapenv:Client", "Only local href references are supported: " + ref};
            auto it = ids_.find(ref.substr(1));
            if (it == ids_.end())
                throw Failure{"soapenv:Client", "The reference " + ref + " could not be resolved."};
            node = it->second;
        }
        throw Failure{"soapenv:Client", "The references nest too deeply."};
    }

    // The simple value of ACCESSOR; a value that several accessors reference is decoded once.
    SharedText text(pugi::xml_node accessor, const std::string &part)
    {
        pugi::xml_node node = resolve(accessor);
        // Nil is looked for on the resolved element, not on the accessor that refers to it.
        if (isNil(node)) return nullptr;
        // The address of pugixml's node object identifies the element, so two accessors that refer
        // to one multiRef meet in the same entry.
        auto [cached, fresh] = texts_.try_emplace(node.internal_object());
        if (fresh) {
            std::string out;
            for (pugi::xml_node child : node.children()) {
                // Text and CDATA sections are joined in document order, since one value may be
                // split into several nodes. An element without children gives an empty string,
                // which is not the same as nil.
                if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                    out += child.value();
                else if (child.type() == pugi::node_element)
                    throw Failure{"soapenv:Client", "The part '" + part + "' holds elements where a simple value was expected."};
            }
            cached->second = std::make_shared<const std::string>(std::move(out));
        }
        // Charged on every call, cached or not: a 1 MiB value referenced by 100 accessors counts
        // as 100 MiB and breaks the default cap of 64 MiB.
        count(cached->second->size());
        return cached->second;
    }

    // A nil array gives nothing, while an array without members or declared size gives an empty
    // list. Members go through text(), so each may itself be a reference or nil and counts against
    // the cap.
    std::optional<std::vector<SharedText>> array(pugi::xml_node accessor)
    {
        pugi::xml_node node = resolve(accessor);
        if (isNil(node)) return std::nullopt;
        std::vector<SharedText> items;
        for (pugi::xml_node child : node.children()) {
            if (child.type() == pugi::node_element)
                items.push_back(text(child, "parameters"));
            else if (child.type() == pugi::node_pcdata && !util::trim(child.value()).empty())
                throw Failure{"soapenv:Client", "The array 'parameters' holds text outside its members."};
        }
        if (pugi::xml_attribute type = attributeByLocalName(node, "arrayType")) {
            std::string t = type.value();
            // Reads the last pair of brackets: "xsd:string[3]" has them at 10 and 12 and gives the
            // size "3"; "xsd:string[]" gives an empty size, and the members sent stand as they
            // are.
            size_t open = t.rfind('['), close = t.rfind(']');
            if (open == std::string::npos || close != t.size() - 1)
                throw Failure{"soapenv:Client", "Bad array type " + t};
            std::string size = t.substr(open + 1, close - open - 1);
            if (!size.empty()) {
                // Bounded before the resize, since a few characters of size could otherwise demand
                // a huge list.
                auto n = util::parseId(size);
                if (!n || *n > 100000)
                    throw Failure{"soapenv:Client", "Bad array size in " + t};
                if (items.size() > size_t(*n))
                    throw Failure{"soapenv:Client", "The array holds more members than its declared size " + size + "."};
                items.resize(size_t(*n)); // members not sent are nil
            }
        }
        return items;
    }

    // Counts BYTES more of decoded values against the request's cap.
    void count(size_t bytes)
    {
        decoded_ += bytes;
        if (decoded_ > maxDecodedBytes_)
            throw Failure{"soapenv:Client", "The request's values come to more than " + std::to_string(maxDecodedBytes_)
                                                + " bytes once decoded."};
    }

private:
    // Every element below ROOT in document order, without recursion.
    void collect(pugi::xml_node root)
    {
        for (pugi::xml_node node = root.first_child(); node && node != root;) {
            // emplace keeps the first element when an id occurs twice.
            if (node.type() == pugi::node_element)
                if (pugi::xml_attribute id = node.attribute("id")) ids_.emplace(id.value(), node);
            node = nextInDocument(node, root);
        }
    }

    std::unordered_map<std::string, pugi::xml_node> ids_;
    // Decoded values by node address; nil elements get no entry.
    std::unordered_map<const void *, SharedText> texts_;
    size_t maxDecodedBytes_;
    size_t decoded_ = 0;
};

// The accessor of each part of the operation: by name, else by position.
std::vector<pugi::xml_node> accessorsByPart(pugi::xml_node op, const std::vector<Part> &parts, const std::string &operation)
{
    std::vector<pugi::xml_node> accessors;
    for (pugi::xml_node child : op.children())
        if (child.type() == pugi::node_element) accessors.push_back(child);
    std::vector<pugi::xml_node> byPart(parts.size());
    std::vector<bool> used(accessors.size(), false);
    // Each accessor is used once, so the second of two equal names stays unused here and falls
    // through to the positional pass.
    for (size_t p = 0; p < parts.size(); ++p)
        for (size_t a = 0; a < accessors.size(); ++a)
            if (!used[a] && localName(accessors[a].name()) == parts[p].name) {
                byPart[p] = accessors[a];
                used[a] = true;
                break;
            }
    // Accessors with other names fill the remaining parts by position.
    for (size_t a = 0; a < accessors.size(); ++a) {
        if (used[a]) continue;
        // The index counts all accessors, also those matched by name. For getFileBytes with
        // loginId, password and arg2, the last has index 2 and becomes fileId. With arg0 in front
        // of loginId and password, index 0 already belongs to loginId and the request is refused.
        if (a >= parts.size() || byPart[a])
            throw Failure{"soapenv:Client", "Unexpected part '" + localName(accessors[a].name()) + "' in " + operation + "."};
        byPart[a] = accessors[a];
    }
    return byPart;
}

// Decodes the text parts first and asks ADMIT before the large ones (the parameters array,
// the bytes) cost anything.
SoapCall readCall(pugi::xml_node op, const std::vector<Part> &parts, Reader &reader, const SoapAdmission &admit)
{
    SoapCall call;
    call.operation = localName(op.name());
    const std::vector<pugi::xml_node> byPart = accessorsByPart(op, parts, call.operation);
    for (size_t p = 0; p < parts.size(); ++p)
        if (byPart[p] && parts[p].kind == PartKind::Text)
            if (SharedText value = reader.text(byPart[p], parts[p].name)) call.values[parts[p].name] = *value;
    // An empty ADMIT lets the call through. A refusal is not an error here: the call goes back
    // with its text parts, and the caller decides on the answer.
    if (admit && !admit(call)) {
        call.admitted = false;
        return call;
    }
    for (size_t p = 0; p < parts.size(); ++p) {
        if (!byPart[p] || parts[p].kind == PartKind::Text) continue;
        if (parts[p].kind == PartKind::Array) {
            call.parameters = reader.array(byPart[p]);
            continue;
        }
        SharedText value = reader.text(byPart[p], parts[p].name);
        if (!value) continue;
        auto bytes = util::base64Decode(*value);
        if (!bytes)
            throw Failure{"soapenv:Client", std::string("The part '") + parts[p].name + "' is not valid base64."};
        // The base64 text was already counted by text(), so a file is charged for both forms: 30
        // bytes arrive as 40 characters and count as 70.
        reader.count(bytes->size());
        call.values[parts[p].name] = std::move(*bytes);
    }
    return call;
}

} // namespace

std::optional<std::string> SoapCall::value(const std::string &part) const
{
    auto it = values.find(part);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// ERROR is written only on failure, and only a Failure is turned into it: another exception,
// including one from ADMIT, goes on to the caller.
std::optional<SoapCall> parseSoapCall(const std::string &body, const std::string &storageNamespace,
                                      SoapParseError &error, const SoapAdmission &admit, const SoapLimits &limits)
{
    try {
        if (!util::isValidUtf8(body))
            throw Failure{"soapenv:Client", "The request is not valid UTF-8."};
        if (nodeBound(body) > limits.maxNodes)
            throw Failure{"soapenv:Client", "The request holds more than " + std::to_string(limits.maxNodes) + " XML elements and attributes."};
        if (auto at = util::firstNonXmlCharacter(body))
            throw Failure{"soapenv:Client", "The request holds a character XML does not allow, at offset " + std::to_string(*at) + "."};
        pugi::xml_document doc;
        // parse_ws_pcdata keeps values made only of spaces, which pugixml drops by default;
        // array() therefore has to tolerate white space between members. parse_doctype keeps a
        // document type declaration as a node, without which the check below would find nothing.
        pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size(),
                                                        pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype,
                                                        pugi::encoding_utf8);
        if (!parsed)
            throw Failure{"soapenv:Client", std::string("The request is not well-formed XML: ") + parsed.description()
                                                + " at offset " + std::to_string(parsed.offset) + "."};
        if (elementDepth(doc, limits.maxDepth) > limits.maxDepth)
            throw Failure{"soapenv:Client", "The request nests elements more than " + std::to_string(limits.maxDepth) + " levels deep."};
        for (pugi::xml_node n : doc.children())
            if (n.type() == pugi::node_doctype)
                throw Failure{"soapenv:Client", "A SOAP message must not contain a document type declaration."};
        pugi::xml_node envelope = doc.document_element();
        if (localName(envelope.name()) != "Envelope")
            throw Failure{"soapenv:Client", "The document element is not a SOAP Envelope."};
        std::string envNs = elementNamespace(envelope);
        if (envNs == kEnvelope12)
            throw Failure{"soapenv:VersionMismatch", "Only SOAP 1.1 envelopes are accepted."};
        if (envNs != kEnvelope11)
            throw Failure{"soapenv:VersionMismatch", "The envelope namespace '" + envNs + "' is not SOAP 1.1."};
        pugi::xml_node body11;
        for (pugi::xml_node child : envelope.children()) {
            if (child.type() != pugi::node_element) continue;
            std::string name = localName(child.name());
            if (elementNamespace(child) != kEnvelope11)
                throw Failure{"soapenv:Client", "Unexpected element " + std::string(child.name()) + " in the envelope."};
            if (name == "Header") {
                for (pugi::xml_node h : child.children()) {
                    // No header is implemented, so a header is ignored unless it is marked as
                    // mandatory, and then SOAP asks for a MustUnderstand fault.
                    pugi::xml_attribute mu = attributeByLocalName(h, "mustUnderstand");
                    if (h.type() == pugi::node_element && mu && (std::strcmp(mu.value(), "1") == 0 || std::strcmp(mu.value(), "true") == 0))
                        throw Failure{"soapenv:MustUnderstand", "Header " + std::string(h.name()) + " was not understood."};
                }
            } else if (name == "Body" && !body11) {
                body11 = child;
            } else {
                throw Failure{"soapenv:Client", "Unexpected element " + std::string(child.name()) + " in the envelope."};
            }
        }
        if (!body11)
            throw Failure{"soapenv:Client", "The envelope has no Body."};
        pugi::xml_node op;
        // The operation is the first element; later elements of the Body, such as multiRef values,
        // are reached only through references.
        for (pugi::xml_node child : body11.children())
            if (child.type() == pugi::node_element) { op = child; break; }
        if (!op)
            throw Failure{"soapenv:Client", "The Body holds no operation."};
        std::string opName = localName(op.name());
        auto it = kOperations.find(opName);
        std::string opNs = elementNamespace(op);
        if (it == kOperations.end() || opNs != storageNamespace)
            throw Failure{"soapenv:Client", "No such operation '" + opName + "'" + (opNs.empty() ? "" : " in namespace '" + opNs + "'")};
        // Collects ids from the whole envelope, because multiRef elements usually stand next to
        // the operation in the Body and not inside it.
        Reader reader(envelope, limits.maxDecodedBytes);
        return readCall(op, it->second, reader, admit);
    } catch (const Failure &f) {
        error = {f.code, f.message};
        return std::nullopt;
    }
}
