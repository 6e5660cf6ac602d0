#include "toolprime/relay/tool_call_scanner.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace toolprime {
namespace {

std::string nested(int depth, std::string_view inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(ToolCallScannerTest, RecognisesToolCalls) {
  struct Case {
    const char* name;
    std::string line;
    bool toolCall;
  };
  const std::vector<Case> cases = {
      {"request", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", true},
      {"notification without id", R"({"jsonrpc":"2.0","method":"tools/call"})", true},
      {"only the method member", R"({"method":"tools/call"})", true},
      {"whitespace around and inside", " \t{ \"method\" :\r\n\"tools/call\" }\r\n ", true},
      {"key METHOD", R"({"METHOD":"tools/call"})", true},
      {"key Method", R"({"Method":"tools/call"})", true},
      {"key with escaped letters", R"({"m\u0065th\u004FD":"tools/call"})", true},
      {"value with escaped slash", R"({"method":"tools\/call"})", true},
      {"value with unicode escape", R"({"method":"\u0074ools/call"})", true},
      {"value TOOLS/CALL", R"({"method":"TOOLS/CALL"})", false},
      {"value with trailing space", R"({"method":"tools/call "})", false},
      {"value with leading space", R"({"method":" tools/call"})", false},
      {"other method", R"({"method":"tools/list"})", false},
      {"slashes before the method", R"({"path":"/a/b/","method":"tools/call"})", true},
      {"an escape elsewhere", R"({"x":"a\nb","method":"tools/call"})", true},
      {"tools/call only as another value", R"({"name":"tools/call","method":"ping"})", false},
      {"tools/call only as a key", R"({"tools/call":1})", false},
      {"tools/call then METHOD ping", R"({"method":"tools/call","METHOD":"ping"})", false},
      {"ping then Method tools/call", R"({"method":"ping","Method":"tools/call"})", true},
      {"tools/call then method null", R"({"method":"tools/call","method":null})", true},
      {"tools/call then method 7", R"({"method":"tools/call","method":7})", false},
      {"method true", R"({"method":true,"Method":"tools/call"})", false},
      {"method object", R"({"method":{"a":1},"Method":"tools/call"})", false},
      {"method array", R"({"method":["tools/call"]})", false},
      {"method only inside params", R"({"id":1,"params":{"method":"tools/call"}})", false},
      {"method only in nested array", R"({"x":[{"method":"tools/call"}]})", false},
      {"nested method does not spoil",
       R"({"params":{"method":7},"method":"tools/call","x":[{"method":null}]})", true},
      {"key methods", R"({"methods":"tools/call"})", false},
      {"key metho", R"({"metho":"tools/call"})", false},
      {"key with non-ascii letter", "{\"m\xc3\xa9thod\":\"tools/call\"}", false},
      {"batch array", R"([{"jsonrpc":"2.0","id":1,"method":"tools/call"}])", false},
      {"string", R"("tools/call")", false},
      {"number", "1", false},
      {"true", "true", false},
      {"null", "null", false},
      {"empty line", "", false},
      {"only whitespace", " \t ", false},
      {"text after the closing brace", R"({"method":"tools/call"}x)", false},
      {"second value after it", R"({"method":"tools/call"} {})", false},
      {"byte order mark", "\xef\xbb\xbf{\"method\":\"tools/call\"}", false},
      {"trailing comma", R"({"method":"tools/call",})", false},
      {"single quotes", R"({'method':'tools/call'})", false},
      {"comment", R"({"method":"tools/call"/**/})", false},
      {"unterminated", R"({"method":"tools/call")", false},
      {"unterminated string in a skipped member", R"({"id":1,"x":"abc)", false},
      {"unterminated skipped string after the method", R"({"method":"tools/call","x":"abc)", false},
      {"leading zero elsewhere", R"({"method":"tools/call","id":01})", false},
      {"bad escape elsewhere", R"({"method":"tools/call","x":"\q"})", false},
      {"control byte in a string", "{\"method\":\"tools/call\",\"x\":\"a\tb\"}", false},
      {"form feed as whitespace", "{\"method\":\"tools/call\"}\f", false},
      {"invalid utf-8 elsewhere", "{\"method\":\"tools/call\",\"x\":\"\xff\xc0\xed\xa0\x80\"}",
       true},
      {"invalid utf-8 in the method", "{\"method\":\"tools/call\xff\"}", false},
      {"lone surrogate elsewhere", R"({"x":"\ud800","method":"tools/call"})", true},
      {"depth 10000", "{\"method\":\"tools/call\",\"x\":" + nested(9999, "1") + "}", true},
      {"depth 10001", "{\"method\":\"tools/call\",\"x\":" + nested(10000, "1") + "}", false},
      {"nul byte in a key", std::string("{\"a") + '\0' + "\":1,\"method\":\"tools/call\"}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isToolCall(c.line), c.toolCall);
  }
}

TEST(ToolCallScannerTest, GivesTheMethodOrNothing) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> method;
  };
  const std::vector<Case> cases = {
      {"plain", R"({"method":"initialize"})", "initialize"},
      {"no method member", R"({"id":1})", ""},
      {"empty object", "{}", ""},
      {"null only", R"({"method":null})", ""},
      {"last string wins", R"({"method":"a","METHOD":"b","Method":null})", "b"},
      {"escapes unescaped", R"({"method":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
       "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80"},
      {"long text in place", R"({"method":"notifications/initialized"})",
       "notifications/initialized"},
      {"invalid bytes replaced",
       "{\"method\":\"a\xff"
       "b\"}",
       "a\xef\xbf\xbd"
       "b"},
      {"lone surrogates replaced", R"({"method":"\ud800x\udc00"})", "\xef\xbf\xbdx\xef\xbf\xbd"},
      {"high surrogate before another escape", R"({"method":"\ud800\n"})", "\xef\xbf\xbd\n"},
      {"two high surrogates then low", R"({"method":"\ud83d\ud83d\ude00"})",
       "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"invalid json", R"({"method":"a")", std::nullopt},
      {"array", R"(["method"])", std::nullopt},
      {"number method", R"({"method":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<LineMethod> method = lineMethod(c.line);
    ASSERT_EQ(method.has_value(), c.method.has_value());
    if (method) {
      EXPECT_EQ(method->text(), *c.method);
    }
  }
}

// Strings are checked and decoded in blocks of up to 64 bytes; a quote, backslash, control or
// non-ASCII byte must be found wherever it falls in a block, and the bytes just beside the stop
// bytes must pass.
TEST(ToolCallScannerTest, ChecksStringsAtEveryOffset) {
  for (std::size_t offset = 0; offset < 140; ++offset) {
    SCOPED_TRACE(offset);
    const std::string before(offset, 'a');
    const std::string after(140 - offset, 'b');
    const auto line = [&](std::string_view inside) {
      return "{\"x\":\"" + before + std::string(inside) + after + "\",\"method\":\"tools/call\"}";
    };
    EXPECT_TRUE(isToolCall(line("")));
    EXPECT_TRUE(isToolCall(line("\\\"")));
    EXPECT_TRUE(isToolCall(line("\xc3\xa9\xff")));
    EXPECT_TRUE(isToolCall(line(" !#[]\x7f")));
    EXPECT_FALSE(isToolCall(line("\x1f")));
    EXPECT_FALSE(isToolCall(line(std::string_view("\0", 1))));
    EXPECT_FALSE(isToolCall(line("\x02")));
    EXPECT_FALSE(isToolCall(line("\\q")));
    EXPECT_FALSE(isToolCall(line("\"")));
    // A line that ends inside the skipped string, held in a buffer of exactly its size, so that
    // a read past its end shows under AddressSanitizer.
    const std::string cut = "{\"method\":\"tools/call\",\"x\":\"" + before;
    const std::vector<char> exact(cut.begin(), cut.end());
    EXPECT_FALSE(isToolCall(std::string_view(exact.data(), exact.size())));

    const std::string text = before + "\xc3\xa9\\n" + after;
    const std::optional<LineMethod> method = lineMethod("{\"method\":\"" + text + "\"}");
    ASSERT_TRUE(method);
    EXPECT_EQ(method->text(), before + "\xc3\xa9\n" + after);
  }
}

// A method text without escapes is not copied: the result points into the line.
TEST(ToolCallScannerTest, PlainMethodTextStaysInTheLine) {
  const std::string line = R"({"method":"notifications/initialized"})";
  const std::optional<LineMethod> method = lineMethod(line);
  ASSERT_TRUE(method);
  EXPECT_GE(method->text().data(), line.data());
  EXPECT_LT(method->text().data(), line.data() + line.size());
}

}  // namespace
}  // namespace toolprime
