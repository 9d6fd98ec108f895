// The servlet "/axis/StorageServlet": multipart uploads streamed to disk and the form-encoded
// operations (downloads, security tokens). Answers are texts; failures begin
// "An error occurred on the server: ".
#pragma once

#include "ServerContext.h"

#include <cstdint>

namespace httplib { struct Request; struct Response; class ContentReader; }

void handleServlet(ServerContext &ctx, const httplib::Request &request, httplib::Response &response,
                   const httplib::ContentReader &reader, uint64_t recordNumber);

// Fills RESPONSE with an error answer of the servlet.
void servletError(httplib::Response &response, const std::string &reason, int status = 200);
