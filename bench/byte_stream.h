#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

/// What the lines of a stream look like: letters only, or JSON-RPC notifications of the kind a
/// client sends between tool calls.
enum class LineKind { plain, jsonRpc };

/// What bench_sink, given "lead", answers once a stream's lead has arrived.
inline constexpr std::string_view kLeadArrived = "lead\n";

/// The exact bytes that one run sends or expects: a lead followed by a period of distinct lines
/// repeated up to a whole number of lines. Feeders and checkers walk it in pieces that lie
/// contiguously in memory, so neither side ever builds the whole stream.
class ByteStream {
 public:
  /// Exactly these bytes.
  static ByteStream text(std::string bytes);
  /// `lead`, then lines of `lineBytes` bytes each (line feed included) up to at most
  /// `totalBytes` in all; at least one line.
  static ByteStream lines(LineKind kind, std::size_t lineBytes, std::size_t totalBytes,
                          std::string lead = {});

  std::size_t size() const { return lead_.size() + lineCount_ * lineBytes_; }
  std::size_t lineBytes() const { return lineBytes_; }
  std::size_t leadBytes() const { return lead_.size(); }

  /// The bytes from `offset` to the end of the contiguous stretch it lies in, at most `limit`.
  std::string_view pieceAt(std::size_t offset, std::size_t limit) const;

  /// A one-word form for a child's command line (letters, digits and underscores only, so that
  /// it passes through any relay's command syntax); parse reads it back.
  std::string describe() const;
  static std::optional<ByteStream> parse(std::string_view description);

 private:
  ByteStream() = default;

  LineKind kind_ = LineKind::plain;
  std::string lead_;
  std::string period_;  // whole lines, repeated after the lead
  std::size_t lineBytes_ = 0;
  std::size_t lineCount_ = 0;
};

}  // namespace bench
