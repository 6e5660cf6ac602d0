// A preloaded library that makes one kind of C library call fail in one program, for the
// fault-injection suite. It is set up through the environment:
//   FAULT_PROGRAM  the executable to act in (the path /proc/self/exe names); every other
//                  program that loads the library, a child of the wrapper say, runs untouched
//   FAULT_CALL     read, write, writev, send, recv, poll, connect, socket, pipe2, signalfd,
//                  open, mmap, mremap, pthread_create or posix_spawn_file_actions_adddup2
//   FAULT_ERRNO    the error number the failing calls give
//   FAULT_WHEN     which calls of that kind fail, counted from 1: "N" the Nth only, "N+" the
//                  Nth and every later one, "N+S" the Nth and every Sth after it
//   FAULT_FD       optional, for the calls that take a descriptor (poll: its first one): "N"
//                  counts only calls on N, "!N" all but those on N, "socket" only sockets,
//                  "signalfd" only signal descriptors
//   FAULT_AFTER    optional, a path: calls are counted only once it exists, so that a test can
//                  choose the moment from which the Nth call is counted
// In the program it acts in, it removes these variables and LD_PRELOAD from the environment at
// start, so that nothing the program starts inherits the fault.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class FdFilter { any, only, allBut, sockets, signalDescriptors };

struct Rule {
  bool active = false;
  char call[40] = {};
  int error = 0;
  long first = 0;
  bool later = false;  // "N+": the calls after the Nth fail too
  long step = 0;       // "N+S": every Sth after the Nth
  FdFilter filter = FdFilter::any;
  int fd = -1;
  char after[PATH_MAX] = {};  // empty: counting starts at once
};

Rule rule;
std::atomic<long> seen{0};
std::atomic<bool> started{false};

/// Whether calls are counted yet: once the FAULT_AFTER path has been seen, for good. The check
/// leaves errno as the program had it.
bool counting() {
  if (rule.after[0] == '\0' || started.load()) return true;
  const int saved = errno;
  const bool exists = ::access(rule.after, F_OK) == 0;
  errno = saved;
  if (exists) started.store(true);
  return exists;
}

long numberAt(const char*& text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  text = end;
  return value;
}

bool isThisProgram(const char* program) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return false;
  self[length] = '\0';
  char wanted[PATH_MAX];
  if (::realpath(program, wanted) == nullptr) return false;
  return std::strcmp(self, wanted) == 0;
}

__attribute__((constructor)) void setUp() {
  const char* program = std::getenv("FAULT_PROGRAM");
  const char* call = std::getenv("FAULT_CALL");
  const char* error = std::getenv("FAULT_ERRNO");
  const char* when = std::getenv("FAULT_WHEN");
  if (!program || !call || !error || !when || !isThisProgram(program)) return;
  std::strncpy(rule.call, call, sizeof rule.call - 1);
  rule.error = std::atoi(error);
  rule.first = numberAt(when);
  if (*when == '+') {
    ++when;
    if (*when == '\0') {
      rule.later = true;
    } else {
      rule.step = numberAt(when);
    }
  }
  if (const char* fd = std::getenv("FAULT_FD"); fd && *fd) {
    if (std::strcmp(fd, "socket") == 0) {
      rule.filter = FdFilter::sockets;
    } else if (std::strcmp(fd, "signalfd") == 0) {
      rule.filter = FdFilter::signalDescriptors;
    } else if (*fd == '!') {
      rule.filter = FdFilter::allBut;
      rule.fd = std::atoi(fd + 1);
    } else {
      rule.filter = FdFilter::only;
      rule.fd = std::atoi(fd);
    }
  }
  if (const char* after = std::getenv("FAULT_AFTER"))
    std::strncpy(rule.after, after, sizeof rule.after - 1);
  for (const char* name : {"FAULT_PROGRAM", "FAULT_CALL", "FAULT_ERRNO", "FAULT_WHEN", "FAULT_FD",
                           "FAULT_AFTER", "LD_PRELOAD"})
    ::unsetenv(name);
  rule.active = true;
}

bool fdMatches(int fd) {
  switch (rule.filter) {
    case FdFilter::any:
      return true;
    case FdFilter::only:
      return fd == rule.fd;
    case FdFilter::allBut:
      return fd != rule.fd;
    case FdFilter::sockets: {
      struct stat status;
      return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
    }
    case FdFilter::signalDescriptors: {
      char link[32];
      char target[64];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t length = ::readlink(link, target, sizeof target - 1);
      if (length <= 0) return false;
      target[length] = '\0';
      return std::strcmp(target, "anon_inode:[signalfd]") == 0;
    }
  }
  return false;
}

/// True when this call is one that must fail; errno is then set.
bool failsNow(const char* call, int fd = -1) {
  if (!rule.active || std::strcmp(call, rule.call) != 0) return false;
  if (fd >= 0 && !fdMatches(fd)) return false;
  if (!counting()) return false;
  const long count = ++seen;
  bool fails = false;
  if (count == rule.first) {
    fails = true;
  } else if (count > rule.first) {
    fails = rule.later || (rule.step > 0 && (count - rule.first) % rule.step == 0);
  }
  if (fails) errno = rule.error;
  return fails;
}

template <class Function>
Function* real(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t size) {
  static auto* next = real<ssize_t(int, void*, size_t)>("read");
  if (failsNow("read", fd)) return -1;
  return next(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static auto* next = real<ssize_t(int, const void*, size_t)>("write");
  if (failsNow("write", fd)) return -1;
  return next(fd, buffer, size);
}

ssize_t writev(int fd, const iovec* buffers, int count) {
  static auto* next = real<ssize_t(int, const iovec*, int)>("writev");
  if (failsNow("writev", fd)) return -1;
  return next(fd, buffers, count);
}

ssize_t send(int fd, const void* buffer, size_t size, int flags) {
  static auto* next = real<ssize_t(int, const void*, size_t, int)>("send");
  if (failsNow("send", fd)) return -1;
  return next(fd, buffer, size, flags);
}

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
  static auto* next = real<ssize_t(int, void*, size_t, int)>("recv");
  if (failsNow("recv", fd)) return -1;
  return next(fd, buffer, size, flags);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  static auto* next = real<int(pollfd*, nfds_t, int)>("poll");
  if (failsNow("poll", count > 0 ? fds[0].fd : -1)) return -1;
  return next(fds, count, timeout);
}

int connect(int fd, const sockaddr* address, socklen_t length) {
  static auto* next = real<int(int, const sockaddr*, socklen_t)>("connect");
  if (failsNow("connect", fd)) return -1;
  return next(fd, address, length);
}

int socket(int domain, int type, int protocol) {
  static auto* next = real<int(int, int, int)>("socket");
  if (failsNow("socket")) return -1;
  return next(domain, type, protocol);
}

int pipe2(int fds[2], int flags) {
  static auto* next = real<int(int[2], int)>("pipe2");
  if (failsNow("pipe2")) return -1;
  return next(fds, flags);
}

int signalfd(int fd, const sigset_t* mask, int flags) {
  static auto* next = real<int(int, const sigset_t*, int)>("signalfd");
  if (failsNow("signalfd")) return -1;
  return next(fd, mask, flags);
}

int open(const char* path, int flags, ...) {
  static auto* next = real<int(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (failsNow("open")) return -1;
  return next(path, flags, mode);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static auto* next = real<void*(void*, size_t, int, int, int, off_t)>("mmap");
  if (failsNow("mmap")) return MAP_FAILED;
  return next(address, length, protection, flags, fd, offset);
}

void* mremap(void* address, size_t length, size_t newLength, int flags, ...) {
  static auto* next = real<void*(void*, size_t, size_t, int, ...)>("mremap");
  void* newAddress = nullptr;
  if (flags & MREMAP_FIXED) {
    va_list arguments;
    va_start(arguments, flags);
    newAddress = va_arg(arguments, void*);
    va_end(arguments);
  }
  if (failsNow("mremap")) return MAP_FAILED;
  return next(address, length, newLength, flags, newAddress);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static auto* next =
      real<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (failsNow("pthread_create")) return errno;
  return next(thread, attributes, start, argument);
}

int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int newFd) {
  static auto* next =
      real<int(posix_spawn_file_actions_t*, int, int)>("posix_spawn_file_actions_adddup2");
  if (failsNow("posix_spawn_file_actions_adddup2")) return errno;
  return next(actions, fd, newFd);
}

}  // extern "C"
