#include "git-credential-korvel/reply_check.h"

#include <array>
#include <string>
#include <string_view>

namespace git_credential_korvel {
namespace {

/// The member's value, or the empty text when the reply lacks it.
std::string_view memberOf(const brokerclient::GetReply& reply, const std::string& key) {
  const auto found = reply.find(key);
  return found == reply.end() ? std::string_view() : std::string_view(found->second);
}

/// Fails when the member's value holds a byte that would end git's line early.
support::Result<> checkOneValue(const brokerclient::GetReply& reply, const std::string& key) {
  const std::string_view value = memberOf(reply, key);
  if (value.find('\n') != std::string_view::npos)
    return support::failure("reply \"" + key + "\" holds a line feed");
  if (value.find('\0') != std::string_view::npos)
    return support::failure("reply \"" + key + "\" holds a NUL byte");
  return {};
}

}  // namespace

support::Result<> checkCredentialValues(const brokerclient::GetReply& reply) {
  for (const std::string key : {"username", "password"})
    if (support::Result<> checked = checkOneValue(reply, key); !checked) return checked;
  return {};
}

bool replyReportsError(const brokerclient::GetReply& reply) {
  return !memberOf(reply, "error").empty();
}

}  // namespace git_credential_korvel
