#include "toolprime/init_request/curl_headers.h"

#include <array>

namespace toolprime {
namespace {

/// Entries the user may give that the request does not send as given.
constexpr std::array<std::string_view, 4> notSentAsGiven = {"Host", "Content-Length",
                                                            "Transfer-Encoding", "Trailer"};

/// Headers libcurl adds by itself unless told not to.
constexpr std::array<std::string_view, 4> libraryAdditions = {"Accept", "Expect", "Content-Type",
                                                              "Proxy-Connection"};

bool isOneOf(std::string_view name, auto const& names) {
  for (std::string_view candidate : names)
    if (name == candidate) return true;
  return false;
}

std::string headerLine(const HeaderField& field) {
  // libcurl reads "Name:" as "remove this header"; "Name;" sends it with an empty value.
  if (field.value.empty()) return field.name + ";";
  return field.name + ": " + field.value;
}

}  // namespace

CurlHeaders curlHeaders(const HeaderSet& headers, std::string_view method) {
  CurlHeaders result;
  result.askGzip =
      !headers.hasNonEmpty("Accept-Encoding") && !headers.hasNonEmpty("Range") && method != "HEAD";
  result.defaultUserAgent = headers.find("User-Agent") == nullptr;
  for (const HeaderField& field : headers.fields()) {
    if (isOneOf(field.name, notSentAsGiven)) continue;
    if (field.name == "Accept-Encoding" && result.askGzip) continue;
    if (field.name == "User-Agent" && field.value.empty()) {
      result.lines.push_back("User-Agent:");
      continue;
    }
    result.lines.push_back(headerLine(field));
  }
  for (std::string_view addition : libraryAdditions)
    if (headers.find(addition) == nullptr) result.lines.push_back(std::string(addition) + ":");
  return result;
}

}  // namespace toolprime
