/*
 * Walks the stored tree depth first and renders it in three formats. Each public function starts
 * its walker with no parent, which stands for the top level; the walker asks the store for the
 * children of that parent, calls itself for each folder and appends to one output string. A row
 * whose kind is not "Folder" is written as a file.
 */
#include "Listing.h"

#include "Json.h"
#include "Util.h"

namespace listing {

namespace {

// A folder with no type id, or with an id the store does not know, gives an empty name: the text
// listing then leaves the type out, while the JSON keeps an empty string.
std::string typeName(Store &store, const ObjectRow &row)
{
    auto type = row.typeId ? store.folderType(*row.typeId) : std::nullopt;
    return type ? type->name : std::string();
}

// The text listing goes to the operator's terminal: names stored by clients are shown with
// their control and bidi characters escaped, never as they are.
void textOf(Store &store, std::optional<int64_t> parent, int depth, std::string &out)
{
    constexpr size_t kShownBytes = 4096;
    for (const auto &row : store.children(parent)) {
        out += std::string(size_t(depth) * 2, ' ');
        const std::string name = util::printable(row.name, kShownBytes);
        if (row.kind == "Folder") {
            out += name + "/  [id " + std::to_string(row.id);
            if (std::string type = typeName(store, row); !type.empty()) out += ", type " + util::printable(type, kShownBytes);
            out += "]\n";
            textOf(store, row.id, depth + 1, out);
        } else {
            out += name + "  " + std::to_string(row.size) + "  " + row.sha256 + "  [id " + std::to_string(row.id)
                   + (row.keyCheck.empty() ? "" : ", encrypted") + "]\n";
        }
    }
}

// Appends two members without braces around them, so that the caller can place them after a
// folder's own members or alone at the top. An empty store gives {"folders":[],"files":[]} once
// json() has added the braces.
void jsonOf(Store &store, std::optional<int64_t> parent, std::string &out)
{
    // Folders and files may come mixed from the store; collecting them apart fills both arrays in
    // one pass.
    std::string folders, files;
    for (const auto &row : store.children(parent)) {
        // The function json in this namespace does not hide the namespace json here, because a
        // name before :: is looked up only among namespaces, types and templates.
        std::string common = "{\"id\":" + std::to_string(row.id) + ",\"name\":" + json::quote(row.name);
        if (row.kind == "Folder") {
            std::string inner;
            jsonOf(store, row.id, inner);
            folders += (folders.empty() ? "" : ",") + common + ",\"type\":" + json::quote(typeName(store, row))
                       + ",\"backupFolder\":" + (row.backupRoot ? "true" : "false") + "," + inner + "}";
        } else {
            files += (files.empty() ? "" : ",") + common + ",\"size\":" + std::to_string(row.size)
                     + ",\"sha256\":" + json::quote(row.sha256) + ",\"encrypted\":" + (row.keyCheck.empty() ? "false" : "true") + "}";
        }
    }
    out += "\"folders\":[" + folders + "],\"files\":[" + files + "]";
}

void htmlOf(Store &store, std::optional<int64_t> parent, std::string &out)
{
    auto rows = store.children(parent);
    // An empty folder gets no list of its own, just its name.
    if (rows.empty()) return;
    out += "<ul>";
    for (const auto &row : rows) {
        if (row.kind == "Folder") {
            out += "<li><b>" + util::xmlEscape(row.name) + "</b> <small>(id " + std::to_string(row.id) + ")</small>";
            htmlOf(store, row.id, out);
            out += "</li>";
        } else {
            out += "<li>" + util::xmlEscape(row.name) + " <small>" + std::to_string(row.size) + " bytes, SHA-256 <code>"
                   + row.sha256 + "</code></small></li>";
        }
    }
    out += "</ul>";
}

} // namespace

std::string text(Store &store)
{
    std::string out;
    textOf(store, std::nullopt, 0, out);
    return out;
}

std::string json(Store &store)
{
    std::string out = "{";
    jsonOf(store, std::nullopt, out);
    return out + "}\n";
}

std::string html(Store &store)
{
    std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>refserver</title></head><body><h1>Stored folders and files</h1>";
    htmlOf(store, std::nullopt, out);
    return out + "</body></html>\n";
}

} // namespace listing
