/*
 * Generates the bytes of a benchmark stream and gives them out by offset, keeping just the lead
 * and one period of lines in memory. A stream can be described in one word from which another
 * process rebuilds it. That word carries the parameters and the lead, not the lines, so line
 * generation must depend on nothing but kind, length and line number; otherwise the two ends would
 * disagree.
 */
#include "bench/byte_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace bench {
namespace {

/// Enough distinct lines that a dropped, doubled or swapped line shows, and few enough that the
/// period stays in the caches of a small machine.
constexpr std::size_t kPeriodTarget = 1 << 20;
// At 1 MiB a line, the target alone would give a period of one line, and a dropped or swapped line
// would go unnoticed.
constexpr std::size_t kMinPeriodLines = 3;

/// Lower-case letters from a small generator seeded with the line's number, so that every line
/// of a period differs from its neighbours.
void appendLetters(std::string& out, std::size_t count, std::uint64_t seed) {
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  for (std::size_t i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out.push_back(static_cast<char>('a' + state % 26));
  }
}

void appendLine(std::string& out, LineKind kind, std::size_t lineBytes, std::size_t number) {
  // Needs lineBytes of at least 1, or the subtraction wraps; lines() raises smaller values to 1,
  // which gives a bare line feed.
  const std::size_t content = lineBytes - 1;
  if (kind == LineKind::jsonRpc) {
    const std::string head =
        R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)" +
        std::to_string(number) + R"(,"message":")";
    const std::string tail = R"("}})";
    // A 64-byte line has no room for the JSON frame and falls through to plain letters, so the
    // line length stays exact whatever the kind.
    if (head.size() + tail.size() <= content) {
      out += head;
      appendLetters(out, content - head.size() - tail.size(), number);
      out += tail;
      out += '\n';
      return;
    }
  }
  appendLetters(out, content, number);
  out += '\n';
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // Where char is signed, a byte above 127 would otherwise give a negative index.
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    // The end check catches pairs such as "1g", where parsing succeeds after one digit.
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

std::optional<std::size_t> toSize(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ByteStream ByteStream::text(std::string bytes) {
  ByteStream stream;
  stream.lead_ = std::move(bytes);
  return stream;
}

ByteStream ByteStream::lines(LineKind kind, std::size_t lineBytes, std::size_t totalBytes,
                             std::string lead) {
  ByteStream stream;
  stream.kind_ = kind;
  stream.lead_ = std::move(lead);
  stream.lineBytes_ = std::max<std::size_t>(lineBytes, 1);
  // The lead counts towards the total; one longer than the total leaves no room instead of
  // wrapping around.
  const std::size_t room = totalBytes > stream.lead_.size() ? totalBytes - stream.lead_.size() : 0;
  stream.lineCount_ = std::max<std::size_t>(room / stream.lineBytes_, 1);
  // Rounds up to whole lines: 1 KiB lines give a period of 1024 lines, 1 MiB lines are raised from
  // 1 to 3, and a short stream has no more than its own line count.
  const std::size_t periodLines = std::min(
      stream.lineCount_,
      std::max(kMinPeriodLines, (kPeriodTarget + stream.lineBytes_ - 1) / stream.lineBytes_));
  stream.period_.reserve(periodLines * stream.lineBytes_);
  for (std::size_t i = 0; i < periodLines; ++i)
    appendLine(stream.period_, kind, stream.lineBytes_, i);
  return stream;
}

std::string_view ByteStream::pieceAt(std::size_t offset, std::size_t limit) const {
  if (offset >= size()) return {};
  std::string_view piece;
  if (offset < lead_.size()) {
    piece = std::string_view(lead_).substr(offset);
  } else {
    // With no lead and a 1 MiB period, offset 1 MiB + 10 reads from byte 10 of the period. The
    // period cannot be empty here, because a stream without lines ends with its lead and has
    // returned above.
    const std::size_t inLines = offset - lead_.size();
    piece = std::string_view(period_).substr(inLines % period_.size());
    // The line count need not be a multiple of the period, so the last repetition is cut at the
    // stream's end.
    piece = piece.substr(0, std::min(piece.size(), size() - offset));
  }
  return piece.substr(0, std::min(piece.size(), limit));
}

std::string ByteStream::describe() const {
  // No lines means a text stream, since lines() makes at least one.
  if (lineCount_ == 0) return "text_" + toHex(lead_);
  const char* kind = kind_ == LineKind::jsonRpc ? "json" : "plain";
  // Writes the real size, not the one asked for: 4-byte lines within 10 bytes become "plain_4_8_",
  // from which parse gets the same two lines.
  return std::string(kind) + "_" + std::to_string(lineBytes_) + "_" +
         std::to_string(lineCount_ * lineBytes_ + lead_.size()) + "_" + toHex(lead_);
}

std::optional<ByteStream> ByteStream::parse(std::string_view description) {
  const std::size_t first = description.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view kind = description.substr(0, first);
  std::string_view rest = description.substr(first + 1);
  if (kind == "text") {
    std::optional<std::string> bytes = fromHex(rest);
    if (!bytes) return std::nullopt;
    return text(std::move(*bytes));
  }
  if (kind != "plain" && kind != "json") return std::nullopt;
  const std::size_t second = rest.find('_');
  // A missing second underscore is passed on as npos, so the one check below covers both.
  const std::size_t third = second == std::string_view::npos ? second : rest.find('_', second + 1);
  if (third == std::string_view::npos) return std::nullopt;
  const std::optional<std::size_t> lineBytes = toSize(rest.substr(0, second));
  const std::optional<std::size_t> total = toSize(rest.substr(second + 1, third - second - 1));
  std::optional<std::string> lead = fromHex(rest.substr(third + 1));
  // A line length of 0 is refused here because lines() would silently turn it into 1.
  if (!lineBytes || !total || !lead || *lineBytes == 0) return std::nullopt;
  return lines(kind == "json" ? LineKind::jsonRpc : LineKind::plain, *lineBytes, *total,
               std::move(*lead));
}

}  // namespace bench
