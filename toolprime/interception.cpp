#include "toolprime/interception.h"

namespace toolprime {

bool interceptLine(std::string_view, const config&, const support::Logger&) { return false; }

}  // namespace toolprime
