#pragma once
// Integer arrays: the array descriptor over 64-bit signed integer elements,
// with storage from the pointer-free pool slot.
#include "util/base_array.h"

using IntegerArray = BaseArray;

// New storage for the array's current element count; the shape is kept.
void alloc_integer_array_data(IntegerArray* a);
