// The rules for the names clients give to what they store. Names never become paths, but they
// are shown: in answers that must stay well-formed XML, in `refserver list` on the operator's
// terminal and in the log. One check serves every path that stores a name.
#pragma once

#include <string>
#include <string_view>

namespace names {

constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kMaxFolderNameBytes = 4096;

// Throws ServerError saying what is wrong with NAME as a file name: empty, "." or "..", a "/" or
// "\", more than 255 bytes, not UTF-8, or holding a control character (C0, DEL, C1, line and
// paragraph separators) or a bidi embedding, override or isolate.
void checkFileName(std::string_view name);
// The same for a folder name, which may hold "/" and "\" (device paths) and up to 4096 bytes.
void checkFolderName(std::string_view name);
// The same for a login id given to `refserver user`; an empty text when it is fine.
std::string loginIdProblem(std::string_view loginId);

} // namespace names
