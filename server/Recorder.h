// With --record DIR: every request (except the control endpoint's) is written to DIR as one JSON
// file named by its arrival number (00000001.json, ...), holding method, path, query, headers
// and either body (the body text) or parts (multipart: name, fileName and text, or size and
// sha256 for file parts). A body that is not UTF-8 is written as bodyBase64.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace httplib { struct Request; }

struct RecordedPart {
    std::string name;
    std::string fileName;
    bool isFile = false;
    std::string text;
    int64_t size = 0;
    std::string sha256;
};

class Recorder {
public:
    explicit Recorder(const std::string &dir);
    uint64_t nextNumber() { return ++counter_; }
    void write(uint64_t number, const httplib::Request &request, const std::string &body,
               const std::vector<RecordedPart> *parts);

private:
    std::string dir_;
    std::atomic<uint64_t> counter_{0};
};
