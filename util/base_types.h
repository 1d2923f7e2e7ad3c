#pragma once
// Value types shared by the run time, the model and the interface.
#include <cstddef>
#include <cstdint>

using modelica_real = double;
using modelica_integer = int64_t;
using modelica_boolean = signed char;  // one byte: 0 false, 1 true
// A run-time string is the address of its header word plus 3; the characters
// start directly after the header word.
using modelica_string = const void*;
using _index_t = int64_t;  // dimension sizes and indexes
