#pragma once

#include "brokerclient/messages.h"
#include "support/error.h"

namespace git_credential_korvel {

/// Fails when the reply's "username" or "password" holds a line feed or a NUL byte. git reads
/// the helper's answer line by line, so such a value would let whoever answers on the broker's
/// socket add attributes of its own to git's credential exchange; git refuses to write such
/// values itself. The description names the member: `reply "password" holds a line feed`.
support::Result<> checkCredentialValues(const brokerclient::GetReply& reply);

/// True when the broker says it has nothing to give: the reply's "error" is a non-empty text.
bool replyReportsError(const brokerclient::GetReply& reply);

}  // namespace git_credential_korvel
