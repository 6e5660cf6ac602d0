#include "git-credential-korvel/credential_output.h"

#include <string_view>

namespace git_credential_korvel {
namespace {

/// The value under `key`, or the empty text when there is none.
std::string_view valueOf(const std::map<std::string, std::string>& pairs, const std::string& key) {
  const auto found = pairs.find(key);
  return found == pairs.end() ? std::string_view() : std::string_view(found->second);
}

/// Adds "key=value\n" unless the value is empty (or `always` is set).
void addLine(std::vector<std::string>& lines, std::string_view key, std::string_view value,
             bool always = false) {
  if (value.empty() && !always) return;
  std::string line;
  line.reserve(key.size() + value.size() + 2);
  line.append(key).append("=").append(value).append("\n");
  lines.push_back(std::move(line));
}

}  // namespace

std::vector<std::string> answerLines(const KVPairs& input, const brokerclient::GetReply& reply) {
  std::vector<std::string> lines;
  addLine(lines, "protocol", valueOf(input, "protocol"));
  addLine(lines, "host", valueOf(input, "host"), true);
  addLine(lines, "username", valueOf(reply, "username"));
  addLine(lines, "password", valueOf(reply, "password"));
  return lines;
}

}  // namespace git_credential_korvel
