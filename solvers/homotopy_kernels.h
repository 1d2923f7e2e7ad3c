#pragma once
// Dense vector and matrix kernels of the Newton and homotopy solver, and the
// debug listings that show vectors, matrices and the solver's unknowns on a
// log stream. A length of 0 or less makes every kernel a no-op.
#include <cstdint>

#include "solvers/homotopy_solver.h"
#include "util/base_types.h"

double vec2Norm(int n, const double* a);
double vec2NormSqrd(int n, const double* a);
double vecMaxNorm(int n, const double* a);
double vecScalarProd(int n, const double* a, const double* b);
void vecAdd(int n, const double* a, const double* b, double* c);
void vecDiff(int n, const double* a, const double* b, double* c);
// c := a + s*b
void vecAddScal(int n, const double* a, const double* b, double s, double* c);
// b := s*a
void vecScalarMult(int n, const double* a, double s, double* b);
// c := r*a + s*b
void vecLinearComb(int n, const double* a, double r, const double* b, double s, double* c);
// b := -a
void vecAddInv(int n, const double* a, double* b);
void vecConst(int n, double s, double* a);
void vecCopy(int n, const double* a, double* b);
void vecCopyBool(int n, const modelica_boolean* a, modelica_boolean* b);
// c[i] := a[i] * |s[i]|, or a[i] where s[i] is 0 or NaN.
void vecMultScaling(int n, const double* a, const double* s, double* c);
// c[i] := a[i] / |s[i]|, or a[i] where s[i] is 0 or NaN.
void vecDivScaling(int n, const double* a, const double* s, double* c);
void vecNormalize(int n, const double* a, double* b);
// Sum of |a[i] - b[i]| over the bytes; 0 when equal.
unsigned isNotEqualVectorInt(int n, const modelica_boolean* a, const modelica_boolean* b);

// A is n rows by m columns with leading dimension m - 1.
void matVecMult(int n, int m, const double* A, const double* b, double* c);
void matVecMultAbs(int n, int m, const double* A, const double* b, double* c);
// The n x n block, leading dimension n.
void matVecMultBB(int n, const double* A, const double* b, double* c);
void matVecMultAbsBB(int n, const double* A, const double* b, double* c);
// n rows and n + 1 columns.
void matAddBB(int n, const double* A, const double* B, double* C);
// The n x n block.
void matDiffBB(int n, const double* A, const double* B, double* C);
// The (n + 1) x (n + 2) matrix of the orthogonal corrector, leading
// dimension m = n + 1: [hJac hvec; tangent 0].
void orthogonalBacktraceMatrix(HomotopySolverData* solverData, const double* hJac,
                               const double* hvec, const double* tangent, double* hJac2, int n,
                               int m);
void swapPointer(double** a, double** b);

// Listings; each prints only when its stream is on and leaves the stream's
// indentation as it found it.
void debugVectorDouble(int stream, const char* name, const double* v, int n);
void debugVectorBool(int stream, const char* name, const modelica_boolean* v, int n);
void debugVectorInt(int stream, const char* name, const int32_t* v, int n);
// Entry (r, c) at A[r + c*(m - 1)].
void debugMatrixDouble(int stream, const char* name, const double* A, int n, int m);
void debugMatrixPermutedDouble(int stream, const char* name, const double* A, int n, int m,
                               const int32_t* indRow, const int32_t* indCol);

void printUnknowns(int stream, HomotopySolverData* solverData);
void printNewtonStep(int stream, HomotopySolverData* solverData);
void printHomotopyUnknowns(int stream, HomotopySolverData* solverData);
void printHomotopyPredictorStep(int stream, HomotopySolverData* solverData);
void printHomotopyCorrectorStep(int stream, HomotopySolverData* solverData);

// Printed for an unknown that the info file does not name.
inline constexpr const char* kUnnamedVariable = "?";

// One-line solver messages in a level of their own ("%s", "%s %d",
// "%s %18.10e"), printed only when the stream is on.
void solverMessage(int stream, const char* text);
void solverMessageInt(int stream, const char* text, int value);
void solverMessageReal(int stream, const char* text, double value);
