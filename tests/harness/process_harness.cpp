/*
 * Starts programs with their standard streams tied to the test, gathers what they print under time
 * limits and reaps them, with small helpers for temporary files and text. The Started constructor
 * spawns the child; the reading methods share pumpOnce(), which polls both output descriptors and
 * fills out_ and err_ or feeds a callback. A descriptor becomes -1 once closed, which the read
 * loops take as the end of that stream. ending_ is set when wait() or running() reaps the child,
 * so later calls do not wait on the pid again.
 */
#include "tests/harness/process_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace harness {
namespace {

// Goes through a map so that a change replaces or removes the inherited entry instead of adding a
// second one with the same name.
std::vector<std::string> buildEnvironment(const StartOptions& options) {
  std::map<std::string, std::string> vars;
  if (!options.clearEnv) {
    for (char** entry = environ; *entry; ++entry) {
      std::string_view text(*entry);
      // Only the first '=' separates, so "A=b=c" gives the name A and the value "b=c".
      const std::size_t eq = text.find('=');
      if (eq == std::string_view::npos) continue;
      vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : vars) result.push_back(name + "=" + value);
  return result;
}

// A program that exits with 3 gives exited true and code 3; one ended by SIGKILL gives exited
// false, code still -1 and signal 9.
Ending decode(int status) {
  Ending ending;
  if (WIFEXITED(status)) {
    ending.exited = true;
    ending.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ending.signal = WTERMSIG(status);
  }
  return ending;
}

// Resetting to -1 makes a second call do nothing, so it cannot close a number the system has since
// given to another descriptor.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Started::Started(const std::vector<std::string>& argv, const StartOptions& options) {
  int in[2] = {-1, -1}, out[2], err[2] = {-1, -1};
  const auto makeStream = [&options](int(&ends)[2]) {
    const int made = options.socketStreams
                         ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                         : pipe2(ends, O_CLOEXEC);
    if (made != 0) throw std::runtime_error("pipe");
  };
  if (options.pipeStdin) makeStream(in);
  makeStream(out);
  if (options.pipeStderr && pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeStdin)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry close-on-exec, so they survive the exec. These actions
  // must precede the closefrom below, which closes the descriptors they copy from.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (options.pipeStderr) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Only the three streams reach the program, whatever the test runner itself inherited.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  // The test runner's own signal state must not leak into the program under test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Ignored signals stay ignored across an exec, and this constructor itself sets SIGPIPE to
  // ignored in the runner, so later children would inherit that without this reset.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> envStrings = buildEnvironment(options);
  std::vector<char*> envp;
  // envp holds pointers into envStrings, which must therefore stay alive and unchanged until
  // posix_spawn returns; the same goes for argp and args.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // argv[0] must be a path, since PATH is not searched. A relative one is resolved after the
  // change to workingDirectory.
  const int rc = posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up the child's ends: while it held a write end of the output, reading
  // would never reach the end.
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
  }
  // A program under test that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

Started::~Started() {
  closeFd(stdin_);
  if (pid_ > 0 && !ending_) {
    ::kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeFd(stdout_);
  closeFd(stderr_);
}

bool Started::write(std::string_view data) {
  // A single write may take only part of the data, so the rest is retried. With SIGPIPE ignored, a
  // closed reader shows up as an error and thus as false.
  while (!data.empty()) {
    const ssize_t n = ::write(stdin_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Started::closeStdin() {
  closeFd(stdin_);
}

void Started::closeStdout() {
  closeFd(stdout_);
}

void Started::closeStderr() {
  closeFd(stderr_);
}

// Reads whatever is ready on standard output and error, at most `outPiece` bytes of the output,
// which goes to `takeOut` when there is one and to out_ otherwise; false when both have ended or
// time ran out.
bool Started::pumpOnce(std::chrono::milliseconds limit,
                       const std::function<void(std::string_view)>& takeOut, std::size_t outPiece) {
  pollfd fds[2];
  int count = 0;
  if (stdout_ >= 0) fds[count++] = {stdout_, POLLIN, 0};
  if (stderr_ >= 0) fds[count++] = {stderr_, POLLIN, 0};
  if (count == 0) return false;
  const int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(limit.count()));
  // An interrupted poll counts as progress, so that callers work out the time left and try again;
  // a timeout gives false.
  if (ready <= 0) return ready < 0 && errno == EINTR;
  for (int i = 0; i < count; ++i) {
    // Any event leads to a read, not just POLLIN: a hang-up without data must reach the read that
    // returns 0 and closes the descriptor.
    if (fds[i].revents == 0) continue;
    char buffer[kLargestPiece];
    const bool isOut = fds[i].fd == stdout_;
    // One read per ready stream, so takeOut runs at most once per call. outPiece must be at least
    // 1, as a read of 0 bytes would look like the end.
    const ssize_t n =
        ::read(fds[i].fd, buffer, isOut ? std::min(outPiece, sizeof buffer) : sizeof buffer);
    if (n > 0) {
      const std::string_view piece(buffer, static_cast<std::size_t>(n));
      if (!isOut)
        err_.append(piece);
      else if (takeOut)
        takeOut(piece);
      else
        out_.append(piece);
    } else if (n == 0 || errno != EINTR) {
      closeFd(isOut ? stdout_ : stderr_);
    }
  }
  return true;
}

// The count covers everything in out_, not just new lines: with two lines already held, asking for
// three waits for one more.
std::string Started::readStdoutLines(std::size_t count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto lines = [&] { return static_cast<std::size_t>(std::count(out_.begin(), out_.end(), '\n')); };
  while (lines() < count && stdout_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pumpOnce(left)) break;
  }
  return out_;
}

bool Started::streamStdout(const std::function<bool(std::string_view)>& take, std::size_t pieceSize,
                           std::chrono::milliseconds idleLimit) {
  bool wanted = true;
  const auto hand = [&](std::string_view piece) { wanted = take(piece); };
  // Each round gets the whole idleLimit again, and standard error arriving also renews it. When
  // take declines, the stream stays open and later output can still be read.
  while (wanted && stdout_ >= 0) {
    if (!pumpOnce(idleLimit, hand, pieceSize)) return false;
  }
  return true;
}

bool Started::waitForStderr(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Text that arrived earlier also matches. Standard output is collected meanwhile, so a full pipe
  // there does not stall the program.
  while (err_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pumpOnce(left)) return err_.find(text) != std::string::npos;
  }
  return true;
}

Finished Started::finish(std::chrono::milliseconds limit) {
  closeStdin();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  // Both streams are drained together, since a program blocked on one full pipe would never end
  // the other.
  while (stdout_ >= 0 || stderr_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pumpOnce(left);
  }
  // After a timeout the limit of 0 makes wait() check once and kill a program that still runs;
  // otherwise waiting gets a fresh limit.
  Ending ending = wait(timedOut ? std::chrono::milliseconds(0) : limit);
  return Finished{out_, err_, ending};
}

Ending Started::wait(std::chrono::milliseconds limit) {
  if (ending_) return *ending_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      ending_ = decode(status);
      return *ending_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      // The program may have ended by itself just before the kill, so this can be a normal exit
      // with timedOut set.
      Ending ending = decode(status);
      ending.timedOut = true;
      ending_ = ending;
      return ending;
    }
    usleep(2000);
  }
}

bool Started::running() {
  if (ending_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  ending_ = decode(status);
  return false;
}

void Started::kill(int signal) {
  ::kill(pid_, signal);
}

Finished run(const std::vector<std::string>& argv, std::string_view input,
             const StartOptions& options, std::chrono::milliseconds limit) {
  Started started(argv, options);
  // Input is written before reading; large inputs in tests go through Started by hand.
  started.write(input);
  return started.finish(limit);
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/toolprime-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, std::string_view content, int mode) const {
  const std::string path = path_ + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    // The inner scope flushes and closes the file before its mode is set and its path returned;
    // Linux refuses to execute a file still open for writing.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string readUntilEnd(int fd) {
  std::string all;
  char chunk[65536];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<size_t>(got));
  return all;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // "a\n\nb" gives "a", "", "b", while "a\n" gives just "a" because nothing is left after the
    // line feed.
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace harness
