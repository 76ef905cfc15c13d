/*
 * Keeps one light table and one change word as file-local state. The setters edit the table
 * through SetLight or SetColour and raise kLightingChanged; the renderer reads both through
 * Light_Table and Light_ChangeFlags.
 */
#include "builtins/lights.h"

namespace {

GR_LightConstants MakeStartTable()
{
    // The braces zero the whole table, so only non-zero start values need a line.
    GR_LightConstants t{};
    t.colour[0][0] = 1.0f;
    t.ambient[3] = 1.0f;
    return t;
}

GR_LightConstants s_lights = MakeStartTable();
uint32_t s_changeFlags = 0;

void SetColour(float* out, uint32_t colour)
{
    // For example 0x0000FF gives 1, 0, 0; bits above the 24 colour bits are ignored.
    out[0] = static_cast<float>((colour & 0xFF) / 255.0);
    out[1] = static_cast<float>(((colour >> 8) & 0xFF) / 255.0);
    out[2] = static_cast<float>(((colour >> 16) & 0xFF) / 255.0);
    out[3] = 1.0f;
}

bool InRange(int32_t index) { return index >= 0 && index < kLightCount; }

void SetLight(int32_t index, int32_t kind, float x, float y, float z, float range, uint32_t colour)
{
    if (!InRange(index)) return;
    s_lights.kind[index] = kind;
    SetColour(s_lights.colour[index], colour);
    s_lights.vector[index][0] = x;
    s_lights.vector[index][1] = y;
    s_lights.vector[index][2] = z;
    // A directional light leaves the range stored earlier at this index as it was.
    if (kind == 1) s_lights.range[index] = range;
    // Or-ing keeps the other bits of the word.
    s_changeFlags |= kLightingChanged;
}

} // namespace

const GR_LightConstants& Light_Table() { return s_lights; }
uint32_t& Light_ChangeFlags() { return s_changeFlags; }

void Light_Reset()
{
    s_lights = MakeStartTable();
    s_changeFlags |= kLightingChanged;
}

void GR_Light_SetDirectional(int32_t index, float x, float y, float z, uint32_t colour)
{
    SetLight(index, 0, x, y, z, 0, colour);
}

void GR_Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour)
{
    SetLight(index, 1, x, y, z, range, colour);
}

void GR_Light_Enable(int32_t index, bool on)
{
    if (!InRange(index)) return;
    s_lights.enabled[index] = on ? 1 : 0;
    s_changeFlags |= kLightingChanged;
}

void GR_Light_SetAmbient(uint32_t colour)
{
    SetColour(s_lights.ambient, colour);
    s_changeFlags |= kLightingChanged;
}
