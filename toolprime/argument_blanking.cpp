#include "toolprime/argument_blanking.h"

#include <algorithm>
#include <string_view>

#include "toolprime/command_line.h"
#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

constexpr char kBlankByte = '*';

/// Overwrites `length` bytes of `word` from `from` on.
void overwrite(char* word, std::size_t from, std::size_t length) {
  std::fill_n(word + from, length, kBlankByte);
}

/// The header entry "Name: value" keeps "Name: "; an entry without ": " is blanked whole.
void blankHeaderValue(char* word) {
  const std::string_view entry(word);
  const std::size_t pair = entry.find(": ");
  const std::size_t keep = pair == std::string_view::npos ? 0 : pair + 2;
  overwrite(word, keep, entry.size() - keep);
}

/// The same bytes that every message about a URL hides, whether or not it will parse.
void blankUrlPassword(char* word) {
  const std::optional<PasswordSpan> password = urlPassword(word);
  if (password) overwrite(word, password->begin, password->end - password->begin);
}

}  // namespace

void blankSecretArguments(int argc, char** argv) {
  for (int at = 1; at < argc; at += 2) {
    if (std::string_view(argv[at]) == "--") return;  // the child's words follow
    const std::optional<Option> option = optionNamed(argv[at]);
    if (!option) {
      // The word the parser refuses may be an option with its URL joined to it
      // ("--init-url=http://u:pw@h/"), and the words after it can be anything.
      for (; at < argc; ++at) blankUrlPassword(argv[at]);
      return;
    }
    if (at + 1 == argc) return;
    char* value = argv[at + 1];
    if (*option == Option::initHeader)
      blankHeaderValue(value);
    else if (*option == Option::initUrl)
      blankUrlPassword(value);
  }
}

}  // namespace toolprime
