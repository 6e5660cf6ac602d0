// Starts a program with some of its descriptors non-blocking, as a careless parent or a terminal
// left so would hand them over.
// Usage: start_nonblocking FD[,FD...] PROGRAM [ARG...]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: start_nonblocking FD[,FD...] PROGRAM [ARG...]\n");
    return 2;
  }
  for (char* item = std::strtok(argv[1], ","); item != nullptr; item = std::strtok(nullptr, ",")) {
    const int fd = std::atoi(item);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      std::perror("start_nonblocking: fcntl");
      return 2;
    }
  }
  execv(argv[2], argv + 2);
  std::perror("start_nonblocking: execv");
  return 127;
}
