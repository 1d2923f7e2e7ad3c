#include "util/integer_array.h"

#include "util/base_array.inl"

void alloc_integer_array_data(IntegerArray* a) { typed_array::alloc_data<modelica_integer>(a); }
