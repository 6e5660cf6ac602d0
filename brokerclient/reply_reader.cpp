#include "brokerclient/reply_reader.h"

#include <string>
#include <string_view>

#include "brokerclient/connection_source.h"
#include "json/json_parser.h"
#include "json/json_reader.h"
#include "json/json_text_sink.h"
#include "json/json_writer.h"
#include "support/out_of_memory.h"

namespace brokerclient {
namespace {

using support::failure;
using support::JsonValue;
using support::Result;

ConnectionSource::Deadline deadlineOf(ReplyTimeLimit timeLimit) {
  if (!timeLimit) return std::nullopt;
  return std::chrono::steady_clock::now() + *timeLimit;
}

std::string withArticle(std::string_view kind) {
  const bool vowel = kind.starts_with('a') || kind.starts_with('o');
  return (vowel ? "an " : "a ") + std::string(kind);
}

support::Error replyKindMismatch(JsonValue::Kind found) {
  return support::Error("type mismatch: reply is " + withArticle(support::jsonKindName(found)) +
                        ", expected an object or null");
}

/// Collects a getReply as the parser walks it: the texts and nulls of the top-level members,
/// and the first thing, in the order of the text, that does not fit the shape. Where memory runs
/// out it reports failed(), which stops the parser.
class GetReplyCollector {
 public:
  static constexpr bool wantsNumberText = false;

  void beginObject() { value(JsonValue::Kind::object, true); }
  void endObject() { --depth_; }
  void beginArray() { value(JsonValue::Kind::array, true); }
  void endArray() { --depth_; }
  void boolean(bool) { value(JsonValue::Kind::boolean, false); }
  void number(std::string_view) { value(JsonValue::Kind::number, false); }
  void null() {
    if (depth_ == 1) keep(std::string());
  }
  support::JsonTextSink& keySink() {
    text_.setActive(depth_ == 1);
    return text_;
  }
  void key() {
    if (depth_ == 1) key_ = text_.take();
  }
  bool failed() const { return failed_; }
  support::JsonTextSink& stringSink() {
    text_.setActive(depth_ == 1);
    return text_;
  }
  void string() {
    if (depth_ == 0) value(JsonValue::Kind::string, false);
    if (depth_ == 1) keep(text_.take());
  }

  Result<GetReply> result() {
    if (mismatch_) return failure(*mismatch_);
    return std::move(reply_);
  }

 private:
  void keep(std::string text) {
    failed_ =
        !support::gotMemory([&] { reply_.insert_or_assign(std::move(key_), std::move(text)); });
  }

  void value(JsonValue::Kind kind, bool opens) {
    if (opens) ++depth_;
    if (mismatch_) return;
    failed_ = !support::gotMemory([&] {
      if (depth_ - opens == 0 && kind != JsonValue::Kind::object) {
        mismatch_ = replyKindMismatch(kind);
      } else if (depth_ - opens == 1) {
        std::string key;
        support::appendJsonString(key, key_);
        mismatch_ = support::Error("type mismatch: member " + key + " is " +
                                   withArticle(support::jsonKindName(kind)) +
                                   ", expected a string or null");
      }
    });
  }

  int depth_ = 0;
  std::string key_;
  support::JsonTextSink text_;
  GetReply reply_;
  std::optional<support::Error> mismatch_;
  bool failed_ = false;
};

}  // namespace

Result<GetReply> readReply(BrokerConnection& connection, GetReplyShape, ReplyTimeLimit timeLimit) {
  ConnectionSource source(connection.fd(), deadlineOf(timeLimit));
  GetReplyCollector collector;
  support::JsonParser parser(source, collector);
  if (!parser.parseOne()) return failure(support::jsonParseError(parser.failure(), source));
  return collector.result();
}

Result<JsonValue> readReply(BrokerConnection& connection, PingReplyShape,
                            ReplyTimeLimit timeLimit) {
  ConnectionSource source(connection.fd(), deadlineOf(timeLimit));
  Result<JsonValue> reply = support::readJson(source);
  if (!reply) return reply;
  const JsonValue::Kind kind = reply->kind();
  if (kind != JsonValue::Kind::object && kind != JsonValue::Kind::null) {
    return failure(replyKindMismatch(kind));
  }
  return reply;
}

}  // namespace brokerclient
