#include "toolprime/argument_blanking.h"

#include <algorithm>
#include <string_view>

#include "toolprime/command_line.h"
#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

constexpr char blankByte = '*';

/// Overwrites `length` bytes of `word` from `from` on.
void overwrite(char* word, std::size_t from, std::size_t length) {
  std::fill_n(word + from, length, blankByte);
}

/// The header entry "Name: value" keeps "Name: "; an entry without ": " is blanked whole.
void blankHeaderValue(char* word) {
  const std::string_view entry(word);
  const std::size_t pair = entry.find(": ");
  const std::size_t keep = pair == std::string_view::npos ? 0 : pair + 2;
  overwrite(word, keep, entry.size() - keep);
}

/// The same bytes that every message about the URL hides, whether or not it will parse.
void blankUrlPassword(char* word) {
  const std::optional<PasswordSpan> password = urlPassword(word);
  if (password) overwrite(word, password->begin, password->end - password->begin);
}

}  // namespace

void blankSecretArguments(int argc, char** argv) {
  for (int at = 1; at + 1 < argc; at += 2) {
    const std::optional<Option> option = optionNamed(argv[at]);
    if (!option) return;  // "--" (the child's words follow) or a word the parser would have refused
    char* value = argv[at + 1];
    if (*option == Option::initHeader)
      blankHeaderValue(value);
    else if (*option == Option::initUrl)
      blankUrlPassword(value);
  }
}

}  // namespace toolprime
