#pragma once

#include <string>
#include <string_view>

namespace toolprime {

/// The text in double quotes, as failure descriptions show a method or URL: a quote or a
/// backslash gets a backslash in front, and a control byte (0 to 31, 127) is written as \xNN,
/// so that what reaches a log line is always one line of printable text. Other bytes, those of
/// UTF-8 sequences included, stay as they are.
std::string quotedText(std::string_view text);

}  // namespace toolprime
