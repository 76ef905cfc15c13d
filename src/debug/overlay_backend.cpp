#include "debug/overlay_backend.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "builtins/debug_builtins.h"
#include "debug/overlay_frame.h"
#include "gfx/display.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "io/input_state.h"
#include "runner/game_state.h"

namespace {

GRTexture* s_fontTexture = nullptr;
// The mouse buttons as Dear ImGui was last given them, and whether they
// were released in the frame fed last (a release is given once).
bool s_mouseFed[3] = {};
bool s_mouseReleasedFed[3] = {};

// Virtual-key codes that reach Dear ImGui.
bool InKeyTable(int32_t c)
{
    switch (c) {
    case 8: case 9: case 13: case 19: case 27: case 32: case 33: case 34: case 35: case 36: case 37: case 38:
    case 39: case 40: case 44: case 45: case 46: case 91: case 92: case 106: case 107: case 109: case 110:
    case 111: case 160: case 161: case 162: case 163: case 164: case 165: case 186: case 187: case 188:
    case 189: case 190: case 191: case 192: case 219: case 220: case 221: case 222:
        return true;
    default:
        return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 96 && c <= 105) || (c >= 112 && c <= 123);
    }
}

// The overlay's own states on top of the 2D set-up: no depth writes, no alpha
// test, normal blending (also after a draw list asks for them back).
void SetupDrawState()
{
    GR_VertexBatch_Flush();
    DebugOverlay_SetupRenderState();
    g_RenderStateManager.SetRenderState(RS_ZWRITEENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ALPHATESTENABLE, 0);
    GR_SetBlendModePreset(0);
}

float OverlayScale()
{
    const double s = DebugBuiltins_OverlayState().scale;
    return s >= 0.5 && s <= 4.0 ? float(s) : 1.0f;
}

} // namespace

void DebugOverlay_InstallBackend()
{
    ImGuiIO& io = ImGui::GetIO();
    io.BackendPlatformName = "imgui_impl_HV";
    io.BackendRendererName = "imgui_impl_hv_gfx";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_RendererHasVtxOffset;
    // No settings file: the overlay keeps no state between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const struct {
        ImGuiKey key;
        int32_t code;
    } map[] = {{ImGuiKey_Tab, 9},       {ImGuiKey_LeftArrow, 37}, {ImGuiKey_RightArrow, 39}, {ImGuiKey_UpArrow, 38},
               {ImGuiKey_DownArrow, 40}, {ImGuiKey_PageUp, 33},   {ImGuiKey_PageDown, 34},   {ImGuiKey_Home, 36},
               {ImGuiKey_End, 35},       {ImGuiKey_Insert, 45},   {ImGuiKey_Delete, 46},     {ImGuiKey_Backspace, 8},
               {ImGuiKey_Space, 32},     {ImGuiKey_Enter, 13},    {ImGuiKey_Escape, 27},     {ImGuiKey_KeyPadEnter, 13},
               {ImGuiKey_A, 65},         {ImGuiKey_C, 67},        {ImGuiKey_V, 86},          {ImGuiKey_X, 88},
               {ImGuiKey_Y, 89},         {ImGuiKey_Z, 90}};
    for (const auto& m : map) io.KeyMap[m.key] = m.code;
}

int32_t DebugOverlay_VirtualKeyToImGuiKey(int32_t code) { return InKeyTable(code) ? code : -1; }

void DebugOverlay_FeedInput()
{
    ImGuiIO& io = ImGui::GetIO();
    const float s = OverlayScale();
    const float w = float(std::max(GR_ClientWidth(), 0)), h = float(std::max(GR_ClientHeight(), 0));
    io.DisplaySize = ImVec2(w / s, h / s);
    // Dear ImGui needs a positive step; the manual clock can give 0.
    const double dt = double(Game_State().deltaTime) / 1000000.0;
    io.DeltaTime = dt > 0 && dt < 10 ? float(dt) : 1.0f / 60.0f;
    if (!(io.DeltaTime > 0)) io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(float(Input_GetDeviceX(0)) / s, float(Input_GetDeviceY(0)) / s);
    // A press and release between two polls reaches the frame as a release
    // only: Dear ImGui is given the button down for this frame (and up at the
    // next), so the click still lands.
    for (int32_t b = 0; b < 3; ++b) {
        const bool released = IO_MouseButtonReleasedTable(b + 1, 0);
        const bool quickClick = released && !s_mouseFed[b] && !s_mouseReleasedFed[b];
        io.MouseDown[b] = s_mouseFed[b] = IO_MouseButtonDownTable(b + 1, 0) || quickClick;
        s_mouseReleasedFed[b] = released;
    }
    const float wheelV = IO_MouseWheelV(0), wheelH = IO_MouseWheelH(0);
    io.MouseWheel = std::isfinite(wheelV) ? wheelV : 0.0f;
    io.MouseWheelH = std::isfinite(wheelH) ? wheelH : 0.0f;
    for (int32_t c = 0; c < 256; ++c) {
        const int32_t k = DebugOverlay_VirtualKeyToImGuiKey(c);
        // A key pressed and released between two polls is down for this frame.
        if (k >= 0) io.KeysDown[k] = IO_KeyDown(c) || IO_KeyPressed(c);
    }
    // Every frame, so a released modifier is released for Dear ImGui too.
    io.KeyCtrl = IO_KeyDown(0x11);
    io.KeyShift = IO_KeyDown(0x10);
    io.KeyAlt = IO_KeyDown(0x12);
    io.KeySuper = IO_KeyDown(0x5B) || IO_KeyDown(0x5C);
}

void DebugOverlay_OnChar(uint32_t code)
{
    if (!DebugOverlay_ImGuiReady()) return;
    ImGui::GetIO().AddInputCharacter(code);
}

bool DebugOverlay_CreateFontTexture()
{
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!s_fontTexture) s_fontTexture = GR_Texture_Create(width, height, 0, kCreatePersistent, 6);
    if (s_fontTexture && pixels && s_fontTexture->width == width && s_fontTexture->height == height)
        std::memcpy(s_fontTexture->pixels.data(), pixels, size_t(width) * size_t(height) * 4);
    io.Fonts->SetTexID(static_cast<ImTextureID>(s_fontTexture));
    return true;
}

void DebugOverlay_DropFontTexture()
{
    if (s_fontTexture) {
        GR_Texture_ForceRelease(s_fontTexture);
        GR_Texture_Release(s_fontTexture);
    }
    s_fontTexture = nullptr;
    if (DebugOverlay_ImGuiReady()) ImGui::GetIO().Fonts->SetTexID(nullptr);
}

GRTexture* DebugOverlay_FontTexture() { return s_fontTexture; }

void DebugOverlay_SetupRenderState()
{
    GR_SetViewToRect(0, 0, float(GR_ClientWidth()), float(GR_ClientHeight()), 0);
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 0);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_LIGHTING, 0);
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
}

void DebugOverlay_RenderDrawData(ImDrawData* data)
{
    if (!data || GR_D3D_Device == nullptr) return;
    const int32_t fbWidth = int32_t(data->DisplaySize.x * data->FramebufferScale.x);
    const int32_t fbHeight = int32_t(data->DisplaySize.y * data->FramebufferScale.y);
    if (fbWidth <= 0 || fbHeight <= 0) return;

    GR_VertexBatch_Flush();
    g_RenderStateManager.PushState();
    float view[16], projection[16];
    GR_Matrix_Get(MATRIX_VIEW, view);
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    const SpriteCullKeep cull;
    SetupDrawState();

    const ImVec2 offset = data->DisplayPos, scale = data->FramebufferScale;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const int32_t vertexCount = list->VtxBuffer.Size;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) SetupDrawState();
                else cmd.UserCallback(list, &cmd);
                continue;
            }
            const float x1 = (cmd.ClipRect.x - offset.x) * scale.x, y1 = (cmd.ClipRect.y - offset.y) * scale.y;
            const float x2 = (cmd.ClipRect.z - offset.x) * scale.x, y2 = (cmd.ClipRect.w - offset.y) * scale.y;
            if (!(x2 > x1) || !(y2 > y1) || cmd.ElemCount == 0) continue;
            if (cmd.IdxOffset + cmd.ElemCount > uint32_t(list->IdxBuffer.Size)) continue;
            GR_VertexBatch_Flush();
            // The clip rectangle's corner and size, each cut to an integer (a part left of
            // or above the target, which Dear ImGui does not make, is cut off).
            int32_t sx = int32_t(x1), sy = int32_t(y1), sw = int32_t(x2 - x1), sh = int32_t(y2 - y1);
            if (sx < 0) sw += sx, sx = 0;
            if (sy < 0) sh += sy, sy = 0;
            GR_SetScissor(sx, sy, std::max(sw, 0), std::max(sh, 0));
            auto* texture = static_cast<GRTexture*>(cmd.TextureId);
            int32_t left = int32_t(cmd.ElemCount);
            uint32_t at = cmd.IdxOffset;
            // Large commands go in whole triangles of at most what one reservation takes.
            const int32_t chunkLimit = std::max(GR_VertexBatch_MaxVertices() / 3 * 3, 3);
            while (left > 0) {
                const int32_t chunk = std::min(left, chunkLimit);
                auto* out = static_cast<GRVertexTextured*>(
                    GR_VertexBatch_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURE_COLOUR_POSITION, chunk));
                if (!out) break;
                for (int32_t i = 0; i < chunk; ++i) {
                    const uint32_t vi = uint32_t(indices[at + uint32_t(i)]) + cmd.VtxOffset;
                    if (vi >= uint32_t(vertexCount)) {
                        out[i] = GRVertexTextured{0, 0, 0, 0, 0, 0};
                        continue;
                    }
                    const ImDrawVert& v = vertices[vi];
                    out[i] = GRVertexTextured{v.uv.x, v.uv.y, v.col, v.pos.x * scale.x, v.pos.y * scale.y, 0.0f};
                }
                at += uint32_t(chunk);
                left -= chunk;
            }
        }
    }
    GR_VertexBatch_Flush();
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_Matrix_Set(MATRIX_PROJECTION, projection);
    g_RenderStateManager.PopState(true);
    // The whole window again, for what the frame's end draws after the overlay.
    GR_SetScissor(0, 0, GR_ClientWidth(), GR_ClientHeight());
}
