// korvel-broker-probe: sends one ping to the broker and prints its reply as one line of
// compact JSON, or one line naming the step that failed. Always exits with status 0.

#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "brokerclient/broker_connection.h"
#include "brokerclient/messages.h"
#include "brokerclient/reply_reader.h"
#include "json/json_writer.h"
#include "korvel-broker-probe/rfc3339_time.h"
#include "support/standard_descriptors.h"
#include "support/write_all.h"

namespace {

using namespace std::chrono_literals;

/// A person runs the probe by hand, so a broker that never answers must not hang it.
constexpr auto kReplyTimeLimit = 10s;

/// Prints one line on standard output in one write, the text and its line feed side by side so
/// that a large text is not copied. A reader that has gone ends the probe as SIGPIPE would; any
/// other failure to write is not reported.
void printLine(std::string_view text) {
  iovec pieces[] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>("\n"), 1}};
  (void)support::writeStandardStream(STDOUT_FILENO, pieces);
}

void probe() {
  support::Result<brokerclient::BrokerConnection> connection = brokerclient::dialBroker();
  if (!connection) {
    printLine(brokerclient::dialFailureText(connection.error()));
    return;
  }
  const long pid = ::getpid();
  const std::string now = korvel_broker_probe::rfc3339Text(korvel_broker_probe::localTimeNow());
  if (support::Result<> sent =
          brokerclient::sendRequest(*connection, brokerclient::pingRequest(now, pid));
      !sent) {
    printLine("write to broker failed: " + sent.error().message());
    return;
  }
  support::Result<json::JsonValue> reply =
      brokerclient::readReply(*connection, brokerclient::pingReply, kReplyTimeLimit);
  if (!reply) {
    printLine("read from broker failed: " + reply.error().message());
    return;
  }
  support::Result<std::string> text = json::writeJson(*reply);
  if (!text) {
    printLine("marshal response failed: " + text.error().message());
    return;
  }
  printLine(*text);
  // The connection closes as it goes out of scope, after the line has been printed.
}

}  // namespace

int main() {
  support::openStandardDescriptors();
  probe();
  return 0;
}
