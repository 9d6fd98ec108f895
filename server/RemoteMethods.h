// The server's remote-procedure vocabulary behind callRemote and callRemoteByteArray.
#pragma once

#include "ServerContext.h"
#include "SoapEnvelope.h"

#include <optional>
#include <string>
#include <vector>

using Parameters = std::vector<SharedText>;

// Runs METHOD for an authenticated account and returns its answer (text, or bytes for
// getEncodedFileScaled). Failures throw ServerError with the message of the error text.
std::string callRemoteMethod(ServerContext &ctx, const Account &account, const std::string &method,
                             const Parameters &parameters);

// Creates the folder that a "saveObjectAsDisplayXML" request describes, owned by ACCOUNT, and
// returns its id.
int64_t saveFolderFromDisplayXml(ServerContext &ctx, const Account &account, const std::string &request);

// The object with the id IDTEXT when LOGINID may read it. Another account's object is
// answered exactly like one that does not exist, so ids tell nothing about other accounts.
std::optional<ObjectRow> readableObject(ServerContext &ctx, const std::string &loginId, const std::string &idText);
// The row of the file with the id IDTEXT that LOGINID may read; throws ServerError for a bad
// id, a folder or no such object.
ObjectRow fileRow(ServerContext &ctx, const std::string &loginId, const std::string &idText);
// Reads a whole stored file as stored, up to 64 MiB; throws ServerError (a larger file too).
std::string readFileContent(ServerContext &ctx, const ObjectRow &file);
