#include "toolprime/init_request/setup_time_limits.h"

namespace toolprime {

std::optional<std::string> setupTimeout(const SetupProgress& progress) {
  if (progress.ready) return std::nullopt;
  if (progress.tls && progress.connectedAt) {
    if (progress.sinceStart - *progress.connectedAt > handshakeLimit)
      return "TLS handshake timeout: no handshake within 10s";
    return std::nullopt;
  }
  if (progress.sinceStart > connectLimit) return "connect timeout: no connection within 30s";
  return std::nullopt;
}

}  // namespace toolprime
