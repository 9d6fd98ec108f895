// refserver: the reference document-imaging server.
//   refserver --port N --data DIR [--host H] [--config FILE] [--tls-cert F --tls-key F]
//             [--faults] [--record DIR] [--max-body BYTES] [--listing]
//             [--request-timeout S] [--connections-per-address N]
//   refserver init --data DIR          seed the demo content
//   refserver cert --out DIR           write a self-signed certificate for 127.0.0.1/localhost
//   refserver list --data DIR [--json] print the folder tree with sizes and SHA-256
//   refserver set --data DIR KEY VALUE change a setting (see README.md)
//   refserver user --data DIR --login ID (--password P | --digest MD5) [--admin]
#include "Certificate.h"
#include "HttpFrontEnd.h"
#include "Listing.h"
#include "Seed.h"
#include "Store.h"
#include "Util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: refserver --port N --data DIR [--host H] [--config FILE] [--tls-cert F --tls-key F]\n"
    "                 [--faults] [--record DIR] [--max-body BYTES] [--listing]\n"
    "                 [--request-timeout S] [--connections-per-address N]\n"
    "       refserver init --data DIR          seed the demo account demo/demo, folders and types\n"
    "       refserver cert --out DIR           write a self-signed certificate for 127.0.0.1/localhost\n"
    "       refserver list --data DIR [--json] print the stored folders and files\n"
    "       refserver set --data DIR KEY VALUE change a setting\n"
    "       refserver user --data DIR --login ID (--password P | --digest MD5) [--admin]\n"
    "       refserver --help\n"
    "  --port 0 picks a free port; --host defaults to 127.0.0.1; --faults enables the fault\n"
    "  rules of /_control/faults (loopback only); --listing serves the HTML listing at / to\n"
    "  every peer, not only to loopback ones; a request head must arrive within\n"
    "  --request-timeout seconds (default 10) and a body may wait that long before it must\n"
    "  keep to 1 KiB/s; one address holds at most --connections-per-address (default 32).\n";

int usage(const std::string &problem)
{
    std::fprintf(stderr, "refserver: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

struct Args {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
    bool has(const std::string &flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
    std::string value(const std::string &key) const { auto it = values.find(key); return it == values.end() ? "" : it->second; }
};

bool parse(int argc, char **argv, int first, Args &args, std::string &problem)
{
    static const std::vector<std::string> flags = {"--faults", "--json", "--admin", "--listing"};
    static const std::vector<std::string> keys = {"--port", "--data", "--host", "--config", "--tls-cert", "--tls-key",
                                                  "--record", "--max-body", "--request-timeout",
                                                  "--connections-per-address", "--out", "--login", "--password", "--digest"};
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
            args.flags.push_back(a);
        } else if (std::find(keys.begin(), keys.end(), a) != keys.end()) {
            if (i + 1 >= argc) { problem = a + " needs a value"; return false; }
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

int run(const std::string &command, const Args &args)
{
    if (command == "cert") {
        if (args.value("--out").empty()) return usage("cert needs --out DIR");
        std::string error;
        if (!writeSelfSignedCertificate(args.value("--out"), error)) return usage(error);
        std::printf("certificate: %s/refserver.crt\nkey: %s/refserver.key\n", args.value("--out").c_str(), args.value("--out").c_str());
        return 0;
    }
    std::string data = args.value("--data");
    if (data.empty()) return usage("--data DIR is required");
    if (command == "serve") {
        ServeOptions o;
        o.dataDir = data;
        o.port = args.value("--port").empty() ? 8080 : std::atoi(args.value("--port").c_str());
        if (!args.value("--host").empty()) o.host = args.value("--host");
        o.configFile = args.value("--config");
        o.tlsCert = args.value("--tls-cert");
        o.tlsKey = args.value("--tls-key");
        o.recordDir = args.value("--record");
        o.faults = args.has("--faults");
        o.listingForAll = args.has("--listing");
        if (!args.value("--max-body").empty()) o.maxBodyBytes = size_t(std::strtoull(args.value("--max-body").c_str(), nullptr, 10));
        if (!args.value("--request-timeout").empty())
            o.door.headMs = o.door.bodyGraceMs = int(std::atof(args.value("--request-timeout").c_str()) * 1000);
        if (!args.value("--connections-per-address").empty())
            o.door.connectionsPerAddress = size_t(std::atoi(args.value("--connections-per-address").c_str()));
        if (o.door.headMs <= 0 || o.door.connectionsPerAddress == 0) return usage("bad --request-timeout or --connections-per-address");
        if (o.tlsCert.empty() != o.tlsKey.empty()) return usage("--tls-cert and --tls-key go together");
        if (o.port < 0 || o.port > 65535) return usage("bad port");
        return serve(o);
    }
    Store store(data);
    if (command == "init") {
        std::fputs(seedDemo(store).c_str(), stdout);
    } else if (command == "list") {
        std::fputs((args.has("--json") ? listing::json(store) : listing::text(store)).c_str(), stdout);
    } else if (command == "set") {
        if (args.positional.size() != 2) return usage("set needs KEY VALUE");
        store.setSetting(args.positional[0], args.positional[1]);
    } else if (command == "user") {
        std::string digest = args.value("--digest");
        if (!args.value("--password").empty()) {
            for (unsigned char c : args.value("--password"))
                if (c >= 0x80) return usage("--password takes ASCII text; give other passwords as --digest");
            digest = util::md5Hex(args.value("--password"));
        }
        if (args.value("--login").empty() || digest.size() != 32) return usage("user needs --login and --password or a 32-digit --digest");
        store.addAccount(args.value("--login"), digest, args.has("--admin"));
        std::printf("account: %s\n", args.value("--login").c_str());
    } else {
        return usage("unknown command " + command);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    std::string command = "serve";
    int first = 1;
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
