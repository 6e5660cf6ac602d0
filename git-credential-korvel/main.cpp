// git-credential-korvel: a git credential helper that looks credentials up in the broker.
// git starts it as "git-credential-korvel get", writes key=value attributes ending in a blank
// line, and reads back the host's username and password in the same form.

#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "brokerclient/broker_connection.h"
#include "brokerclient/messages.h"
#include "brokerclient/reply_reader.h"
#include "git-credential-korvel/credential_exchange.h"
#include "git-credential-korvel/parent_check.h"
#include "support/standard_descriptors.h"
#include "support/write_all.h"

namespace {

/// Writes one diagnostic line to standard error. A failed write is not reported.
void complain(std::string_view text) {
  std::string line = "git-credential-korvel: ";
  line.append(text).append("\n");
  (void)support::writeStandardStream(STDERR_FILENO, line);
}

/// An output buffer over a text that the write does not change.
iovec textPiece(std::string_view text) {
  return {const_cast<char*>(text.data()), text.size()};
}

/// True for the operations this helper serves: lookups. git's store and erase, and anything
/// else, are left alone.
bool servesOperation(std::string_view operation) {
  return operation == "get" || operation == "fill";
}

/// The broker's reply to a lookup of `host`, refused when it holds values that git could not
/// take safely.
support::Result<brokerclient::GetReply> fetchReply(brokerclient::BrokerConnection& connection,
                                                   std::string_view host,
                                                   std::string_view protocol) {
  if (support::Result<> sent =
          brokerclient::sendRequest(connection, brokerclient::getRequest(host, protocol));
      !sent)
    return support::failure(sent.error().withStep("send failed"));
  support::Result<brokerclient::GetReply> reply =
      brokerclient::readReply(connection, brokerclient::getReply);
  if (!reply) return support::failure(reply.error().withStep("recv failed"));
  if (support::Result<> checked = git_credential_korvel::checkCredentialValues(*reply); !checked)
    return support::failure(checked.error().withStep("recv failed"));
  return reply;
}

/// Asks the broker for the credentials of the host that git named and answers git. Every way
/// out of here is exit status 0; where it gives up, nothing goes to standard output.
void serveLookup(const git_credential_korvel::KVPairs& input) {
  const std::string_view host = git_credential_korvel::valueOf(input, "host");
  if (host.empty()) return;
  support::Result<brokerclient::BrokerConnection> connection = brokerclient::dialBroker();
  if (!connection) {
    complain(brokerclient::dialFailureText(connection.error()));
    return;
  }
  const support::Result<brokerclient::GetReply> reply =
      fetchReply(*connection, host, git_credential_korvel::valueOf(input, "protocol"));
  if (!reply) return complain(reply.error().message());
  if (git_credential_korvel::replyReportsError(*reply)) return;
  // Each line goes out whole, in one write of its pieces, so that the reply's values are not
  // copied; one that fails does not keep the next from being tried.
  const git_credential_korvel::AnswerLines answer(input, *reply);
  for (const git_credential_korvel::AnswerLine& line : answer.lines()) {
    iovec pieces[] = {textPiece(line.key), textPiece("="), textPiece(line.value), textPiece("\n")};
    (void)support::writeStandardStream(STDOUT_FILENO, pieces);
  }
  // The connection closes here, after the answer has been written.
}

}  // namespace

int main(int argc, char** argv) {
  support::openStandardDescriptors();
  if (argc < 2 || !servesOperation(argv[1])) return 0;
  if (!git_credential_korvel::parentIsGit()) {
    complain("refusing to serve - not invoked by git");
    return 1;
  }
  serveLookup(git_credential_korvel::readKVPairs(STDIN_FILENO));
  return 0;
}
