#pragma once
// Small dense vectors and matrices for the solvers, the elimination steps of
// total pivoting, the release of Jacobian records, the thread questions of a
// build that solves on one thread, and the variables behind a system's names.
//
// A vector or matrix made by an allocate function owns its data; one made by
// a create function only views the caller's array. Matrices are stored column
// by column: element (i, j) is at position i + j * rows. Every error unwinds
// through the calling thread's record.
#include <cstdint>

#include "simulation/system_records.h"
#include "util/var_info.h"

struct ModelDescription;
struct RealVarDescriptor;

struct _vux_vector {
  uint32_t size;
  double* data;
};

struct _vux_matrix {
  uint32_t rows;
  uint32_t cols;
  double* data;
};

_vux_vector* _vux_allocateVectorData(uint32_t size);
void _vux_deallocateVectorData(_vux_vector* vector);
_vux_vector* _vux_createVector(uint32_t size, double* data);
void _vux_destroyVector(_vux_vector* vector);
void _vux_copyVector(_vux_vector* destination, const _vux_vector* source);

_vux_matrix* _vux_allocateMatrixData(uint32_t rows, uint32_t cols);
void _vux_deallocateMatrixData(_vux_matrix* matrix);
_vux_matrix* _vux_createMatrix(uint32_t rows, uint32_t cols, double* data);
void _vux_destroyMatrix(_vux_matrix* matrix);
_vux_matrix* _vux_copyMatrix(const _vux_matrix* matrix);
uint32_t _vux_getMatrixSize(const _vux_matrix* matrix);

double* _vux_getVectorData(const _vux_vector* vector);
uint32_t _vux_getVectorSize(const _vux_vector* vector);
double* _vux_getMatrixData(const _vux_matrix* matrix);
uint32_t _vux_getMatrixRows(const _vux_matrix* matrix);
uint32_t _vux_getMatrixCols(const _vux_matrix* matrix);
// Both return the data reference they replace.
double* _vux_setVectorData(_vux_vector* vector, double* data);
double* _vux_setMatrixData(_vux_matrix* matrix, double* data);

double _vux_getVectorElement(const _vux_vector* vector, uint32_t index);
void _vux_setVectorElement(_vux_vector* vector, uint32_t index, double value);
double _vux_getMatrixElement(const _vux_matrix* matrix, uint32_t i, uint32_t j);
void _vux_setMatrixElement(_vux_matrix* matrix, uint32_t i, uint32_t j, double value);

// Element-wise operations; each returns the record it changes.
_vux_vector* _vux_fillVector(_vux_vector* vector, double x);
_vux_vector* _vux_negateVector(_vux_vector* vector);
_vux_vector* _vux_multiplyScalarVector(_vux_vector* vector, double x);
_vux_vector* _vux_addVector(_vux_vector* a, const _vux_vector* b);
_vux_vector* _vux_subVector(_vux_vector* a, const _vux_vector* b);
_vux_vector* _vux_addVectorVector(_vux_vector* destination, const _vux_vector* a,
                                  const _vux_vector* b);
_vux_vector* _vux_subVectorVector(_vux_vector* destination, const _vux_vector* a,
                                  const _vux_vector* b);
double _vux_scalarProduct(const _vux_vector* a, const _vux_vector* b);
double _vux_sumVector(const _vux_vector* vector);
double _vux_euclideanVectorNorm(const _vux_vector* vector);
double _vux_gen_euclideanVectorNorm(const double* array, uint32_t count);
double _vux_maximumVectorNorm(const _vux_vector* vector);

_vux_matrix* _vux_fillMatrix(_vux_matrix* matrix, double x);
_vux_matrix* _vux_fillIndentityMatrix(_vux_matrix* matrix);
_vux_matrix* _vux_negateMatrix(_vux_matrix* matrix);
_vux_matrix* _vux_multiplyScalarMatrix(_vux_matrix* matrix, double x);
_vux_matrix* _vux_addMatrixMatrix(_vux_matrix* m1, const _vux_matrix* m2);
_vux_matrix* _vux_subtractMatrixMatrix(_vux_matrix* m1, const _vux_matrix* m2);
// m1 := m1 * m2 in place; m2 must be square, so the product keeps m1's shape.
_vux_matrix* _vux_multiplyMatrixMatrix(_vux_matrix* m1, const _vux_matrix* m2);

// Listings, printed only while `stream` is on.
void _vux_printVector(const _vux_vector* vector, const char* text, int stream);
void _vux_printVectorWithEquationInfo(const _vux_vector* vector, const char* text, int stream,
                                      EquationInfo equationInfo);
void _vux_printMatrix(const _vux_matrix* matrix, const char* text, int stream);

// Gaussian elimination with total pivoting on an n-row column-major matrix
// seen through the row and column orders indRow and indCol.
// The pivot: the largest magnitude over row positions l to n - 1 and column
// positions l to m - 1, the first in row order on ties.
void findTotalPivot(int32_t n, int32_t m, int32_t l, const double* A, const int32_t* indRow,
                    const int32_t* indCol, int32_t* pivotRow, int32_t* pivotCol, double* absMax);
// Brings the pivot to position i of both orders and eliminates below it,
// through column position n.
void eliminateBelowPivot(int32_t n, double* A, int32_t* indRow, int32_t* indCol, int32_t i,
                         int32_t pivotRow, int32_t pivotCol);

// Release the storage of a Jacobian record or a pattern; the records stay.
void freeAnalyticJacobian(AnalyticJacobian* jacobian);
void freeSparsePattern(SparsePattern* pattern);

// The calling solver thread's index, and the number of solver threads.
int vux_get_thread_num();
int vux_get_max_threads();

// The name of variable `i` of an info-file entry, "?" where it lists none.
const char* equationVariableName(const EquationInfo& equationInfo, int64_t i);
// The model's real variable called `name`, or null.
const RealVarDescriptor* findRealVariable(const ModelDescription* description, const char* name);
// Warns of unknown number `position` of a failed system with the start and
// nominal value of its model variable, "?" for both where there is none.
void warnRealVariableStart(int stream, int64_t position, const char* name,
                           const RealVarDescriptor* variable);
