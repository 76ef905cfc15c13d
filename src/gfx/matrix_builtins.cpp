/*
 * Gives scripts their matrix functions and keeps the matrix stack behind the matrix_stack
 * functions. Arguments pass through a few small readers into local float arrays, are worked on
 * there, and go back as a new array through ReturnArray. Checks come before any write, so a
 * refused call reports an error and leaves the stack and the render matrices as they were. The
 * stack is one static object whose depth names the current top level; registration must run first,
 * because it sets the base to the identity.
 */
#include "gfx/matrix_builtins.h"

#include <cmath>
#include <cstring>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "gfx/frame.h"
#include "core/matrix.h"
#include "gfx/vertex_batch.h"

namespace {

// Depth is the index of the top level, not a count, so there is one level more than
// kMatrixStackMax: the base at 0 and up to 50 pushed ones.
struct MatrixStack {
    int32_t depth = 0;
    float levels[kMatrixStackMax + 1][16];
};
MatrixStack& Stack()
{
    // Static storage starts zeroed, so the base is a zero matrix until registration or a clear
    // writes the identity.
    static MatrixStack stack;
    return stack;
}

// An array value without storage counts as no array, so callers that pass this test may use arr
// freely.
bool IsArray(const RValue& v) { return RValue_Kind(&v) == RV_ARRAY && v.arr != nullptr; }
int32_t ArrayLength(const RValue& v) { return IsArray(v) ? v.arr->Length() : 0; }

// The first 16 elements as floats (elements that are not there read as 0).
void ReadMatrix(const RValue& v, float out[16])
{
    const int32_t n = ArrayLength(v);
    // Does not insist on 16 elements. Callers that need a full matrix compare ArrayLength with 16
    // first.
    for (int32_t i = 0; i < 16; ++i) out[i] = i < n ? float(RValue_AsReal(v.arr->ItemAt(i))) : 0.0f;
}

void ReturnArray(RValue& result, const float* values, int32_t count)
{
    RValue_NewArray(&result, count);
    for (int32_t i = 0; i < count; ++i) RValue_AssignReal(result.arr->ItemAt(i), double(values[i]));
}

// A numeric argument, 0 when the caller gave fewer.
float Number(const RValue* args, int argc, int i) { return i < argc ? Arg_GetFloat(args, i) : 0.0f; }

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t type = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    // The unsigned compare catches negative types too: -1, also used for a missing argument,
    // becomes 4294967295.
    if (uint32_t(type) > 2) {
        Runtime_ReportError("Illegal matrix type");
        return;
    }
    float m[16];
    GR_Matrix_Get(type, m);
    ReturnArray(result, m, 16);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t type = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    if (uint32_t(type) > 2) {
        Runtime_ReportError("Illegal matrix type");
        return;
    }
    if (argc < 2 || !IsArray(args[1])) {
        Runtime_ReportError("Illegal argument type, expecting matrix");
        return;
    }
    if (ArrayLength(args[1]) != 16) {
        Runtime_ReportError("Illegal matrix");
        return;
    }
    float m[16];
    ReadMatrix(args[1], m);
    // The world matrix does not affect the view area, so it is stored and nothing is derived from
    // it.
    if (type == MATRIX_WORLD) {
        GR_Matrix_Set(MATRIX_WORLD, m);
    } else if (type == MATRIX_PROJECTION) {
        float view[16];
        // The view area depends on view and projection together, so the current view is fetched to
        // go with the new projection.
        GR_Matrix_Get(MATRIX_VIEW, view);
        GR_Matrix_Set(MATRIX_PROJECTION, m);
        GR_DeriveViewArea(view, m, nullptr, nullptr);
    } else {
        // A new view is combined with the current projection mirrored in y. The mirrored copy
        // serves the derivation alone; the stored projection is not changed.
        float p[16], flip[16], pf[16];
        GR_Matrix_Get(MATRIX_PROJECTION, p);
        GR_Matrix_Set(MATRIX_VIEW, m);
        Matrix_Identity(flip);
        flip[5] = -1.0f;
        Matrix_Multiply(pf, p, flip);
        GR_DeriveViewArea(m, pf, nullptr, nullptr);
    }
}

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    float m[16];
    Matrix_Identity(m);
    ReturnArray(result, m, 16);
}

void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The nine numbers are position (0 to 2), rotation in degrees (3 to 5) and scale (6 to 8),
    // with no defaults for missing ones.
    if (argc != 9) {
        Runtime_ReportError("Illegal argument count or type");
        return;
    }
    float a[9];
    for (int i = 0; i < 9; ++i) a[i] = Arg_GetFloat(args, i);
    const float sx = std::sin(a[3] * kDegToRad), cx = std::cos(a[3] * kDegToRad);
    const float sy = std::sin(a[4] * kDegToRad), cy = std::cos(a[4] * kDegToRad);
    const float sz = std::sin(a[5] * kDegToRad), cz = std::cos(a[5] * kDegToRad);
    const float xs = a[6], ys = a[7], zs = a[8];
    // With points as row vectors, as in F_MatrixTransformVertex, this rotates about y, then x,
    // then z, then scales, then moves. Scale works on the rotated axes: with a z rotation of 90
    // and scales 2, 3, 1, the point (1, 0, 0) lands at about (0, -3, 0), stretched by the y scale.
    // The position in the last row is not scaled.
    const float m[16] = {
        (cz * cy + sz * sx * sy) * xs, (cz * sx * sy - sz * cy) * ys, sy * cx * zs, 0.0f,
        sz * cx * xs, cz * cx * ys, -sx * zs, 0.0f,
        (sz * sx * cy - cz * sy) * xs, (cz * sx * cy + sz * sy) * ys, cy * cx * zs, 0.0f,
        a[0], a[1], a[2], 1.0f,
    };
    ReturnArray(result, m, 16);
}

void F_MatrixBuildLookAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Eye, target and up vector come as nine separate numbers, and missing ones read as 0.
    const float eye[3] = {Number(args, argc, 0), Number(args, argc, 1), Number(args, argc, 2)};
    const float to[3] = {Number(args, argc, 3), Number(args, argc, 4), Number(args, argc, 5)};
    const float up[3] = {Number(args, argc, 6), Number(args, argc, 7), Number(args, argc, 8)};
    float m[16];
    Matrix_BuildLookAt(m, eye, to, up);
    ReturnArray(result, m, 16);
}

void F_MatrixBuildOrtho(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    float m[16];
    Matrix_BuildOrthographic(m, Number(args, argc, 0), Number(args, argc, 1), Number(args, argc, 2),
                             Number(args, argc, 3));
    ReturnArray(result, m, 16);
}

void F_MatrixBuildPerspective(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const float w = Number(args, argc, 0), h = Number(args, argc, 1);
    // A missing width or height reads as 0 and is refused here as well.
    if (w == 0.0f || h == 0.0f) {
        Runtime_ReportError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    float m[16];
    Matrix_BuildPerspective(m, w, h, Number(args, argc, 2), Number(args, argc, 3));
    ReturnArray(result, m, 16);
}

void F_MatrixBuildPerspectiveFov(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const float fov = Number(args, argc, 0), aspect = Number(args, argc, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        Runtime_ReportError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    float m[16];
    // Scripts give the angle in degrees, and it is converted to radians for the builder. The
    // aspect is passed on unchanged.
    Matrix_BuildPerspectiveFov(m, fov * kDegToRad, aspect, Number(args, argc, 2), Number(args, argc, 3));
    ReturnArray(result, m, 16);
}

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        Runtime_ReportError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    if (!IsArray(args[0]) || !IsArray(args[1])) {
        Runtime_ReportError("Illegal argument type expected array");
        return;
    }
    if (ArrayLength(args[0]) != 16 || ArrayLength(args[1]) != 16) {
        Runtime_ReportError("Illegal matrix expected array with 16 elements");
        return;
    }
    float a[16], b[16], m[16];
    ReadMatrix(args[0], a);
    ReadMatrix(args[1], b);
    // The order of the operands matters: the first argument is the left matrix. The product goes
    // to its own array, so neither input is overwritten while it is read.
    Matrix_Multiply(m, a, b);
    ReturnArray(result, m, 16);
}

void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || !IsArray(args[0])) {
        Runtime_ReportError("Illegal argument type");
        return;
    }
    float m[16];
    ReadMatrix(args[0], m); // a short array reads its missing elements as 0
    const float x = Number(args, argc, 1), y = Number(args, argc, 2), z = Number(args, argc, 3);
    // Exactly four arguments mean a point with w taken as 1, and the answer has three numbers.
    // With a translation of 10 in m[12], the point (1, 2, 3) gives (11, 2, 3).
    if (argc == 4) {
        const float out[3] = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                              m[2] * x + m[6] * y + m[10] * z + m[14]};
        ReturnArray(result, out, 3);
        return;
    }
    // Any other count gives four numbers, with a missing w read as 0. The translation is scaled by
    // w, so the same matrix with w 0 leaves (1, 2, 3) where it is.
    const float w = Number(args, argc, 4);
    const float out[4] = {m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
                          m[2] * x + m[6] * y + m[10] * z + m[14] * w, m[3] * x + m[7] * y + m[11] * z + m[15] * w};
    ReturnArray(result, out, 4);
}

void F_MatrixInverse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_ReportError("matrix_inverse: Illegal argument count expected 1 got %d", argc);
        return;
    }
    if (!IsArray(args[0])) {
        Runtime_ReportError("matrix_inverse: Illegal argument type expected array");
        return;
    }
    if (ArrayLength(args[0]) != 16) {
        Runtime_ReportError("matrix_inverse: Illegal matrix expected array with 16 elements");
        return;
    }
    float m[16];
    ReadMatrix(args[0], m);
    // The inverse replaces m in place. On failure no error is reported and result is not written.
    if (!Matrix_Invert(m)) return; // singular: undefined
    ReturnArray(result, m, 16);
}

void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    MatrixStack& s = Stack();
    // At depth 50 the last level is in use, and a further push would write past the array.
    if (s.depth >= kMatrixStackMax) {
        Runtime_ReportError("matrix_stack_push() - stack is full");
        return;
    }
    // Without an argument the top is duplicated, so a script can change the copy and pop back to
    // the old one.
    if (argc == 0) {
        std::memcpy(s.levels[s.depth + 1], s.levels[s.depth], sizeof s.levels[0]);
        ++s.depth;
        return;
    }
    if (!IsArray(args[0])) {
        Runtime_ReportError("matrix_stack_push() - argument must be matrix");
        return;
    }
    if (ArrayLength(args[0]) != 16) {
        Runtime_ReportError("matrix_stack_push() - matrix not valid");
        return;
    }
    float m[16];
    ReadMatrix(args[0], m);
    // The given matrix is the left operand and the current top the right, so a new level builds on
    // the ones below it. The product is written to the free level above, and depth moves up
    // afterwards.
    Matrix_Multiply(s.levels[s.depth + 1], m, s.levels[s.depth]);
    ++s.depth;
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    MatrixStack& s = Stack();
    // Popping from depth 1 goes back to the base as it stands, even if matrix_stack_set changed
    // it. Popping at depth 0 goes to -1, which is put back to 0 with the base made the identity;
    // no error is reported.
    if (--s.depth < 0) {
        s.depth = 0;
        Matrix_Identity(s.levels[0]);
    }
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1 || !IsArray(args[0])) {
        Runtime_ReportError("matrix_stack_set() - expects matrix");
        return;
    }
    if (ArrayLength(args[0]) != 16) {
        Runtime_ReportError("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Overwrites the top level without combining it with the one below. At depth 0 this replaces
    // the base itself.
    ReadMatrix(args[0], Stack().levels[Stack().depth]);
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Higher levels keep their old numbers, but a push overwrites a level before it becomes the
    // top.
    Stack().depth = 0;
    Matrix_Identity(Stack().levels[0]);
}

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The script gets a copy, so changing the returned array does not change the stack.
    ReturnArray(result, Stack().levels[Stack().depth], 16);
}

void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Empty means nothing is pushed; the base level is still there and can be read.
    RValue_AssignReal(&result, Stack().depth == 0 ? 1.0 : 0.0);
}

} // namespace

void GFX_RegisterMatrixBuiltins()
{
    // Registering again also drops whatever a script had pushed and resets the base.
    Stack().depth = 0;
    Matrix_Identity(Stack().levels[0]);
    Code_Function_Add("matrix_get", F_MatrixGet, 1);
    Code_Function_Add("matrix_set", F_MatrixSet, 2);
    Code_Function_Add("matrix_build_identity", F_MatrixBuildIdentity, 0);
    Code_Function_Add("matrix_build", F_MatrixBuild, 9);
    Code_Function_Add("matrix_build_lookat", F_MatrixBuildLookAt, 9);
    Code_Function_Add("matrix_build_projection_ortho", F_MatrixBuildOrtho, 4);
    Code_Function_Add("matrix_build_projection_perspective", F_MatrixBuildPerspective, 4);
    Code_Function_Add("matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4);
    Code_Function_Add("matrix_multiply", F_MatrixMultiply, 2);
    Code_Function_Add("matrix_transform_vertex", F_MatrixTransformVertex, 4);
    Code_Function_Add("matrix_inverse", F_MatrixInverse, 1);
    Code_Function_Add("matrix_stack_push", F_MatrixStackPush, 0);
    Code_Function_Add("matrix_stack_pop", F_MatrixStackPop, 0);
    Code_Function_Add("matrix_stack_set", F_MatrixStackSet, 1);
    Code_Function_Add("matrix_stack_clear", F_MatrixStackClear, 0);
    Code_Function_Add("matrix_stack_top", F_MatrixStackTop, 0);
    Code_Function_Add("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0);
}

int32_t MatrixStack_Depth() { return Stack().depth; }
const float* MatrixStack_Level(int32_t level)
{
    // The range is checked against the array and not the current depth, so a level above the top
    // gives old or zero contents. The pointer leads into the live stack, and later pushes, sets,
    // pops or clears can change what it shows.
    return (level >= 0 && level <= kMatrixStackMax) ? Stack().levels[level] : nullptr;
}
