// The server's remote-procedure vocabulary behind callRemote and callRemoteByteArray.
#pragma once

#include "ServerContext.h"

#include <optional>
#include <string>
#include <vector>

using Parameters = std::vector<std::optional<std::string>>;

// Runs METHOD for an authenticated account and returns its answer (text, or bytes for
// getEncodedFileScaled). Failures throw ServerError with the message of the error text.
std::string callRemoteMethod(ServerContext &ctx, const Account &account, const std::string &method,
                             const Parameters &parameters);

// Creates the folder that a "saveObjectAsDisplayXML" request describes and returns its id.
int64_t saveFolderFromDisplayXml(ServerContext &ctx, const std::string &request);

// The row of the file with the id IDTEXT; throws ServerError for a bad id, a folder or no object.
ObjectRow fileRow(ServerContext &ctx, const std::string &idText);
// Reads a whole stored file as stored; throws ServerError.
std::string readFileContent(ServerContext &ctx, int64_t fileId);
