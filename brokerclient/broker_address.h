#pragma once

#include <string_view>

namespace brokerclient {

/// The broker's socket in the Linux abstract namespace, as messages print it: the "@" stands for
/// the zero byte that begins every abstract name.
inline constexpr std::string_view brokerAddress = "@korvel-broker";

}  // namespace brokerclient
