#pragma once
// Arithmetic of real arrays: element-wise operations, products, special
// matrices, the matrix power and the reductions. In-place forms write into a
// destination given last that already has its shape and storage; `_alloc`
// forms make the result (returned, or written into a destination given last)
// with a's shape and storage from the pointer-free pool slot.
//
// Operands are trusted: element loops run over the count of the first array
// operand. The listed checks end the process without a message; only the
// checked division by a scalar raises an error that unwinds.
#include <cstdint>

#include "util/real_array.h"

struct ThreadData;

// Element-wise, dest[i] = a[i] op b[i].
void add_real_array(const RealArray* a, const RealArray* b, RealArray* dest);
void sub_real_array(const RealArray* a, const RealArray* b, RealArray* dest);
void sub_real_array_data_mem(const RealArray* a, const RealArray* b, modelica_real* dest);
void mul_real_array(const RealArray* a, const RealArray* b, RealArray* dest);
// Division by zero as the floating-point hardware gives it.
void div_real_array(const RealArray* a, const RealArray* b, RealArray* dest);
// Negates in place.
void usub_real_array(RealArray* a);
void mul_scalar_real_array(modelica_real s, const RealArray* a, RealArray* dest);
void mul_real_array_scalar(const RealArray* a, modelica_real s, RealArray* dest);
void div_real_array_scalar(const RealArray* a, modelica_real s, RealArray* dest);
void div_scalar_real_array(modelica_real s, const RealArray* a, RealArray* dest);
// Raises "division by zero" at the first element when s is zero; the text
// names the divisor's expression.
void division_real_array_scalar(ThreadData* threadData, const RealArray* a, modelica_real s,
                                RealArray* dest, const char* divisionText);
// a and dest must have equal counts.
void pow_real_array_scalar(const RealArray* a, modelica_real p, RealArray* dest);

RealArray add_alloc_real_array(const RealArray* a, const RealArray* b);
RealArray sub_alloc_real_array(const RealArray* a, const RealArray* b);
RealArray mul_alloc_real_array(const RealArray* a, const RealArray* b);
RealArray div_alloc_real_array(const RealArray* a, const RealArray* b);
void usub_alloc_real_array(const RealArray* a, RealArray* dest);
RealArray add_alloc_real_array_scalar(const RealArray* a, modelica_real s);
RealArray sub_alloc_scalar_real_array(modelica_real s, const RealArray* a);
RealArray mul_alloc_scalar_real_array(modelica_real s, const RealArray* a);
RealArray mul_alloc_real_array_scalar(const RealArray* a, modelica_real s);
RealArray div_alloc_real_array_scalar(const RealArray* a, modelica_real s);
RealArray div_alloc_scalar_real_array(modelica_real s, const RealArray* a);
RealArray division_alloc_real_array_scalar(ThreadData* threadData, const RealArray* a,
                                           modelica_real s, const char* divisionText);
RealArray pow_alloc_real_array_scalar(const RealArray* a, modelica_real p);

// Products.
modelica_real mul_real_scalar_product(const RealArray* a, const RealArray* b);
// dest keeps its own sizes; the inner length is a's second size.
void mul_real_matrix_product(const RealArray* a, const RealArray* b, RealArray* dest);
void mul_real_matrix_vector(const RealArray* a, const RealArray* v, RealArray* dest);
void mul_real_vector_matrix(const RealArray* v, const RealArray* b, RealArray* dest);
// Matrix times matrix, matrix times vector or vector times matrix, by the
// operands' dimension counts; any other pair ends the process.
RealArray mul_alloc_real_matrix_product_smart(const RealArray* a, const RealArray* b);
void outer_product_real_array(const RealArray* a, const RealArray* b, RealArray* dest);
void outer_product_alloc_real_array(const RealArray* a, const RealArray* b, RealArray* dest);
void cross_real_array(const RealArray* x, const RealArray* y, RealArray* dest);
void cross_alloc_real_array(const RealArray* x, const RealArray* y, RealArray* dest);
void skew_real_array(const RealArray* x, RealArray* dest);

// Special matrices and the matrix power.
void identity_real_array(int n, RealArray* dest);
void identity_alloc_real_array(int n, RealArray* dest);
void diagonal_real_array(const RealArray* v, RealArray* dest);
void diagonal_alloc_real_array(const RealArray* v, RealArray* dest);
// The upper triangle of the square matrix a, mirrored.
void symmetric_real_array(const RealArray* a, RealArray* dest);
void exp_real_array(const RealArray* a, modelica_integer n, RealArray* dest);
RealArray exp_alloc_real_array(const RealArray* a, modelica_integer n);

// Reductions. Of no elements, max gives the smallest positive normal double
// and min the largest finite one.
modelica_real max_real_array(const RealArray* a);
modelica_real min_real_array(const RealArray* a);
modelica_real sum_real_array(const RealArray* a);
modelica_real product_real_array(const RealArray* a);
