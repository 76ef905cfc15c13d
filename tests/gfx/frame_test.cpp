// The frame layer: drawing-area size, default view, visible bounds, the view
// area derived from matrices, frustum planes and the one-pixel readback.
#include <cmath>

#include "core/value.h"
#include "gfx/frame.h"
#include "gfx/vertex_batch.h"
#include "core/matrix.h"
#include "gfx_harness.h"

using namespace gfx_test;

namespace {

class Frame : public GfxTest {};

TEST_F(Frame, DrawingAreaSizeIsClampedAndUnchangedSizesTouchNothing)
{
    GR_SetDisplaySize(32, 16);
    int32_t vp[4];
    GR_GetViewport(vp);
    int32_t w, h;
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    GR_SetViewport(1, 2, 3, 4);
    GR_SetDisplaySize(32, 16); // same size: viewport untouched
    GR_GetViewport(vp);
    EXPECT_EQ(vp[0], 1);
    GR_SetDisplaySize(500, 400); // larger than the window: clamped to the client size
    GR_GetDrawingAreaSize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
}

TEST_F(Frame, VisibleBoundsOfTheViewArea)
{
    GR_SetViewBounds(10, 20, 100, 50, 0.0005f);
    const GR_VisibleBounds& b = GR_GetVisibleBounds();
    EXPECT_FLOAT_EQ(b.left, 10 - 0.999f);
    EXPECT_FLOAT_EQ(b.top, 20 - 0.999f);
    EXPECT_FLOAT_EQ(b.right, 110 + 0.999f);
    EXPECT_FLOAT_EQ(b.bottom, 70 + 0.999f);
    GR_SetViewBounds(0, 0, 100, 50, 90);
    EXPECT_NEAR(GR_GetVisibleBounds().left, 25, 1e-3);
    EXPECT_NEAR(GR_GetVisibleBounds().top, -25, 1e-3);
    EXPECT_NEAR(GR_GetVisibleBounds().right, 75, 1e-3);
    EXPECT_NEAR(GR_GetVisibleBounds().bottom, 75, 1e-3);
}

TEST_F(Frame, DerivedViewAreaAndAngle)
{
    for (const float angle : {0.0f, 90.0f, 270.0f, 30.0f}) {
        GR_SetDefaultView(100, 40, 64, 32, angle);
        float v[16], p[16], flip[16], pf[16];
        GR_Matrix_Get(MATRIX_VIEW, v);
        GR_Matrix_Get(MATRIX_PROJECTION, p);
        // As the view setter of the matrix builtins does: projection flipped in y.
        Matrix_Identity(flip);
        flip[5] = -1;
        Matrix_Multiply(pf, p, flip);
        GR_DeriveViewArea(v, pf, nullptr, nullptr);
        const GR_ViewArea& a = GR_GetViewArea();
        EXPECT_NEAR(a.x, 100, 1e-2) << angle;
        EXPECT_NEAR(a.y, 40, 1e-2) << angle;
        EXPECT_NEAR(a.width, 64, 1e-2) << angle;
        EXPECT_NEAR(a.height, 32, 1e-2) << angle;
        // The default view turns its up vector by -angle: the derived angle runs the other way.
        EXPECT_NEAR(a.angle, std::fmod(360.0f - angle, 360.0f), 1e-2) << angle;
        EXPECT_GE(a.angle, 0.0f);
    }
    // A perspective projection gives the whole room (1 x 1 without one).
    float v[16], p[16];
    Matrix_Identity(v);
    Matrix_BuildPerspective(p, 2, 2, 1, 100);
    GR_DeriveViewArea(v, p, nullptr, nullptr);
    EXPECT_EQ(GR_GetViewArea().width, 1.0f);
    GR_SetDefaultView(0, 0, 64, 64, 0);
}

TEST_F(Frame, FrustumPlanesOfTheDefaultView)
{
    GR_SetDefaultView(0, 0, 64, 64, 0);
    const float* planes = GR_GetFrustumPlanes();
    // Plane 1 (left): points inside have x > 0.
    const float x = 10, y = 10, z = 0;
    for (int i = 0; i < 6; ++i) {
        const float* pl = planes + 4 * i;
        EXPECT_GE(pl[0] * x + pl[1] * y + pl[2] * z + pl[3], 0.0f) << i;
        EXPECT_NEAR(std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]), 1.0f, 1e-5) << i;
    }
    EXPECT_LT(planes[0] * -5 + planes[1] * y + planes[3], 0.0f);
}

// Spheres against the default view: the world matrix moves the centre and
// its longest axis scales the radius.
TEST_F(Frame, SpheresInTheViewFollowTheWorldMatrix)
{
    GR_SetDefaultView(0, 0, 64, 64, 0);
    float world[16];
    Matrix_Identity(world);
    GR_Matrix_Set(MATRIX_WORLD, world);
    EXPECT_TRUE(GR_SphereInView(10, 10, 0, 0));
    EXPECT_TRUE(GR_SphereInView(-2, 10, 0, 2.5f));
    EXPECT_FALSE(GR_SphereInView(-2, 10, 0, 1.5f));
    EXPECT_FALSE(GR_SphereInView(10, 70, 0, 5));
    world[12] = 5; // moved right by 5
    GR_Matrix_Set(MATRIX_WORLD, world);
    EXPECT_TRUE(GR_SphereInView(-2, 10, 0, 0));
    world[12] = 0, world[0] = 0.5f, world[5] = 4; // the y axis is the longest
    GR_Matrix_Set(MATRIX_WORLD, world);
    EXPECT_TRUE(GR_SphereInView(-4, 10, 0, 0.6f)) << "centre at -2, radius 2.4";
    EXPECT_FALSE(GR_SphereInView(-4, 10, 0, 0.4f));
    Matrix_Identity(world);
    GR_Matrix_Set(MATRIX_WORLD, world);
}

TEST_F(Frame, OnePixelOfTheFrameTarget)
{
    ASSERT_TRUE(GR_BeginFrame());
    GR_Clear(0xFF332211u, 1.0f, 0, 1);
    RValue out{};
    RValue_InitUndefined(&out);
    ASSERT_TRUE(GR_GetPixel(3, 3, &out));
    EXPECT_EQ(out.val, double(0x332211));
    EXPECT_FALSE(GR_GetPixel(64, 0, &out));
    EXPECT_EQ(RValue_Kind(&out), uint32_t(RV_UNDEFINED));
    GR_EndFrame(false);
}

TEST_F(Frame, MatrixInverseRefusesSingularMatrices)
{
    float m[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    float inv[16];
    std::copy(m, m + 16, inv);
    ASSERT_TRUE(Matrix_Invert(inv));
    float product[16];
    Matrix_Multiply(product, m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5) << i;
    float singular[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3};
    float copy[16];
    std::copy(singular, singular + 16, copy);
    EXPECT_FALSE(Matrix_Invert(copy));
    EXPECT_TRUE(std::equal(copy, copy + 16, singular));
}

} // namespace
