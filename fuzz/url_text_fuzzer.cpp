// URL password masking. For a URL built from the input's parts (scheme, user name, password,
// host and path, each kept to the bytes that can stand there; a password may hold ":" and
// "@"), the masked text is the URL with exactly the password replaced by "***", so the
// password never survives; so it is with any bytes before the scheme, and with a password that
// holds "/", "?" or "#" (and no "@") when no "@" follows the host. For the raw input as a URL
// text: masking twice changes nothing more than masking once, and a text that masking changes
// shows "***".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "toolprime/url_redaction.h"

namespace {

/// The input cut at 0x01 bytes into at most `count` parts; missing parts are empty.
std::vector<std::string> partsOf(std::string_view input, std::size_t count) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    const std::size_t cut = input.find('\x01');
    if (cut == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + 1);
  }
  parts.emplace_back(input);
  parts.resize(count);
  return parts;
}

std::string without(const std::string& text, std::string_view bytes) {
  std::string kept;
  for (char c : text)
    if (bytes.find(c) == std::string_view::npos) kept.push_back(c);
  return kept;
}

/// A scheme: a letter, then letters, digits, "+", "-" or ".".
std::string schemeOf(const std::string& text) {
  std::string scheme = "h";
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '-' || c == '.')
      scheme.push_back(c);
  }
  return scheme;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> parts = partsOf(input, 6);
  const std::string scheme = schemeOf(parts[0]);
  const std::string user = without(parts[1], ":@/?#");
  const std::string password = without(parts[2], "/?#");
  const std::string host = without(parts[3], "@/?#");
  const std::string path = "/" + parts[4];
  const std::string url = scheme + "://" + user + ":" + password + "@" + host + path;
  FUZZ_CHECK(toolprime::redactedURL(url) == scheme + "://" + user + ":***@" + host + path,
             "exactly the password is masked");

  // Bytes before the scheme other than ":", ending in one that cannot belong to a scheme.
  std::string before = without(parts[5], ":");
  if (!before.empty()) before.push_back(' ');
  FUZZ_CHECK(toolprime::redactedURL(before + url) ==
                 before + scheme + "://" + user + ":***@" + host + path,
             "bytes before the scheme change nothing");

  // A user name that is no bracketed address, a password without "@" that may hold "/", "?"
  // and "#", and no "@" after the host.
  const std::string plainUser = without(user, "[");
  const std::string anyPassword = without(parts[2], "@");
  const std::string plainPath = without(path, "@");
  FUZZ_CHECK(
      toolprime::redactedURL(scheme + "://" + plainUser + ":" + anyPassword + "@" + host +
                             plainPath) == scheme + "://" + plainUser + ":***@" + host + plainPath,
      "a password cut short by \"/\", \"?\" or \"#\" is masked whole");

  const std::string once = toolprime::redactedURL(input);
  FUZZ_CHECK(toolprime::redactedURL(once) == once, "masking is stable");
  if (once != input) FUZZ_CHECK(once.find("***") != std::string::npos, "a change shows ***");
  return 0;
}
