#include "Config.h"

#include "Util.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

bool SharedSettings::load(const std::string &file, std::string &error)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        error = "the settings file " + file + " does not exist";
        return false;
    }
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the settings file " + file + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    bool topLevel = true;
    while (std::getline(in, line)) {
        std::string t = util::trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[') {
            topLevel = util::iequals(t, "[General]");
            continue;
        }
        size_t eq = t.find('=');
        if (!topLevel || eq == std::string::npos)
            continue;
        std::string key = util::trim(t.substr(0, eq));
        std::string value = util::trim(t.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (key == "NETKEY") netKey = value;
        else if (key == "formatPassPhrase") formatPassPhrase = value;
        else if (key == "storageNamespace") storageNamespace = value;
        else if (key == "generalNamespace") generalNamespace = value;
        else if (key == "implNamespace") implNamespace = value;
    }
    return true;
}
