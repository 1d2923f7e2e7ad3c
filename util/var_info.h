#pragma once
// Source positions, variable identities and the info-file records that
// messages of every subsystem name.
#include <cstdint>

// Position of a declaration in a Modelica source file.
struct SourceInfo {
  const char* filename;  // never null; "" when there is no position
  int32_t lineStart;
  int32_t colStart;
  int32_t lineEnd;
  int32_t colEnd;
  int32_t readonly;
};

// Head of every variable descriptor.
struct VarInfo {
  int32_t id;
  const char* name;
  const char* comment;
  SourceInfo info;
};

// One equation of the info file.
struct EquationInfo {
  int32_t id;
  int32_t profileBlockIndex;  // -1 for a system, otherwise 0 or a block number
  int32_t numVar;             // -1 in the dummy
  const char** vars;          // numVar heap copies, or null
};

// One function of the info file.
struct FunctionInfo {
  int32_t id;
  const char* name;
  SourceInfo info;
};

extern const SourceInfo dummyFILE_INFO;
extern const VarInfo dummyVAR_INFO;
