/*
 * Saves one request as a JSON object in a file of its own. write gathers the headers, builds the
 * whole text in memory and puts it in place by renaming a temporary file, so a reader of the
 * directory does not meet a half-written .json file. It changes no member, so calls with different
 * numbers do not touch the same files.
 */
#include "Recorder.h"

#include "Json.h"
#include "Util.h"

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

Recorder::Recorder(const std::string &dir) : dir_(dir)
{
    std::filesystem::create_directories(dir_);
}

void Recorder::write(uint64_t number, const httplib::Request &request, const std::string &body,
                     const std::vector<RecordedPart> *parts)
{
    std::map<std::string, std::string> headers;
    for (const auto &[name, value] : request.headers) {
        // httplib adds these four itself; they describe the connection, not what the client sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        // A header sent twice becomes one entry: the values a and b give "a, b".
        auto &slot = headers[name];
        slot += (slot.empty() ? "" : ", ") + value;
    }
    size_t q = request.target.find('?');
    std::string out = "{\"method\":" + json::quote(request.method) + ",\"path\":" + json::quote(request.path)
                      + ",\"query\":" + json::quote(q == std::string::npos ? "" : request.target.substr(q + 1)) + ",\"headers\":{";
    bool first = true;
    for (const auto &[name, value] : headers) {
        if (!first) out += ',';
        out += json::quote(name) + ":" + json::quote(value);
        first = false;
    }
    out += "}";
    // The pointer decides the form: when parts is given, body is not written.
    if (parts) {
        out += ",\"parts\":[";
        for (size_t i = 0; i < parts->size(); ++i) {
            const auto &p = (*parts)[i];
            if (i) out += ',';
            out += "{\"name\":" + json::quote(p.name) + ",\"fileName\":" + json::quote(p.fileName);
            if (p.isFile)
                out += ",\"size\":" + std::to_string(p.size) + ",\"sha256\":" + json::quote(p.sha256) + "}";
            else
                out += ",\"text\":" + json::quote(util::isValidUtf8(p.text) ? p.text : "") + "}";
        }
        out += "]";
    } else if (util::isValidUtf8(body)) {
        out += ",\"body\":" + json::quote(body);
    } else {
        out += ",\"bodyBase64\":" + json::quote(util::base64Encode(body));
    }
    out += "}\n";
    // Enough for the 20 digits of the largest number plus .json and the ending null, 26 bytes in
    // all.
    char name[32];
    std::snprintf(name, sizeof name, "%08llu.json", static_cast<unsigned long long>(number));
    auto final = std::filesystem::path(dir_) / name;
    auto temp = std::filesystem::path(dir_) / (std::string(".") + name + ".tmp");
    {
        // The block closes the file, and so flushes it, before the rename.
        std::ofstream file(temp, std::ios::binary);
        file << out;
    }
    std::error_code ec;
    std::filesystem::rename(temp, final, ec);
}
