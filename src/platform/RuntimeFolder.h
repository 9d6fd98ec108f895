#pragma once

#include <QString>

// Qt wants a private runtime folder (XDG_RUNTIME_DIR) on Linux and warns on every start without
// one, as under cron or with only HOME set. When none is set, this makes one that only this
// user can enter, /tmp/vxbackup-runtime-UID, and points the variable at it; one that exists
// already is used only when it is a real folder owned by this user and closed to others.
// Call before the application object is made.
namespace RuntimeFolder {
void ensure();
// The private runtime folder, for short-lived files no other user may read; empty when there is
// none that is closed to others (on Unix: a real folder owned by this user, mode 0700).
QString privatePath();
}
