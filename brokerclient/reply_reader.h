// Reading the broker's reply as it arrives on the connection, in the shape each request expects.
#pragma once

#include <chrono>
#include <optional>

#include "brokerclient/broker_connection.h"
#include "brokerclient/messages.h"
#include "json/json_value.h"
#include "support/error.h"

namespace brokerclient {

/// How long readReply may wait for the reply; no limit when empty.
using ReplyTimeLimit = std::optional<std::chrono::milliseconds>;

/// Reads the broker's reply as it arrives: one JSON value, complete at the closing bracket of an
/// object or array, or one byte after any other value or at the end of the stream; bytes after
/// it are never looked at. The whole value must be well-formed before its shape is checked.
/// Failures: "EOF" (nothing but whitespace before the end), "unexpected EOF", a syntax
/// description ("invalid character ..."), "read unix @->@korvel-broker: ...", or a type
/// mismatch naming the kind found and the kind expected.
///
/// In the getReply shape: an object whose members are all texts or null (null reads as the
/// empty text), or null for an empty mapping. Later duplicate keys win.
support::Result<GetReply> readReply(BrokerConnection& connection, GetReplyShape,
                                    ReplyTimeLimit timeLimit = std::nullopt);

/// In the pingReply shape: an object of any content, or null.
support::Result<json::JsonValue> readReply(BrokerConnection& connection, PingReplyShape,
                                           ReplyTimeLimit timeLimit = std::nullopt);

}  // namespace brokerclient
