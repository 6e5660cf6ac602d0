#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

/// How a finished process ended.
struct Ending {
  bool exited = false;
  int code = -1;   // exit status when exited
  int signal = 0;  // terminating signal otherwise
  bool timedOut = false;
};

/// The result of running a program to its end.
struct Finished {
  std::string out;
  std::string err;
  Ending ending;
};

/// Environment changes for a started program: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct StartOptions {
  EnvChanges env;
  bool clearEnv = false;         // start from an empty environment instead of this one
  std::string workingDirectory;  // empty: this one
  bool pipeStdin = true;         // false: standard input is /dev/null
  bool pipeStderr = true;        // false: standard error is this process's own
  // Standard input and output are socket pairs instead of pipes, as some clients give their
  // children.
  bool socketStreams = false;
};

/// Start options that change only the environment.
inline StartOptions withEnvironment(EnvChanges changes) {
  StartOptions options;
  options.env = std::move(changes);
  return options;
}

/// A program started with pipes on its standard streams. The test reads and writes them with
/// time limits; the destructor kills and reaps the program if the test has not. One thread may
/// write standard input while another reads the output.
class Started {
 public:
  Started(const std::vector<std::string>& argv, const StartOptions& options = {});
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started();

  /// The most that one read takes from the program's output.
  static constexpr std::size_t kLargestPiece = 65536;

  pid_t pid() const { return pid_; }

  /// Writes all of `data` to standard input; false when the program stopped taking it.
  bool write(std::string_view data);
  void closeStdin();
  /// Closes the test's end of the program's standard output, as a client that stops reading.
  void closeStdout();
  /// Closes the test's end of the program's standard error.
  void closeStderr();
  /// Reads standard output until it holds `count` lines (or ends, or time runs out); returns
  /// all of standard output read so far.
  std::string readStdoutLines(std::size_t count, std::chrono::milliseconds limit = 20s);
  /// Hands standard output to `take` as it arrives, at most `pieceSize` bytes at a time and
  /// without keeping it in out(), for output larger than the test should hold; standard error
  /// is gathered meanwhile. Goes on until `take` returns false or the output ends; false when
  /// nothing arrived for `idleLimit`.
  bool streamStdout(const std::function<bool(std::string_view)>& take,
                    std::size_t pieceSize = kLargestPiece,
                    std::chrono::milliseconds idleLimit = 60s);
  /// Reads standard error until it contains `text`; true when it did within the limit.
  bool waitForStderr(std::string_view text, std::chrono::milliseconds limit = 20s);
  /// Closes standard input (unless closed), reads both streams to their ends and waits.
  Finished finish(std::chrono::milliseconds limit = 60s);
  /// Waits for the process to end without touching its streams.
  Ending wait(std::chrono::milliseconds limit = 60s);
  /// True while the process has not ended; does not wait. Once it has, wait() returns at once.
  bool running();
  void kill(int signal);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool pumpOnce(std::chrono::milliseconds limit,
                const std::function<void(std::string_view)>& takeOut = {},
                std::size_t outPiece = kLargestPiece);

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string out_;
  std::string err_;
  std::optional<Ending> ending_;
};

/// Runs a program to its end with `input` on its standard input.
Finished run(const std::vector<std::string>& argv, std::string_view input = {},
             const StartOptions& options = {}, std::chrono::milliseconds limit = 60s);

/// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// Writes a file (with the given mode) below the directory and returns its path.
  std::string write(const std::string& name, std::string_view content, int mode = 0644) const;

 private:
  std::string path_;
};

/// The text of a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

/// Everything that can be read from `fd` until its end (or a failed read).
std::string readUntilEnd(int fd);

/// Splits text at line feeds; a final line feed adds no empty line.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace harness
