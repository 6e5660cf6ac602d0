// The tool-call scanner against the reference reader and the product's full JSON reader. For
// every client line:
// - the scanner decodes it exactly when the line is one valid JSON object whose top-level
//   method members (keys equal to "method" in any ASCII letter case) are all strings or null;
// - the method it decides is that of the last such member holding a string;
// - the full reader accepts the same lines (save numbers too large for a double, which it
//   refuses by design) and gives the reference's value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_json.h"
#include "json/json_reader.h"
#include "toolprime/relay/tool_call_scanner.h"

namespace {

using fuzzing::RefOutcome;
using fuzzing::RefValue;

bool isMethodKey(std::string_view key) {
  constexpr std::string_view kMethod = "method";
  if (key.size() != kMethod.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMethod[i]) return false;
  }
  return true;
}

/// The method that the rules decide for a line the reference read; nullopt when the line does
/// not decode.
std::optional<std::string> expectedMethod(const fuzzing::RefResult& line) {
  if (line.outcome != RefOutcome::value || line.value.kind != RefValue::Kind::object)
    return std::nullopt;
  std::string method;
  bool spoiled = false;
  for (const auto& [key, member] : line.value.members) {
    if (!isMethodKey(key)) continue;
    if (member.kind == RefValue::Kind::string) {
      method = member.text;
    } else if (member.kind != RefValue::Kind::null) {
      spoiled = true;
    }
  }
  if (spoiled) return std::nullopt;
  return method;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::allowDeepRecursion();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const fuzzing::RefResult reference = fuzzing::referenceRead(line, fuzzing::RefMode::whole);

  const std::optional<toolprime::LineMethod> scanned = toolprime::lineMethod(line);
  const std::optional<std::string> expected = expectedMethod(reference);
  FUZZ_CHECK(scanned.has_value() == expected.has_value(), "the scanner decodes the right lines");
  if (expected) FUZZ_CHECK(scanned->text() == *expected, "the scanner decides the right method");
  FUZZ_CHECK(toolprime::isToolCall(line) == (expected && *expected == "tools/call"),
             "a tool call is a line whose method is exactly tools/call");

  support::Result<json::JsonValue> full = json::parseJson(line);
  if (reference.outcome != RefOutcome::value) {
    FUZZ_CHECK(!full.has_value(), "the full reader rejects what the grammar rejects");
    return 0;
  }
  bool tooLarge = false;
  const json::JsonValue value = fuzzing::toJsonValue(reference.value, tooLarge);
  FUZZ_CHECK(full.has_value() != tooLarge, "the full reader accepts every valid line");
  if (full) FUZZ_CHECK(*full == value, "the full reader gives the reference's value");
  return 0;
}
