#include "git-credential-korvel/credential_output.h"

#include <map>
#include <string>

namespace git_credential_korvel {
namespace {

/// The value under `key`, or the empty text when there is none.
std::string_view valueOf(const std::map<std::string, std::string>& pairs, std::string_view key) {
  const auto found = pairs.find(std::string(key));
  return found == pairs.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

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
