// A streaming multipart/form-data parser over raw body chunks. The server feeds it whatever the
// socket delivers; boundaries are found with memmem over each chunk, so large file parts cost
// little beyond copying them out.
#pragma once

#include <functional>
#include <optional>
#include <string>

class MultipartReader {
public:
    struct PartHeader {
        std::string name;
        std::string fileName;
        std::string contentType;
    };
    using HeaderHandler = std::function<bool(const PartHeader &)>;
    using DataHandler = std::function<bool(const char *, size_t)>;

    // The boundary of a multipart/form-data Content-Type value, or nothing.
    static std::optional<std::string> boundaryOf(const std::string &contentType);

    MultipartReader(const std::string &boundary, HeaderHandler onHeader, DataHandler onData);
    // Feeds the next bytes of the body; false when the body is malformed or a handler refused.
    bool feed(const char *data, size_t size);
    // True when the closing delimiter was seen.
    bool complete() const { return state_ == State::Done; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Done };
    bool parseHeaders(const std::string &block);
    bool step();

    std::string delimiter_; // "\r\n--" + boundary
    HeaderHandler onHeader_;
    DataHandler onData_;
    std::string buffer_;
    size_t pos_ = 0;
    State state_ = State::Preamble;
};
