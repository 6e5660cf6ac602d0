#pragma once

#include <map>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace brokerclient {

/// The credential helper's request: {"host":...,"op":"get","protocol":...}. The protocol member
/// is there even when git named none (the empty text).
json::JsonValue getRequest(std::string_view host, std::string_view protocol);

/// The probe's request: {"now":...,"op":"ping","pid":...}.
json::JsonValue pingRequest(std::string_view now, long pid);

/// The reply to a getRequest: key to text, a null member read as the empty text.
using GetReply = std::map<std::string, std::string>;

/// Tags that pick the shape readReply reads a reply in.
struct GetReplyShape {};
inline constexpr GetReplyShape getReply{};
struct PingReplyShape {};
inline constexpr PingReplyShape pingReply{};

}  // namespace brokerclient
