#include "git-credential-korvel/credential_exchange.h"

#include <optional>
#include <string_view>

#include "support/line_reader.h"

namespace git_credential_korvel {
namespace {

// git's attribute lines are short; the buffer grows only for an unusually long one.
constexpr std::size_t initialBuffer = 4096;

// The reader keeps one byte free for the line feed (or for the read that finds the end of the
// input), so this buffer takes lines of exactly maxInputLine bytes.
constexpr std::size_t largestBuffer = maxInputLine + 1;

/// Stores the pair that `line` names, if it names one.
void takePair(std::string_view line, KVPairs& pairs) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return;
  pairs.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
}

}  // namespace

KVPairs readKVPairs(int fd) {
  KVPairs pairs;
  support::LineReader reader(fd, initialBuffer, largestBuffer);
  while (std::optional<support::Line> line = reader.next()) {
    if (line->text.empty()) break;
    takePair(line->text, pairs);
  }
  return pairs;
}

}  // namespace git_credential_korvel
