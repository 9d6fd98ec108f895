// A self-signed certificate for 127.0.0.1 and localhost, for HTTPS demos and tests.
#pragma once

#include <string>

// Writes DIR/refserver.crt and DIR/refserver.key; false (with a reason) on failure.
bool writeSelfSignedCertificate(const std::string &dir, std::string &error);
