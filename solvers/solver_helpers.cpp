/*
 * Keeps the solvers' dense vectors and matrices in malloc'd records and works on them with plain
 * loops. The operations check sizes, indexes or data pointers as they need and report a violation
 * through throwStreamPrint, so a computation only starts on operands that passed its checks.
 * Results go into a caller's record, and the arithmetic functions hand that record back so that
 * calls can be chained. The pivot search and the elimination step work on raw arrays instead and
 * are meant to alternate, one pair per pivot position. The rest releases Jacobian storage, answers
 * the thread questions and turns variable names into log text.
 */
#include "solvers/solver_helpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "simulation/simulation_data.h"
#include "util/log_stream.h"

namespace {

// The messages format sizes with %d, which takes an int, so each unsigned value passes through
// here first.
int asInt(uint32_t v) { return static_cast<int>(v); }

uint32_t elementCount(const _vux_matrix* matrix) { return matrix->rows * matrix->cols; }

void requireVectorSize(uint32_t size) {
  if (size == 0) throwStreamPrint(nullptr, "size needs to be greater zero");
}

void requireMatrixSize(uint32_t rows, uint32_t cols) {
  if (rows == 0) throwStreamPrint(nullptr, "size of rows need greater zero");
  if (cols == 0) throwStreamPrint(nullptr, "size of cols need greater zero");
}

// The memory comes back uninitialised, so the caller must set every field before the record is
// used. Malloc runs no constructor, which limits T to plain records, and the result has to be
// released with free.
template <class T>
T* newRecord() {
  auto* record = static_cast<T*>(malloc(sizeof(T)));
  if (record == nullptr) throwStreamPrint(nullptr, "out of memory");
  return record;
}

double* newDoubles(size_t count) {
  auto* data = static_cast<double*>(malloc(sizeof(double) * count));
  if (data == nullptr) throwStreamPrint(nullptr, "out of memory");
  return data;
}

// The message is passed as an argument to "%s", not as the format, so a percent sign in it would
// be printed as it stands.
void requireData(const void* data, const char* message) {
  if (data == nullptr) throwStreamPrint(nullptr, "%s", message);
}

void requireVectorData(const _vux_vector* vector) {
  requireData(vector->data, "_vux_vector data is NULL pointer");
}

void requireMatrixData(const _vux_matrix* matrix) {
  requireData(matrix->data, "_vux_matrix data is NULL pointer");
}

// Rows and columns are compared separately because equal element counts are not enough: 2x3 and
// 3x2 both hold six values but place them differently. Once this passes, the callers can walk both
// arrays with one running index.
void requireSameShape(const _vux_matrix* m1, const _vux_matrix* m2) {
  if (m1->rows != m2->rows || m1->cols != m2->cols) {
    throwStreamPrint(nullptr, "matrixes have not the same size ((%d,%d)!=(%d,%d))",
                     asInt(m1->rows), asInt(m1->cols), asInt(m2->rows), asInt(m2->cols));
  }
  requireData(m1->data, "matrix1 data is NULL pointer");
  requireData(m2->data, "matrix2 data is NULL pointer");
}

}  // namespace

_vux_vector* _vux_allocateVectorData(uint32_t size) {
  requireVectorSize(size);
  auto* vector = newRecord<_vux_vector>();
  vector->data = static_cast<double*>(malloc(sizeof(double) * size));
  // Nobody else holds the record yet, so it must be freed before the throw, which does not return
  // here.
  if (vector->data == nullptr) {
    free(vector);
    throwStreamPrint(nullptr, "out of memory");
  }
  vector->size = size;
  return vector;
}

// Only for vectors that own their data. On a view from _vux_createVector this would free the
// caller's array; such a view goes to _vux_destroyVector.
void _vux_deallocateVectorData(_vux_vector* vector) {
  if (vector == nullptr) return;
  free(vector->data);
  free(vector);
}

// Keeps the pointer without copying, so the array must hold at least `size` values and outlive the
// view. A null `data` is accepted here and is only refused later by the operations that check it.
_vux_vector* _vux_createVector(uint32_t size, double* data) {
  requireVectorSize(size);
  auto* vector = newRecord<_vux_vector>();
  vector->size = size;
  vector->data = data;
  return vector;
}

// Frees the record alone. For a vector from _vux_allocateVectorData the data pointer would be lost
// with it, so that kind needs _vux_deallocateVectorData.
void _vux_destroyVector(_vux_vector* vector) { free(vector); }

// Both vectors must already have storage, since nothing is allocated here and the data pointers
// are not checked. The two arrays must not overlap, as memcpy requires.
void _vux_copyVector(_vux_vector* destination, const _vux_vector* source) {
  if (destination->size != source->size) {
    throwStreamPrint(nullptr, "sizes of the vector need to be equal");
  }
  memcpy(destination->data, source->data, sizeof(double) * source->size);
}

_vux_matrix* _vux_allocateMatrixData(uint32_t rows, uint32_t cols) {
  requireMatrixSize(rows, cols);
  auto* matrix = newRecord<_vux_matrix>();
  matrix->data = static_cast<double*>(malloc(sizeof(double) * rows * cols));
  // As with vectors, the record is given back before the error leaves, because the caller never
  // receives a pointer to it.
  if (matrix->data == nullptr) {
    free(matrix);
    throwStreamPrint(nullptr, "out of memory");
  }
  matrix->rows = rows;
  matrix->cols = cols;
  return matrix;
}

void _vux_deallocateMatrixData(_vux_matrix* matrix) {
  if (matrix == nullptr) return;
  free(matrix->data);
  free(matrix);
}

_vux_matrix* _vux_createMatrix(uint32_t rows, uint32_t cols, double* data) {
  requireMatrixSize(rows, cols);
  auto* matrix = newRecord<_vux_matrix>();
  matrix->rows = rows;
  matrix->cols = cols;
  matrix->data = data;
  return matrix;
}

void _vux_destroyMatrix(_vux_matrix* matrix) { free(matrix); }

// The copy owns its data even when the source is only a view, so it has to be released with
// _vux_deallocateMatrixData.
_vux_matrix* _vux_copyMatrix(const _vux_matrix* matrix) {
  _vux_matrix* copy = _vux_allocateMatrixData(matrix->rows, matrix->cols);
  memcpy(copy->data, matrix->data, sizeof(double) * elementCount(matrix));
  return copy;
}

uint32_t _vux_getMatrixSize(const _vux_matrix* matrix) { return elementCount(matrix); }

double* _vux_getVectorData(const _vux_vector* vector) { return vector->data; }
uint32_t _vux_getVectorSize(const _vux_vector* vector) { return vector->size; }
double* _vux_getMatrixData(const _vux_matrix* matrix) { return matrix->data; }
uint32_t _vux_getMatrixRows(const _vux_matrix* matrix) { return matrix->rows; }
uint32_t _vux_getMatrixCols(const _vux_matrix* matrix) { return matrix->cols; }

// The old array is not freed: if the vector owned it, the caller takes over that duty through the
// returned pointer. `size` stays as it was, so the new array must hold at least that many values.
double* _vux_setVectorData(_vux_vector* vector, double* data) {
  double* previous = vector->data;
  vector->data = data;
  return previous;
}

// Follows the same ownership rule as _vux_setVectorData; the new array must hold rows * cols
// values in column order.
double* _vux_setMatrixData(_vux_matrix* matrix, double* data) {
  double* previous = matrix->data;
  matrix->data = data;
  return previous;
}

namespace {

void requireVectorIndex(const _vux_vector* vector, uint32_t index) {
  if (index >= vector->size) {
    throwStreamPrint(nullptr, "_vux_vector size %d smaller than %d", asInt(vector->size),
                     asInt(index));
  }
}

// Turns a checked (i, j) into an array index for both element accessors. Each index is tested
// against its own dimension, since in a matrix with 3 rows the pair (3, 0) would otherwise
// silently land on element (0, 1).
size_t matrixPosition(const _vux_matrix* matrix, uint32_t i, uint32_t j) {
  if (i >= matrix->rows) {
    throwStreamPrint(nullptr, "_vux_matrix rows(%d) too small for %d", asInt(matrix->rows),
                     asInt(i));
  }
  if (j >= matrix->cols) {
    throwStreamPrint(nullptr, "_vux_matrix cols(%d) too small for %d", asInt(matrix->cols),
                     asInt(j));
  }
  // Widening before the multiplication keeps the product from wrapping at 32 bits. With 3 rows,
  // element (1, 2) is at 1 + 2 * 3 = 7.
  return static_cast<size_t>(i) + static_cast<size_t>(j) * matrix->rows;
}

}  // namespace

double _vux_getVectorElement(const _vux_vector* vector, uint32_t index) {
  requireVectorIndex(vector, index);
  return vector->data[index];
}

void _vux_setVectorElement(_vux_vector* vector, uint32_t index, double value) {
  requireVectorIndex(vector, index);
  vector->data[index] = value;
}

double _vux_getMatrixElement(const _vux_matrix* matrix, uint32_t i, uint32_t j) {
  return matrix->data[matrixPosition(matrix, i, j)];
}

void _vux_setMatrixElement(_vux_matrix* matrix, uint32_t i, uint32_t j, double value) {
  matrix->data[matrixPosition(matrix, i, j)] = value;
}

_vux_vector* _vux_fillVector(_vux_vector* vector, double x) {
  requireVectorData(vector);
  for (uint32_t i = 0; i < vector->size; ++i) vector->data[i] = x;
  return vector;
}

_vux_vector* _vux_negateVector(_vux_vector* vector) {
  requireVectorData(vector);
  for (uint32_t i = 0; i < vector->size; ++i) vector->data[i] = -vector->data[i];
  return vector;
}

_vux_vector* _vux_multiplyScalarVector(_vux_vector* vector, double x) {
  requireVectorData(vector);
  for (uint32_t i = 0; i < vector->size; ++i) vector->data[i] *= x;
  return vector;
}

// Sizes and pointers are all checked before the first write, so a refused call leaves `a`
// unchanged.
_vux_vector* _vux_addVector(_vux_vector* a, const _vux_vector* b) {
  if (a->size != b->size) {
    throwStreamPrint(nullptr, "Vectors have not the same size %d != %d", asInt(a->size),
                     asInt(b->size));
  }
  requireData(a->data, "vector1 data is NULL pointer");
  requireData(b->data, "vector2 data is NULL pointer");
  for (uint32_t i = 0; i < a->size; ++i) a->data[i] += b->data[i];
  return a;
}

_vux_vector* _vux_subVector(_vux_vector* a, const _vux_vector* b) {
  if (a->size != b->size) {
    throwStreamPrint(nullptr, "Vectors have not the same size %d != %d", asInt(b->size),
                     asInt(a->size));
  }
  requireData(a->data, "vector1 data is NULL pointer");
  requireData(b->data, "vector2 data is NULL pointer");
  for (uint32_t i = 0; i < a->size; ++i) a->data[i] -= b->data[i];
  return a;
}

// The destination must already have the operands' size; it is never resized. It may be the same
// vector as `a` or `b`, because each position is read before it is written.
_vux_vector* _vux_addVectorVector(_vux_vector* destination, const _vux_vector* a,
                                  const _vux_vector* b) {
  if (destination->size != a->size || a->size != b->size) {
    throwStreamPrint(nullptr, "Vectors have not the same size %d != %d != %d",
                     asInt(destination->size), asInt(a->size), asInt(b->size));
  }
  requireData(a->data, "vector1 data is NULL pointer");
  requireData(b->data, "vector2 data is NULL pointer");
  requireData(destination->data, "destination data is NULL pointer");
  for (uint32_t i = 0; i < a->size; ++i) destination->data[i] = a->data[i] + b->data[i];
  return destination;
}

_vux_vector* _vux_subVectorVector(_vux_vector* destination, const _vux_vector* a,
                                  const _vux_vector* b) {
  if (destination->size != a->size || a->size != b->size) {
    throwStreamPrint(nullptr, "Vectors have not the same size %d != %d", asInt(a->size),
                     asInt(b->size));
  }
  requireData(a->data, "vector1 data is NULL pointer");
  requireData(b->data, "vector2 data is NULL pointer");
  requireData(destination->data, "destination data is NULL pointer");
  for (uint32_t i = 0; i < a->size; ++i) destination->data[i] = a->data[i] - b->data[i];
  return destination;
}

// Neither operand is changed. (1, 2) and (3, 4) give 1 * 3 + 2 * 4 = 11.
double _vux_scalarProduct(const _vux_vector* a, const _vux_vector* b) {
  if (a->size != b->size) {
    throwStreamPrint(nullptr, "Vectors size doesn't match to multiply %d != %d ", asInt(a->size),
                     asInt(b->size));
  }
  requireData(a->data, "vector1 data is NULL pointer");
  requireData(b->data, "vector2 data is NULL pointer");
  double sum = 0.0;
  for (uint32_t i = 0; i < a->size; ++i) sum += a->data[i] * b->data[i];
  return sum;
}

double _vux_sumVector(const _vux_vector* vector) {
  requireData(vector->data, "vector data is NULL pointer");
  double sum = 0.0;
  for (uint32_t i = 0; i < vector->size; ++i) sum += vector->data[i];
  return sum;
}

// Takes a bare array so that callers without a vector record can use it too;
// _vux_euclideanVectorNorm forwards here and inherits both checks. (3, 4) gives sqrt(9 + 16) = 5.
// The squares are summed without scaling, so an element of magnitude 1e200 already makes the
// result infinite.
double _vux_gen_euclideanVectorNorm(const double* array, uint32_t count) {
  if (count == 0) throwStreamPrint(nullptr, "Vector size is greater than zero");
  requireData(array, "Vector data is NULL pointer");
  double sum = 0.0;
  for (uint32_t i = 0; i < count; ++i) sum += array[i] * array[i];
  return std::sqrt(sum);
}

double _vux_euclideanVectorNorm(const _vux_vector* vector) {
  return _vux_gen_euclideanVectorNorm(vector->data, vector->size);
}

// The search starts from element 0, which is why an empty vector has to be refused first. (-7, 3)
// gives 7.
double _vux_maximumVectorNorm(const _vux_vector* vector) {
  if (vector->size == 0) throwStreamPrint(nullptr, "Vector size is greater the zero");
  requireData(vector->data, "Vector data is NULL pointer");
  double largest = std::fabs(vector->data[0]);
  for (uint32_t i = 1; i < vector->size; ++i) {
    const double magnitude = std::fabs(vector->data[i]);
    if (magnitude > largest) largest = magnitude;
  }
  return largest;
}

_vux_matrix* _vux_fillMatrix(_vux_matrix* matrix, double x) {
  requireMatrixData(matrix);
  for (uint32_t k = 0; k < elementCount(matrix); ++k) matrix->data[k] = x;
  return matrix;
}

// Also accepts a matrix that is not square: ones go on the diagonal as far as the shorter side
// reaches. With 2 rows and 3 columns, positions 0 and 1 + 1 * 2 = 3 become 1 and the third column
// stays zero.
_vux_matrix* _vux_fillIndentityMatrix(_vux_matrix* matrix) {
  requireMatrixData(matrix);
  _vux_fillMatrix(matrix, 0.0);
  const uint32_t diagonal = matrix->rows < matrix->cols ? matrix->rows : matrix->cols;
  for (uint32_t i = 0; i < diagonal; ++i) matrix->data[i + i * matrix->rows] = 1.0;
  return matrix;
}

_vux_matrix* _vux_negateMatrix(_vux_matrix* matrix) {
  requireMatrixData(matrix);
  for (uint32_t k = 0; k < elementCount(matrix); ++k) matrix->data[k] = -matrix->data[k];
  return matrix;
}

_vux_matrix* _vux_multiplyScalarMatrix(_vux_matrix* matrix, double x) {
  requireMatrixData(matrix);
  for (uint32_t k = 0; k < elementCount(matrix); ++k) matrix->data[k] *= x;
  return matrix;
}

_vux_matrix* _vux_addMatrixMatrix(_vux_matrix* m1, const _vux_matrix* m2) {
  requireSameShape(m1, m2);
  for (uint32_t k = 0; k < elementCount(m1); ++k) m1->data[k] += m2->data[k];
  return m1;
}

_vux_matrix* _vux_subtractMatrixMatrix(_vux_matrix* m1, const _vux_matrix* m2) {
  requireSameShape(m1, m2);
  for (uint32_t k = 0; k < elementCount(m1); ++k) m1->data[k] -= m2->data[k];
  return m1;
}

// For m1 = (1 2) and m2 with rows (1 2) and (3 4), stored as 1, 3, 2, 4, the result is (1 * 1 + 2
// * 3, 1 * 2 + 2 * 4) = (7, 10).
_vux_matrix* _vux_multiplyMatrixMatrix(_vux_matrix* m1, const _vux_matrix* m2) {
  if (m1->cols != m2->rows) {
    throwStreamPrint(nullptr, "matrixes size doesn't match to multiply(%d!=%d)", asInt(m1->cols),
                     asInt(m2->rows));
  }
  // The product goes back into m1's own storage, which may be a view: it
  // can only keep m1's shape.
  if (m2->cols != m2->rows) {
    throwStreamPrint(nullptr, "matrixes size doesn't match to multiply(%d!=%d)", asInt(m2->cols),
                     asInt(m2->rows));
  }
  requireData(m1->data, "matrix1 data is NULL pointer");
  requireData(m2->data, "matrix2 data is NULL pointer");
  const uint32_t rows = m1->rows;
  const uint32_t inner = m1->cols;
  // The product is built in scratch storage because each row of m1 is still needed for the later
  // columns; writing in place would feed finished results back into the sums. This also lets m2 be
  // the same matrix as m1. The unique_ptr returns the malloc'd block with free.
  std::unique_ptr<double, decltype(&free)> product(newDoubles(elementCount(m1)), &free);
  // `inner` serves as m1's column count and as both dimensions of m2, which the two shape checks
  // above have made equal.
  for (uint32_t j = 0; j < inner; ++j) {
    for (uint32_t i = 0; i < rows; ++i) {
      double sum = 0.0;
      for (uint32_t k = 0; k < inner; ++k) {
        sum += m1->data[i + k * rows] * m2->data[k + j * inner];
      }
      product.get()[i + j * rows] = sum;
    }
  }
  memcpy(m1->data, product.get(), sizeof(double) * elementCount(m1));
  return m1;
}

// Counts from 0. A name is always returned, never null, so callers can hand the result straight to
// a %s format.
const char* equationVariableName(const EquationInfo& equationInfo, int64_t i) {
  if (i < 0 || i >= equationInfo.numVar || equationInfo.vars == nullptr ||
      equationInfo.vars[i] == nullptr) {
    return "?";
  }
  return equationInfo.vars[i];
}

// Scans the descriptors in order and returns the first match. Entries without a name are skipped
// because strcmp must not be given null. The result points into the description's own table, so it
// must not be freed.
const RealVarDescriptor* findRealVariable(const ModelDescription* description, const char* name) {
  for (int32_t k = 0; k < description->nRealVars; ++k) {
    const char* candidate = description->realVarDescriptors[k].info.name;
    if (candidate != nullptr && strcmp(candidate, name) == 0) {
      return &description->realVarDescriptors[k];
    }
  }
  return nullptr;
}

// `variable` may be the result of findRealVariable as it stands, null included. `position` is cast
// to long to match %ld.
void warnRealVariableStart(int stream, int64_t position, const char* name,
                           const RealVarDescriptor* variable) {
  if (variable != nullptr) {
    warningStreamPrint(stream, 0, "[%ld] Real %s(start=%g, nominal=%g)",
                       static_cast<long>(position), name, variable->start, variable->nominal);
  } else {
    warningStreamPrint(stream, 0, "[%ld] Real %s(start=?, nominal=?)", static_cast<long>(position),
                       name);
  }
}

void _vux_printVector(const _vux_vector* vector, const char* text, int stream) {
  // Checked before the stream is consulted, so null data raises an error even when nothing would
  // be printed.
  requireData(vector->data, "Vector data is NULL pointer");
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s", text);
  for (uint32_t i = 0; i < vector->size; ++i) {
    // Positions are shown from 1, so data[0] appears as [ 1].
    infoStreamPrint(stream, 0, "[%2d] %20.12g", asInt(i + 1), vector->data[i]);
  }
  messageClose(stream);
}

// Element i is paired with name i of the equation info, so the vector has to be in that order.
// Elements beyond the listed names are still printed, with "?" as their name.
void _vux_printVectorWithEquationInfo(const _vux_vector* vector, const char* text, int stream,
                                      EquationInfo equationInfo) {
  requireData(vector->data, "Vector data is NULL pointer");
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s", text);
  for (uint32_t i = 0; i < vector->size; ++i) {
    infoStreamPrint(stream, 0, "[%3d] %-40s = %20.12g", asInt(i + 1),
                    equationVariableName(equationInfo, i), vector->data[i]);
  }
  messageClose(stream);
}

void _vux_printMatrix(const _vux_matrix* matrix, const char* text, int stream) {
  requireData(matrix->data, "matrix data is NULL pointer");
  if (!useStream[stream]) return;
  // One "%10g " entry needs at most 14 characters, as in "-1.23457e-308 ", so 20 per column leaves
  // room; the extra byte is for the terminator. Three columns give 61 bytes.
  const size_t capacity = 20 * static_cast<size_t>(matrix->cols) + 1;
  std::unique_ptr<char, decltype(&free)> line(static_cast<char*>(malloc(capacity)), &free);
  // The buffer is secured before the heading is printed, so running out of memory cannot leave a
  // heading without its messageClose.
  if (line == nullptr) throwStreamPrint(nullptr, "out of memory");
  infoStreamPrint(stream, 1, "%s", text);
  for (uint32_t i = 0; i < matrix->rows; ++i) {
    size_t length = 0;
    line.get()[0] = '\0';
    // snprintf returns the length the text would have needed, which can exceed what was stored.
    // Testing `length` against `capacity` keeps the remaining size from wrapping below zero.
    for (uint32_t j = 0; j < matrix->cols && length < capacity; ++j) {
      const int written = snprintf(line.get() + length, capacity - length, "%10g ",
                                   matrix->data[i + static_cast<size_t>(j) * matrix->rows]);
      if (written < 0) break;
      length += static_cast<size_t>(written);
    }
    infoStreamPrint(stream, 0, "%s", line.get());
  }
  messageClose(stream);
}

// `l` must be a valid row and column position, since that element is the starting candidate. If
// the searched block is all zero, the result is (l, l) with *absMax 0, which tells the caller that
// no usable pivot is left. `m` may be smaller than the stored column count to keep trailing
// columns out of the search. Nothing is moved: the returned positions index indRow and indCol, not
// A itself.
void findTotalPivot(int32_t n, int32_t m, int32_t l, const double* A, const int32_t* indRow,
                    const int32_t* indCol, int32_t* pivotRow, int32_t* pivotCol, double* absMax) {
  const auto at = [&](int32_t i, int32_t j) {
    // The column offset is computed in 64 bits, so a large matrix does not overflow the 32-bit
    // index type.
    return std::fabs(A[indRow[i] + static_cast<int64_t>(indCol[j]) * n]);
  };
  *pivotRow = l;
  *pivotCol = l;
  *absMax = at(l, l);
  for (int32_t i = l; i < n; ++i) {
    for (int32_t j = l; j < m; ++j) {
      const double candidate = at(i, j);
      if (candidate > *absMax) {
        *absMax = candidate;
        *pivotRow = i;
        *pivotCol = j;
      }
    }
  }
}

// Needs n + 1 columns in A and n + 1 entries in indCol, because the update runs through column
// position n. The chosen pivot must not be zero, as every row below is divided by it. With n = 2,
// rows (1 2 5) and (4 3 6) and pivot 4 at row position 1, the orders swap and f = -1 / 4 = -0.25;
// the other row becomes (0, 2 - 0.75, 5 - 1.5) = (0, 1.25, 3.5).
void eliminateBelowPivot(int32_t n, double* A, int32_t* indRow, int32_t* indCol, int32_t i,
                         int32_t pivotRow, int32_t pivotCol) {
  const auto at = [&](int32_t r, int32_t c) -> double& {
    return A[r + static_cast<int64_t>(c) * n];
  };
  // Only the order entries are exchanged; the values stay where they are in A. Later reads must
  // therefore go through indRow and indCol, and the caller needs the final indCol to assign
  // solution values to their unknowns.
  if (pivotRow != i) std::swap(indRow[i], indRow[pivotRow]);
  if (pivotCol != i) std::swap(indCol[i], indCol[pivotCol]);
  for (int32_t j = i + 1; j < n; ++j) {
    const double f = -at(indRow[j], indCol[i]) / at(indRow[i], indCol[i]);
    for (int32_t k = i + 1; k <= n; ++k) {
      at(indRow[j], indCol[k]) += f * at(indRow[i], indCol[k]);
    }
    // Set outright instead of computed, so no rounding remainder is left; the inner loop starts at
    // i + 1 for that reason and leaves this entry out.
    at(indRow[j], indCol[i]) = 0.0;
  }
}

// Each pointer is cleared after its free, so calling this again on the same record releases
// nothing twice. The three arrays must come from malloc.
void freeSparsePattern(SparsePattern* pattern) {
  if (pattern == nullptr) return;
  free(pattern->rowIndexes);
  pattern->rowIndexes = nullptr;
  free(pattern->columnColours);
  pattern->columnColours = nullptr;
  free(pattern->columnStarts);
  pattern->columnStarts = nullptr;
}

void freeAnalyticJacobian(AnalyticJacobian* jacobian) {
  if (jacobian == nullptr) return;
  free(jacobian->seedVector);
  jacobian->seedVector = nullptr;
  free(jacobian->temporaries);
  jacobian->temporaries = nullptr;
  free(jacobian->resultVector);
  jacobian->resultVector = nullptr;
  // Unlike the Jacobian record, which stays with the caller, the attached pattern record is freed
  // as well. It must therefore be a heap record of its own that no other Jacobian still uses. Its
  // arrays go first, while the record that points to them still exists.
  if (jacobian->pattern != nullptr) {
    freeSparsePattern(jacobian->pattern);
    free(jacobian->pattern);
    jacobian->pattern = nullptr;
  }
}

// Stays below vux_get_max_threads, so storage sized by that count can be indexed with this value.
int vux_get_thread_num() { return 0; }

int vux_get_max_threads() { return 1; }
