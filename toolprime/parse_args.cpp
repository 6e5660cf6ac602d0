/*
 * Turns the argument words into a config by walking them in pairs of option and value, until a
 * "--" in an option's place makes the rest the command. The first word that breaks this pattern
 * ends the parse with a failure.
 */
#include "toolprime/parse_args.h"

#include <string>

namespace toolprime {
namespace {

// Where the value of a recognised option goes; nullptr when the word is no option.
std::string* singleValueField(config& settings, std::string_view word) {
  if (word == "--init-url") return &settings.initURL;
  if (word == "--init-method") return &settings.initMethod;
  if (word == "--init-request-body") return &settings.initRequestBody;
  return nullptr;
}

}  // namespace

support::Result<config> parseArgs(std::span<const std::string_view> words) {
  config settings;
  // Each round takes two words: with `--init-url u -- ls`, "--" is met at index 2 and the command
  // starts at index 3.
  for (std::size_t at = 0;; at += 2) {
    if (at >= words.size()) return support::failure("no command specified (missing -- separator)");
    const std::string_view word = words[at];
    if (word == "--") {
      if (at + 1 == words.size()) return support::failure("no command specified after --");
      settings.command.assign(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
      return settings;
    }
    std::string* field = singleValueField(settings, word);
    const bool isHeader = word == "--init-header";
    if (field == nullptr && !isHeader)
      return support::failure("unknown flag: " + std::string(word));
    if (at + 1 == words.size()) return support::failure(std::string(word) + " requires a value");
    const std::string_view value = words[at + 1];
    // Headers add up in the order given; repeating another option replaces its earlier value.
    if (isHeader)
      settings.initHeaders.emplace_back(value);
    else
      field->assign(value);
  }
}

}  // namespace toolprime
