/*
 * Reads one flat JSON object in a single forward pass and turns text into a quoted JSON string.
 * parseObject drives a Parser, whose cursor moves on through keys, colons, values and commas; the
 * first mismatch ends the parse with nothing, so a partly filled object is never returned.
 */
#include "Json.h"

#include "Util.h"

#include <cstdlib>

namespace json {

namespace {
// Holds a reference, so the text must outlive the parser. A failed step does not put the cursor
// back; callers give up instead of trying something else.
struct Parser {
    const std::string &s;
    size_t i = 0;

    void ws() { while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i; }
    bool eat(char c) { ws(); if (i < s.size() && s[i] == c) { ++i; return true; } return false; }

    std::optional<std::string> string()
    {
        if (!eat('"')) return std::nullopt;
        std::string out;
        while (i < s.size()) {
            char c = s[i++];
            if (c == '"') return out;
            if (c != '\\') { out += c; continue; }
            if (i >= s.size()) return std::nullopt;
            char e = s[i++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (i + 4 > s.size()) return std::nullopt;
                unsigned cp = unsigned(strtoul(s.substr(i, 4).c_str(), nullptr, 16));
                i += 4;
                if (cp < 0x80) out += char(cp);
                else if (cp < 0x800) { out += char(0xc0 | (cp >> 6)); out += char(0x80 | (cp & 0x3f)); }
                else { out += char(0xe0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3f)); out += char(0x80 | (cp & 0x3f)); }
                break;
            }
            // Covers the escapes that stand for themselves: quote, backslash and slash.
            default: out += e;
            }
        }
        return std::nullopt;
    }

    std::optional<Value> value()
    {
        ws();
        Value v;
        if (i < s.size() && s[i] == '"') {
            auto t = string();
            if (!t) return std::nullopt;
            v.kind = Value::Kind::String;
            v.text = *t;
            return v;
        }
        for (auto [word, kind, b] : {std::tuple{"true", Value::Kind::Bool, true},
                                     std::tuple{"false", Value::Kind::Bool, false},
                                     std::tuple{"null", Value::Kind::Null, false}}) {
            std::string w = word;
            // At the end of the text this compares an empty piece and fails, so no bounds check is
            // needed. In "truex" the word matches, and the leftover x then fails the caller's
            // search for a comma or brace.
            if (s.compare(i, w.size(), w) == 0) {
                i += w.size();
                v.kind = kind;
                v.boolean = b;
                v.text = w;
                return v;
            }
        }
        // Only gathers characters a number may hold; strtod judges their order. "1-2" is gathered
        // whole, but strtod stops after the 1, so it is refused. A nested { or [ gathers nothing
        // and is refused too.
        size_t start = i;
        while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-' || s[i] == '+' || s[i] == '.' || s[i] == 'e' || s[i] == 'E')) ++i;
        if (start == i) return std::nullopt;
        v.kind = Value::Kind::Number;
        v.text = s.substr(start, i - start);
        char *end = nullptr;
        v.number = strtod(v.text.c_str(), &end);
        if (end != v.text.c_str() + v.text.size()) return std::nullopt;
        return v;
    }
};
} // namespace

std::optional<Object> parseObject(const std::string &text)
{
    Parser p{text};
    Object out;
    if (!p.eat('{')) return std::nullopt;
    if (!p.eat('}')) {
        do {
            auto key = (p.ws(), p.string());
            if (!key || !p.eat(':')) return std::nullopt;
            auto v = p.value();
            if (!v) return std::nullopt;
            // A repeated key keeps its last value.
            out[*key] = *v;
        } while (p.eat(','));
        if (!p.eat('}')) return std::nullopt;
    }
    p.ws();
    if (p.i != text.size()) return std::nullopt;
    return out;
}

std::string quote(const std::string &text)
{
    std::string out(1, '"');
    out += util::jsonEscape(text);
    out += '"';
    return out;
}

} // namespace json
