/*
 * Builds one request line of an exact length by filling the gap between a fixed head and tail with
 * padding.
 */
#include "bench/tool_call_request.h"

namespace bench {

std::string toolCallRequest(std::string_view id, std::size_t bytes) {
  const std::string head = R"({"jsonrpc":"2.0","id":")" + std::string(id) +
                           R"(","method":"tools/call","params":{"name":"echo","arguments":)"
                           R"({"padding":")";
  const std::string_view tail = "\"}}}\n";
  // Keeps the unsigned subtraction below from wrapping round.
  if (bytes < head.size() + tail.size()) return {};
  std::string line = head;
  line.append(bytes - head.size() - tail.size(), 'x');
  line += tail;
  return line;
}

}  // namespace bench
