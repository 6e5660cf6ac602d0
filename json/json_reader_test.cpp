#include "json/json_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_writer.h"

namespace json {
namespace {

/// Hands out a text `chunk` bytes at a time, as a socket might, and tells how much of it the
/// parser asked for. Optionally fails instead of ending.
class ChunkedSource {
 public:
  // The chunk must be at least 1: with 0, refill would keep returning true without adding a byte.
  ChunkedSource(std::string text, std::size_t chunk, bool failAtEnd = false)
      : text_(std::move(text)), chunk_(chunk), failAtEnd_(failAtEnd) {}

  // On entry, pos to end are the bytes to keep. On success both pointers move to a new window that
  // starts with those bytes and goes on with the new ones. At the end of the text the result is
  // false, and the pointers and the window stay as they were.
  bool refill(const char*& pos, const char*& end) {
    // A null pos marks the first call, when there is nothing to keep. Otherwise end must be the
    // end of window_, because the kept bytes are taken as its last ones: with "ab12" in the
    // window, pos at the '1' and a chunk of 3, keep is 2 and the next window is "12" and three new
    // bytes.
    const std::size_t keep = pos == nullptr ? 0 : static_cast<std::size_t>(end - pos);
    if (given_ == text_.size()) {
      // Reached only when the whole text has been handed out, so a source that is to fail still
      // delivers all of its bytes first.
      failed_ = failAtEnd_;
      return false;
    }
    // The last piece may be shorter: five bytes in chunks of three come as three and then two.
    const std::size_t more = std::min(chunk_, text_.size() - given_);
    // A fresh buffer each time, so that a parser holding on to old pointers is caught.
    std::string next = window_.substr(window_.size() - keep) + text_.substr(given_, more);
    given_ += more;
    window_ = std::move(next);
    // Taken after the move, not from next, because a short string can keep its characters inside
    // the string object, and next is gone when this call returns.
    pos = window_.data();
    end = pos + window_.size();
    return true;
  }
  bool failed() const { return failed_; }
  // Gives the same error whether or not the source has failed; readJson asks for it only when the
  // parser's failure is sourceFailed.
  support::Error error() const { return support::Error("read: connection reset by peer"); }
  std::size_t given() const { return given_; }

 private:
  std::string text_;
  std::size_t chunk_;
  bool failAtEnd_;
  std::size_t given_ = 0;
  // Owns the bytes that the caller's pointers refer to, which stay valid until the next successful
  // refill.
  std::string window_;
  bool failed_ = false;
};

// Turns a value or a failure into one string, so that a table needs a single expected column. A
// value that cannot be written becomes "unwritable", which no table expects, so the case fails.
std::string describe(const support::Result<JsonValue>& result) {
  if (!result) return "error: " + result.error().message();
  return writeJson(*result).value_or("unwritable");
}

// An array nested to the given depth, which must not be negative: 3 gives "[[[]]]".
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

/// `depth` levels, arrays and objects taking turns from an array outside in, each object holding
/// the next level under the key "k": [{"k":[{}]}] for 4. The parser records each level's kind in
/// words of 64 levels, so the kinds must survive the step from one word to the next.
std::string mixedNested(int depth) {
  const auto isObject = [](int level) { return level % 2 == 1; };
  std::string opening;
  std::string closing;
  for (int level = 0; level + 1 < depth; ++level) {
    opening += isObject(level) ? "{\"k\":" : "[";
    closing.insert(0, isObject(level) ? "}" : "]");
  }
  return opening + (isObject(depth - 1) ? "{}" : "[]") + closing;
}

struct Case {
  const char* name;
  // A string with its own length rather than a pointer, since one text holds a nul byte that would
  // otherwise end it early.
  std::string text;
  std::string expected;  // the value as written back, or "error: " and the description
};

// What the reader makes of texts, read whole, and from a stream in every chunk size from one
// byte up, so that every value and escape is also split across reads.
TEST(JsonReaderTest, ReadsValues) {
  const std::vector<Case> cases = {
      {"null", "null", "null"},
      {"true and false", "[true,false]", "[true,false]"},
      {"empty containers", " { } ", "{}"},
      {"whitespace everywhere", " \t\r\n[ 1 , { \"a\" : 2 } ]\n", R"([1,{"a":2}])"},
      {"members sorted at every level", R"({"b":{"y":1,"x":2},"a":[{"d":1,"c":2}]})",
       R"({"a":[{"c":2,"d":1}],"b":{"x":2,"y":1}})"},
      {"sorted by unsigned bytes, prefix first", "{\"\xc3\xa9\":1,\"ab\":2,\"a\":3,\"B\":4}",
       "{\"B\":4,\"a\":3,\"ab\":2,\"\xc3\xa9\":1}"},
      {"later duplicate wins", R"({"a":1,"b":{"c":1,"c":2},"a":3})", R"({"a":3,"b":{"c":2}})"},
      {"escapes", R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac"])",
       "[\"\\\"\\\\/\\b\\f\\n\\r\\tA\xc3\xa9\xe2\x82\xac\"]"},
      {"surrogate pair joins", R"(["\ud83d\ude00"])", "[\"\xf0\x9f\x98\x80\"]"},
      {"surrogate pair with the last low half", R"(["\udbff\udfff","\ud800\udc00"])",
       "[\"\xf4\x8f\xbf\xbf\",\"\xf0\x90\x80\x80\"]"},
      {"lone surrogates", R"(["\ud800","\udc00","\ud800x","\ud800\ud800\udc00"])",
       "[\"\xef\xbf\xbd\",\"\xef\xbf\xbd\",\"\xef\xbf\xbdx\",\"\xef\xbf\xbd\xf0\x90\x80\x80\"]"},
      {"invalid utf-8 bytes each replaced", "[\"a\xff\xe2\x82x\xc0\xaf\xed\xa0\x80\"]",
       "[\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "\xef\xbf\xbd\"]"},
      {"two-byte characters from U+0080 to U+00BF kept",
       "[\"\xc2\x80\xc2\xa0\xc2\xa9\xc2\xb5\xc2\xbf\"]",
       "[\"\xc2\x80\xc2\xa0\xc2\xa9\xc2\xb5\xc2\xbf\"]"},
      {"overlong three-byte forms replaced", "[\"\xe0\x80\x80\xe0\x9f\xbf\xe0\xa0\x80\"]",
       "[\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
       "\xe0\xa0\x80\"]"},
      {"valid multi-byte kept", "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
       "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]"},
      {"numbers", "[0,-0,1.5,-2e3,1E2,0.000001,12345678901234567890]",
       "[0,-0,1.5,-2000,100,0.000001,12345678901234567000]"},
      {"tiny number becomes zero", "[1e-400,-1e-400]", "[0,-0]"},
      {"huge number", "[1,{\"a\":1e400}]",
       "error: type mismatch: number 1e400 does not fit in a double"},
      {"huge negative number", "-1.8e308",
       "error: type mismatch: number -1.8e308 does not fit in a double"},
      {"syntax failure after a huge number wins", "[1e400,x]",
       "error: invalid character 'x' looking for beginning of value"},
      {"depth 10000", nested(10000), nested(10000)},
      {"depth 10001", nested(10001), "error: invalid character '[' exceeded max depth"},
      {"mixed depth 63", mixedNested(63), mixedNested(63)},
      {"mixed depth 64", mixedNested(64), mixedNested(64)},
      {"mixed depth 65", mixedNested(65), mixedNested(65)},
      {"mixed depth 129", mixedNested(129), mixedNested(129)},
      {"mixed depth 10000", mixedNested(10000), mixedNested(10000)},
      {"mixed depth 10001", mixedNested(10001), "error: invalid character '[' exceeded max depth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(parseJson(c.text)), c.expected);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      SCOPED_TRACE(chunk);
      ChunkedSource source(c.text, chunk);
      EXPECT_EQ(describe(readJson(source)), c.expected);
    }
  }
}

// Every class of syntax failure, with its description, read whole and in every chunk size, so
// that a number, literal or string cut by the end of a read fails as it does whole.
TEST(JsonReaderTest, DescribesFailures) {
  // A zero ends the integer part, so in "[01]" the '1' is judged as what follows an element, not
  // as a digit. The byte order mark is reported by its first byte alone: ef is shown as U+00EF,
  // which is c3 af in UTF-8.
  const std::vector<Case> cases = {
      {"empty", "", "error: EOF"},
      {"only whitespace", " \n\t", "error: EOF"},
      {"ends inside an object", R"({"a":)", "error: unexpected EOF"},
      {"ends inside a string", R"(["abc)", "error: unexpected EOF"},
      {"ends inside an escape", R"(["\u00)", "error: unexpected EOF"},
      {"ends inside a literal", "tru", "error: unexpected EOF"},
      {"ends after a minus", "-", "error: unexpected EOF"},
      {"ends after a decimal point", "1.", "error: unexpected EOF"},
      {"ends inside an exponent", "1e+", "error: unexpected EOF"},
      {"byte order mark", "\xef\xbb\xbfnull",
       "error: invalid character '\xc3\xaf' looking for beginning of value"},
      {"single quotes", "'a'", "error: invalid character '\\'' looking for beginning of value"},
      {"comment", "/* */1", "error: invalid character '/' looking for beginning of value"},
      {"NaN", "NaN", "error: invalid character 'N' looking for beginning of value"},
      {"Infinity", "-Infinity", "error: invalid character 'I' in numeric literal"},
      {"plus sign", "+1", "error: invalid character '+' looking for beginning of value"},
      {"leading zero", "[01]", "error: invalid character '1' after array element"},
      {"leading zero at top", "01", "error: invalid character '1' after top-level value"},
      {"bare decimal point", "1.e3",
       "error: invalid character 'e' after decimal point in numeric literal"},
      {"empty exponent", "1ex", "error: invalid character 'x' in exponent of numeric literal"},
      {"exponent sign without digits", "[1E-]",
       "error: invalid character ']' in exponent of numeric literal"},
      {"trailing comma in array", "[1,]",
       "error: invalid character ']' looking for beginning of value"},
      {"trailing comma in object", R"({"a":1,})",
       "error: invalid character '}' looking for beginning of object key string"},
      {"unquoted key", "{a:1}",
       "error: invalid character 'a' looking for beginning of object key string"},
      {"missing colon", R"({"a" 1})", "error: invalid character '1' after object key"},
      {"missing comma in object", R"({"a":1 "b":2})",
       "error: invalid character '\"' after object key:value pair"},
      {"missing comma in array", "[1 2]", "error: invalid character '2' after array element"},
      {"control byte in a string", "[\"a\nb\"]",
       "error: invalid character '\\n' in string literal"},
      {"nul byte in a string", std::string("[\"\0\"]", 5),
       "error: invalid character '\\x00' in string literal"},
      {"unknown escape", R"(["\x"])", "error: invalid character 'x' in string escape code"},
      {"bad hex digit", R"(["\u12g4"])",
       "error: invalid character 'g' in \\u hexadecimal character escape"},
      {"misspelt literal", "nul1", "error: invalid character '1' in literal null (expecting 'l')"},
      {"text after the value", "{} x", "error: invalid character 'x' after top-level value"},
      {"second value", "1 2", "error: invalid character '2' after top-level value"},
      {"mismatched bracket", "[1}", "error: invalid character '}' after array element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(parseJson(c.text)), c.expected);
    // A stream's reader never looks past the value, so it cannot see text after it.
    if (c.expected.ends_with("after top-level value")) continue;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
      SCOPED_TRACE(chunk);
      ChunkedSource source(c.text, chunk);
      EXPECT_EQ(describe(readJson(source)), c.expected);
    }
  }
}

// From a stream the reader takes one value and no more than it needs.
TEST(JsonReaderTest, StopsRightAfterTheValue) {
  struct StreamCase {
    const char* name;
    std::string stream;
    std::string expected;
    std::size_t bytesAskedFor;  // with one byte per read
  };
  // A bracket closes its value by itself, so {"a":1} costs exactly its 7 bytes. A number might go
  // on, so "12" is complete only once the newline has been read, 3 bytes in all. At the end of the
  // stream there is no further byte to count, which is why "true" costs 4 and "null\n{" costs 5.
  const std::vector<StreamCase> cases = {
      {"object ends at its brace", R"({"a":1}garbage)", R"({"a":1})", 7},
      {"array ends at its bracket", "[1]]", "[1]", 3},
      {"second object never read", R"({"a":1}{"b":2})", R"({"a":1})", 7},
      {"number needs the byte after it", "12\n", "12", 3},
      {"string needs one byte more", "\"a\"x", "\"a\"", 4},
      {"literal needs one byte more", "null\n{", "null", 5},
      {"scalar at the end of the stream", "true", "true", 4},
      {"leading whitespace", "\n\n[]", "[]", 4},
      {"empty stream", "", "error: EOF", 0},
      {"closed mid-object", R"({"a":)", "error: unexpected EOF", 5},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Larger chunks would round the count up: with 3 bytes a read, the 7 bytes of {"a":1} would
    // show as 9.
    ChunkedSource source(c.stream, 1);
    EXPECT_EQ(describe(readJson(source)), c.expected);
    EXPECT_EQ(source.given(), c.bytesAskedFor);
  }
}

TEST(JsonReaderTest, ReportsTheSourceFailure) {
  // The source fails before a value, inside one, and after "12", which would be a complete number
  // if the stream had simply ended. The failure must win in all three.
  for (const std::string text : {"", "{\"a\":", "12"}) {
    SCOPED_TRACE(text);
    ChunkedSource source(text, 1, true);
    EXPECT_EQ(describe(readJson(source)), "error: read: connection reset by peer");
  }
}

/// Hands out a text in windows that end at the given places, each window a heap block of exactly
/// its bytes, so that a parser reading one byte past a window is caught by the address checks.
class ExactWindowSource {
 public:
  ExactWindowSource(std::string text, std::vector<std::size_t> cuts)
      : text_(std::move(text)), cuts_(std::move(cuts)) {
    cuts_.push_back(text_.size());
  }

  bool refill(const char*& pos, const char*& end) {
    if (next_ == cuts_.size()) return false;
    const std::size_t keep = pos == nullptr ? 0 : static_cast<std::size_t>(end - pos);
    const std::size_t upTo = cuts_[next_++];
    const std::size_t size = keep + upTo - given_;
    auto window = std::make_unique<char[]>(size);
    if (keep > 0) std::memcpy(window.get(), pos, keep);
    std::memcpy(window.get() + keep, text_.data() + given_, upTo - given_);
    given_ = upTo;
    window_ = std::move(window);
    pos = window_.get();
    end = pos + size;
    return true;
  }
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static): the sources' interface
  bool failed() const { return false; }
  support::Error error() const { return support::Error("no failure"); }

 private:
  std::string text_;
  std::vector<std::size_t> cuts_;
  std::size_t next_ = 0;
  std::size_t given_ = 0;
  std::unique_ptr<char[]> window_;
};

/// A handler that checks every string without decoding it, as the tool-call scanner does with
/// the members it skips.
class SkippingHandler {
 public:
  static constexpr bool kWantsNumberText = false;
  SkippingHandler() { text_.setActive(false); }
  void beginObject() {}
  void endObject() {}
  void beginArray() {}
  void endArray() {}
  void boolean(bool) {}
  void null() {}
  void number(std::string_view) {}
  JsonTextSink& keySink() { return text_; }
  void key() {}
  JsonTextSink& stringSink() { return text_; }
  void string() {}
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static): the handlers' interface
  bool failed() const { return false; }

 private:
  JsonTextSink text_;
};

// Strings of every length up to a few vector blocks, as a key and as a value, plain and ending
// in a two-byte character, with a window ending at every byte of the text: so each string ends
// exactly at the end of a window once (its last byte or its closing quote the window's last),
// and the scans that take many bytes at once must stop at the window's end. Decoded and only
// checked; also cut off there, where the text ends inside the string.
TEST(JsonReaderTest, StringsEndingAtAWindowsEndAreReadWithinIt) {
  for (std::size_t length = 0; length <= 70; ++length) {
    for (const std::string tail : {"", "\xc3\xa9"}) {
      const std::string content = std::string(length, 'a') + tail;
      const std::string text = "{\"" + content + "\":\"" + content + "\"}";
      SCOPED_TRACE(testing::Message() << "string of " << content.size() << " bytes");
      const std::string expected = describe(parseJson(text));
      ASSERT_EQ(expected, text);
      for (std::size_t cut = 1; cut < text.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "window ends after byte " << cut);
        ExactWindowSource decoded(text, {cut});
        EXPECT_EQ(describe(readJson(decoded)), expected);
        ExactWindowSource skipped(text, {cut});
        SkippingHandler handler;
        JsonParser skipping(skipped, handler);
        EXPECT_TRUE(skipping.parseOne());
        // The text ends where the window does.
        ExactWindowSource cutOff(text.substr(0, cut), {});
        EXPECT_EQ(describe(readJson(cutOff)), "error: unexpected EOF");
        ExactWindowSource cutOffSkipped(text.substr(0, cut), {});
        SkippingHandler cutOffHandler;
        JsonParser cutOffSkipping(cutOffSkipped, cutOffHandler);
        EXPECT_FALSE(cutOffSkipping.parseOne());
      }
    }
  }
}

/// A builder that runs out of memory at its `failAt`th event (counted from 1 over values,
/// keys and closing brackets), as a builder whose lists cannot grow would.
class StarvedBuilder {
 public:
  static constexpr bool kWantsNumberText = false;
  explicit StarvedBuilder(int failAt) : failAt_(failAt) {}

  void beginObject() { event(); }
  void endObject() { event(); }
  void beginArray() { event(); }
  void endArray() { event(); }
  void boolean(bool) { event(); }
  void null() { event(); }
  void number(std::string_view) { event(); }
  // Keys and strings share one sink, because only events are counted and the collected text is
  // never taken out.
  JsonTextSink& keySink() { return text_; }
  void key() { event(); }
  JsonTextSink& stringSink() { return text_; }
  void string() { event(); }
  // The event that reaches the limit is itself the failing one: with failAt 1, this turns true as
  // soon as the outer object begins. It stays true from then on, since the count never goes down.
  bool failed() const { return events_ >= failAt_; }
  int events() const { return events_; }

 private:
  void event() {
    if (!failed()) ++events_;
  }

  int failAt_;
  int events_ = 0;
  JsonTextSink text_;
};

TEST(JsonReaderTest, StopsWhereTheHandlerRunsOutOfMemory) {
  // {"a":[1,true,null,"s"],"b":{}} gives twelve events: { a [ 1 true null "s" ] b { } }
  const std::string text = "{\"a\":[1,true,null,\"s\"],\"b\":{}}";
  // The limits cover every event, down to the twelfth, the outer closing brace. There the text has
  // no more tokens, yet parseWhole must still report the failure.
  for (int failAt = 1; failAt <= 12; ++failAt) {
    SCOPED_TRACE(failAt);
    JsonTextSource source(text);
    StarvedBuilder builder(failAt);
    JsonParser parser(source, builder);
    EXPECT_FALSE(parser.parseWhole());
    EXPECT_EQ(describeJsonFailure(parser.failure()), "cannot allocate memory");
    EXPECT_EQ(builder.events(), failAt) << "the parser went on after the failure";
  }
  JsonTextSource source(text);
  // One more than the twelve events, so the limit is never reached. The same text then parses,
  // which shows that the failures above came from the builder and not from the syntax.
  StarvedBuilder builder(13);
  JsonParser parser(source, builder);
  EXPECT_TRUE(parser.parseWhole());
}

}  // namespace
}  // namespace json
