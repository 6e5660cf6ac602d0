// The broker reply reader in both shapes, fed through a real socket. For every input:
// - it fails exactly as the reference reader says ("EOF", "unexpected EOF", a syntax failure)
//   and otherwise gives the reference's value, or a type mismatch where the shape does not fit;
// - a value it accepts, written as JSON and read again, is the same value, and writing that
//   again gives the same text, which is valid UTF-8 on one line with the HTML characters
//   escaped.
// An input whose first byte has its top three bits set is read behind 9,990 to 10,021 opening
// brackets, so that the nesting limit is crossed from both sides.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brokerclient/broker_connection.h"
#include "brokerclient/reply_reader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_json.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "support/unique_fd.h"

namespace {

using fuzzing::RefOutcome;
using fuzzing::RefValue;
using json::JsonValue;

/// The reply as the broker would send it: written whole into one end of a socket pair, whose
/// sending side is then shut, so the reader meets the end of the stream after it.
brokerclient::BrokerConnection connectionHolding(std::string_view reply) {
  int ends[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair");
  support::UniqueFd broker(ends[1]);
  while (!reply.empty()) {
    const ssize_t written = ::write(broker.get(), reply.data(), reply.size());
    FUZZ_CHECK(written > 0, "the socket takes the whole reply");
    reply.remove_prefix(static_cast<std::size_t>(written));
  }
  ::shutdown(broker.get(), SHUT_WR);
  return brokerclient::BrokerConnection(support::UniqueFd(ends[0]));
}

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

/// The failures that the grammar alone decides, before any shape is looked at.
void checkGrammarFailure(RefOutcome expected, const std::string& message) {
  switch (expected) {
    case RefOutcome::endOfInput:
      FUZZ_CHECK(message == "EOF", "nothing but whitespace reads as EOF");
      break;
    case RefOutcome::unexpectedEnd:
      FUZZ_CHECK(message == "unexpected EOF", "a cut value reads as unexpected EOF");
      break;
    case RefOutcome::syntax:
      FUZZ_CHECK(startsWith(message, "invalid character "), "a grammar fault is a syntax failure");
      break;
    case RefOutcome::value:
      break;
  }
}

/// Valid UTF-8, no byte below 0x20, and none of < > & or U+2028 / U+2029 unescaped.
void checkWrittenText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(byte >= 0x20, "no control byte in written text");
    FUZZ_CHECK(byte != '<' && byte != '>' && byte != '&', "HTML characters are escaped");
    if (byte == 0xE2 && i + 2 < text.size())
      FUZZ_CHECK(!(text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')),
                 "U+2028 and U+2029 are escaped");
  }
  // A string holding every byte of the text must decode without a single replacement if the
  // text is valid UTF-8; the reference reader decodes by the same table.
  std::string quoted = "\"";
  for (char c : text)
    if (c != '"' && c != '\\') quoted.push_back(c);
  quoted.push_back('"');
  const fuzzing::RefResult decoded = fuzzing::referenceRead(quoted, fuzzing::RefMode::whole);
  FUZZ_CHECK(decoded.outcome == RefOutcome::value, "written text quotes as a string");
  FUZZ_CHECK(decoded.value.text == quoted.substr(1, quoted.size() - 2), "written text is UTF-8");
}

void checkRoundTrip(const JsonValue& value) {
  support::Result<std::string> written = json::writeJson(value);
  FUZZ_CHECK(written.has_value(), "an accepted value can be written");
  checkWrittenText(*written);
  support::Result<JsonValue> again = json::parseJson(*written);
  FUZZ_CHECK(again.has_value(), "written text reads back");
  FUZZ_CHECK(*again == value, "written text reads back as the same value");
  support::Result<std::string> rewritten = json::writeJson(*again);
  FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, "writing is stable");
  const fuzzing::RefResult reference = fuzzing::referenceRead(*written, fuzzing::RefMode::whole);
  FUZZ_CHECK(reference.outcome == RefOutcome::value, "written text is valid for the reference");
}

void checkPingShape(std::string_view reply, const fuzzing::RefResult& reference) {
  brokerclient::BrokerConnection connection = connectionHolding(reply);
  support::Result<JsonValue> got = brokerclient::readReply(connection, brokerclient::pingReply);
  if (reference.outcome != RefOutcome::value) {
    FUZZ_CHECK(!got.has_value(), "the reader rejects what the grammar rejects");
    checkGrammarFailure(reference.outcome, got.error().message());
    return;
  }
  bool tooLarge = false;
  const JsonValue expected = fuzzing::toJsonValue(reference.value, tooLarge);
  const bool fits = !tooLarge && (expected.kind() == JsonValue::Kind::object ||
                                  expected.kind() == JsonValue::Kind::null);
  if (!fits) {
    FUZZ_CHECK(!got.has_value(), "a value outside the ping shape is refused");
    FUZZ_CHECK(startsWith(got.error().message(), "type mismatch"), "as a type mismatch");
    return;
  }
  FUZZ_CHECK(got.has_value(), "the reader accepts what the grammar accepts");
  FUZZ_CHECK(*got == expected, "the reader gives the reference's value");
  checkRoundTrip(*got);
}

void checkGetShape(std::string_view reply, const fuzzing::RefResult& reference) {
  brokerclient::BrokerConnection connection = connectionHolding(reply);
  support::Result<brokerclient::GetReply> got =
      brokerclient::readReply(connection, brokerclient::getReply);
  if (reference.outcome != RefOutcome::value) {
    FUZZ_CHECK(!got.has_value(), "the reader rejects what the grammar rejects");
    checkGrammarFailure(reference.outcome, got.error().message());
    return;
  }
  const RefValue& value = reference.value;
  bool fits = value.kind == RefValue::Kind::null || value.kind == RefValue::Kind::object;
  brokerclient::GetReply expected;
  for (const auto& [key, member] : value.members) {
    if (member.kind == RefValue::Kind::string) {
      expected[key] = member.text;
    } else if (member.kind == RefValue::Kind::null) {
      expected[key] = "";
    } else {
      fits = false;
    }
  }
  if (!fits) {
    FUZZ_CHECK(!got.has_value(), "a value outside the get shape is refused");
    FUZZ_CHECK(startsWith(got.error().message(), "type mismatch"), "as a type mismatch");
    return;
  }
  FUZZ_CHECK(got.has_value(), "the reader accepts a mapping of texts");
  FUZZ_CHECK(*got == expected, "the mapping holds the last value of each key");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::allowDeepRecursion();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string reply;
  if ((data[0] & 0xE0) == 0xE0) reply.assign(9990 + (data[0] & 0x1F), '[');
  reply.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const fuzzing::RefResult reference = fuzzing::referenceRead(reply, fuzzing::RefMode::stream);
  checkPingShape(reply, reference);
  checkGetShape(reply, reference);
  return 0;
}
