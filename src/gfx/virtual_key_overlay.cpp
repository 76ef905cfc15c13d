/*
 * Counts the shown keys, reserves six vertices for each and fills them as two triangles per key.
 * The view and projection matrices are saved before the window-space view is set and put back
 * after the flush, so save, set, draw and restore have to stay in that order.
 */
#include "gfx/virtual_key_overlay.h"

#include "builtins/platform_builtins.h"
#include "gfx/display.h"
#include "gfx/draw_helpers.h"
#include "gfx/vertex_batch.h"
#include "core/input_service.h"
#include "builtins/window_service.h"

void IO_DrawVirtualKeys()
{
    const InputService& input = InputService_Get();
    int32_t shown = 0, l, t, r, b;
    // This pass only counts. The filling loop must apply the same test, or its writes would not
    // match the 6 * shown vertices reserved.
    for (int32_t i = 0; i < kInputServiceVirtualKeys; ++i)
        if (input.shownVirtualKey(i, &l, &t, &r, &b)) ++shown;
    if (shown == 0) return;
    const float w = float(GR_ClientWidth()), h = float(GR_ClientHeight());
    const GuiSettings& gui = GUI_Settings();
    const float gw = gui.width > 0 ? float(gui.width) : w, gh = gui.height > 0 ? float(gui.height) : h;
    if (!(gw > 0) || !(gh > 0)) return;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    WindowService_Get().drawRect(&left, &top, &right, &bottom);
    const float ox = float(left), oy = float(top);

    // Window space for the overlay, then the frame's own matrices back.
    float view[16], projection[16];
    GR_Matrix_Get(MATRIX_VIEW, view);
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    const SpriteCullKeep cull;
    GR_SetViewToRect(0, 0, w, h, 0);
    auto* v = static_cast<GRVertexTextured*>(GR_VertexBatch_Reserve(PR_TRIANGLELIST, nullptr, VF_TEXTURE_COLOUR_POSITION, 6 * shown));
    if (v) {
        for (int32_t i = 0; i < kInputServiceVirtualKeys; ++i) {
            if (!input.shownVirtualKey(i, &l, &t, &r, &b)) continue;
            // Scales GUI units to the window less the left margin on both sides, so the two
            // margins are taken as equal. With gw 200, w 500 and ox 50, l = 100 gives 100 / 200 *
            // 400 + 50 = 250.
            const float x1 = l / gw * (w - 2 * ox) + ox, x2 = r / gw * (w - 2 * ox) + ox;
            const float y1 = t / gh * (h - 2 * oy) + oy, y2 = b / gh * (h - 2 * oy) + oy;
            const uint32_t white = 0xFFFFFFFFu;
            *v++ = GRVertexTextured{0, 0, white, x1, y1, 0.5f};
            *v++ = GRVertexTextured{0, 0, white, x2, y1, 0.5f};
            *v++ = GRVertexTextured{0, 0, white, x2, y2, 0.5f};
            *v++ = GRVertexTextured{0, 0, white, x2, y2, 0.5f};
            *v++ = GRVertexTextured{0, 0, white, x1, y2, 0.5f};
            *v++ = GRVertexTextured{0, 0, white, x1, y1, 0.5f};
        }
        GR_VertexBatch_Flush();
    }
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
}
