/*
 * Builds the two broker requests as JSON objects, copying the borrowed text so the values don't
 * depend on the caller's views.
 */
#include "brokerclient/messages.h"

namespace brokerclient {

using json::JsonValue;

JsonValue getRequest(std::string_view host, std::string_view protocol) {
  return JsonValue::object({{"host", JsonValue::string(std::string(host))},
                            {"op", JsonValue::string("get")},
                            {"protocol", JsonValue::string(std::string(protocol))}});
}

JsonValue pingRequest(std::string_view now, long pid) {
  // A double holds whole numbers exactly up to 2^53, well above a process id.
  return JsonValue::object({{"now", JsonValue::string(std::string(now))},
                            {"op", JsonValue::string("ping")},
                            {"pid", JsonValue::number(static_cast<double>(pid))}});
}

}  // namespace brokerclient
