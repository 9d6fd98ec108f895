// The data folder's place on disk: what makes a folder one, and its modes. It holds the
// accounts' hashes, every stored file and the recordings' digests, so it is the owner's alone:
// folders 0700, files 0600 (the server's umask makes new ones so).
#pragma once

#include <string>

namespace datafolder {

// The message for a folder that `refserver init` never made.
std::string notInitialised(const std::string &dir);
// Creates DIR (and its parents) when missing; throws with the reason when it cannot.
void create(const std::string &dir);
// Narrows DIR and the folders in it to 0700 and its files to 0600 (links are left alone);
// returns how many entries changed.
int tighten(const std::string &dir);

} // namespace datafolder
