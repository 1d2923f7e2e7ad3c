/*
 * Checks the vector, matrix, printing and release helpers of the solvers against hand-computed
 * values and exact message texts. Most tests wrap local arrays in views, run helpers on them and
 * read the storage back, often through values(). Memory follows a pairing the tests have to keep:
 * create goes with destroy and leaves the array to its caller, while allocate and the matrix copy
 * go with deallocate. Misuse is checked through the raised text and printing through captured
 * standard output, both compared in full. Several tests run helpers in a chain on the same
 * operand, so their steps cannot be reordered.
 */
#include "solvers/solver_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// The helpers raise through the calling thread's record.
class SolverHelpersTest : public vux_test::CallingThreadTest {
 protected:
  // Takes a snapshot of the elements, so later writes through the vector do not change it. A
  // non-empty vector needs a valid data pointer here.
  static std::vector<double> values(const _vux_vector* v) {
    return std::vector<double>(v->data, v->data + v->size);
  }
  // Flattens in storage order, which is column by column, so expected lists must be written that
  // way and not row by row.
  static std::vector<double> values(const _vux_matrix* m) {
    return std::vector<double>(m->data, m->data + m->rows * m->cols);
  }
};

TEST_F(SolverHelpersTest, ViewsLeaveTheCallersArrayAndOwnersCopy) {
  double data[3] = {1.0, 2.0, 3.0};
  // The view keeps the pointer it is given, which is why the write to element 1 further down shows
  // up in data[1].
  _vux_vector* view = _vux_createVector(3, data);
  EXPECT_EQ(_vux_getVectorData(view), data);
  EXPECT_EQ(_vux_getVectorSize(view), 3u);
  _vux_setVectorElement(view, 1, 7.0);
  EXPECT_EQ(data[1], 7.0);
  EXPECT_EQ(_vux_getVectorElement(view, 2), 3.0);

  // The owner has storage of its own. The copy takes the destination first and reads through the
  // view, so it picks up the 7.0 written above.
  _vux_vector* owner = _vux_allocateVectorData(3);
  _vux_copyVector(owner, view);
  EXPECT_NE(owner->data, data);
  EXPECT_EQ(values(owner), (std::vector<double>{1.0, 7.0, 3.0}));

  double other[3] = {0.0, 0.0, 0.0};
  // Replacing the pointer hands back the previous one, so the caller does not lose track of an
  // array it still has to manage. No elements are moved.
  EXPECT_EQ(_vux_setVectorData(view, other), data);
  EXPECT_EQ(view->data, other);
  _vux_destroyVector(view);
  EXPECT_EQ(data[0], 1.0);  // the viewed array outlives its view
  EXPECT_EQ(data[1], 7.0);
  _vux_deallocateVectorData(owner);

  double cells[4] = {1.0, 2.0, 3.0, 4.0};
  _vux_matrix* matrixView = _vux_createMatrix(2, 2, cells);
  // The copy must be made before cells[0] changes: finding 1.0 in it afterwards proves that it has
  // its own storage.
  _vux_matrix* copy = _vux_copyMatrix(matrixView);
  cells[0] = 9.0;
  EXPECT_EQ(values(copy), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(_vux_getMatrixSize(copy), 4u);
  EXPECT_EQ(_vux_getMatrixRows(copy), 2u);
  EXPECT_EQ(_vux_getMatrixCols(copy), 2u);
  // From here the view borrows the array owned by copy. Destroying the view must leave that array
  // alone, because it is released once more below, together with its owner.
  EXPECT_EQ(_vux_setMatrixData(matrixView, copy->data), cells);
  EXPECT_EQ(_vux_getMatrixData(matrixView), copy->data);
  _vux_destroyMatrix(matrixView);
  EXPECT_EQ(cells[0], 9.0);
  _vux_deallocateMatrixData(copy);
}

// Element (r, c) is stored at index r + c * rows. With two rows, (1, 2) lands at 1 + 2 * 2 = 5 and
// (0, 1) at 0 + 1 * 2 = 2.
TEST_F(SolverHelpersTest, MatrixElementsAreStoredColumnByColumn) {
  _vux_matrix* m = _vux_allocateMatrixData(2, 3);
  _vux_fillMatrix(m, 0.0);
  _vux_setMatrixElement(m, 1, 2, 5.0);
  _vux_setMatrixElement(m, 0, 1, 4.0);
  EXPECT_EQ(values(m), (std::vector<double>{0.0, 0.0, 4.0, 0.0, 0.0, 5.0}));
  EXPECT_EQ(_vux_getMatrixElement(m, 1, 2), 5.0);
  // A matrix need not be square here: the ones go to (0, 0) and (1, 1), indexes 0 and 3, and the
  // third column becomes zero. The 4.0 and 5.0 stored before are overwritten.
  _vux_fillIndentityMatrix(m);
  EXPECT_EQ(values(m), (std::vector<double>{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}));
  _vux_deallocateMatrixData(m);

  _vux_matrix* square = _vux_allocateMatrixData(3, 3);
  // Starting from sevens shows that the entries off the diagonal are written too and not assumed
  // to be zero.
  _vux_fillMatrix(square, 7.0);
  _vux_fillIndentityMatrix(square);
  EXPECT_EQ(values(square), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  _vux_deallocateMatrixData(square);
}

// The inputs are small whole numbers and halves, which doubles hold exactly, so plain equality is
// enough and no tolerance is needed.
TEST_F(SolverHelpersTest, VectorOperations) {
  double a[3] = {1.0, -2.0, 3.0};
  double b[3] = {4.0, 5.0, -6.0};
  double d[3] = {0.0, 0.0, 0.0};
  _vux_vector* va = _vux_createVector(3, a);
  _vux_vector* vb = _vux_createVector(3, b);
  _vux_vector* vd = _vux_createVector(3, d);

  // The three-operand forms write into the first argument and return it. The operands keep their
  // values, which the products and norms below depend on.
  EXPECT_EQ(_vux_addVectorVector(vd, va, vb), vd);
  EXPECT_EQ(values(vd), (std::vector<double>{5.0, 3.0, -3.0}));
  _vux_subVectorVector(vd, va, vb);
  EXPECT_EQ(values(vd), (std::vector<double>{-3.0, -7.0, 9.0}));
  // 1 * 4 + (-2) * 5 + 3 * (-6) = 4 - 10 - 18 = -24. The Euclidean norm of vb comes from 16 + 25 +
  // 36 = 77.
  EXPECT_EQ(_vux_scalarProduct(va, vb), -24.0);
  EXPECT_EQ(_vux_sumVector(va), 2.0);
  EXPECT_EQ(_vux_maximumVectorNorm(va), 3.0);
  EXPECT_EQ(_vux_euclideanVectorNorm(vb), std::sqrt(77.0));
  // This variant takes a bare array and its length instead of a vector record: sqrt(9 + 16) = 5.
  const double threeFour[2] = {3.0, -4.0};
  EXPECT_EQ(_vux_gen_euclideanVectorNorm(threeFour, 2), 5.0);

  // The two-operand forms change their first operand in place, and every check down to the fill
  // starts from what the previous call left in va. Adding and then subtracting vb brings back 1,
  // -2, 3.
  EXPECT_EQ(_vux_addVector(va, vb), va);
  EXPECT_EQ(values(va), (std::vector<double>{5.0, 3.0, -3.0}));
  _vux_subVector(va, vb);
  EXPECT_EQ(values(va), (std::vector<double>{1.0, -2.0, 3.0}));
  _vux_negateVector(va);
  EXPECT_EQ(values(va), (std::vector<double>{-1.0, 2.0, -3.0}));
  _vux_multiplyScalarVector(va, 0.5);
  EXPECT_EQ(values(va), (std::vector<double>{-0.5, 1.0, -1.5}));
  _vux_fillVector(va, 2.0);
  EXPECT_EQ(values(va), (std::vector<double>{2.0, 2.0, 2.0}));

  // The largest magnitude stands first and is negative in both vectors. The norm therefore has to
  // take the absolute value of its starting element as well, also when there is no second one to
  // compare with.
  double m2[2] = {-3.0, 2.0};
  double half = -0.5;
  _vux_vector* pair = _vux_createVector(2, m2);
  _vux_vector* single = _vux_createVector(1, &half);
  EXPECT_EQ(_vux_maximumVectorNorm(pair), 3.0);
  EXPECT_EQ(_vux_maximumVectorNorm(single), 0.5);

  for (_vux_vector* v : {va, vb, vd, pair, single}) _vux_destroyVector(v);
}

TEST_F(SolverHelpersTest, MatrixOperations) {
  double a[4] = {1.0, 2.0, 3.0, 4.0};  // rows (1 3) and (2 4)
  double b[4] = {5.0, 6.0, 7.0, 8.0};  // rows (5 7) and (6 8)
  _vux_matrix* ma = _vux_createMatrix(2, 2, a);
  _vux_matrix* mb = _vux_createMatrix(2, 2, b);

  // The result replaces the left operand. Subtracting mb again restores 1 to 4, which the product
  // below needs as its input.
  EXPECT_EQ(_vux_addMatrixMatrix(ma, mb), ma);
  EXPECT_EQ(values(ma), (std::vector<double>{6.0, 8.0, 10.0, 12.0}));
  _vux_subtractMatrixMatrix(ma, mb);
  EXPECT_EQ(values(ma), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
  // The product also overwrites the left operand, so a row must be read completely before it is
  // replaced: 23 = 1 * 5 + 3 * 6 and 31 = 1 * 7 + 3 * 8 both use the old 1 and 3.
  EXPECT_EQ(_vux_multiplyMatrixMatrix(ma, mb), ma);
  // (1 3; 2 4) * (5 7; 6 8) = (23 31; 34 46)
  EXPECT_EQ(values(ma), (std::vector<double>{23.0, 34.0, 31.0, 46.0}));
  _vux_negateMatrix(mb);
  EXPECT_EQ(values(mb), (std::vector<double>{-5.0, -6.0, -7.0, -8.0}));
  _vux_multiplyScalarMatrix(mb, -2.0);
  EXPECT_EQ(values(mb), (std::vector<double>{10.0, 12.0, 14.0, 16.0}));

  // A 3 x 2 matrix times a 2 x 2 one keeps its shape.
  double tall[6] = {1.0, 0.0, 2.0, 0.0, 1.0, 3.0};  // rows (1 0) (0 1) (2 3)
  // Multiplying by this matrix from the right exchanges the two columns, so (1 0 2) and (0 1 3)
  // come out in the opposite order.
  double swap[4] = {0.0, 1.0, 1.0, 0.0};
  _vux_matrix* mt = _vux_createMatrix(3, 2, tall);
  _vux_matrix* ms = _vux_createMatrix(2, 2, swap);
  _vux_multiplyMatrixMatrix(mt, ms);
  EXPECT_EQ(values(mt), (std::vector<double>{0.0, 1.0, 3.0, 1.0, 0.0, 2.0}));

  for (_vux_matrix* m : {ma, mb, mt, ms}) _vux_destroyMatrix(m);
}

TEST_F(SolverHelpersTest, MisuseRaisesItsMessage) {
  double three[3] = {1.0, 2.0, 3.0};
  double four[4] = {1.0, 2.0, 3.0, 4.0};
  // These records live on the stack and share two arrays, so nothing is released at the end. v3
  // and w3 point at the same three numbers, which are checked after the loop.
  _vux_vector v3{3, three};
  _vux_vector w3{3, three};
  _vux_vector v4{4, four};
  // The non-zero size lets this vector get past the size checks to the pointer check. The empty
  // one has a null pointer too, yet its cases expect the size message, so the size is tested
  // first.
  _vux_vector null3{3, nullptr};
  _vux_vector empty{0, nullptr};
  _vux_matrix m22{2, 2, four};
  _vux_matrix m21{2, 1, four};
  _vux_matrix m12{1, 2, four};
  _vux_matrix null22{2, 2, nullptr};

  // Pairs a single faulty call with the text it has to raise. The common prefix and the line end
  // are added in the loop.
  struct Case {
    const char* message;
    std::function<void()> body;
  };
  // The numbers in the texts pin down which sizes are compared. An index equal to the size, 3 of
  // 3, is already out of range. In (1,2) times (2,1) the inner sizes agree, but the product would
  // be 1 x 1 and could not keep the shape of the left operand, so it is refused.
  const Case cases[] = {
      {"size needs to be greater zero", [] { _vux_allocateVectorData(0); }},
      {"size needs to be greater zero", [&] { _vux_createVector(0, three); }},
      {"size of rows need greater zero", [] { _vux_allocateMatrixData(0, 2); }},
      {"size of cols need greater zero", [] { _vux_allocateMatrixData(2, 0); }},
      {"size of cols need greater zero", [&] { _vux_createMatrix(2, 0, four); }},
      {"sizes of the vector need to be equal", [&] { _vux_copyVector(&v4, &v3); }},
      {"_vux_vector size 3 smaller than 3", [&] { _vux_getVectorElement(&v3, 3); }},
      {"_vux_vector size 3 smaller than 7", [&] { _vux_setVectorElement(&v3, 7, 0.0); }},
      {"_vux_matrix rows(2) too small for 2", [&] { _vux_getMatrixElement(&m22, 2, 0); }},
      {"_vux_matrix cols(2) too small for 5", [&] { _vux_setMatrixElement(&m22, 0, 5, 1.0); }},
      {"_vux_vector data is NULL pointer", [&] { _vux_fillVector(&null3, 1.0); }},
      {"_vux_vector data is NULL pointer", [&] { _vux_negateVector(&null3); }},
      {"_vux_vector data is NULL pointer", [&] { _vux_multiplyScalarVector(&null3, 2.0); }},
      {"Vectors have not the same size 3 != 4", [&] { _vux_addVector(&v3, &v4); }},
      {"Vectors have not the same size 4 != 3", [&] { _vux_subVector(&v3, &v4); }},
      {"vector1 data is NULL pointer", [&] { _vux_addVector(&null3, &v3); }},
      {"vector2 data is NULL pointer", [&] { _vux_subVector(&v3, &null3); }},
      {"Vectors have not the same size 4 != 3 != 3", [&] { _vux_addVectorVector(&v4, &v3, &w3); }},
      {"destination data is NULL pointer", [&] { _vux_addVectorVector(&null3, &v3, &w3); }},
      {"Vectors have not the same size 3 != 4", [&] { _vux_subVectorVector(&v3, &w3, &v4); }},
      {"Vectors have not the same size 3 != 3", [&] { _vux_subVectorVector(&v4, &v3, &w3); }},
      {"vector2 data is NULL pointer", [&] { _vux_subVectorVector(&w3, &v3, &null3); }},
      {"Vectors size doesn't match to multiply 3 != 4 ", [&] { _vux_scalarProduct(&v3, &v4); }},
      {"vector1 data is NULL pointer", [&] { _vux_scalarProduct(&null3, &v3); }},
      {"vector data is NULL pointer", [&] { _vux_sumVector(&null3); }},
      {"Vector size is greater than zero", [&] { _vux_euclideanVectorNorm(&empty); }},
      {"Vector data is NULL pointer", [&] { _vux_gen_euclideanVectorNorm(nullptr, 2); }},
      {"Vector size is greater the zero", [&] { _vux_maximumVectorNorm(&empty); }},
      {"Vector data is NULL pointer", [&] { _vux_maximumVectorNorm(&null3); }},
      {"_vux_matrix data is NULL pointer", [&] { _vux_fillMatrix(&null22, 0.0); }},
      {"_vux_matrix data is NULL pointer", [&] { _vux_fillIndentityMatrix(&null22); }},
      {"_vux_matrix data is NULL pointer", [&] { _vux_negateMatrix(&null22); }},
      {"_vux_matrix data is NULL pointer", [&] { _vux_multiplyScalarMatrix(&null22, 1.0); }},
      {"matrixes have not the same size ((2,2)!=(2,1))", [&] { _vux_addMatrixMatrix(&m22, &m21); }},
      {"matrix1 data is NULL pointer", [&] { _vux_addMatrixMatrix(&null22, &m22); }},
      {"matrix2 data is NULL pointer", [&] { _vux_subtractMatrixMatrix(&m22, &null22); }},
      {"matrixes size doesn't match to multiply(2!=1)", [&] { _vux_multiplyMatrixMatrix(&m22, &m12); }},
      {"matrixes size doesn't match to multiply(1!=2)", [&] { _vux_multiplyMatrixMatrix(&m12, &m21); }},
      {"matrix2 data is NULL pointer", [&] { _vux_multiplyMatrixMatrix(&m22, &null22); }},
      {"Vector data is NULL pointer", [&] { _vux_printVector(&null3, "v", LOG_NLS); }},
      {"matrix data is NULL pointer", [&] { _vux_printMatrix(&null22, "m", LOG_NLS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(errorOf(c.body), std::string("assert            | debug   | ") + c.message + "\n");
  }
  // A refused call must not write anything first: the cases above include a store at index 7 and
  // sums into v3, and the shared array still holds its original values.
  EXPECT_EQ(values(&v3), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST_F(SolverHelpersTest, PrintsOnlyOnAnActiveStream) {
  double data[2] = {1.5, -2.0};
  _vux_vector v{2, data};
  double cells[4] = {1.0, 2.0, 3.0, 4.0};
  _vux_matrix m{2, 2, cells};
  const char* names[1] = {"x"};
  // One name for two elements, so the second line of the named listing falls back to a question
  // mark.
  const EquationInfo equation{7, 0, 1, names};

  // The stream has not been switched on yet, so the printers must stay silent.
  EXPECT_EQ(stdoutOf([&] {
              _vux_printVector(&v, "vector", LOG_LS_V);
              _vux_printMatrix(&m, "matrix", LOG_LS_V);
            }),
            "");

  useStream[LOG_LS_V] = 1;
  const std::string out = stdoutOf([&] {
    _vux_printVector(&v, "vector", LOG_LS_V);
    _vux_printVectorWithEquationInfo(&v, "named", LOG_LS_V, equation);
    _vux_printMatrix(&m, "matrix", LOG_LS_V);
  });
  // Positions are counted from 1, and the matrix is listed by rows: the stored 1 2 3 4 appears as
  // 1 3 above 2 4.
  EXPECT_EQ(out,
            "LOG_LS_V          | info    | vector\n"
            "|                 | |       | | [ 1]                  1.5\n"
            "|                 | |       | | [ 2]                   -2\n"
            "LOG_LS_V          | info    | named\n"
            "|                 | |       | | [  1] x                                        =        "
            "          1.5\n"
            "|                 | |       | | [  2] ?                                        =        "
            "           -2\n"
            "LOG_LS_V          | info    | matrix\n"
            "|                 | |       | |          1          3 \n"
            "|                 | |       | |          2          4 \n");
  // Each listing indents its lines under a heading and has to undo that, or later messages on this
  // stream would be indented as well.
  EXPECT_EQ(level[LOG_LS_V], 0);
}

// Two things lead to the question mark: an index outside the count, such as 2 with two names, and
// a null entry within it.
TEST_F(SolverHelpersTest, VariableNamesComeOnlyFromTheNamesTheEntryHolds) {
  const char* names[2] = {"a", nullptr};
  const EquationInfo twoNames{1, 0, 2, names};
  // With a count of -1 there is no array at all, so the index must be rejected before the names
  // are touched.
  const EquationInfo dummy{-1, 0, -1, nullptr};
  EXPECT_STREQ(equationVariableName(twoNames, 0), "a");
  EXPECT_STREQ(equationVariableName(twoNames, 1), "?");
  EXPECT_STREQ(equationVariableName(twoNames, 2), "?");
  EXPECT_STREQ(equationVariableName(dummy, 0), "?");
}

TEST_F(SolverHelpersTest, JacobianReleaseFreesTheStorageAndKeepsTheRecord) {
  // Memory from calloc pairs with free and must not be mixed with new and delete.
  auto ints = [](size_t n) { return static_cast<int32_t*>(calloc(n, sizeof(int32_t))); };
  auto doubles = [](size_t n) { return static_cast<double*>(calloc(n, sizeof(double))); };
  AnalyticJacobian jacobian{};
  jacobian.columnCount = 2;
  jacobian.seedVector = doubles(2);
  jacobian.temporaries = doubles(3);
  jacobian.resultVector = doubles(2);
  // The pattern record is on the heap here because releasing the Jacobian gives up the record
  // along with its three arrays and clears the pointer to it.
  jacobian.pattern = static_cast<SparsePattern*>(calloc(1, sizeof(SparsePattern)));
  jacobian.pattern->columnStarts = ints(3);
  jacobian.pattern->rowIndexes = ints(2);
  jacobian.pattern->columnColours = ints(2);
  freeAnalyticJacobian(&jacobian);
  EXPECT_EQ(jacobian.seedVector, nullptr);
  EXPECT_EQ(jacobian.temporaries, nullptr);
  EXPECT_EQ(jacobian.resultVector, nullptr);
  EXPECT_EQ(jacobian.pattern, nullptr);
  EXPECT_EQ(jacobian.columnCount, 2);
  // The second call is harmless because the first one set the pointers to null, and freeing null
  // does nothing.
  freeAnalyticJacobian(&jacobian);  // again: nothing left to free

  // This record is a local variable: releasing a pattern directly frees its arrays alone, and the
  // count stays readable.
  SparsePattern pattern{};
  pattern.columnStarts = ints(2);
  pattern.rowIndexes = ints(1);
  pattern.columnColours = ints(1);
  pattern.nonZeroCount = 1;
  freeSparsePattern(&pattern);
  EXPECT_EQ(pattern.columnStarts, nullptr);
  EXPECT_EQ(pattern.rowIndexes, nullptr);
  EXPECT_EQ(pattern.columnColours, nullptr);
  EXPECT_EQ(pattern.nonZeroCount, 1);
  freeSparsePattern(nullptr);
}

TEST_F(SolverHelpersTest, SolversRunOnOneThread) {
  // Thread numbers start at 0, so with a maximum of one thread 0 is the sole valid number.
  EXPECT_EQ(vux_get_thread_num(), 0);
  EXPECT_EQ(vux_get_max_threads(), 1);
}

}  // namespace
