// korvel-broker-probe: sends one ping to the broker and prints its reply as one line of
// compact JSON, or one line naming the step that failed. Always exits with status 0.

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "brokerclient/broker_address.h"
#include "brokerclient/broker_connection.h"
#include "brokerclient/messages.h"
#include "brokerclient/reply_reader.h"
#include "korvel-broker-probe/rfc3339_time.h"
#include "support/json_writer.h"
#include "support/standard_descriptors.h"
#include "support/write_all.h"

namespace {

using namespace std::chrono_literals;

/// A person runs the probe by hand, so a broker that never answers must not hang it.
constexpr auto replyTimeLimit = 10s;

/// Prints one line on standard output in one write. A reader that has gone ends the probe as
/// SIGPIPE would; any other failure to write is not reported.
void printLine(std::string line) {
  line += '\n';
  (void)support::writeStandardStream(STDOUT_FILENO, line);
}

void probe() {
  support::Result<brokerclient::BrokerConnection> connection = brokerclient::dialBroker();
  if (!connection) {
    printLine("dial " + std::string(brokerclient::brokerAddress) +
              " failed: " + connection.error().message());
    return;
  }
  const long pid = ::getpid();
  const std::string now = brokerprobe::rfc3339Text(brokerprobe::localTimeNow());
  if (support::Result<> sent =
          brokerclient::sendRequest(*connection, brokerclient::pingRequest(now, pid));
      !sent) {
    printLine("write to broker failed: " + sent.error().message());
    return;
  }
  support::Result<support::JsonValue> reply =
      brokerclient::readReply(*connection, brokerclient::pingReply, replyTimeLimit);
  if (!reply) {
    printLine("read from broker failed: " + reply.error().message());
    return;
  }
  support::Result<std::string> text = support::writeJson(*reply);
  if (!text) {
    printLine("marshal response failed: " + text.error().message());
    return;
  }
  printLine(std::move(*text));
  // The connection closes as it goes out of scope, after the line has been printed.
}

}  // namespace

int main() {
  support::openStandardDescriptors();
  probe();
  return 0;
}
