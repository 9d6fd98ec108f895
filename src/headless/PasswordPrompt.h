#pragma once

#include <QString>

#include <optional>

// The password for "vxbackup --protect-password" when standard input is a terminal: a prompt on
// standard error and one line read with echo off (restored afterwards, also when the user
// breaks off with Ctrl-C). Nothing when standard input is not a terminal: the caller reads the
// pipe as before.
namespace PasswordPrompt {
std::optional<QString> readFromTerminal();
}
