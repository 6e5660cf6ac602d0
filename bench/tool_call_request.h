#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

/// A JSON-RPC tools/call request of exactly `bytes` bytes, line feed included, with the text
/// `id` as its id and padding in its arguments; empty when `bytes` cannot hold one. The same
/// form as the Node client's (user_client.js).
std::string toolCallRequest(std::string_view id, std::size_t bytes);

}  // namespace bench
