// Runs a program with one system call made to fail, for tests of failures that the machine
// cannot be talked into otherwise (a loader that needs the same free descriptor first, say).
// Usage: failing_syscall CALL ERRNO PROGRAM [ARG...]
//   CALL is "socket", "pipe2", "fcntl", "getsockopt", "sendto", "signalfd4" or "clone3" (how
//   threads are made), ERRNO a number (24 for EMFILE). Every later call of CALL in the program
//   fails with that error number; nothing else changes.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: failing_syscall CALL ERRNO PROGRAM [ARG...]\n");
    return 2;
  }
  unsigned call;
  if (std::strcmp(argv[1], "socket") == 0) {
    call = SYS_socket;
  } else if (std::strcmp(argv[1], "pipe2") == 0) {
    call = SYS_pipe2;
  } else if (std::strcmp(argv[1], "fcntl") == 0) {
    call = SYS_fcntl;
  } else if (std::strcmp(argv[1], "getsockopt") == 0) {
    call = SYS_getsockopt;
  } else if (std::strcmp(argv[1], "sendto") == 0) {
    call = SYS_sendto;
  } else if (std::strcmp(argv[1], "signalfd4") == 0) {
    call = SYS_signalfd4;
  } else if (std::strcmp(argv[1], "clone3") == 0) {
    call = SYS_clone3;
  } else {
    std::fprintf(stderr, "failing_syscall: unknown call %s\n", argv[1]);
    return 2;
  }
  const auto error = static_cast<unsigned>(std::atoi(argv[2])) & SECCOMP_RET_DATA;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("failing_syscall: seccomp");
    return 2;
  }
  execv(argv[3], argv + 3);
  std::perror("failing_syscall: execv");
  return 127;
}
