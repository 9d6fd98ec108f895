/*
 * Decides whether a name may be stored and words the refusal. Every entry point ends in problem,
 * which gives a reason or an empty text: check turns a reason into a ServerError, while
 * loginIdProblem hands it back to its caller.
 */
#include "Names.h"

#include "Store.h"
#include "Util.h"

namespace names {

namespace {

// What is wrong with the characters of TEXT, or an empty text.
std::string characterProblem(std::string_view text)
{
    // The loop has no step of its own: nextCodePoint moves at forward.
    for (size_t at = 0; at < text.size();) {
        auto cp = util::nextCodePoint(text, at);
        if (!cp) return "it is not UTF-8 text";
        if (util::isControlCodePoint(*cp)) return "it holds a control character";
        if (util::isBidiControl(*cp)) return "it holds a text-direction control";
    }
    return {};
}

std::string problem(std::string_view name, size_t maxBytes, bool pathSeparators)
{
    if (name.empty()) return "it is empty";
    if (name.size() > maxBytes) return "it is longer than " + std::to_string(maxBytes) + " bytes";
    // Where separators are allowed, . and .. pass too, so folder names and login ids may be
    // either.
    if (!pathSeparators && (name == "." || name == "..")) return "it is . or ..";
    if (!pathSeparators && name.find_first_of("/\\") != std::string_view::npos) return "it holds / or \\";
    return characterProblem(name);
}

void check(const char *what, std::string_view name, size_t maxBytes, bool pathSeparators)
{
    std::string reason = problem(name, maxBytes, pathSeparators);
    if (!reason.empty())
        throw ServerError(std::string("The ") + what + " '" + util::printable(name, 64) + "' is not allowed: " + reason + ".");
}

} // namespace

void checkFileName(std::string_view name) { check("file name", name, kMaxFileNameBytes, false); }

void checkFolderName(std::string_view name) { check("folder name", name, kMaxFolderNameBytes, true); }

// Login ids share the 255-byte limit of file names but may hold / and \.
std::string loginIdProblem(std::string_view loginId) { return problem(loginId, kMaxFileNameBytes, true); }

} // namespace names
