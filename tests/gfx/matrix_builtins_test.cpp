// The matrix builtins and the script matrix stack, called as compiled code calls them.
#include <cmath>
#include <stdexcept>
#include <vector>

#include "builtin_call.h"
#include "builtins/call_by_name.h"
#include "gfx/frame.h"
#include "core/graphics_service.h"
#include "core/seams.h"
#include "gfx/gfx.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "runner/startup.h"
#include "gfx/matrix_builtins.h"
#include "gfx_harness.h"
#include "core/graphics_service.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Value;

namespace {

using Result = BuiltinResult;

// The builtins are reached by name, as a script would reach them. A refused call comes back as
// text in the result's error field, so the tests search that text instead of expecting a throw.
Result Call(const char* name, std::vector<Value> args)
{
    // A function-local static runs its initialiser on the first call only, so the registration
    // happens once for the whole process, however many tests call a builtin.
    static const bool registered = [] {
        GFX_RegisterMatrixBuiltins(); // the "Graphic.." family's routine
        return true;
    }();
    (void)registered;
    return CallBuiltin(name, std::move(args));
}

// Packs the numbers into a script array without checking their count. The tests use this to pass
// arrays of 0, 1, 2 or 3 elements and reach the length checks.
Value Matrix(const std::vector<double>& m)
{
    std::vector<Value> items;
    for (double d : m) items.push_back(Num(d));
    return callbyname::Arr(items);
}

Value Identity() { return Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

class MatrixBuiltins : public GfxTest {
protected:
    // The script matrix stack outlives a test, so it is cleared here before the base fixture shuts
    // down. TheScriptMatrixStack relies on this, since it expects an empty stack at its start.
    void TearDown() override
    {
        Call("matrix_stack_clear", {});
        GfxTest::TearDown();
    }
};

TEST_F(MatrixBuiltins, BuildAndTransform)
{
    // The arguments are three for position, three for rotation and three for scale. With no
    // rotation and unit scale the position lands in elements 12 to 14, the last row of the array.
    Result m = Call("matrix_build", {Num(5), Num(6), Num(7), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)});
    ASSERT_EQ(m.items.size(), 16u);
    EXPECT_EQ(m.items, std::vector<double>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
    // A turn of 90 degrees about z takes (1, 0) to (0, -1). The sine and cosine are not exact,
    // hence the tolerance.
    Result r = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    Result p = Call("matrix_transform_vertex", {Matrix(r.items), Num(1), Num(0), Num(0)});
    ASSERT_EQ(p.items.size(), 3u);
    EXPECT_NEAR(p.items[0], 0, 1e-6);
    EXPECT_NEAR(p.items[1], -1, 1e-6);
    // The optional fifth argument is w, and passing it makes the result four elements long instead
    // of three. With w left out, the same point would move to (6, 8, 10).
    Result w0 = Call("matrix_transform_vertex", {Matrix(m.items), Num(1), Num(2), Num(3), Num(0)});
    EXPECT_EQ(w0.items, std::vector<double>({1, 2, 3, 0})); // w 0 ignores the translation
    EXPECT_NE(Call("matrix_build", {Num(1)}).error.find("Illegal argument count or type"), std::string::npos);
    EXPECT_NE(Call("matrix_transform_vertex", {Num(1), Num(1), Num(1), Num(1)}).error.find("Illegal argument type"),
              std::string::npos);
    // A short array reads its missing elements as 0 instead of past its end.
    Result s = Call("matrix_transform_vertex", {Matrix({2, 0, 0}), Num(1), Num(1), Num(1)});
    // The x result is 1 x 2 plus elements 4, 8 and 12, which are missing and count as 0, so it
    // stays 2.
    EXPECT_EQ(s.items, std::vector<double>({2, 0, 0}));
}

TEST_F(MatrixBuiltins, Projections)
{
    // With near 1 and far 101, element 10 is 101 / 100 = 1.01 and element 14 is -1 x 101 / 100 =
    // -1.01. Element 11 copies z into w, so z 1 gives depth 0 and z 101 gives (102.01 - 1.01) /
    // 101 = 1.
    Result fov = Call("matrix_build_projection_perspective_fov", {Num(90), Num(1), Num(1), Num(101)});
    ASSERT_EQ(fov.items.size(), 16u);
    EXPECT_NEAR(fov.items[0], 1, 1e-6);
    EXPECT_NEAR(fov.items[5], 1, 1e-6);
    EXPECT_NEAR(fov.items[10], 1.01, 1e-6);
    EXPECT_EQ(fov.items[11], 1);
    EXPECT_NEAR(fov.items[14], -1.01, 1e-6);
    // A width of zero is no error for the orthographic builder: it returns the identity. The
    // perspective builder below reports the same arguments as an error.
    Result ortho = Call("matrix_build_projection_ortho", {Num(0), Num(10), Num(1), Num(2)});
    EXPECT_TRUE(ortho.error.empty());
    EXPECT_EQ(ortho.items, std::vector<double>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Comparing the position with 0 requires the message to begin with this text, which is
    // stricter than the searches that accept it anywhere.
    EXPECT_EQ(Call("matrix_build_projection_perspective", {Num(0), Num(10), Num(1), Num(2)}).error.find(
                  "matrix_build_projection_perspective() - can't have width or height of zero"),
              0u);
    EXPECT_NE(Call("matrix_build_projection_perspective_fov", {Num(0), Num(1), Num(1), Num(2)}).error.find(
                  "can't have fov or aspect of zero"),
              std::string::npos);
    // Looking along +z with y up needs no rotation, so what remains is the eye's offset negated:
    // -(-10) = 10 in element 14. The target at the origin thus ends up 10 units in front of the
    // eye.
    Result look = Call("matrix_build_lookat", {Num(0), Num(0), Num(-10), Num(0), Num(0), Num(0), Num(0), Num(1), Num(0)});
    EXPECT_EQ(look.items, std::vector<double>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}));
}

// A look-at whose direction or up has no length keeps that vector as zeros
// instead of dividing by zero: every element stays a number.
TEST_F(MatrixBuiltins, ALookAtWithoutADirectionStaysFinite)
{
    // Each row holds eye, target and up, three numbers each, in the builder's argument order.
    const double cases[][9] = {
        {3, 4, 5, 3, 4, 5, 0, 1, 0}, // the eye on the target
        {0, 0, -10, 0, 0, 0, 0, 0, 0}, // no up
        {0, 0, -10, 0, 0, 0, 0, 0, 1}, // up along the view
    };
    for (const auto& c : cases) {
        const Result look = Call("matrix_build_lookat", {Num(c[0]), Num(c[1]), Num(c[2]), Num(c[3]), Num(c[4]),
                                                         Num(c[5]), Num(c[6]), Num(c[7]), Num(c[8])});
        ASSERT_EQ(look.items.size(), 16u);
        // The first and last numbers of a row are enough to tell the cases apart in a failure
        // message: 3 0, 0 0 and 0 1.
        for (double e : look.items) EXPECT_TRUE(std::isfinite(e)) << c[0] << " " << c[8];
        EXPECT_EQ(look.items[15], 1);
    }
}

TEST_F(MatrixBuiltins, MultiplyAppliesTheLeftFirstAndInverse)
{
    Result t = Call("matrix_build", {Num(10), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)});
    Result r = Call("matrix_build", {Num(0), Num(0), Num(0), Num(0), Num(0), Num(90), Num(1), Num(1), Num(1)});
    // The origin shows which factor is applied first. Turning first would leave it in place and
    // the move would then give (10, 0), not (0, -10).
    Result tr = Call("matrix_multiply", {Matrix(t.items), Matrix(r.items)});
    Result p = Call("matrix_transform_vertex", {Matrix(tr.items), Num(0), Num(0), Num(0)});
    EXPECT_NEAR(p.items[0], 0, 1e-5); // moved to (10, 0) then turned to (0, -10)
    EXPECT_NEAR(p.items[1], -10, 1e-5);
    // The three refusals cover the argument count, then the argument type, then the array length.
    EXPECT_NE(Call("matrix_multiply", {Identity()}).error.find("Illegal argument count expected 2 got 1"),
              std::string::npos);
    EXPECT_NE(Call("matrix_multiply", {Identity(), Num(1)}).error.find("Illegal argument type expected array"),
              std::string::npos);
    EXPECT_NE(Call("matrix_multiply", {Identity(), Matrix({1})}).error.find("Illegal matrix expected array with 16 elements"),
              std::string::npos);
    // Undoing a move of 10 along x is a move of -10, found in the same element 12.
    Result inv = Call("matrix_inverse", {Matrix(t.items)});
    EXPECT_EQ(inv.items[12], -10);
    // The first row is all zeros, so the determinant is 0 and no inverse exists. The builtin
    // answers with undefined and leaves the error empty, so a caller has to test the kind of the
    // result.
    Result singular = Call("matrix_inverse", {Matrix({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
    EXPECT_TRUE(singular.error.empty());
    EXPECT_EQ(singular.kind, uint32_t(RV_UNDEFINED));
    EXPECT_NE(Call("matrix_inverse", {}).error.find("matrix_inverse: Illegal argument count expected 1 got 0"),
              std::string::npos);
}

TEST_F(MatrixBuiltins, GetAndSetTheTransforms)
{
    Result t = Call("matrix_build", {Num(3), Num(4), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)});
    EXPECT_TRUE(Call("matrix_set", {Num(2), Matrix(t.items)}).error.empty());
    EXPECT_EQ(Call("matrix_get", {Num(2)}).items, t.items);
    // The accepted indices are 0 to 2, so the values just outside both ends are tried.
    for (double bad : {3.0, -1.0})
        EXPECT_NE(Call("matrix_get", {Num(bad)}).error.find("Illegal matrix type"), std::string::npos) << bad;
    EXPECT_NE(Call("matrix_set", {Num(0), Num(1)}).error.find("Illegal argument type, expecting matrix"),
              std::string::npos);
    EXPECT_NE(Call("matrix_set", {Num(0), Matrix({1, 2})}).error.find("Illegal matrix"), std::string::npos);
    // A view set from a script moves the view area.
    Result look = Call("matrix_build_lookat", {Num(200), Num(100), Num(-16000), Num(200), Num(100), Num(0), Num(0),
                                               Num(1), Num(0)});
    // The eye looks straight at (200, 100), which becomes the centre of the view. The area's
    // corner lies 32 before it on both axes, half of a 64 unit view.
    Call("matrix_set", {Num(0), Matrix(look.items)});
    EXPECT_NEAR(GR_GetViewArea().x, 200 - 32, 1e-2);
    EXPECT_NEAR(GR_GetViewArea().y, 100 - 32, 1e-2);
    // The transforms are shared state, so the identity and the default view are put back for
    // whatever runs next.
    Call("matrix_set", {Num(2), Identity()});
    GR_SetDefaultView(0, 0, 64, 64, 0);
}

TEST_F(MatrixBuiltins, TheScriptMatrixStack)
{
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).number, 1);
    Result t = Call("matrix_build", {Num(1), Num(0), Num(0), Num(0), Num(0), Num(0), Num(1), Num(1), Num(1)});
    // A push with a matrix combines it with the current top instead of just storing it: 50 moves
    // of 1 along x add up to the 50 read below.
    for (int i = 0; i < kMatrixStackMax; ++i) ASSERT_TRUE(Call("matrix_stack_push", {Matrix(t.items)}).error.empty());
    EXPECT_EQ(Call("matrix_stack_top", {}).items[12], 50);
    // A push on a full stack fails and leaves the depth at 50, so nothing is overwritten.
    EXPECT_NE(Call("matrix_stack_push", {}).error.find("matrix_stack_push() - stack is full"), std::string::npos);
    EXPECT_EQ(MatrixStack_Depth(), 50);
    Call("matrix_stack_clear", {});
    EXPECT_EQ(Call("matrix_stack_is_empty", {}).number, 1);
    EXPECT_NE(Call("matrix_stack_push", {Num(1)}).error.find("matrix_stack_push() - argument must be matrix"),
              std::string::npos);
    // An empty array passes the array check but not the length check, so its message differs from
    // the one for a number. Neither failed push changes the depth.
    EXPECT_NE(Call("matrix_stack_push", {Matrix({})}).error.find("matrix_stack_push() - matrix not valid"),
              std::string::npos);
    EXPECT_EQ(MatrixStack_Depth(), 0);
    // Set replaces the top; a pop below the base resets it to the identity.
    Call("matrix_stack_set", {Matrix(t.items)});
    EXPECT_EQ(Call("matrix_stack_top", {}).items[12], 1);
    // A push without an argument duplicates the top, so element 12 still reads 1.
    Call("matrix_stack_push", {});
    EXPECT_EQ(Call("matrix_stack_top", {}).items[12], 1);
    Call("matrix_stack_pop", {});
    // The first pop removes the duplicate. This one goes below the base, which turns element 12
    // from 1 into the identity's 0.
    Call("matrix_stack_pop", {});
    EXPECT_EQ(Call("matrix_stack_top", {}).items[12], 0);
    EXPECT_NE(Call("matrix_stack_set", {Num(2)}).error.find("matrix_stack_set() - expects matrix"), std::string::npos);
    EXPECT_NE(Call("matrix_stack_set", {Matrix({1})}).error.find("matrix_stack_set() - Illegal matrix"),
              std::string::npos);
}

} // namespace

namespace {

// Registering the graphics layer hands the frame loop its routines and the
// start-up its builtin family; a reset of the services gives the defaults back.
TEST(GfxRegistration, InstallsTheFrameLoopsGraphicsRoutines)
{
    // The services may still hold what an earlier test installed. Resetting first makes the copy
    // taken next a record of the defaults.
    Seams_ResetAll();
    const GraphicsService before = GraphicsService_Get();
    GFX_Register();
    EXPECT_NE(GraphicsService_Get().beginFrame, before.beginFrame);
    EXPECT_NE(GraphicsService_Get().endFrame, before.endFrame);
    EXPECT_NE(GraphicsService_Get().initDevice, before.initDevice);
    // An unknown family name throws instead of being ignored. The plus sign turns the lambda into
    // a plain function pointer.
    EXPECT_THROW(Runner_AddToBuiltinFamily("No such family..", +[] { GFX_Register(); }), std::invalid_argument);
    // Installed once: a second install is refused and changes nothing.
    const GraphicsService installed = GraphicsService_Get();
    // The install reports its refusal through the return value. The defaults passed here must not
    // replace the routines already in place.
    EXPECT_FALSE(GraphicsService_Install(before));
    EXPECT_EQ(GraphicsService_Get().beginFrame, installed.beginFrame);
    Seams_ResetAll();
    EXPECT_EQ(GraphicsService_Get().beginFrame, before.beginFrame);
}

} // namespace
