#pragma once

#include <string>
#include <vector>

#include "brokerclient/messages.h"
#include "git-credential-korvel/kv_pairs.h"

namespace git_credential_korvel {

/// The lines that answer git for a lookup that succeeded, each with its line feed, in the order
/// git expects: "protocol=" (when git named one) and "host=" as git gave them, whatever the
/// reply holds under those names, then "username=" and "password=" from the reply, each only
/// when not empty.
std::vector<std::string> answerLines(const KVPairs& input, const brokerclient::GetReply& reply);

}  // namespace git_credential_korvel
