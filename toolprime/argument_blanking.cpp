#include "toolprime/argument_blanking.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace toolprime {
namespace {

constexpr char blankByte = '*';

/// Overwrites `length` bytes of `word` from `from` on.
void overwrite(char* word, std::size_t from, std::size_t length) {
  std::fill_n(word + from, length, blankByte);
}

/// True for a URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool isScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

/// Where the authority of a URL text starts: after "scheme://", or at the beginning of a text
/// without a scheme, which the HTTP client reads as starting with the host part.
std::size_t authorityStart(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator != std::string_view::npos && isScheme(url.substr(0, separator)))
    return separator + 3;
  return 0;
}

/// The header entry "Name: value" keeps "Name: "; an entry without ": " is blanked whole.
void blankHeaderValue(char* word) {
  const std::string_view entry(word);
  const std::size_t pair = entry.find(": ");
  const std::size_t keep = pair == std::string_view::npos ? 0 : pair + 2;
  overwrite(word, keep, entry.size() - keep);
}

/// The password is what lies between the first ":" of the user information and the last "@"
/// of the authority; the authority ends at the first "/", "?" or "#".
void blankUrlPassword(char* word) {
  const std::string_view url(word);
  const std::size_t start = authorityStart(url);
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::string_view authority = url.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return;
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return;
  overwrite(word, start + colon + 1, at - colon - 1);
}

}  // namespace

void blankSecretArguments(int argc, char** argv) {
  for (int at = 1; at + 1 < argc; at += 2) {
    const std::string_view option(argv[at]);
    char* value = argv[at + 1];
    if (option == "--init-header")
      blankHeaderValue(value);
    else if (option == "--init-url")
      blankUrlPassword(value);
    else if (option != "--init-method" && option != "--init-request-body")
      return;  // "--" (the child's words follow) or a word the parser would have refused
  }
}

}  // namespace toolprime
