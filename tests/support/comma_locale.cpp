/*
 * Puts a decimal comma in force for LC_NUMERIC and brings the saved setting back on destruction.
 * Windows tries a few locale names, while other systems compile a small source with localedef and
 * find it through LOCPATH. active_ becomes true only once such a locale is set.
 */
#include "tests/support/comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace vux_test {

#ifdef _WIN32

// Windows carries its locales: take one of those with a decimal comma.
CommaLocale::CommaLocale() {
  const char* saved = setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the returned string.
  saved_ = saved != nullptr ? saved : "C";
  for (const char* name : {"de-DE", "German_Germany.1252", "German"}) {
    if (setlocale(LC_NUMERIC, name) == nullptr) continue;
    const lconv* conventions = localeconv();
    if (conventions != nullptr && conventions->decimal_point[0] == ',') {
      active_ = true;
      return;
    }
  }
  // A name may have been accepted without giving a comma, so the old setting returns.
  setlocale(LC_NUMERIC, saved_.c_str());
}

CommaLocale::~CommaLocale() { setlocale(LC_NUMERIC, saved_.c_str()); }

#else

CommaLocale::CommaLocale() {
  const char* saved = setlocale(LC_NUMERIC, nullptr);
  saved_ = saved != nullptr ? saved : "C";
  char templ[] = "/tmp/vux-locale-XXXXXX";
  if (mkdtemp(templ) == nullptr) return;
  dir_ = templ;
  const std::string source = dir_ + "/comma.src";
  FILE* f = fopen(source.c_str(), "w");
  if (f == nullptr) return;
  fputs("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n", f);
  fclose(f);
  const std::string command =
      "localedef -c -i '" + source + "' -f UTF-8 '" + dir_ + "/comma' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return;
  setenv("LOCPATH", dir_.c_str(), 1);
  // A localedef that failed shows up here, as the locale cannot be found.
  active_ = setlocale(LC_NUMERIC, "comma") != nullptr;
}

CommaLocale::~CommaLocale() {
  setlocale(LC_NUMERIC, saved_.c_str());
  unsetenv("LOCPATH");
  // Empty when no directory was made, so there is nothing to remove.
  if (!dir_.empty()) {
    const std::string command = "rm -rf '" + dir_ + "'";
    if (std::system(command.c_str()) != 0) fputs("cannot remove the test locale\n", stderr);
  }
}

#endif

}  // namespace vux_test
