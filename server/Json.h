// A flat JSON object (string, number, boolean and null members), enough for fault rules and
// the small documents the server writes.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace json {

struct Value {
    enum class Kind { String, Number, Bool, Null } kind = Kind::Null;
    std::string text;   // string value, or the number's literal
    double number = 0;
    bool boolean = false;
};

using Object = std::map<std::string, Value>;

// Parses one flat object; nested objects or arrays, trailing garbage or bad syntax give nothing.
std::optional<Object> parseObject(const std::string &text);
std::string quote(const std::string &text);

} // namespace json
