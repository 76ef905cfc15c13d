/*
 * Keeps the one table of eight script lights and the functions that scripts call to change or read
 * it. A setter checks its arguments, writes the table and then passes the same values to the
 * matching GR_ call, so the table and the render state change together. Getters answer from the
 * table alone. The table is created on first use, and LightTable_Reset puts it back to its start
 * values without calling the render state.
 */
#include "gfx/light_table.h"

#include <cmath>

#include "builtins/lights.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "gfx/render_state.h"

namespace {

LightTable LightStartTable()
{
    // Zeroing everything already gives disabled directional lights (type 0) with lighting off, so
    // the ambient colour is the one value left to set.
    LightTable t{};
    t.ambient = 0xFF000000u;
    return t;
}

LightTable& Lights()
{
    static LightTable table = LightStartTable();
    return table;
}

constexpr char kIndexMessage[] = "Light index out of range - must be between 0 and 7 (inclusive)";

// The light index of argument 0, or -1 after the report. Calls with fewer
// arguments than the builtin reads are refused the same way.
int32_t LightIndexArgument(int argc, RValue* args, int needed)
{
    // Both refusals report and return -1, so a caller that returns on a negative index leaves the
    // table and the render state untouched. The count is checked first because the index is read
    // from args.
    if (argc < needed) {
        Runtime_ReportError("%s: Illegal argument count expected %d got %d",
                            g_pCurrentBuiltin ? g_pCurrentBuiltin->name : "draw_light", needed, argc);
        return -1;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    if (index < 0 || index > 7) {
        Runtime_ReportError("%s", kIndexMessage);
        return -1;
    }
    return index;
}

void SetLightColour(float* out, uint32_t colour)
{
    // Red is the lowest byte, then green, then blue. For 0xFF0080FF the bytes are 255, 128 and 0,
    // which gives about 1.0, 0.502 and 0.0.
    for (int i = 0; i < 3; ++i) out[i] = float((colour >> (8 * i)) & 0xFF) * 0.003921569f;
    out[3] = 1.0f;
}

void F_LightDefineDirection(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t i = LightIndexArgument(argc, args, 5);
    if (i < 0) return;
    float d[3] = {Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3)};
    // Whatever the script put in the top byte, the colour handed on is opaque, matching the alpha
    // of 1 that SetLightColour stores.
    const uint32_t colour = uint32_t(Arg_GetInt32(args, 4)) | 0xFF000000u;
    // Scales the direction to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    const float scale = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& v : d) v *= scale;
    LightTable& t = Lights();
    // The table holds the vector pointing back towards the light, here (0, -0.6, -0.8), while
    // GR_Light_SetDirectional below gets the direction as the light travels.
    for (int k = 0; k < 3; ++k) t.directions[i][k] = -d[k];
    t.directions[i][3] = 1.0f;
    // Clears what an earlier point definition of the same slot may have left, since the type of a
    // light can change between calls.
    for (float& v : t.positions[i]) v = 0.0f;
    t.types[i] = 0;
    SetLightColour(t.colours[i], colour);
    GR_Light_SetDirectional(i, d[0], d[1], d[2], colour);
}

void F_LightDefinePoint(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t i = LightIndexArgument(argc, args, 6);
    if (i < 0) return;
    const float p[4] = {Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4)};
    const uint32_t colour = uint32_t(Arg_GetInt32(args, 5)) | 0xFF000000u;
    LightTable& t = Lights();
    t.types[i] = 1;
    // The counterpart of the directional case: a slot that held a direction before must not keep
    // it, nor its w of 1.
    for (float& v : t.directions[i]) v = 0.0f;
    for (int k = 0; k < 4; ++k) t.positions[i][k] = p[k];
    SetLightColour(t.colours[i], colour);
    GR_Light_SetPoint(i, p[0], p[1], p[2], p[3], colour);
}

void F_LightEnable(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t i = LightIndexArgument(argc, args, 2);
    if (i < 0) return;
    const bool on = Arg_GetBool(args, 1);
    // Touches just the enabled factor, so a light can be switched on before or after it is
    // defined.
    Lights().enabled[i] = on ? 1.0f : 0.0f;
    GR_Light_Enable(i, on);
}

void F_LightDefineAmbient(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_ReportError("draw_light_define_ambient: Illegal argument count expected 1 got %d", argc);
        return;
    }
    const uint32_t colour = uint32_t(Arg_GetInt32(args, 0));
    // Stored exactly as given, with no alpha forced in, unlike the light colours.
    Lights().ambient = colour;
    GR_Light_SetAmbient(colour);
}

void F_LightGetAmbient(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // A double holds every 32-bit value exactly, so the start value 0xFF000000 reads back as
    // 4278190080.
    RValue_AssignReal(&result, double(Lights().ambient));
}

void F_LightGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) {
        Runtime_ReportError("draw_light_get() - wrong number of arguments - should take light index");
        return;
    }
    const int32_t i = Arg_GetInt32(args, 0);
    if (i < 0 || i > 7) {
        Runtime_ReportError("draw_light_get() - light index out of range");
        return;
    }
    const LightTable& t = Lights();
    // The answer is laid out as enabled, type, three coordinates, range, colour. Entries not named
    // here start at 0.
    double v[7] = {t.enabled[i], double(t.types[i])};
    if (t.types[i] == 1) {
        for (int k = 0; k < 4; ++k) v[2 + k] = t.positions[i][k];
    } else {
        // Undoes the stored negation, so the script sees its own direction again, but normalised:
        // a light defined with (0, 3, 4) answers about (0, 0.6, 0.8). The range slot is a fixed 1.
        for (int k = 0; k < 3; ++k) v[2 + k] = -t.directions[i][k];
        v[5] = 1.0;
    }
    uint32_t colour = 0;
    // Packs the channels back with red lowest. A defined light has alpha 1 and so gets 0xFF in the
    // top byte; one never defined gives 0.
    for (int k = 0; k < 4; ++k) colour |= uint32_t(uint8_t(t.colours[i][k] * 255.0f)) << (8 * k);
    v[6] = double(colour);
    RValue_NewArray(&result, 7);
    for (int k = 0; k < 7; ++k) RValue_AssignReal(result.arr->ItemAt(k), v[k]);
}

void F_LightSetLighting(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        Runtime_ReportError("draw_set_lighting: Illegal argument count expected 1 got %d", argc);
        return;
    }
    const uint8_t on = Arg_GetBool(args, 0) ? 1 : 0;
    Lights().lightingEnabled = on;
    GR_SetLighting(on);
}

void F_LightGetLighting(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, Lights().lightingEnabled ? 1.0 : 0.0);
}

} // namespace

const LightTable& LightTable_Get() { return Lights(); }

void LightTable_Reset() { Lights() = LightStartTable(); }

void GFX_RegisterLightBuiltins()
{
    Code_Function_Add("draw_light_define_direction", F_LightDefineDirection, 5);
    Code_Function_Add("draw_light_define_point", F_LightDefinePoint, 6);
    Code_Function_Add("draw_light_enable", F_LightEnable, 2);
    Code_Function_Add("draw_light_define_ambient", F_LightDefineAmbient, 1);
    Code_Function_Add("draw_light_get_ambient", F_LightGetAmbient, 0);
    Code_Function_Add("draw_light_get", F_LightGet, 1);
    Code_Function_Add("draw_set_lighting", F_LightSetLighting, 1);
    Code_Function_Add("draw_get_lighting", F_LightGetLighting, 0);
}
