/*
 * Answers remote method calls by name, mostly with XML built as text. callRemoteMethod finds the
 * handler in the table of methods and runs it with the context, the account and the parameters; a
 * refusal is a ServerError. Handlers that take an object id go through readableObject or fileRow,
 * which apply the account's read rights before anything of the row is shown. The store supplies
 * the rows, and the tree, list and object helpers turn them into XML. saveFolderFromDisplayXml,
 * which creates a folder, checks its whole request before writing.
 */
#include "RemoteMethods.h"

#include "Names.h"
#include "Util.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

// 64 << 20 is 67108864 bytes; a file of exactly this size still passes readFileContent.
constexpr int64_t kMaxHeldFileBytes = int64_t(64) << 20;

using Handler = std::function<std::string(ServerContext &, const Account &, const Parameters &)>;

std::string attr(const std::string &name, const std::string &value)
{
    // Only VALUE is escaped, so NAME must be a fixed, valid attribute name. The leading space lets
    // calls be chained straight after an element name.
    return " " + name + "=\"" + util::xmlEscape(value) + "\"";
}

std::string parameter(const Parameters &p, size_t index, const char *what)
{
    // An entry without a value counts as missing, just like an index past the end; an empty text
    // passes and is left to the caller.
    if (index >= p.size() || !p[index])
        throw ServerError(std::string("The parameter ") + what + " is missing.");
    return *p[index];
}

std::string typeName(ServerContext &ctx, const ObjectRow &row)
{
    // One store lookup per row, which suits a single object; tree shares a TreeNames instead. An
    // unset or unknown type gives an empty name.
    if (!row.typeId) return {};
    auto type = ctx.store->folderType(*row.typeId);
    return type ? type->name : std::string();
}

// The icon id of the picture named NAME, for a tree node's icon attribute.
std::string iconId(const std::vector<NamedRow> &icons, const std::string &name)
{
    for (const auto &icon : icons)
        if (icon.name == name) return std::to_string(icon.id);
    return {};
}

// What the nodes of one tree share, looked up once for all of them.
struct TreeNames {
    std::string folderIcon;
    std::string fileIcon;
    std::map<int64_t, std::string> folderTypes;
};

std::string treeNode(const ObjectRow &row, const TreeNames &names)
{
    std::string out = "<n" + attr("id", std::to_string(row.id)) + attr("name", row.name) + attr("type", row.kind);
    if (row.kind == "Folder") {
        // A missing type id and an unknown one both arrive at end(), so either gives an empty
        // folderType instead of an error.
        const auto type = row.typeId ? names.folderTypes.find(*row.typeId) : names.folderTypes.end();
        out += attr("folderType", type == names.folderTypes.end() ? std::string() : type->second)
               + attr("icon", names.folderIcon);
    } else {
        out += attr("size", std::to_string(row.size)) + attr("sha256", row.sha256) + attr("icon", names.fileIcon);
    }
    return out + "/>";
}

std::string tree(ServerContext &ctx, const std::vector<ObjectRow> &rows)
{
    const auto icons = ctx.store->iconNames();
    TreeNames names{iconId(icons, "folder"), iconId(icons, "file"), {}};
    // The types are read only when a folder is among the rows, so a list of files costs no type
    // lookup.
    if (std::any_of(rows.begin(), rows.end(), [](const ObjectRow &r) { return r.kind == "Folder"; }))
        for (auto &type : ctx.store->folderTypes()) names.folderTypes.emplace(type.id, std::move(type.name));
    std::string out = "<n id=\"Root\" name=\"Root\">";
    for (const auto &r : rows) out += treeNode(r, names);
    return out + "</n>";
}

std::vector<std::string> settingList(ServerContext &ctx, const std::string &key, const std::string &fallback)
{
    std::istringstream in(ctx.store->setting(key, fallback));
    std::vector<std::string> out;
    std::string item;
    // One item per line: " a", an empty line and "b" give a and b. A setting of blank lines gives
    // an empty list, not a list of empty items.
    while (std::getline(in, item)) {
        item = util::trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

std::string listXml(const std::string &root, const std::string &item, const std::vector<std::string> &values)
{
    std::string out = "<" + root + ">";
    for (const auto &v : values) out += "<" + item + ">" + util::xmlEscape(v) + "</" + item + ">";
    return out + "</" + root + ">";
}

std::string permissions(ServerContext &ctx, const Account &)
{
    std::string out = "<permissions>";
    // The account is not looked at: each one gets the same names, all with value 1.
    for (const auto &name : settingList(ctx, "userInterfacePermissions", "Backup\nSystem"))
        out += "<permission" + attr("name", name) + attr("value", "1") + "/>";
    return out + "</permissions>";
}

std::string objectXml(ServerContext &ctx, const ObjectRow &row)
{
    std::string out = "<object" + attr("id", std::to_string(row.id)) + attr("type", row.kind) + attr("name", row.name)
                      + attr("parentId", row.parentId ? std::to_string(*row.parentId) : "");
    // Any kind but Folder is described as a file, and encrypted is true when the row holds a key
    // check.
    if (row.kind == "Folder")
        out += attr("folderTypeId", row.typeId ? std::to_string(*row.typeId) : "") + attr("folderType", typeName(ctx, row))
               + attr("backupFolder", row.backupRoot ? "true" : "false");
    else
        out += attr("size", std::to_string(row.size)) + attr("sha256", row.sha256)
               + attr("encrypted", row.keyCheck.empty() ? "false" : "true");
    return out + attr("created", std::to_string(row.createdMs)) + "/>";
}

const std::map<std::string, Handler> &methods()
{
    // Built on the first call and never changed afterwards; C++ runs this initialisation once even
    // when threads arrive together. A new method is one more entry, found by its exact,
    // case-sensitive name. A handler receives the account but has to apply it itself.
    static const std::map<std::string, Handler> table = {
        {"loginTest", [](ServerContext &ctx, const Account &, const Parameters &) { return ctx.store->setting("loginTest", "true"); }},
        {"isSystemAdministrator", [](ServerContext &, const Account &a, const Parameters &) { return std::string(a.administrator ? "true" : "false"); }},
        {"getImplicitUserInterfacePermissionsAsXML", [](ServerContext &ctx, const Account &a, const Parameters &) { return permissions(ctx, a); }},
        {"getUserInterfacePermissionsAsXML", [](ServerContext &ctx, const Account &a, const Parameters &) { return permissions(ctx, a); }},
        {"getDefaultSecurityAllow", [](ServerContext &ctx, const Account &, const Parameters &) {
             return listXml("defaultSecurityAllow", "name", settingList(ctx, "defaultSecurityAllow", "Folder\nFile\nCapture"));
         }},
        {"getIconsAsXML", [](ServerContext &ctx, const Account &, const Parameters &) {
             std::string out = "<icons>";
             for (const auto &icon : ctx.store->icons())
                 out += "<icon><name>" + util::xmlEscape(icon.name) + "</name><iconBytes>" + util::base64Encode(icon.data)
                        + "</iconBytes><id><value>" + std::to_string(icon.id) + "</value></id></icon>";
             return out + "</icons>";
         }},
        {"getBroadcastMessagesAsXML", [](ServerContext &ctx, const Account &, const Parameters &) {
             std::string out = "<broadcastMessages>";
             for (const auto &m : ctx.store->broadcasts())
                 out += "<broadcastMessage" + attr("id", std::to_string(m.id)) + "><message>" + util::xmlEscape(m.data) + "</message></broadcastMessage>";
             return out + "</broadcastMessages>";
         }},
        {"getRemoteStorageEngineURLsAsXML", [](ServerContext &ctx, const Account &, const Parameters &) {
             return listXml("remoteStorageEngineURLs", "url", settingList(ctx, "remoteStorageEngineURLs", ""));
         }},
        {"getBackupFolderAsTreeXML", [](ServerContext &ctx, const Account &, const Parameters &) { return tree(ctx, ctx.store->backupFolders()); }},
        {"getCaptureFolderTypesAsTreeXML", [](ServerContext &ctx, const Account &, const Parameters &) {
             std::string out = "<n id=\"Root\" name=\"Root\">";
             for (const auto &t : ctx.store->folderTypes())
                 out += "<n" + attr("id", std::to_string(t.id)) + attr("name", t.name) + "/>";
             return out + "</n>";
         }},
        {"saveObjectAsDisplayXML", [](ServerContext &ctx, const Account &a, const Parameters &p) {
             return std::to_string(saveFolderFromDisplayXml(ctx, a, parameter(p, 0, "request")));
         }},
        {"getVersion", [](ServerContext &, const Account &, const Parameters &) { return std::string(REFSERVER_VERSION); }},
        {"getObjectAsXML", [](ServerContext &ctx, const Account &a, const Parameters &p) {
             std::string id = parameter(p, 0, "id");
             auto row = readableObject(ctx, a.loginId, id);
             // An id that does not exist and one the account may not read get the same message, so
             // the answer does not tell them apart.
             if (!row) throw ServerError("The object " + id + " could not be found.");
             return objectXml(ctx, *row);
         }},
        {"getObjectChildrenWithTypeAsTreeXML", [](ServerContext &ctx, const Account &a, const Parameters &p) {
             std::string id = parameter(p, 0, "parent id");
             // Lower-cased so that Folder, as the rows spell it, and folder both match. The error
             // below quotes p[1] as it was sent; parameter has already found it present.
             std::string kind = util::lower(parameter(p, 1, "type"));
             auto parent = readableObject(ctx, a.loginId, id);
             if (!parent || parent->kind != "Folder") throw ServerError("The folder " + id + " could not be found.");
             if (kind != "folder" && kind != "file" && kind != "all" && kind != "*" && !kind.empty())
                 throw ServerError("Unknown object type " + *p[1]);
             std::vector<ObjectRow> rows;
             // Being able to read the parent does not open its children: each row is checked on
             // its own. An empty type, all and * switch the filter by kind off.
             for (auto &r : ctx.store->children(parent->id))
                 if (r.readableBy(a.loginId) && (kind.empty() || kind == "all" || kind == "*" || util::lower(r.kind) == kind))
                     rows.push_back(r);
             return tree(ctx, rows);
         }},
        {"getEncodedFileScaled", [](ServerContext &ctx, const Account &a, const Parameters &p) {
             std::string id = parameter(p, 0, "file id");
             auto pixels = util::parseId(parameter(p, 1, "maximum pixels"));
             if (!pixels || *pixels == 0) throw ServerError("The maximum size in pixels must be a positive whole number.");
             return readFileContent(ctx, fileRow(ctx, a.loginId, id));
         }},
    };
    return table;
}

std::string controlChild(pugi::xml_node control, const char *name)
{
    // pugixml answers a missing child with a null node whose text is empty, so absent and empty
    // look the same here and callers test for empty text.
    return control.child(name).child_value();
}

} // namespace

std::string callRemoteMethod(ServerContext &ctx, const Account &account, const std::string &method,
                             const Parameters &parameters)
{
    auto it = methods().find(method);
    if (it == methods().end())
        throw ServerError("Unknown method " + method);
    return it->second(ctx, account, parameters);
}

int64_t saveFolderFromDisplayXml(ServerContext &ctx, const Account &account, const std::string &request)
{
    // The nodes kept in controls refer to memory of doc, so doc must outlive them.
    pugi::xml_document doc;
    if (!doc.load_buffer(request.data(), request.size(), pugi::parse_default, pugi::encoding_utf8))
        throw ServerError("The object description is not well-formed XML.");
    pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "java.io.Serializable-array")
        throw ServerError("The object description must be a java.io.Serializable-array.");
    std::map<std::string, pugi::xml_node> controls;
    // Keyed by the text of each control's name child; emplace keeps the first of two with the same
    // name. Comments and text between the elements are skipped.
    for (pugi::xml_node c : root.children())
        if (c.type() == pugi::node_element) controls.emplace(controlChild(c, "name"), c);
    auto need = [&](const char *name) {
        auto found = controls.find(name);
        if (found == controls.end()) throw ServerError(std::string("The value control '") + name + "' is missing.");
        return found->second;
    };
    std::string objectType = controlChild(need("Object Type"), "value");
    if (objectType != "Folder")
        throw ServerError("Objects of type '" + objectType + "' cannot be created here.");
    // The Id control may be absent or blank; text in either its value or its id child means an
    // existing object and is refused.
    if (auto idControl = controls.find("Id"); idControl != controls.end()
        && !util::trim(controlChild(idControl->second, "value") + controlChild(idControl->second, "id")).empty())
        throw ServerError("Only new folders can be saved here.");
    std::string name = controlChild(need("Name"), "value");
    // checkFolderName refuses an empty name but would accept one made of spaces, so that is caught
    // here.
    if (util::trim(name).empty())
        throw ServerError("The folder name is empty.");
    names::checkFolderName(name);
    std::string parentText = controlChild(need("Parent"), "id");
    std::string typeText = controlChild(need("Folder Type"), "id");
    auto parent = readableObject(ctx, account.loginId, parentText);
    if (!parent || parent->kind != "Folder")
        throw ServerError("The parent folder '" + parentText + "' could not be found.");
    auto typeId = util::parseId(typeText);
    if (!typeId || !ctx.store->folderType(*typeId))
        throw ServerError("The document type '" + typeText + "' could not be found.");
    // All checks come before this call, so a refused request stores nothing.
    return ctx.store->createFolder(name, parent->id, typeId, false, account.loginId);
}

std::optional<ObjectRow> readableObject(ServerContext &ctx, const std::string &loginId, const std::string &idText)
{
    auto id = util::parseId(idText);
    auto row = id ? ctx.store->object(*id) : std::nullopt;
    // Text that is no id, an unknown id and a row closed to the login id all come back as nothing,
    // so callers can give one answer for the three.
    if (!row || !row->readableBy(loginId)) return std::nullopt;
    return row;
}

ObjectRow fileRow(ServerContext &ctx, const std::string &loginId, const std::string &idText)
{
    auto row = readableObject(ctx, loginId, idText);
    if (!row) throw ServerError("The file '" + idText + "' could not be found.");
    // This message may differ from the one above because the account is already known to be able
    // to read the object.
    if (row->kind != "File") throw ServerError("The object " + idText + " is not a file.");
    return *row;
}

std::string readFileContent(ServerContext &ctx, const ObjectRow &row)
{
    // A missing path becomes an empty file name for the stream, and the check below reports it the
    // same way as a file that does not open.
    auto path = ctx.blobs->path(row.blob);
    std::ifstream in(path.value_or(""), std::ios::binary);
    if (!path || !in) throw ServerError("The content of file " + std::to_string(row.id) + " is missing.");
    // Held whole for the answer: files above the cap are for the servlet's streamed download.
    if (row.size > kMaxHeldFileBytes)
        throw ServerError("The file " + std::to_string(row.id) + " is larger than " + std::to_string(kMaxHeldFileBytes >> 20)
                          + " MiB; fetch it from the servlet.");
    std::ostringstream out;
    // For an empty file this sets the fail bit of out, but str() still gives the empty text.
    out << in.rdbuf();
    return out.str();
}
