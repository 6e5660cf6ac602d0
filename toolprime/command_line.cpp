#include "toolprime/command_line.h"

#include <string>
#include <utility>

#include "toolprime/url_redaction.h"

namespace toolprime {
namespace {

/// Puts the value of one option into the config.
void take(config& cfg, Option option, std::string_view value) {
  // A repeated option overwrites its earlier value; only headers accumulate.
  switch (option) {
    case Option::initMethod:
      cfg.initMethod.assign(value);
      return;
    case Option::initUrl:
      cfg.initURL.assign(value);
      return;
    case Option::initHeader:
      cfg.initHeaders.emplace_back(value);
      return;
    case Option::initRequestBody:
      cfg.initRequestBody.assign(value);
      return;
  }
}

}  // namespace

std::optional<Option> optionNamed(std::string_view word) {
  for (const auto& [name, option] : kOptionNames)
    if (name == word) return option;
  return std::nullopt;
}

std::expected<config, CommandLineError> parseArgs(std::span<const std::string_view> words) {
  const auto refuse = [](std::string message, bool usageFollows = true) {
    return std::unexpected(CommandLineError{support::Error(std::move(message)), usageFollows});
  };
  config cfg;
  for (std::size_t at = 0;; at += 2) {
    if (at >= words.size()) return refuse("no command specified (missing -- separator)");
    const std::string_view word = words[at];
    if (word == "--") {
      if (at + 1 == words.size()) return refuse("no command specified after --");
      if (cfg.initMethod.empty() || cfg.initURL.empty())
        return refuse("--init-method and --init-url are required", false);
      cfg.command.assign(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
      return cfg;
    }
    const std::optional<Option> option = optionNamed(word);
    // The word may be an option with its URL joined to it ("--init-url=http://u:pw@h/").
    if (!option) return refuse("unknown flag: " + redactedURL(word));
    if (at + 1 == words.size()) return refuse(std::string(word) + " requires a value");
    take(cfg, *option, words[at + 1]);
  }
}

std::string complaintText(const CommandLineError& refused) {
  if (!refused.usageFollows) return refused.error.message();
  return refused.error.message() + "\n" + std::string(kUsageLine);
}

}  // namespace toolprime
