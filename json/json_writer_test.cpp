/*
 * Checks the writer's exact output through writeJson, with values built by JsonValue's factories
 * and by set. The first two tests run tables of named cases, where SCOPED_TRACE puts the case name
 * into a failure message. The later ones cover members set one at a time and numbers that must be
 * refused. Since objects sort and thin out their members when built, the expected texts pin down
 * that behaviour of JsonValue as well as the writer's.
 */
#include "json/json_writer.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace json {
namespace {

using Member = JsonValue::Member;

TEST(JsonWriterTest, EscapesTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"html characters", "<a href=\"x\">&</a>",
       R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"solidus and delete stand", "/\x7f", "\"/\x7f\""},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"("a\u2028b\u2029")"},
      {"other characters above 0x7f stand", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"replacement character stands", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"stray continuation byte",
       "a\x80"
       "b",
       R"("a\ufffdb")"},
      {"truncated sequence, byte by byte", "\xe2\x82x", R"("\ufffd\ufffdx")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"invalid lead byte", "\xff", R"("\ufffd")"},
      {"sequence cut at the end", "a\xf0\x9f\x98", R"("a\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJson(JsonValue::string(c.text)).value(), c.written);
  }
}

TEST(JsonWriterTest, WritesCompactSortedText) {
  struct Case {
    const char* name;
    JsonValue value;
    std::string written;
  };
  // The byte order case depends on unsigned comparison: the key starting with 0xC3 must come after
  // "ab", whereas as a signed char it would be negative and sort first. The nested case gives
  // members in reverse at two depths, inside an array too, so sorting the outermost object alone
  // would not pass.
  const std::vector<Case> cases = {
      {"null", JsonValue::null(), "null"},
      {"booleans", JsonValue::array({JsonValue::boolean(true), JsonValue::boolean(false)}),
       "[true,false]"},
      {"empty object", JsonValue::object(), "{}"},
      {"empty array", JsonValue::array(), "[]"},
      {"array keeps its order",
       JsonValue::array({JsonValue::number(3), JsonValue::string("a"), JsonValue::null()}),
       R"([3,"a",null])"},
      {"members sorted whatever the order given",
       JsonValue::object({{"protocol", JsonValue::string("")},
                          {"op", JsonValue::string("get")},
                          {"host", JsonValue::string("h")}}),
       R"({"host":"h","op":"get","protocol":""})"},
      {"nested objects sorted afresh",
       JsonValue::object(
           {{"b", JsonValue::array(
                      {JsonValue::object({{"z", JsonValue::null()}, {"y", JsonValue::null()}})})},
            {"a", JsonValue::object({{"d", JsonValue::null()}, {"c", JsonValue::null()}})}}),
       R"({"a":{"c":null,"d":null},"b":[{"y":null,"z":null}]})"},
      {"unsigned byte order, prefix first",
       JsonValue::object({{"\xc3\xa9", JsonValue::null()},
                          {"ab", JsonValue::null()},
                          {"a", JsonValue::null()},
                          {"Z", JsonValue::null()},
                          {"", JsonValue::null()}}),
       "{\"\":null,\"Z\":null,\"a\":null,\"ab\":null,\"\xc3\xa9\":null}"},
      {"last of repeated keys kept",
       JsonValue::object({{"k", JsonValue::number(1)}, {"k", JsonValue::number(2)}}), R"({"k":2})"},
      {"keys escaped", JsonValue::object({{"<\n>", JsonValue::null()}}),
       R"({"\u003c\n\u003e":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writeJson(c.value).value(), c.written);
  }
}

// Members are set out of order, and "pid" is set twice, so the output shows both that set inserts
// in key order and that 7 replaces 42 without leaving a second member.
TEST(JsonWriterTest, SetKeepsMembersSorted) {
  JsonValue object = JsonValue::object();
  object.set("pid", JsonValue::number(42));
  object.set("now", JsonValue::string("t"));
  object.set("op", JsonValue::string("ping"));
  object.set("pid", JsonValue::number(7));
  EXPECT_EQ(writeJson(object).value(), R"({"now":"t","op":"ping","pid":7})");
  // An assertion rather than an expectation, because the next line dereferences the pointer.
  ASSERT_NE(object.find("op"), nullptr);
  EXPECT_EQ(object.find("op")->asString(), "ping");
  // "o" is a prefix of the stored "op", so find must compare whole keys.
  EXPECT_EQ(object.find("o"), nullptr);
}

TEST(JsonWriterTest, RefusesNumbersJsonCannotExpress) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double number;
    const char* message;
  };
  // Each number sits in an object within an array, so the error has to travel out of a nested
  // walk, after some text has already been written.
  for (const Case& c :
       {Case{std::nan(""), "unsupported value: NaN"}, Case{infinity, "unsupported value: +Inf"},
        Case{-infinity, "unsupported value: -Inf"}}) {
    SCOPED_TRACE(c.message);
    const support::Result<std::string> written =
        writeJson(JsonValue::array({JsonValue::object({{"x", JsonValue::number(c.number)}})}));
    // Stops here on an unexpected success, as there would be no error to read below.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), c.message);
  }
}

}  // namespace
}  // namespace json
