#pragma once

#include <string>
#include <vector>

namespace toolprime {

/// The wrapper's configuration, exactly as the command line gives it. Filled once by parseArgs and
/// never changed afterwards.
struct config {
  std::string initMethod;                ///< method of the init request, sent as given
  std::string initURL;                   ///< URL of the init request
  std::vector<std::string> initHeaders;  ///< "Key: Value" entries, in command-line order
  std::string initRequestBody;           ///< empty: the request has no body
  std::vector<std::string> command;      ///< the child's program name, then its arguments
};

}  // namespace toolprime
