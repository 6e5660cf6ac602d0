// Waiting for the answer has no time limit of its own: only setting up the connection has one.
// The case takes longer than the handshake limit, so it is built only without sanitizers, where
// the rest of the suite already runs.

#include <gtest/gtest.h>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

TEST(SlowAnswer, AnAnswerLongAfterTheHandshakeIsNoHandshakeTimeout) {
  const TestAuthority authority;
  const RecordingServer server(R"({"*":{"delay":12,"body":"late"}})",
                               {"--tls", authority.cert("server"), authority.key("server")});
  const harness::Finished done =
      runWrapper(initOptions("GET", server.url("/slow")), toolCallLine(1),
                 {{"SSL_CERT_FILE", authority.caFile()}});
  EXPECT_EQ(messageStartingWith(done.err, "[toolprime] init failed: "), "") << done.err;
  const std::string line = messageStartingWith(done.err, "[toolprime] init GET ");
  EXPECT_TRUE(line.starts_with("[toolprime] init GET " + server.url("/slow") + " -> 200 (12."))
      << done.err;
  EXPECT_TRUE(line.ends_with("): late")) << done.err;
  EXPECT_EQ(done.out, toolCallLine(1));
}

}  // namespace
}  // namespace init_request_tests
