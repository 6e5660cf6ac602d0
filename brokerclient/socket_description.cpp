/*
 * Prefixes the cause of a socket failure with the step and address.
 */
#include "brokerclient/socket_description.h"

#include <string>

#include "brokerclient/broker_address.h"

namespace brokerclient {

support::Error socketError(std::string_view step, const support::Error& cause) {
  std::string prefix(step);
  prefix += " unix ";
  // A failed dial made no connection, so only the far end is named.
  if (step != "dial") prefix += "@->";
  prefix += brokerAddress;
  return cause.withStep(prefix);
}

}  // namespace brokerclient
