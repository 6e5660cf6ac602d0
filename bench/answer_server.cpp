/*
 * Runs a Python HTTP server as a child process and talks to it over its pipes. The child's first
 * output line is taken as the port that url builds addresses from, and a line feed written to its
 * input releases a held answer.
 */
#include "bench/answer_server.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

namespace bench {
namespace {

/// The port the server prints once it listens; nothing when it does not.
std::optional<std::string> readPort(int fd) {
  std::string text;
  char c = 0;
  // Fifteen characters at most may precede the line feed. Reading single bytes leaves whatever
  // follows it in the pipe.
  while (text.size() < 16) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return text;
    text += c;
  }
  return std::nullopt;
}

}  // namespace

support::Result<AnswerServer> AnswerServer::start(const BenchSettings& settings) {
  support::Result<Pipeline> server = Pipeline::start(
      {{"python3", settings.sourceDir + "/http_answer_server.py"}}, settings.childErrorFd);
  if (!server) return support::failure(server.error().withStep("the local HTTP server"));
  std::optional<std::string> port = readPort(server->output());
  if (!port) return support::failure("the local HTTP server did not start");
  return AnswerServer(std::move(*server), std::move(*port));
}

std::string AnswerServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + port_ + std::string(path);
}

bool AnswerServer::releaseHeld() const {
  return ::write(process_.input(), "\n", 1) == 1;
}

}  // namespace bench
