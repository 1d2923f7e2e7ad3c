#pragma once
// Library functions of the model: the component library's linear table
// interpolation, as plain functions and as wrappers for boxed values.
// Tables are one-dimensional real arrays passed by value (the callee gets its
// own descriptor and shares the elements).
#include "util/base_array.h"
#include "util/base_types.h"
#include "util/export.h"

struct ThreadData;

// A boxed value: the address of its header word plus 3. A boxed real is a
// 16-byte pool block holding the header 1033, then the real.
using modelica_metatype = void*;

// The value at _X on the segment that holds it; beyond either end the end
// segment is extended. When out_dY is given it receives the slope, taken from
// values rounded to thousandths.
VUX_EXPORT modelica_real vux_Vastrel_Functions_Utilities_LinearInterpolation__i(
    ThreadData* threadData, BaseArray _TabX, BaseArray _TabY, modelica_real _X,
    modelica_real* out_dY);
VUX_EXPORT modelica_real vux_Vastrel_Functions_LinearInterpolation(ThreadData* threadData,
                                                                   BaseArray _TabX, BaseArray _TabY,
                                                                   modelica_real _X);
VUX_EXPORT modelica_metatype boxptr_Vastrel_Functions_LinearInterpolation(ThreadData* threadData,
                                                                          BaseArray _TabX,
                                                                          BaseArray _TabY,
                                                                          modelica_metatype _X);
VUX_EXPORT modelica_metatype boxptr_Vastrel_Functions_Utilities_LinearInterpolation__i(
    ThreadData* threadData, BaseArray _TabX, BaseArray _TabY, modelica_metatype _X,
    modelica_metatype* out_dY);

// A new boxed real from the pool's pointer-free slot, whatever allocator
// table is active.
modelica_metatype jex_mk_rcon(modelica_real x);
modelica_real jex_unbox_real(modelica_metatype box);
