#pragma once
// Captures what the code under test writes to standard output or standard
// error (the log sink writes with C stdio, so the file descriptor itself is
// redirected).
#include <string>

namespace vux_test {

class CapturedFd {
 public:
  explicit CapturedFd(int fd);
  ~CapturedFd();
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;
  // Stops capturing (once) and returns everything written meanwhile.
  std::string finish();

 private:
  int fd_;
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
  bool finished_ = false;
};

class CapturedStdout : public CapturedFd {
 public:
  CapturedStdout() : CapturedFd(1) {}
};

class CapturedStderr : public CapturedFd {
 public:
  CapturedStderr() : CapturedFd(2) {}
};

// Runs `body` with standard output captured and returns the output.
template <class Body>
std::string stdoutOf(Body&& body) {
  CapturedStdout capture;
  body();
  return capture.finish();
}

template <class Body>
std::string stderrOf(Body&& body) {
  CapturedStderr capture;
  body();
  return capture.finish();
}

}  // namespace vux_test
