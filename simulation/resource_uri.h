#pragma once
// Resource references of the model ("modelica://" and "file://" URIs, plain
// paths) turned into file names of this machine, the host's FMI resource
// location turned into the resources directory, and the integer power.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/base_types.h"
#include "util/file_util.h"

struct ThreadData;

// The resource-name table: pairs of run-time strings (library name, library
// directory), ascending by name in byte order, ended by a null name. A null
// or empty directory counts as none.
void Tolvane_updateUriMapping(ThreadData* threadData, const modelica_string* mapping);

// Resolves `uri` against the resources directory of the instance.
modelica_string Tolvane_fmuLoadResource(ThreadData* threadData, modelica_string uri);
// Resolves `uri`; a null or empty `resourcesDir` means none. Errors go
// through the vux_assert hook and do not return; warnings through
// vux_assert_warning.
modelica_string Tolvane_uriToFilename_impl(ThreadData* threadData, modelica_string uri,
                                           const char* resourcesDir);
// Resolves a local path, preferring the resources directory where the file
// exists there. `input`, when given, is the run-time string that `path`
// belongs to and is returned itself where the result equals it; `uri` is the
// whole reference (a trailing "/" keeps one on a directory).
modelica_string uriToFilenameRegularPaths(modelica_string input, const char* path,
                                          std::span<char, VUX_PATH_MAX> buffer, const char* uri,
                                          const char* resourcesDir);
// Compares a name (text) with the name of a table entry (a pair).
int findString(const void* name, const void* entry);
// Not supported outside an FMU: ends the process.
[[noreturn]] void uriToFilename();

// The local directory of an FMI resource location: "file:" followed by the
// path ("file:/abs", "file:C:/dir") or by an empty or "localhost" authority
// ("file:///abs", "file://localhost/abs"), or by a drive in the place of the
// authority ("file://C:/dir" is C:/dir); percent-escapes are decoded and a
// drive form "/C:/..." loses its leading "/". None for any other location
// (another scheme or host, a missing or empty path, a malformed escape) and
// for a missing one. The result is the caller's own copy.
std::optional<std::string> Tolvane_parseFmuResourcePath(const char* location);

// x to the power n by square-and-multiply; 0 to a negative power is a model
// error raised through the vux_assert hook.
double real_int_pow(ThreadData* threadData, double x, int64_t n);
