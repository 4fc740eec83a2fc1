// Test helper: runs a function in a forked child process, with a pipe from the child to the test,
// so that a test can stop the child with a signal at a point the child reports.
#ifndef KELDA_TESTS_CHILD_PROCESS_H
#define KELDA_TESTS_CHILD_PROCESS_H

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class ChildProcess {
 public:
  // Forks; the child runs body(fd), fd being the write end of the pipe, and ends with exit status
  // 0, or 1 when body throws. It never returns into the test.
  template <class F>
  explicit ChildProcess(F&& body) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ends[0]);
      int status = 0;
      try {
        body(ends[1]);
      } catch (...) {
        status = 1;
      }
      _exit(status);
    }
    close(ends[1]);
    fd_ = ends[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
    if (fd_ >= 0) close(fd_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child to write one byte; false when it ended (or closed the pipe) first.
  bool awaitSignal() {
    char byte;
    for (;;) {
      const ssize_t n = read(fd_, &byte, 1);
      if (n == 1) return true;
      if (n == 0 || errno != EINTR) return false;
    }
  }
  // Reads what the child writes until it closes the pipe (or ends).
  std::string readAll() {
    std::string text;
    char block[4096];
    for (;;) {
      const ssize_t n = read(fd_, block, sizeof block);
      if (n > 0) {
        text.append(block, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        return text;
      }
    }
  }
  // Sends the signal to the child.
  void signal(int sig) { kill(pid_, sig); }
  // Waits for the child to end; returns its waitpid status.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool waited_ = false;
};

// A waitpid status described for a test message: "exit <code>" or "signal <number>".
inline std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

#endif
