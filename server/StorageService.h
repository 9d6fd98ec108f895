// The SOAP endpoint "/axis/services/StorageWebService": the operations callRemote,
// callRemoteByteArray, saveFile and getFileBytes.
#pragma once

#include "ServerContext.h"

#include <istream>
#include <memory>
#include <string>

namespace httplib { struct Request; }

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    bool close = false; // close the connection without answering
    // When set, the body is followed by this content in base64, read as it is sent, then by
    // the tail: a stored file is answered without ever being held whole.
    std::shared_ptr<std::istream> base64Content;
    std::string tail;
};

HttpAnswer handleSoapRequest(ServerContext &ctx, const httplib::Request &request, const std::string &body);

// Writes one line about a request to the server's log (standard error); never a secret.
void logRequest(const std::string &line);
