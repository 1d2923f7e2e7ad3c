/*
 * Performs arithmetic on arrays of doubles, mostly by binding the shared typed_array templates to
 * Real, so that many functions fix only the element type and the argument order. Forms that take a
 * dest write into storage the caller has prepared, while forms that return an array build it with
 * alloc_like from a, or from the matrix templates, and then mostly hand its address to the
 * matching in-place form. Scalar operations without a template of their own pass a small lambda to
 * map_elements. The cross and skew products are written out here by element position.
 */
#include "util/real_array_ops.h"

#include <cmath>
#include <limits>

#include "util/base_array.inl"
#include "util/division.h"

using Real = modelica_real;
using typed_array::elements;

namespace {

// The order of the two tests matters: dim_size[0] is read only once ndims is known to be 1.
void stopUnlessVectorOf3(const RealArray* v) { stop_unless(v->ndims == 1 && v->dim_size[0] == 3); }

}  // namespace

void add_real_array(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::add<Real>(a, b, dest);
}

void sub_real_array(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::sub<Real>(a, b, dest);
}

// dest is a bare pointer without a descriptor, so the caller must provide room for as many doubles
// as a has elements.
void sub_real_array_data_mem(const RealArray* a, const RealArray* b, Real* dest) {
  typed_array::sub_data_mem<Real>(a, b, dest);
}

void mul_real_array(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::mul<Real>(a, b, dest);
}

void div_real_array(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::zip_elements<Real>(a, b, elements<Real>(dest), [](Real x, Real y) { return x / y; });
}

void usub_real_array(RealArray* a) { typed_array::usub<Real>(a); }

// Both multiplication orders end in the same template call, which takes the array first; this form
// only swaps its arguments.
void mul_scalar_real_array(Real s, const RealArray* a, RealArray* dest) {
  typed_array::mul_scalar<Real>(a, s, dest);
}

void mul_real_array_scalar(const RealArray* a, Real s, RealArray* dest) {
  typed_array::mul_scalar<Real>(a, s, dest);
}

void div_real_array_scalar(const RealArray* a, Real s, RealArray* dest) {
  typed_array::map_elements<Real>(a, elements<Real>(dest), [s](Real x) { return x / s; });
}

// The scalar is the dividend here. An element that is zero gives an infinity, or NaN when s is
// zero as well, and raises no error.
void div_scalar_real_array(Real s, const RealArray* a, RealArray* dest) {
  typed_array::map_elements<Real>(a, elements<Real>(dest), [s](Real x) { return s / x; });
}

// The check runs per element, so an empty array never reports a zero divisor.
void division_real_array_scalar(ThreadData* threadData, const RealArray* a, Real s, RealArray* dest,
                                const char* divisionText) {
  typed_array::map_elements<Real>(a, elements<Real>(dest), [&](Real x) {
    // s is the same for each element, so the first one decides. The comparison also holds for
    // -0.0, but not for NaN, which goes through to the division.
    if (s == 0) division_error(threadData, s, divisionText, "util/real_array", __LINE__);
    return x / s;
  });
}

void pow_real_array_scalar(const RealArray* a, Real p, RealArray* dest) {
  // Only the counts are compared, not the shapes: a 2x3 array may be written into a vector of 6. A
  // negative element with a fractional p yields NaN from pow.
  stop_unless(base_array_nr_of_elements(a) == base_array_nr_of_elements(dest));
  typed_array::map_elements<Real>(a, elements<Real>(dest), [p](Real x) { return pow(x, p); });
}

// The result takes its shape from a alone, so b must already match it. The descriptor is returned
// by value while the elements stay in pool storage, which is why returning a local is fine. The
// other forms below that start with alloc_like work the same way.
RealArray add_alloc_real_array(const RealArray* a, const RealArray* b) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  add_real_array(a, b, &dest);
  return dest;
}

RealArray sub_alloc_real_array(const RealArray* a, const RealArray* b) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  sub_real_array(a, b, &dest);
  return dest;
}

RealArray mul_alloc_real_array(const RealArray* a, const RealArray* b) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  mul_real_array(a, b, &dest);
  return dest;
}

RealArray div_alloc_real_array(const RealArray* a, const RealArray* b) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  div_real_array(a, b, &dest);
  return dest;
}

void usub_alloc_real_array(const RealArray* a, RealArray* dest) {
  typed_array::usub_alloc<Real>(a, dest);
}

RealArray add_alloc_real_array_scalar(const RealArray* a, Real s) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  typed_array::map_elements<Real>(a, elements<Real>(&dest), [s](Real x) { return x + s; });
  return dest;
}

// Operand order matters: each element is subtracted from s, so s = 1 and an element of 3 give -2.
RealArray sub_alloc_scalar_real_array(Real s, const RealArray* a) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  typed_array::map_elements<Real>(a, elements<Real>(&dest), [s](Real x) { return s - x; });
  return dest;
}

RealArray mul_alloc_scalar_real_array(Real s, const RealArray* a) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  mul_scalar_real_array(s, a, &dest);
  return dest;
}

RealArray mul_alloc_real_array_scalar(const RealArray* a, Real s) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  mul_real_array_scalar(a, s, &dest);
  return dest;
}

RealArray div_alloc_real_array_scalar(const RealArray* a, Real s) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  div_real_array_scalar(a, s, &dest);
  return dest;
}

RealArray div_alloc_scalar_real_array(Real s, const RealArray* a) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  div_scalar_real_array(s, a, &dest);
  return dest;
}

// The destination is allocated before the divisor is tested; when the error unwinds, no array is
// returned.
RealArray division_alloc_real_array_scalar(ThreadData* threadData, const RealArray* a, Real s,
                                           const char* divisionText) {
  RealArray dest = typed_array::alloc_like<Real>(a);
  division_real_array_scalar(threadData, a, s, &dest, divisionText);
  return dest;
}

RealArray pow_alloc_real_array_scalar(const RealArray* a, Real p) {
  // Taking the shape from a also makes the equal-count check in pow_real_array_scalar hold.
  RealArray dest = typed_array::alloc_like<Real>(a);
  pow_real_array_scalar(a, p, &dest);
  return dest;
}

Real mul_real_scalar_product(const RealArray* a, const RealArray* b) {
  return typed_array::scalar_product<Real>(a, b);
}

void mul_real_matrix_product(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::matrix_product<Real>(a, b, dest);
}

void mul_real_matrix_vector(const RealArray* a, const RealArray* v, RealArray* dest) {
  typed_array::matrix_vector<Real>(a, v, dest);
}

void mul_real_vector_matrix(const RealArray* v, const RealArray* b, RealArray* dest) {
  typed_array::vector_matrix<Real>(v, b, dest);
}

// The one-dimensional allocator is handed over as a function, since a product with one vector
// operand has a vector as its result.
RealArray mul_alloc_real_matrix_product_smart(const RealArray* a, const RealArray* b) {
  return typed_array::matrix_product_smart<Real>(a, b, simple_alloc_1d_real_array);
}

void outer_product_real_array(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::outer_product<Real>(a, b, dest);
}

void outer_product_alloc_real_array(const RealArray* a, const RealArray* b, RealArray* dest) {
  typed_array::outer_product_alloc<Real>(a, b, dest);
}

// Works by component: x = (1, 0, 0) and y = (0, 1, 0) give first = 0, second = 0 and third = 1*1 -
// 0*0 = 1.
void cross_real_array(const RealArray* x, const RealArray* y, RealArray* dest) {
  stopUnlessVectorOf3(x);
  stopUnlessVectorOf3(y);
  stopUnlessVectorOf3(dest);
  const Real* u = elements<Real>(x);
  const Real* v = elements<Real>(y);
  Real* to = elements<Real>(dest);
  // Computed in full before storing, so dest may be one of the operands.
  const Real first = u[1] * v[2] - u[2] * v[1];
  const Real second = u[2] * v[0] - u[0] * v[2];
  const Real third = u[0] * v[1] - u[1] * v[0];
  to[0] = first;
  to[1] = second;
  to[2] = third;
}

void cross_alloc_real_array(const RealArray* x, const RealArray* y, RealArray* dest) {
  // Allocation has to come first, because cross_real_array stops the process unless dest is
  // already a vector of 3. As this replaces the dest descriptor, dest must not be the same object
  // as x or y, unlike in the in-place form.
  simple_alloc_1d_real_array(dest, 3);
  cross_real_array(x, y, dest);
}

// Fills a 3x3 matrix row by row so that its product with a vector y equals the cross product of x
// and y. For x = (1, 2, 3) the rows are (0, -3, 2), (3, 0, -1) and (-2, 1, 0). x must hold three
// elements and dest nine, in separate storage, because v is still read after the first stores.
void skew_real_array(const RealArray* x, RealArray* dest) {
  const Real* v = elements<Real>(x);
  Real* to = elements<Real>(dest);
  to[0] = 0;
  to[1] = -v[2];
  to[2] = v[1];
  to[3] = v[2];
  to[4] = 0;
  to[5] = -v[0];
  to[6] = -v[1];
  to[7] = v[0];
  to[8] = 0;
}

void identity_real_array(int n, RealArray* dest) { typed_array::identity<Real>(n, dest); }

void identity_alloc_real_array(int n, RealArray* dest) {
  typed_array::identity_alloc<Real>(n, dest);
}

void diagonal_real_array(const RealArray* v, RealArray* dest) {
  typed_array::diagonal<Real>(v, dest);
}

void diagonal_alloc_real_array(const RealArray* v, RealArray* dest) {
  typed_array::diagonal_alloc<Real>(v, dest);
}

void symmetric_real_array(const RealArray* a, RealArray* dest) {
  typed_array::symmetric<Real>(a, dest);
}

// This is the power of a matrix with an integer exponent, not e raised to each element;
// pow_real_array_scalar is the element-wise power.
void exp_real_array(const RealArray* a, modelica_integer n, RealArray* dest) {
  typed_array::power<Real>(a, n, dest);
}

RealArray exp_alloc_real_array(const RealArray* a, modelica_integer n) {
  return typed_array::power_alloc<Real>(a, n);
}

Real max_real_array(const RealArray* a) {
  return typed_array::maximum<Real>(a, std::numeric_limits<Real>::min());
}

Real min_real_array(const RealArray* a) {
  return typed_array::minimum<Real>(a, std::numeric_limits<Real>::max());
}

Real sum_real_array(const RealArray* a) { return typed_array::sum<Real>(a); }

Real product_real_array(const RealArray* a) { return typed_array::product<Real>(a); }
