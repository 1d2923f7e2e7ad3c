/*
 * Points a file descriptor at an unnamed temporary file until finish() or the destructor restores
 * it, then reads the text back.
 */
#include "tests/support/capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vux_test {

CapturedFd::CapturedFd(int fd) : fd_(fd) {
  // Text buffered earlier must reach the old target, not the capture.
  fflush(nullptr);
  char name[] = "/tmp/vux-capture-XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) throw std::runtime_error("cannot create a capture file");
  unlink(name);
  saved_ = dup(fd_);
  dup2(file_, fd_);
}

CapturedFd::~CapturedFd() { finish(); }

std::string CapturedFd::finish() {
  if (finished_) return text_;
  finished_ = true;
  fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  // The duplicated descriptor shares its offset, which now stands after the output.
  lseek(file_, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(file_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(n));
  close(file_);
  return text_;
}

}  // namespace vux_test
