#pragma once

#include <string>
#include <string_view>

#include "bench/bench_settings.h"
#include "bench/pipeline.h"
#include "support/error.h"

namespace bench {

/// The local HTTP server that answers the wrapper's init requests (http_answer_server.py),
/// listening on a port of its choosing on loopback until the object goes.
class AnswerServer {
 public:
  static support::Result<AnswerServer> start(const BenchSettings& settings);

  /// "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path) const;
  /// Lets the answer to /large-held send its last byte; false when the server cannot be told.
  bool releaseHeld() const;

 private:
  AnswerServer(Pipeline process, std::string port)
      : process_(std::move(process)), port_(std::move(port)) {}

  Pipeline process_;
  std::string port_;
};

}  // namespace bench
