#pragma once

#include <QTextStream>

// "vxbackup --protect-password": reads one password line from `in` and prints the protected
// text for the "-password" launch argument on `out`. Returns the exit code: 0 done, 2 when no
// password was given (message on `err`).
int runProtectPassword(QTextStream &in, QTextStream &out, QTextStream &err);
