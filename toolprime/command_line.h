// The wrapper's command line: its options, the parser that reads them into the config, and
// the usage line printed after a rejected one.

#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/error.h"
#include "toolprime/config.h"

namespace toolprime {

/// Printed after a rejected command line whose words break the grammar.
inline constexpr std::string_view kUsageLine =
    "Usage: toolprime --init-method METHOD --init-url URL [--init-header 'Key: Value'] "
    "[--init-request-body BODY] -- COMMAND [ARGS...]";

/// The options of the command line; each takes the word after it as its value.
enum class Option { initMethod, initUrl, initHeader, initRequestBody };

/// Every option under the name the command line gives it, for the parser and for whatever
/// walks the words as the parser does.
inline constexpr std::array<std::pair<std::string_view, Option>, 4> kOptionNames = {{
    {"--init-method", Option::initMethod},
    {"--init-url", Option::initUrl},
    {"--init-header", Option::initHeader},
    {"--init-request-body", Option::initRequestBody},
}};

/// The option that `word` names, compared byte for byte; nothing for "--" and every other word.
std::optional<Option> optionNamed(std::string_view word);

/// A command line that the wrapper refuses. The usage line follows the complaint where the
/// words break the grammar, not where a well-formed command line lacks a required value.
struct CommandLineError {
  support::Error error;
  bool usageFollows = true;
};

/// Reads the argument words (without the program's own name) into a config. Options are
/// recognised only where an option is expected, compared byte for byte; the word after an
/// option is its value whatever it looks like; everything after "--" is the child's command.
/// A method or URL that is missing or empty is refused once the words have been read. Reads
/// nothing else and writes nothing.
std::expected<config, CommandLineError> parseArgs(std::span<const std::string_view> words);

/// What the wrapper writes after "toolprime: " for a refused command line: the message, then on
/// a line of its own the usage line where it follows.
std::string complaintText(const CommandLineError& refused);

}  // namespace toolprime
