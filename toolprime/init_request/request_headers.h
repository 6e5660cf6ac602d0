// The headers of the init request: the set the user gives on the command line, and the form in
// which one request's headers are handed to libcurl.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace toolprime {

/// True when the text is an HTTP token: one or more letters, digits or any of
/// !#$%&'*+-.^_`|~. Methods and header names must be tokens.
bool isToken(std::string_view text);

/// One header of the init request: a canonical name and its one value.
struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

/// content-type becomes Content-Type and X-API-KEY becomes X-Api-Key: the first letter and each
/// letter after a hyphen in upper case, every other letter in lower case. A name that is not a
/// token is returned exactly as given.
std::string canonicalHeaderName(std::string_view name);

/// The headers the user asked for, by canonical name, each name with exactly one value. Fields
/// keep the order in which their names first appeared.
class HeaderSet {
 public:
  /// Reads "Key: Value" entries in order: each is split at its first ": ", neither side
  /// trimmed; an entry without ": " is skipped; a later entry for the same canonical name
  /// replaces the value of an earlier one.
  static HeaderSet fromEntries(std::span<const std::string> entries);

  /// Gives the canonical form of `name` the value, in place of any earlier one.
  void set(std::string_view name, std::string value);
  void erase(std::string_view name);
  /// The value of the canonical form of `name`; nullptr when it is not set.
  const std::string* find(std::string_view name) const;
  bool hasNonEmpty(std::string_view name) const;

  /// Fails on the first field whose name is not a token or whose value holds a control byte
  /// other than a tab. The message names the field but never shows its value.
  support::Result<> validate() const;

  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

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
