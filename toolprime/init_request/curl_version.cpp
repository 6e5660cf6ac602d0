#include "toolprime/init_request/curl_version.h"

#include <string>

namespace toolprime {
namespace {

/// 7.85.0 brought CURLOPT_PROTOCOLS_STR, the newest option the client sets.
constexpr unsigned int kOldestVersion = 0x075500;
constexpr std::string_view kOldestVersionText = "7.85.0";

}  // namespace

support::Result<> checkCurlVersion(unsigned int versionNumber, std::string_view versionText) {
  if (versionNumber >= kOldestVersion) return {};
  return support::failure("libcurl " + std::string(versionText) + " is older than " +
                          std::string(kOldestVersionText));
}

}  // namespace toolprime
