/*
 * Holds what the drawing calls do while no renderer is installed: most do nothing or answer with a
 * neutral value, while renderFrame still updates the view ports of the current room. The table of
 * defaults and the table of entry names go together into the service definition at the end, so
 * world code can call through the service without asking whether a renderer exists.
 */
#include "world/drawing_service.h"

#include "world/background.h"
#include "world/room_list.h"
#include "world/view_ports.h"

namespace {

// The least each entry does until the renderer (Draw_Register) installs the
// service: without a renderer the views' cameras still follow and the views'
// places are published for the pointer mapping.
constexpr DrawingService kDrawingServiceDefaults{
    .renderFrame = [] { ViewPorts_Update(Room_Current()); },
    .drawTile = [](const CBackground*, uint32_t, int32_t, float, float, float) {},
    .drawTilemap = [](CLayer*, CTilemapElement*, float, float, float) {},
    .tilesetTexture = [](const CBackground* set) { return set ? double(set->texturePage) : -1.0; },
    .tilesetUVs = [](const CBackground*, double out[8]) {
                      // i % 4 runs 0, 1, 2, 3, so the pairs come out as 0,0 then 1,1, twice over.
                      // The tile set is not read, so null does no harm here.
                      for (int i = 0; i < 8; ++i) out[i] = (i % 4) < 2 ? 0.0 : 1.0;
                  },
    .drawingDepth = [] { return 0.0f; },
    .loadFonts = [](const uint8_t*, uint32_t) { return true; },
    .freeFonts = [] {},
    .lineStrip = [](const float*, int32_t) {},
    .rectangleColour = [](float, float, float, float, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .fontCount = []() -> int32_t { return 0; },
    .drawColour = []() -> uint32_t { return 0; },
    .setDrawColour = [](uint32_t) {},
    .line = [](float, float, float, float) {},
    .triangle = [](float, float, float, float, float, float, bool) {},
    .ellipse = [](float, float, float, float, bool) {},
    .spriteFrameQuad = [](int32_t, int32_t, float, float, float, float, float, uint32_t, float) { return false; },
};

// Names the members in the order DrawingService declares them. A new member needs a line here and
// a default above: one without a default would be a null function pointer.
constexpr SeamEntry kDrawingServiceEntries[] = {
    HV_SEAM_ENTRY(DrawingService, renderFrame),
    HV_SEAM_ENTRY(DrawingService, drawTile),
    HV_SEAM_ENTRY(DrawingService, drawTilemap),
    HV_SEAM_ENTRY(DrawingService, tilesetTexture),
    HV_SEAM_ENTRY(DrawingService, tilesetUVs),
    HV_SEAM_ENTRY(DrawingService, drawingDepth),
    HV_SEAM_ENTRY(DrawingService, loadFonts),
    HV_SEAM_ENTRY(DrawingService, freeFonts),
    HV_SEAM_ENTRY(DrawingService, lineStrip),
    HV_SEAM_ENTRY(DrawingService, rectangleColour),
    HV_SEAM_ENTRY(DrawingService, fontCount),
    HV_SEAM_ENTRY(DrawingService, drawColour),
    HV_SEAM_ENTRY(DrawingService, setDrawColour),
    HV_SEAM_ENTRY(DrawingService, line),
    HV_SEAM_ENTRY(DrawingService, triangle),
    HV_SEAM_ENTRY(DrawingService, ellipse),
    HV_SEAM_ENTRY(DrawingService, spriteFrameQuad),
};

} // namespace

// Both tables are constexpr, so they are ready before any dynamic initialiser runs.
HV_SERVICE_DEFINE(DrawingService, "Drawing", kDrawingServiceDefaults, kDrawingServiceEntries)
