#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolprime/init_request/header_set.h"

namespace toolprime {

/// How one request's headers are handed to libcurl, so that the wire carries the request's own
/// headers and, of libcurl's additions, only Host, User-Agent, Content-Length and
/// Accept-Encoding.
struct CurlHeaders {
  /// CURLOPT_HTTPHEADER entries: "Name: value", "Name;" for an empty value, and "Name:" to keep
  /// libcurl from adding a header of its own.
  std::vector<std::string> lines;
  bool askGzip = false;           ///< ask for gzip and decompress a gzip answer
  bool defaultUserAgent = false;  ///< send the library's own User-Agent
};

/// The libcurl form of a request's headers. `headers` are all the request carries by name
/// (the user's entries, and any Authorization or Referer the request adds); Host and
/// Content-Length come from the URL and the body instead, and Transfer-Encoding and Trailer are
/// never sent. `method` decides whether gzip is asked for (never for HEAD).
CurlHeaders curlHeaders(const HeaderSet& headers, std::string_view method);

}  // namespace toolprime
