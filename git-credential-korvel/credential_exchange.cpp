#include "git-credential-korvel/credential_exchange.h"

#include <optional>
#include <string_view>

#include "support/line_reader.h"

namespace git_credential_korvel {
namespace {

// git's attribute lines are short; the buffer grows only for an unusually long one.
constexpr std::size_t kInitialBuffer = 4096;

// The reader keeps one byte free for the line feed (or for the read that finds the end of the
// input), so this buffer takes lines of exactly kMaxInputLine bytes.
constexpr std::size_t kLargestBuffer = kMaxInputLine + 1;

/// Stores the pair that `line` names, if it names one.
void takePair(std::string_view line, KVPairs& pairs) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return;
  pairs.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
}

/// Fails when the member's value holds a byte that would end git's line early.
support::Result<> checkOneValue(const brokerclient::GetReply& reply, const std::string& key) {
  const std::string_view value = valueOf(reply, key);
  if (value.find('\n') != std::string_view::npos)
    return support::failure("reply \"" + key + "\" holds a line feed");
  if (value.find('\0') != std::string_view::npos)
    return support::failure("reply \"" + key + "\" holds a NUL byte");
  return {};
}

}  // namespace

KVPairs readKVPairs(int fd) {
  KVPairs pairs;
  support::LineReader reader(fd, kInitialBuffer, kLargestBuffer);
  while (std::optional<support::Line> line = reader.next()) {
    if (line->text.empty()) break;
    takePair(line->text, pairs);
  }
  return pairs;
}

std::string_view valueOf(const std::map<std::string, std::string>& pairs, std::string_view key) {
  const auto found = pairs.find(std::string(key));
  return found == pairs.end() ? std::string_view() : std::string_view(found->second);
}

support::Result<> checkCredentialValues(const brokerclient::GetReply& reply) {
  for (const std::string key : {"username", "password"})
    if (support::Result<> checked = checkOneValue(reply, key); !checked) return checked;
  return {};
}

bool replyReportsError(const brokerclient::GetReply& reply) {
  return !valueOf(reply, "error").empty();
}

AnswerLines::AnswerLines(const KVPairs& input, const brokerclient::GetReply& reply) {
  add("protocol", valueOf(input, "protocol"));
  add("host", valueOf(input, "host"), true);
  add("username", valueOf(reply, "username"));
  add("password", valueOf(reply, "password"));
}

/// Adds "key=value" unless the value is empty (or `always` is set).
void AnswerLines::add(std::string_view key, std::string_view value, bool always) {
  if (value.empty() && !always) return;
  lines_[count_++] = {key, value};
}

}  // namespace git_credential_korvel
