/*
 * Does dense vector and matrix arithmetic on plain column-major arrays and turns solver state into
 * log listings. The arithmetic keeps no state: results go into arrays the caller owns, and their
 * sizes are not checked. Listings return at once when the stream is off; otherwise they open a
 * level with a heading, print and close it, so opens and closes must stay paired. Matrix and
 * unknown listings each share one loop that takes a callback for the entry or row to show.
 */
#include "solvers/homotopy_kernels.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "simulation/model_info.h"
#include "simulation/simulation_data.h"
#include "util/log_stream.h"

double vec2Norm(int n, const double* a) { return std::sqrt(vec2NormSqrd(n, a)); }

// Entries are squared without prior scaling, so one of magnitude above roughly 1e154 makes the sum
// infinite, and vec2Norm then returns infinity too.
double vec2NormSqrd(int n, const double* a) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a[i] * a[i];
  return sum;
}

double vecMaxNorm(int n, const double* a) {
  if (n <= 0) return 0.0;
  double largest = std::fabs(a[0]);
  for (int i = 1; i < n; ++i) {
    if (std::fabs(a[i]) > largest) largest = std::fabs(a[i]);
  }
  return largest;
}

double vecScalarProd(int n, const double* a, const double* b) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Each entry is read before the same index is written, so c may be the same array as a or b. The
// other element-wise kernels work the same way, and callers negate and scale in place.
void vecAdd(int n, const double* a, const double* b, double* c) {
  for (int i = 0; i < n; ++i) c[i] = a[i] + b[i];
}

void vecDiff(int n, const double* a, const double* b, double* c) {
  for (int i = 0; i < n; ++i) c[i] = a[i] - b[i];
}

void vecAddScal(int n, const double* a, const double* b, double s, double* c) {
  for (int i = 0; i < n; ++i) c[i] = a[i] + s * b[i];
}

void vecScalarMult(int n, const double* a, double s, double* b) {
  for (int i = 0; i < n; ++i) b[i] = s * a[i];
}

void vecLinearComb(int n, const double* a, double r, const double* b, double s, double* c) {
  for (int i = 0; i < n; ++i) c[i] = r * a[i] + s * b[i];
}

void vecAddInv(int n, const double* a, double* b) {
  for (int i = 0; i < n; ++i) b[i] = -a[i];
}

void vecConst(int n, double s, double* a) {
  for (int i = 0; i < n; ++i) a[i] = s;
}

void vecCopy(int n, const double* a, double* b) {
  for (int i = 0; i < n; ++i) b[i] = a[i];
}

void vecCopyBool(int n, const modelica_boolean* a, modelica_boolean* b) {
  for (int i = 0; i < n; ++i) b[i] = a[i];
}

namespace {
// A scaling entry that cannot scale leaves the value as it is.
bool usableScale(double s) { return s != 0.0 && !std::isnan(s); }
}  // namespace

// A negative scale acts by its magnitude: 6 with scale -2 gives 12 here and 3 in vecDivScaling.
// Both skip the same unusable entries, so one undoes the other up to rounding.
void vecMultScaling(int n, const double* a, const double* s, double* c) {
  for (int i = 0; i < n; ++i) c[i] = usableScale(s[i]) ? a[i] * std::fabs(s[i]) : a[i];
}

void vecDivScaling(int n, const double* a, const double* s, double* c) {
  for (int i = 0; i < n; ++i) c[i] = usableScale(s[i]) ? a[i] / std::fabs(s[i]) : a[i];
}

// The norm is taken before the first write, so b may be a. (3, 4) has norm 5 and becomes (0.6,
// 0.8); a vector whose norm is zero or NaN is copied unchanged.
void vecNormalize(int n, const double* a, double* b) {
  const double norm = vec2Norm(n, a);
  for (int i = 0; i < n; ++i) b[i] = norm > 0.0 ? a[i] / norm : a[i];
}

// Magnitudes are summed so that opposite changes cannot cancel: (1, 0) against (0, 1) gives 2, not
// 0.
unsigned isNotEqualVectorInt(int n, const modelica_boolean* a, const modelica_boolean* b) {
  unsigned sum = 0;
  for (int i = 0; i < n; ++i) {
    const int d = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    sum += static_cast<unsigned>(d < 0 ? -d : d);
  }
  return sum;
}

// Adds each column of A, times b[i], into c. c is cleared first and built up while A and b are
// still being read, so it must not overlap either. The stride m - 1 equals n for the solver's n x
// (n + 1) matrices.
void matVecMult(int n, int m, const double* A, const double* b, double* c) {
  vecConst(n, 0.0, c);
  for (int i = 0; i < m; ++i) {
    for (int r = 0; r < n; ++r) c[r] += A[r + i * (m - 1)] * b[i];
  }
}

// The magnitude is taken of each product before adding, so terms cannot cancel: the row (2, -3)
// with b = (1, 1) gives 5, where matVecMult gives -1.
void matVecMultAbs(int n, int m, const double* A, const double* b, double* c) {
  vecConst(n, 0.0, c);
  for (int i = 0; i < m; ++i) {
    for (int r = 0; r < n; ++r) c[r] += std::fabs(A[r + i * (m - 1)] * b[i]);
  }
}

void matVecMultBB(int n, const double* A, const double* b, double* c) {
  vecConst(n, 0.0, c);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < n; ++r) c[r] += A[r + i * n] * b[i];
  }
}

void matVecMultAbsBB(int n, const double* A, const double* b, double* c) {
  vecConst(n, 0.0, c);
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < n; ++r) c[r] += std::fabs(A[r + i * n] * b[i]);
  }
}

void matAddBB(int n, const double* A, const double* B, double* C) {
  // A negative n can still give a positive entry count, for example -2 * -1 = 2, so the loop bound
  // alone would not stop the writes.
  if (n <= 0) return;
  for (int k = 0; k < n * (n + 1); ++k) C[k] = A[k] + B[k];
}

void matDiffBB(int n, const double* A, const double* B, double* C) {
  if (n <= 0) return;
  for (int k = 0; k < n * n; ++k) C[k] = A[k] - B[k];
}

// Going from stride n to stride m frees one slot at the foot of each column for the tangent. With
// n = 2 and m = 3, hJac[5] goes to hJac2[7], the tangent fills slots 2, 5 and 8, hvec fills 9 and
// 10, and slot 11 is 0. That last row demands a correction orthogonal to the tangent.
void orthogonalBacktraceMatrix(HomotopySolverData* /*solverData*/, const double* hJac,
                               const double* hvec, const double* tangent, double* hJac2, int n,
                               int m) {
  if (n <= 0) return;
  for (int c = 0; c < m; ++c) {
    for (int r = 0; r < n; ++r) hJac2[r + c * m] = hJac[r + c * n];
    hJac2[n + c * m] = tangent[c];
  }
  for (int r = 0; r < n; ++r) hJac2[r + m * m] = hvec[r];
  hJac2[n + m * m] = 0.0;
}

void swapPointer(double** a, double** b) {
  double* kept = *a;
  *a = *b;
  *b = kept;
}

namespace {

void appendFormatted(std::string& line, const char* format, ...) VUX_PRINTF(2, 3);

void appendFormatted(std::string& line, const char* format, ...) {
  char chunk[64];
  va_list args;
  va_start(args, format);
  vsnprintf(chunk, sizeof chunk, format, args);
  va_end(args);
  line += chunk;
}

// Prints the body line under the heading's level and closes that level.
void finishListing(int stream, const std::string& line) {
  infoStreamPrint(stream, 0, "%s", line.c_str());
  messageClose(stream);
}

}  // namespace

void debugVectorDouble(int stream, const char* name, const double* v, int n) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s [%d-dim]", name, n);
  std::string line;
  line.reserve(static_cast<size_t>(n > 0 ? n : 1) * 20);
  for (int i = 0; i < n; ++i) {
    const char* gap = i == 0 ? "" : " ";
    // Values beyond 1e300 in magnitude, infinities included, are shown as INF. NaN fails both
    // comparisons and is printed by the number format.
    if (v[i] < -1e300) {
      appendFormatted(line, "%s-INF", gap);
    } else if (v[i] > 1e300) {
      appendFormatted(line, "%s+INF", gap);
    } else {
      appendFormatted(line, "%s%16.8g", gap, v[i]);
    }
  }
  finishListing(stream, line);
}

void debugVectorBool(int stream, const char* name, const modelica_boolean* v, int n) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s [%d-dim]", name, n);
  std::string line;
  for (int i = 0; i < n; ++i) appendFormatted(line, "%s%d", i == 0 ? "" : " ", v[i]);
  finishListing(stream, line);
}

void debugVectorInt(int stream, const char* name, const int32_t* v, int n) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s [%d-dim]", name, n);
  std::string line;
  for (int i = 0; i < n; ++i) {
    appendFormatted(line, "%s%d", i == 0 ? "" : " ", static_cast<int>(v[i]));
  }
  finishListing(stream, line);
}

namespace {

template <class Entry>
void matrixListing(int stream, const char* name, int n, int m, Entry entry) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s [%dx%d-dim]", name, n, m);
  std::string line;
  for (int r = 0; r < n; ++r) {
    line.clear();
    for (int c = 0; c < m; ++c) appendFormatted(line, " %16.8g", entry(r, c));
    infoStreamPrint(stream, 0, "%s", line.c_str());
  }
  messageClose(stream);
}

}  // namespace

void debugMatrixDouble(int stream, const char* name, const double* A, int n, int m) {
  matrixListing(stream, name, n, m, [&](int r, int c) { return A[r + c * (m - 1)]; });
}

// Shows the matrix in pivot order without moving it: with indRow = (1, 0) the first line printed
// is stored row 1. indRow needs n entries and indCol m, including the right-hand side's column.
void debugMatrixPermutedDouble(int stream, const char* name, const double* A, int n, int m,
                               const int32_t* indRow, const int32_t* indCol) {
  matrixListing(stream, name, n, m,
                [&](int r, int c) { return A[indRow[r] + indCol[c] * (m - 1)]; });
}

namespace {

// Name of unknown i from the info file; the file may be missing or list fewer
// names than the system has unknowns.
const char* unknownName(HomotopySolverData* solverData, int i) {
  const EquationInfo eq = modelInfoGetEquation(&solverData->data->modelDescription->infoFile,
                                               solverData->equationIndex);
  if (eq.vars == nullptr || i < 0 || i >= eq.numVar || eq.vars[i] == nullptr) {
    return kUnnamedVariable;
  }
  return eq.vars[i];
}

// Heading with its own level, the "variables" line, then the rows.
template <class Row>
void unknownsListing(int stream, const char* heading, int rows, Row row) {
  // The row callback runs only when the stream is on, so solver arrays are not read otherwise. The
  // variables line closes its own level at once, which puts the rows at the heading's level.
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s", heading);
  infoStreamPrint(stream, 1, "variables");
  messageClose(stream);
  for (int i = 0; i < rows; ++i) row(i);
  messageClose(stream);
}

constexpr const char* kUnknownRow =
    "[%2ld] %30s  = %16.8g\t\t nom = %16.8g\t\t min = %16.8g\t\t max = %16.8g";
constexpr const char* kStepRow =
    "[%2ld] %30s  = %16.8g\t\t dy = %16.8g\t\t old = %16.8g\t\t tau = %16.8g";

long rowNumber(int i) { return static_cast<long>(i) + 1; }

// The lambda slot: the system's own unknown n, or the homotopy parameter.
const char* lambdaName(HomotopySolverData* solverData, int n) {
  return solverData->initHomotopy ? unknownName(solverData, n) : "LAMBDA";
}

// Lists n + 1 slots, the last being lambda at index n, so point, step and old must each hold that
// many. tau is read from R->tau, which has to be set before the call.
void stepListing(int stream, HomotopySolverData* R, const char* heading, const double* point,
                 const double* step, const double* old) {
  const int n = static_cast<int>(R->n);
  unknownsListing(stream, heading, n + 1, [&](int i) {
    const char* name = i < n ? unknownName(R, i) : lambdaName(R, n);
    infoStreamPrint(stream, 0, kStepRow, rowNumber(i), name, point[i], step[i], old[i], R->tau);
  });
}

}  // namespace

void printUnknowns(int stream, HomotopySolverData* R) {
  unknownsListing(stream, "nls status", static_cast<int>(R->n), [&](int i) {
    infoStreamPrint(stream, 0, kUnknownRow, rowNumber(i), unknownName(R, i), R->x[i],
                    R->xScaling[i], R->minValue[i], R->maxValue[i]);
  });
}

void printNewtonStep(int stream, HomotopySolverData* R) {
  unknownsListing(stream, "newton step", static_cast<int>(R->n), [&](int i) {
    infoStreamPrint(stream, 0, "[%2ld] %30s  = %16.8g\t\t step = %16.8g\t\t old = %16.8g",
                    rowNumber(i), unknownName(R, i), R->x1[i], R->dy0[i], R->x[i]);
  });
}

void printHomotopyUnknowns(int stream, HomotopySolverData* R) {
  const int n = static_cast<int>(R->n);
  unknownsListing(stream, "homotopy status", n + 1, [&](int i) {
    // Slot n has a variable name and bounds only when initHomotopy is set; otherwise minValue[n]
    // and maxValue[n] are not read.
    if (i < n || R->initHomotopy) {
      infoStreamPrint(stream, 0, kUnknownRow, rowNumber(i), unknownName(R, i), R->y0[i],
                      R->xScaling[i], R->minValue[i], R->maxValue[i]);
    } else {
      infoStreamPrint(stream, 0, "[%2ld] %30s  = %16.8g\t\t nom = %16.8g", rowNumber(i), "LAMBDA",
                      R->y0[i], R->xScaling[i]);
    }
  });
}

void printHomotopyPredictorStep(int stream, HomotopySolverData* R) {
  stepListing(stream, R, "predictor status", R->yPred, R->dy0, R->y0);
}

// dy1 is listed as the whole move from yPred to y1, so the caller must first replace the last
// Newton increment in it by that difference.
void printHomotopyCorrectorStep(int stream, HomotopySolverData* R) {
  stepListing(stream, R, "corrector status", R->y1, R->dy1, R->yPred);
}

void solverMessage(int stream, const char* text) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s", text);
  messageClose(stream);
}

void solverMessageInt(int stream, const char* text, int value) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s %d", text, value);
  messageClose(stream);
}

void solverMessageReal(int stream, const char* text, double value) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s %18.10e", text, value);
  messageClose(stream);
}
