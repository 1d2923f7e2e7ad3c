#pragma once
// A locale with a decimal comma, built from a one-category source so that a
// test does not depend on the locales the machine carries. It is in force
// for LC_NUMERIC while the object lives.
#include <string>

namespace vux_test {

class CommaLocale {
 public:
  CommaLocale();
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  // False where the locale could not be built; the test then skips.
  bool active() const { return active_; }

 private:
  std::string saved_;
  std::string dir_;
  bool active_ = false;
};

}  // namespace vux_test
