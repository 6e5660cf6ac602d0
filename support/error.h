#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace support {

/// A failure, described in words. Each layer that passes it on puts the name of its own step in
/// front ("starting subprocess: " + cause); only a program's entry point decides what to print.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  /// The same failure seen from the step that called the failing one: "step: cause".
  Error withStep(std::string_view step) const;

 private:
  std::string message_;
};

/// A value or the failure that prevented it. Result<> carries no value.
template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> failure(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> failure(Error error) {
  return std::unexpected(std::move(error));
}

/// Passes a result on, with the caller's step put in front of its failure.
template <class T>
Result<T> withStep(Result<T> result, std::string_view step) {
  if (!result) return std::unexpected(result.error().withStep(step));
  return result;
}

}  // namespace support
