// A self-signed certificate for 127.0.0.1 and localhost, for HTTPS demos and tests.
#pragma once

#include <string>

// Writes DIR/refserver.crt and DIR/refserver.key; false (with a reason) on failure. Existing
// files (or links) are replaced only with FORCE; the key is private (0600) from its creation.
bool writeSelfSignedCertificate(const std::string &dir, bool force, std::string &error);
