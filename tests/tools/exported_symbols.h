#pragma once
// The defined dynamic symbols of an ELF library, read with nm, with their nm
// type letters: what the Linux library exports, which the Windows DLL's
// tables are checked against too.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace vux_test {

inline std::map<std::string, char> exportedSymbols(const std::string& library) {
  std::map<std::string, char> symbols;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* nm = popen(command.c_str(), "r");
  if (nm == nullptr) return symbols;
  char line[1024];
  while (fgets(line, sizeof line, nm) != nullptr) {
    char address[64];
    char type = 0;
    char name[512];
    if (sscanf(line, "%63s %c %511s", address, &type, name) == 3) symbols[name] = type;
  }
  EXPECT_EQ(pclose(nm), 0) << command;
  return symbols;
}

}  // namespace vux_test
