// refserver: the reference document-imaging server. kUsage below lists the commands.
#include "BlobStore.h"
#include "Certificate.h"
#include "DataFolder.h"
#include "HttpFrontEnd.h"
#include "Listing.h"
#include "Names.h"
#include "Passwords.h"
#include "Seed.h"
#include "Store.h"
#include "Util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: refserver --port N --data DIR [--host H] [--config FILE] [--tls-cert F --tls-key F]\n"
    "                 [--faults] [--record DIR] [--max-body BYTES] [--listing] [--token-lifetime SECONDS]\n"
    "                 [--request-timeout S] [--connections-per-address N]\n"
    "       refserver init --data DIR          seed the demo account demo/demo, folders and document types\n"
    "       refserver cert --out DIR [--force] write a self-signed certificate for 127.0.0.1/localhost\n"
    "       refserver list --data DIR [--json] print the stored folders and files\n"
    "       refserver set --data DIR KEY VALUE change a setting\n"
    "       refserver user --data DIR --login ID (--password P | --digest MD5) [--admin]\n"
    "       refserver lose --data DIR (--file ID | --name NAME)\n"
    "                                          forget stored files and their content (for tests)\n"
    "       refserver damage --data DIR (--file ID | --name NAME) [--size BYTES]\n"
    "                                          spoil stored content (for tests): without --size\n"
    "                                          its bytes change and the listing still shows the\n"
    "                                          old SHA-256; with it the file is cut or padded to\n"
    "                                          BYTES and listed so\n"
    "       refserver --help | --version\n"
    "  --port 0 picks a free port; --host defaults to 127.0.0.1; without --config the built-in\n"
    "  shared settings are used; --faults enables the fault rules of /_control/faults (loopback\n"
    "  only); --listing serves the HTML listing at / to every peer, not only to loopback ones;\n"
    "  --token-lifetime sets how long a security token stays valid (default 300); a request head\n"
    "  must arrive within --request-timeout seconds (default 10) and a body may wait that long\n"
    "  before it must keep to 1 KiB/s; one address holds at most --connections-per-address\n"
    "  (default 32).\n";

int fail(const std::string &problem, int code)
{
    std::fprintf(stderr, "refserver: %s\n", problem.c_str());
    return code;
}

// Exit code 2 marks a wrong command line and brings the usage text with it; fail prints its one
// line alone.
int usage(const std::string &problem)
{
    std::fprintf(stderr, "refserver: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// The split command line. value gives an empty string for a key that was not given, so the
// commands treat an empty --host and no --host alike. A key given twice keeps its last value.
struct Args {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
    bool has(const std::string &flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
    std::string value(const std::string &key) const { auto it = values.find(key); return it == values.end() ? "" : it->second; }
};

// One option table serves all commands, so an option that belongs to another command is accepted
// here and then ignored. After a false return, with PROBLEM set, ARGS may be filled only in part.
bool parse(int argc, char **argv, int first, Args &args, std::string &problem)
{
    static const std::vector<std::string> flags = {"--faults", "--json", "--admin", "--listing", "--force"};
    static const std::vector<std::string> keys = {"--port", "--data", "--host", "--config", "--tls-cert", "--tls-key",
                                                  "--record", "--max-body", "--request-timeout", "--connections-per-address",
                                                  "--out", "--login", "--password", "--digest", "--token-lifetime", "--file",
                                                  "--name", "--size"};
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
            args.flags.push_back(a);
        } else if (std::find(keys.begin(), keys.end(), a) != keys.end()) {
            if (i + 1 >= argc) { problem = a + " needs a value"; return false; }
            // The next word is taken whatever it looks like: after --data, "--json" becomes the
            // folder's name and not a flag.
            args.values[a] = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            problem = "unknown option " + a;
            return false;
        } else {
            args.positional.push_back(a);
        }
    }
    return true;
}

// A whole decimal number up to MAX: "--port 8o8o" is a typing error, not port 8.
std::optional<uint64_t> number(const std::string &text, uint64_t max)
{
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so stoull cannot throw for overflow; a 20-digit number is refused even
    // where it would fit. Signs and leading spaces, which stoull would take, fail the digit test.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    uint64_t v = std::stoull(text);
    if (v > max) return std::nullopt;
    return v;
}

// Fills ServeOptions and hands over to serve once the checks have passed. A number or host that is
// not given keeps the default of ServeOptions; the paths are copied even when empty.
int serveCommand(const Args &args, const std::string &data)
{
    ServeOptions o;
    o.dataDir = data;
    if (!args.value("--port").empty()) {
        auto port = number(args.value("--port"), 65535);
        if (!port) return usage("--port takes a number from 0 to 65535, not " + args.value("--port"));
        o.port = int(*port);
    }
    if (!args.value("--host").empty()) o.host = args.value("--host");
    o.configFile = args.value("--config");
    o.tlsCert = args.value("--tls-cert");
    o.tlsKey = args.value("--tls-key");
    o.recordDir = args.value("--record");
    o.faults = args.has("--faults");
    o.listingForAll = args.has("--listing");
    if (!args.value("--max-body").empty()) {
        auto bytes = number(args.value("--max-body"), UINT64_MAX);
        if (!bytes) return usage("--max-body takes a number of bytes, not " + args.value("--max-body"));
        o.maxBodyBytes = size_t(*bytes);
    }
    if (!args.value("--token-lifetime").empty()) {
        // At most a year, 31,536,000 seconds, so the product in milliseconds stays far inside
        // int64_t.
        auto seconds = number(args.value("--token-lifetime"), 365ull * 24 * 3600);
        if (!seconds) return usage("--token-lifetime takes a number of seconds, not " + args.value("--token-lifetime"));
        o.tokenLifetimeMs = int64_t(*seconds) * 1000;
    }
    if (!args.value("--request-timeout").empty()) {
        // Fractions count: 0.5 gives 500 ms. Text without a number, a value outside the range or
        // one below a millisecond ends as 0, which the check further down turns into a usage
        // error. One option sets both the wait for the head and the grace for the body.
        const double seconds = std::atof(args.value("--request-timeout").c_str());
        o.door.headMs = o.door.bodyGraceMs = seconds > 0 && seconds <= 3600 ? int(seconds * 1000) : 0;
    }
    if (!args.value("--connections-per-address").empty())
        o.door.connectionsPerAddress = size_t(std::atoi(args.value("--connections-per-address").c_str()));
    if (o.door.headMs <= 0 || o.door.connectionsPerAddress == 0) return usage("bad --request-timeout or --connections-per-address");
    if (o.tlsCert.empty() != o.tlsKey.empty()) return usage("--tls-cert and --tls-key go together");
    return serve(o);
}

int userCommand(const Args &args, Store &store)
{
    std::string digest = args.value("--digest");
    if (!args.value("--password").empty()) {
        // The digest covers bytes, and beyond ASCII those depend on the encoding: é is C3 A9 in
        // UTF-8 but E9 in Latin-1, which would give two digests for one password.
        for (unsigned char c : args.value("--password"))
            if (c >= 0x80) return usage("--password takes ASCII text; give other passwords as --digest");
        digest = util::md5Hex(args.value("--password"));
    }
    const std::string login = args.value("--login");
    if (login.empty() || !passwords::isDigest(digest)) return usage("user needs --login and --password or a 32-digit --digest");
    if (std::string problem = names::loginIdProblem(login); !problem.empty())
        return usage("the login id is not allowed: " + problem);
    store.addAccount(login, digest, args.has("--admin"));
    std::printf("account: %s\n", login.c_str());
    return 0;
}

// The files `lose` and `damage` act on: the one with --file ID, or every one named --name.
// Empty, with the failure printed, when there is none.
std::vector<ObjectRow> namedFiles(const Args &args, Store &store, const char *command, int &code)
{
    const std::string idText = args.value("--file"), name = args.value("--name");
    std::vector<ObjectRow> files;
    // Equal when neither or both are given; exactly one is required.
    if (idText.empty() == name.empty()) {
        code = usage(std::string(command) + " needs --file ID or --name NAME");
        return files;
    }
    if (!idText.empty()) {
        auto id = util::parseId(idText);
        // An id that does not parse, one not in the store and one of another kind, such as a
        // folder, leave the list empty and end with the same message.
        auto row = id ? store.object(*id) : std::nullopt;
        if (row && row->kind == "File") files.push_back(*row);
    } else {
        files = store.filesNamed(name);
    }
    // CODE is written on failure alone, so callers start it at 0. The text is the user's own and
    // goes through printable before it reaches the terminal.
    if (files.empty())
        code = fail(idText.empty() ? "no stored file is named " + util::printable(name) : "no stored file has the id " + util::printable(idText), 1);
    return files;
}

int loseCommand(const Args &args, Store &store, const std::string &data)
{
    int code = 0;
    const std::vector<ObjectRow> files = namedFiles(args, store, "lose", code);
    BlobStore blobs(data);
    for (const auto &file : files) {
        for (const auto &blob : store.removeFile(file.id)) blobs.remove(blob);
        std::printf("lost: %s (id %lld, %lld bytes)\n", util::printable(file.name).c_str(), static_cast<long long>(file.id),
                    static_cast<long long>(file.size));
    }
    return code;
}

// Without --size the stored bytes change and the row does not; with it new content is stored and
// the row updated to match. A failure on one of several files of the same name returns at once,
// and the files before it stay damaged.
int damageCommand(const Args &args, Store &store, const std::string &data)
{
    std::optional<uint64_t> size;
    // --size 0 is a valid size and empties the file, while a missing --size leaves the optional
    // empty. The bound is 2^40 bytes, 1 TiB.
    if (!args.value("--size").empty() && !(size = number(args.value("--size"), uint64_t(1) << 40)))
        return usage("--size takes a number of bytes, not " + args.value("--size"));
    int code = 0;
    const std::vector<ObjectRow> files = namedFiles(args, store, "damage", code);
    BlobStore blobs(data);
    for (const auto &file : files) {
        auto path = blobs.path(file.blob);
        // A blob without a path opens as the empty name, which fails, so both cases reach the same
        // message.
        std::ifstream in(path.value_or(""), std::ios::binary);
        if (!path || !in) return fail("the content of file " + std::to_string(file.id) + " is missing", 1);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // Flipping every bit turns 'A' (0x41) into 0xBE. A second run therefore brings the
        // original back, and a file of 0 bytes stays as it was.
        if (!size) {
            // Same size, other bytes: what only a comparison of the content finds.
            for (char &c : content) c = char(~c);
            // Overwrites the blob in place and leaves its row alone, so the digest recorded there
            // belongs to the old bytes.
            std::ofstream out(*path, std::ios::binary | std::ios::trunc);
            if (!(out << content)) return fail("cannot write " + *path, 1);
            std::printf("damaged: %s (id %lld): its bytes no longer have the SHA-256 listed\n",
                        util::printable(file.name).c_str(), static_cast<long long>(file.id));
            continue;
        }
        content.resize(size_t(*size), 'x');
        BlobStore::Writer writer(blobs);
        if (!writer.write(content.data(), content.size())) return fail("cannot write the new content", 1);
        ObjectRow stored = writer.commit();
        stored.name = file.name;
        // Order matters: the new blob is committed and the row switched to it before the blob
        // handed back is removed. Removing first would leave the row without content if a step in
        // between failed.
        blobs.remove(store.replaceFileContent(file.id, stored));
        std::printf("damaged: %s (id %lld): now %lld bytes\n", util::printable(file.name).c_str(),
                    static_cast<long long>(file.id), static_cast<long long>(*size));
    }
    return code;
}

// Sorts the commands by what they need: cert works without a data folder, init may create one, and
// the rest demand one that is already initialised.
int run(const std::string &command, const Args &args)
{
    if (command == "cert") {
        const std::string out = args.value("--out");
        if (out.empty()) return usage("cert needs --out DIR");
        std::string error;
        if (!writeSelfSignedCertificate(out, args.has("--force"), error)) return fail(error, 2);
        std::printf("certificate: %s/refserver.crt\nkey: %s/refserver.key\n", out.c_str(), out.c_str());
        return 0;
    }
    // Tested before --data, so a mistyped command is reported as such. A name added here needs its
    // own branch below: the last else takes whatever is left as damage.
    static const std::vector<std::string> commands = {"serve", "init", "list", "set", "user", "lose", "damage"};
    if (std::find(commands.begin(), commands.end(), command) == commands.end()) return usage("unknown command " + command);
    const std::string data = args.value("--data");
    if (data.empty()) return usage("--data DIR is required");
    if (command == "init") {
        datafolder::create(data);
        Store store(data, Store::Open::CreateIfMissing);
        std::fputs(seedDemo(store).c_str(), stdout);
        // Comes after the store is opened and seeded, so files made by those steps are covered;
        // when nothing had to be narrowed, nothing is printed.
        if (int changed = datafolder::tighten(data))
            std::printf("modes: %d entries narrowed to the owner alone (folders 0700, files 0600)\n", changed);
        return 0;
    }
    // Anything else on a folder never initialised would silently make an empty one.
    if (!Store::exists(data)) return fail(datafolder::notInitialised(data), 2);
    if (command == "serve") return serveCommand(args, data);
    Store store(data);
    if (command == "list") {
        std::fputs((args.has("--json") ? listing::json(store) : listing::text(store)).c_str(), stdout);
    } else if (command == "set") {
        if (args.positional.size() != 2) return usage("set needs KEY VALUE");
        store.setSetting(args.positional[0], args.positional[1]);
    } else if (command == "user") {
        return userCommand(args, store);
    } else if (command == "lose") {
        return loseCommand(args, store, data);
    } else {
        return damageCommand(args, store, data);
    }
    return 0;
}

} // namespace

// Exit codes: 2 for a command line error, a failed cert or a folder not initialised; 1 for files
// not found or not writable and for exceptions; serve returns its own.
int main(int argc, char **argv)
{
    // Everything the server writes (the database, blobs, recordings, keys) is its owner's alone.
    umask(077);
    // Looked for in every position before any parsing, so help works after a command or among
    // wrong options. It also wins where the word was meant as the value of an option, as in --name
    // --help.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("refserver %s\n", REFSERVER_VERSION);
            return 0;
        }
    }
    std::string command = "serve";
    int first = 1;
    // A first word without a dash names the command and parsing starts after it; otherwise the
    // options begin at 1 and the command is serve.
    if (argc > 1 && argv[1][0] != '-') {
        command = argv[1];
        first = 2;
    }
    Args args;
    std::string problem;
    if (!parse(argc, argv, first, args, problem)) return usage(problem);
    try {
        return run(command, args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "refserver: %s\n", e.what());
        return 1;
    }
}
