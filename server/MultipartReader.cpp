/*
 * Cuts a form body that arrives in arbitrary pieces into parts and hands them to two callbacks.
 * boundaryOf gives the boundary the constructor needs; after that feed appends each piece to
 * buffer_, step runs the state machine from pos_ as far as the bytes decide, and feed drops what
 * was consumed. A delimiter leads through AfterDelimiter and Headers to Body, so onHeader_ has
 * accepted a part before onData_ gets its bytes. Undecided bytes wait in buffer_ for the next
 * feed.
 */
#include "MultipartReader.h"

#include "Util.h"

#include <cstring>

namespace {
constexpr size_t kMaxHeaderBlock = 16 * 1024;

// The value of PARAM in a header value such as: form-data; name="a"; filename="b".
std::optional<std::string> headerParameter(const std::string &value, const std::string &param)
{
    // Starting at the first semicolon skips the main value, form-data in the example. Quoted
    // values are walked character by character, so name="a;b" yields a;b and is not cut at its
    // semicolon.
    size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        size_t eq = value.find('=', i);
        if (eq == std::string::npos) return std::nullopt;
        std::string key = util::lower(util::trim(value.substr(i, eq - i)));
        size_t v = eq + 1;
        std::string out;
        if (v < value.size() && value[v] == '"') {
            ++v;
            while (v < value.size() && value[v] != '"') {
                // A backslash takes the next character literally, so an escaped quote does not end
                // the value.
                if (value[v] == '\\' && v + 1 < value.size()) ++v;
                out += value[v++];
            }
            i = value.find(';', v);
        } else {
            size_t end = value.find(';', v);
            out = util::trim(value.substr(v, end == std::string::npos ? std::string::npos : end - v));
            // npos after the last parameter ends the loop.
            i = end;
        }
        if (key == param) return out;
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> MultipartReader::boundaryOf(const std::string &contentType)
{
    if (util::lower(contentType).rfind("multipart/form-data", 0) != 0) return std::nullopt;
    auto b = headerParameter(contentType, "boundary");
    if (!b || b->empty() || b->size() > 200) return std::nullopt;
    return b;
}

MultipartReader::MultipartReader(const std::string &boundary, HeaderHandler onHeader, DataHandler onData)
    : delimiter_("\r\n--" + boundary), onHeader_(std::move(onHeader)), onData_(std::move(onData))
{
    buffer_ = "\r\n"; // the first delimiter has no line break of its own before it
}

bool MultipartReader::parseHeaders(const std::string &block)
{
    PartHeader header;
    bool disposition = false;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        // The block was cut before its blank line, so the last header has no line break; start
        // then lands past the end and the loop stops.
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(start, end - start);
        start = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        std::string name = util::lower(util::trim(line.substr(0, colon)));
        std::string value = util::trim(line.substr(colon + 1));
        if (name == "content-disposition") {
            if (util::lower(value).rfind("form-data", 0) != 0) return false;
            auto n = headerParameter(value, "name");
            if (!n) return false;
            header.name = *n;
            header.fileName = headerParameter(value, "filename").value_or("");
            disposition = true;
        } else if (name == "content-type") {
            header.contentType = value;
        }
    }
    // A part without Content-Disposition is refused before onHeader_ hears of it.
    return disposition && onHeader_(header);
}

// Consumes what it can from buffer_ at pos_; false on a malformed body.
bool MultipartReader::step()
{
    for (;;) {
        const char *base = buffer_.data() + pos_;
        size_t left = buffer_.size() - pos_;
        switch (state_) {
        case State::Preamble:
        case State::Body: {
            const void *hit = memmem(base, left, delimiter_.data(), delimiter_.size());
            if (!hit) {
                // Keep what could be the start of a delimiter split across two chunks.
                size_t safe = left >= delimiter_.size() ? left - (delimiter_.size() - 1) : 0;
                // With boundary ab the delimiter has 6 bytes, so 100 bytes without a match pass on
                // 95 and hold back 5. Preamble bytes are dropped the same way, without a callback.
                if (state_ == State::Body && safe && !onData_(base, safe)) return false;
                pos_ += safe;
                return true;
            }
            size_t at = size_t(static_cast<const char *>(hit) - base);
            if (state_ == State::Body && at && !onData_(base, at)) return false;
            pos_ += at + delimiter_.size();
            state_ = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            // Two bytes are needed to tell the closing -- from the start of a further part.
            if (left < 2) return true;
            if (base[0] == '-' && base[1] == '-') {
                state_ = State::Done;
                pos_ = buffer_.size();
                return true;
            }
            size_t eol = std::string_view(base, left).find("\r\n");
            if (eol == std::string_view::npos) return left < 256; // transport padding, then CRLF
            if (!util::trim(std::string_view(base, eol)).empty()) return false;
            pos_ += eol + 2;
            state_ = State::Headers;
            break;
        }
        case State::Headers: {
            size_t end = std::string_view(base, left).find("\r\n\r\n");
            // No blank line yet: wait for more, but only up to 16384 bytes, so that an endless
            // header cannot grow buffer_ without limit.
            if (end == std::string_view::npos) return left <= kMaxHeaderBlock;
            if (end > kMaxHeaderBlock || !parseHeaders(std::string(base, end))) return false;
            pos_ += end + 4;
            state_ = State::Body;
            break;
        }
        case State::Done:
            pos_ = buffer_.size();
            return true;
        }
    }
}

bool MultipartReader::feed(const char *data, size_t size)
{
    if (state_ == State::Done) return true;
    buffer_.append(data, size);
    bool ok = step();
    // Handlers got pointers into buffer_, which are valid only during their call, as the erase
    // moves the remaining bytes.
    buffer_.erase(0, pos_);
    pos_ = 0;
    return ok;
}
