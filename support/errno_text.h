#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace support {

/// The system's text for an error number, starting with a lower-case letter
/// ("connection refused"), as messages print it after a colon.
std::string errnoText(int errorNumber);

/// "call: text", the failure of one system call: systemError("connect", ECONNREFUSED).
Error systemError(std::string_view call, int errorNumber);

}  // namespace support
