#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace toolprime {

/// True when the text is an HTTP token: one or more letters, digits or any of
/// !#$%&'*+-.^_`|~. Methods and header names must be tokens.
bool isToken(std::string_view text);

/// One header of the init request: a canonical name and its one value.
struct HeaderField {
  std::string name;
  std::string value;
  bool operator==(const HeaderField&) const = default;
};

/// content-type becomes Content-Type and X-API-KEY becomes X-Api-Key: the first letter and each
/// letter after a hyphen in upper case, every other letter in lower case. A name that is not a
/// token is returned exactly as given.
std::string canonicalHeaderName(std::string_view name);

/// The headers the user asked for, by canonical name, each name with exactly one value. Fields
/// keep the order in which their names first appeared.
class HeaderSet {
 public:
  /// Reads "Key: Value" entries in order: each is split at its first ": ", neither side
  /// trimmed; an entry without ": " is skipped; a later entry for the same canonical name
  /// replaces the value of an earlier one.
  static HeaderSet fromEntries(std::span<const std::string> entries);

  /// Gives the canonical form of `name` the value, in place of any earlier one.
  void set(std::string_view name, std::string value);
  void erase(std::string_view name);
  /// The value of the canonical form of `name`; nullptr when it is not set.
  const std::string* find(std::string_view name) const;
  bool hasNonEmpty(std::string_view name) const;

  /// Fails on the first field whose name is not a token or whose value holds a control byte
  /// other than a tab. The message names the field but never shows its value.
  support::Result<> validate() const;

  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

}  // namespace toolprime
