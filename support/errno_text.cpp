#include "support/errno_text.h"

#include <cstring>

#include "support/ascii_text.h"

namespace support {

std::string errnoText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be the buffer.
  std::string text = strerror_r(errorNumber, buffer, sizeof buffer);
  if (!text.empty()) text[0] = asciiLower(text[0]);
  return text;
}

Error systemError(std::string_view call, int errorNumber) {
  return Error(errnoText(errorNumber)).withStep(call);
}

}  // namespace support
