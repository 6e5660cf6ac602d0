#pragma once

#include <string_view>

#include "support/error.h"

namespace brokerclient {

/// A failure on the broker socket, described with the step and both ends:
/// "dial unix @korvel-broker: connect: connection refused" for the step "dial",
/// "write unix @->@korvel-broker: write: broken pipe" for "write" and "read". The client never
/// binds its end, which therefore prints as "@".
support::Error socketError(std::string_view step, const support::Error& cause);

}  // namespace brokerclient
