#include "brokerclient/reply_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_parser.h"
#include "json/json_reader.h"
#include "json/json_text_sink.h"
#include "json/json_writer.h"
#include "support/errno_text.h"
#include "support/out_of_memory.h"
#include "support/wait_ready.h"

namespace brokerclient {
namespace {

using json::JsonValue;
using support::failure;
using support::Result;

/// Feeds the JSON parser from the broker socket, reading as bytes arrive into a buffer that
/// grows as the parser needs. With a deadline, each read waits only until then and the wait
/// fails as "read unix @->@korvel-broker: i/o timeout"; a failed read is described as
/// "read unix @->@korvel-broker: read: <reason>", and a buffer that cannot grow as "cannot
/// allocate memory". A read that finds nothing yet (EAGAIN) waits until the socket is readable.
class ConnectionSource {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  ConnectionSource(int fd, Deadline deadline) : fd_(fd), deadline_(deadline) {}

  bool refill(const char*& pos, const char*& end);
  bool failed() const { return error_.has_value(); }
  support::Error error() const { return *error_; }

 private:
  /// Waits until the socket is readable or the deadline has passed; without a deadline, only
  /// when `always` is set.
  bool waitReadable(bool always);
  /// Makes the buffer hold more than the `kept` bytes at its front.
  bool makeRoom(std::size_t kept);

  int fd_;
  Deadline deadline_;
  std::vector<char> buffer_;
  std::optional<support::Error> error_;
};

constexpr std::size_t kInitialBufferSize = 4096;

bool ConnectionSource::waitReadable(bool always) {
  if (!deadline_) {
    if (!always) return true;
    if (const int error = support::waitUntilReady(fd_, POLLIN); error != 0) {
      error_ = socketError("read", support::systemError("poll", error));
      return false;
    }
    return true;
  }
  for (;;) {
    const auto left = *deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      error_ = socketError("read", support::Error("i/o timeout"));
      return false;
    }
    // Rounded up, so that the wait does not end just before the deadline.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const int error = support::waitUntilReady(
        fd_, POLLIN, static_cast<int>(std::min<long long>(milliseconds, 60'000)));
    if (error == 0) return true;
    if (error != ETIMEDOUT) {
      error_ = socketError("read", support::systemError("poll", error));
      return false;
    }
  }
}

bool ConnectionSource::makeRoom(std::size_t kept) {
  const std::size_t wanted = std::max(kInitialBufferSize, kept == buffer_.size() ? kept * 2 : 0);
  if (buffer_.size() >= wanted) return true;
  if (support::gotMemory([&] { buffer_.resize(wanted); })) return true;
  error_ = support::outOfMemory();
  return false;
}

bool ConnectionSource::refill(const char*& pos, const char*& end) {
  if (error_) return false;
  // Keep the bytes the parser still needs at the front, and make room after them.
  const std::size_t kept = pos == nullptr ? 0 : static_cast<std::size_t>(end - pos);
  if (kept > 0 && pos != buffer_.data()) std::memmove(buffer_.data(), pos, kept);
  const bool roomMade = makeRoom(kept);
  // The kept bytes are at the front now, and the pointers must follow them on every return,
  // the end of the stream included: the parser may still read them.
  if (kept > 0) {
    pos = buffer_.data();
    end = pos + kept;
  }
  if (!roomMade) return false;
  bool notReady = false;  // the last read found nothing to take yet
  for (;;) {
    if (!waitReadable(notReady)) return false;
    const ssize_t count = ::read(fd_, buffer_.data() + kept, buffer_.size() - kept);
    if (count > 0) {
      pos = buffer_.data();
      end = pos + kept + static_cast<std::size_t>(count);
      return true;
    }
    if (count == 0) return false;
    notReady = errno == EAGAIN || errno == EWOULDBLOCK;
    if (errno == EINTR || notReady) continue;
    error_ = socketError("read", support::systemError("read", errno));
    return false;
  }
}

ConnectionSource::Deadline deadlineOf(ReplyTimeLimit timeLimit) {
  if (!timeLimit) return std::nullopt;
  return std::chrono::steady_clock::now() + *timeLimit;
}

std::string withArticle(std::string_view kind) {
  const bool vowel = kind.starts_with('a') || kind.starts_with('o');
  return (vowel ? "an " : "a ") + std::string(kind);
}

support::Error replyKindMismatch(JsonValue::Kind found) {
  return support::Error("type mismatch: reply is " + withArticle(json::jsonKindName(found)) +
                        ", expected an object or null");
}

/// Collects a getReply as the parser walks it: the texts and nulls of the top-level members,
/// and the first thing, in the order of the text, that does not fit the shape. Where memory runs
/// out it reports failed(), which stops the parser.
class GetReplyCollector {
 public:
  static constexpr bool kWantsNumberText = false;

  void beginObject() { value(JsonValue::Kind::object, true); }
  void endObject() { --depth_; }
  void beginArray() { value(JsonValue::Kind::array, true); }
  void endArray() { --depth_; }
  void boolean(bool) { value(JsonValue::Kind::boolean, false); }
  void number(std::string_view) { value(JsonValue::Kind::number, false); }
  void null() {
    if (depth_ == 1) keep(std::string());
  }
  json::JsonTextSink& keySink() {
    text_.setActive(depth_ == 1);
    return text_;
  }
  void key() {
    if (depth_ == 1) key_ = text_.take();
  }
  bool failed() const { return failed_; }
  json::JsonTextSink& stringSink() {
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
        json::appendJsonString(key, key_);
        mismatch_ =
            support::Error("type mismatch: member " + key + " is " +
                           withArticle(json::jsonKindName(kind)) + ", expected a string or null");
      }
    });
  }

  int depth_ = 0;
  std::string key_;
  json::JsonTextSink text_;
  GetReply reply_;
  std::optional<support::Error> mismatch_;
  bool failed_ = false;
};

}  // namespace

Result<GetReply> readReply(BrokerConnection& connection, GetReplyShape, ReplyTimeLimit timeLimit) {
  ConnectionSource source(connection.fd(), deadlineOf(timeLimit));
  GetReplyCollector collector;
  json::JsonParser parser(source, collector);
  if (!parser.parseOne()) return failure(json::jsonParseError(parser.failure(), source));
  return collector.result();
}

Result<JsonValue> readReply(BrokerConnection& connection, PingReplyShape,
                            ReplyTimeLimit timeLimit) {
  ConnectionSource source(connection.fd(), deadlineOf(timeLimit));
  Result<JsonValue> reply = json::readJson(source);
  if (!reply) return reply;
  const JsonValue::Kind kind = reply->kind();
  if (kind != JsonValue::Kind::object && kind != JsonValue::Kind::null) {
    return failure(replyKindMismatch(kind));
  }
  return reply;
}

}  // namespace brokerclient
