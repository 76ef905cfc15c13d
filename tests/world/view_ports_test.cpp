// The view-port table's mapping of a room position to a pixel of one view:
// rounded when the view cannot project it, else through its camera onto the
// port, truncated.
#include <gtest/gtest.h>

#include "core/support.h"
#include "world/camera.h"
#include "world/view_ports.h"

namespace
{

class ViewPortsTest : public coretest::InstanceFixture
{
  protected:
    void TearDown() override
    {
        // The table goes first, so no entry is left naming a camera that has been freed.
        ViewPorts_ClearAll();
        CCameraManager::FreeAll();
        InstanceFixture::TearDown();
    }
};

} // namespace

TEST_F(ViewPortsTest, RoomToViewPixelProjectsThroughThePublishedCamera)
{
    CCamera* camera = CCameraManager::CreateCamera();
    camera->viewX = 100;
    camera->viewY = 50;
    camera->viewWidth = 320;
    camera->viewHeight = 240;
    // Comes after the view fields so that the projection is built from them.
    camera->Rebuild();
    // The port is twice the view's size, so a projected x is (x - 100) * 2 + portX. For 260 that
    // is 320 + 10 = 330, and for 101.3 it is 12.6, cut to 12.
    struct Case {
        const char* what;
        bool published;
        float viewWidth;
        int32_t cameraId;
        float portX, portY;
        int32_t view;
        float x, y;
        // In the rounding cases halves go to the even neighbour, 2.5 to 2 and 3.5 to 4, and a
        // value too large for the type, such as 1e12, stops at INT32_MAX.
        int32_t px, py;
    } cases[] = {
        {"camera, the view's corner at the port's", true, 320, camera->GetID(), 10, 20, 3, 100, 50, 10, 20},
        {"camera, the centre", true, 320, camera->GetID(), 10, 20, 3, 260, 170, 330, 260},
        {"camera, truncated rather than rounded", true, 320, camera->GetID(), 10, 20, 3, 101.3f, 50, 12, 20},
        {"camera, a port at the origin", true, 320, camera->GetID(), 0, 0, 3, 260, 170, 320, 240},
        {"a view of zero size rounds", true, 0, camera->GetID(), 10, 20, 3, 101.3f, 50.5f, 101, 50},
        {"no camera rounds", true, 320, -1, 10, 20, 3, 2.5f, 3.5f, 2, 4},
        {"a camera id naming none rounds", true, 320, 77, 10, 20, 3, 101.6f, 49.4f, 102, 49},
        {"an unpublished view rounds", false, 320, camera->GetID(), 10, 20, 3, 260, 170, 260, 170},
        {"a view outside the table rounds", true, 320, camera->GetID(), 10, 20, 40, -7.6f, 1e12f, -8, INT32_MAX},
    };
    for (const Case& c : cases) {
        // Without this the unpublished case would find view 3 still filled by the case before it.
        ViewPorts_ClearAll();
        ViewPortEntry e;
        e.viewWidth = c.viewWidth;
        e.viewHeight = 240;
        e.portX = c.portX;
        e.portY = c.portY;
        e.portWidth = 640;
        e.portHeight = 480;
        e.cameraId = c.cameraId;
        if (c.published) ViewPorts_Publish(3, e);
        // No case expects -1, so an output left unwritten fails.
        int32_t px = -1, py = -1;
        Room_ToViewPixel(c.view, c.x, c.y, &px, &py);
        EXPECT_EQ(px, c.px) << c.what;
        EXPECT_EQ(py, c.py) << c.what;
    }
}

TEST_F(ViewPortsTest, RoomToViewPixelKeepsTheRoundedPositionWhereTheCameraProjectsNowhere)
{
    CCamera* camera = CCameraManager::CreateCamera();
    // All-zero matrices send every point to zero, w included, which leaves nothing to divide by.
    float m[16] = {};
    camera->SetViewMat(m);
    camera->SetProjMat(m);
    ViewPortEntry e;
    // The view has a size and a real camera, so only the failed projection can cause the fallback.
    e.viewWidth = e.viewHeight = 100;
    e.portWidth = e.portHeight = 100;
    e.cameraId = camera->GetID();
    ViewPorts_Publish(0, e);
    int32_t px = -1, py = -1;
    Room_ToViewPixel(0, 4.4f, 5.6f, &px, &py);
    EXPECT_EQ(px, 4);
    // Truncating 5.6 would give 5, so the 6 shows that the position was rounded.
    EXPECT_EQ(py, 6);
}
