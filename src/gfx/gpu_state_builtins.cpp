/*
 * Implements the script calls that read and change GPU state: blending, depth test, stencil, fog,
 * samplers, scissor and the state stack. State values are turned into 32-bit words for the one
 * global render state manager, with floats carried as bit patterns, so a getter has to undo what
 * its setter did. Calls of the same shape share a template function whose index picks a row in a
 * constant table; the others have functions of their own. A typical handler stores a fallback
 * number in result before checking its arguments, so an early return still answers. Two key tables
 * let the whole state travel through a ds_map.
 */
#include "gfx/gpu_state_builtins.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "builtins/debug_builtins.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/console.h"
#include "runner/game_header.h"

namespace {

// The state lives in the global manager, so script calls and other users of that object see each
// other's changes. Nothing is cached here.
RenderStateManager& Rs() { return g_RenderStateManager; }

// ---- the map keys ----

struct GsKey {
    // For a render state this is the full map key. For a sampler state it is only the prefix, and
    // the stage number follows it, as in "addressu5".
    const char* name;
    // An RS_ constant in the render table and an SS_ constant in the sampler table. A state with
    // no entry, such as RS_BLENDOP, is neither written by gpu_get_state nor applied by
    // gpu_set_state.
    int32_t index;
};
// Render states in the order gpu_get_state writes them.
constexpr GsKey kGsRenderKeys[] = {
    {"blendenable", RS_ALPHABLENDENABLE}, {"ztestenable", RS_ZTESTENABLE},
    {"zfunc", RS_ZFUNC},                  {"zwriteenable", RS_ZWRITEENABLE},
    {"fogenable", RS_FOGENABLE},          {"fogcolor", RS_FOGCOLOR},
    {"fogstart", RS_FOGSTART},            {"fogend", RS_FOGEND},
    {"cullmode", RS_CULLMODE},            {"srcblend", RS_SRCBLEND},
    {"destblend", RS_DESTBLEND},          {"srcblendalpha", RS_SRCBLENDALPHA},
    {"destblendalpha", RS_DESTBLENDALPHA}, {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE},
    {"colorwriteenable", RS_COLORWRITEENABLE}, {"alphatestenable", RS_ALPHATESTENABLE},
    {"alphatestref", RS_ALPHAREF},        {"alphatestfunc", RS_ALPHAFUNC},
    {"stencilenable", RS_STENCILENABLE},  {"stencilfunc", RS_STENCILFUNC},
    {"stencilref", RS_STENCILREF},        {"stencilreadmask", RS_STENCILMASK},
    {"stencilwritemask", RS_STENCILWRITEMASK}, {"stencilfail", RS_STENCILFAIL},
    {"stencilzfail", RS_STENCILZFAIL},    {"stencilpass", RS_STENCILPASS},
};
// Sampler states in the order gpu_get_state writes them.
constexpr GsKey kGsSamplerKeys[] = {
    {"magfilter", SS_MAGFILTER}, {"minfilter", SS_MINFILTER}, {"mipfilter", SS_MIPFILTER},
    {"addressu", SS_ADDRESSU},   {"addressv", SS_ADDRESSV},   {"mipmip", SS_MINMIP},
    {"maxmip", SS_MAXMIP},       {"mipbias", SS_MIPBIAS},     {"maxaniso", SS_MAXANISOTROPY},
    {"mipenable", SS_MIPENABLE},
};

// These states keep a float in their 32-bit word. gpu_get_state and gpu_set_state both ask here,
// so that one side packs with FloatBits exactly where the other unpacks with BitsFloat; a new
// float state in the key table has to be added here too.
bool GsRenderIsFloat(int32_t index) { return index == RS_FOGSTART || index == RS_FOGEND; }
// The sampler counterpart of the test above. It has to agree with the GSS_FLOAT rows of
// kGsSamplers, because the same word can be written by a single setter and read back through the
// map.
bool GsSamplerIsFloat(int32_t index) { return index == SS_MINMIP || index == SS_MAXMIP || index == SS_MIPBIAS; }

// ---- helpers ----

void GsSetNumber(RValue& result, double d) { RValue_AssignReal(&result, d); }

// Replaces result with a new array of count reals. The values pointer must cover count elements,
// and the callers pass small local arrays of exactly that size.
void GsReturnArray(RValue& result, const double* values, int32_t count)
{
    // Result may already hold a reference, so it is released before the new array overwrites the
    // field.
    RValue_FreeIfRef(&result);
    RValue_NewArray(&result, count);
    for (int32_t i = 0; i < count; ++i) RValue_AssignReal(result.arr->ItemAt(i), values[i]);
}

// The array of an argument when it has the length (exact, or at least when atLeast).
const ArrayRecord* GsArrayArg(const RValue* v, int32_t length, bool atLeast)
{
    // The kind is tested before the array pointer is used, and an array value without a record
    // counts as no array, so callers have a single null case to handle.
    if (RValue_Kind(v) != RV_ARRAY || v->arr == nullptr) return nullptr;
    const int32_t n = v->arr->Length();
    return (atLeast ? n >= length : n == length) ? v->arr : nullptr;
}

// Reads n 32-bit integers from the arguments, or from one array argument of
// exactly (or at least) n elements; false after reporting the messages.
bool GsReadInts(int argc, RValue* args, int32_t n, bool atLeast, const char* countMessage,
                const char* arrayMessage, int32_t* out)
{
    // The separate-argument form is tested first. Callers ask for 2 or 4 values, so a single
    // argument can only mean the array form; with n equal to 1 the array form could never be
    // reached.
    if (argc == n) {
        for (int32_t i = 0; i < n; ++i) out[i] = Arg_GetInt32(args, i);
        return true;
    }
    if (argc != 1) {
        // The text goes through "%s" so that a percent sign in a message is never taken as a
        // format directive.
        Runtime_ReportError("%s", countMessage);
        return false;
    }
    const ArrayRecord* a = GsArrayArg(&args[0], n, atLeast);
    if (a == nullptr) {
        Runtime_ReportError("%s", arrayMessage);
        return false;
    }
    // Each cell is treated as an argument list of length one, hence index 0. With atLeast set,
    // elements beyond the first n are ignored: a three-element array given to
    // gpu_set_blendmode_ext uses its first two.
    for (int32_t i = 0; i < n; ++i) out[i] = Arg_GetInt32(a->ItemAt(i), 0);
    return true;
}

// Maps a script equation number to the number kept in RS_BLENDOP. Script value 1 and any unknown
// value fall to the default 0, so gpu_set_blendequation(9) stores 0 and reads back as 1.
uint32_t GsEquationStored(int32_t script)
{
    switch (script) {
    case 2: return 4;
    case 3: return 1;
    case 4: return 3;
    case 5: return 2;
    default: return 0;
    }
}
int32_t GsEquationScript(uint32_t stored)
{
    // Inverse of GsEquationStored, indexed by the stored number. Script 4 is stored as 3, and
    // kBack[3] gives 4 again. The two tables must change together, and a stored number outside 0
    // to 4 reads as 1.
    static const int32_t kBack[5] = {1, 3, 5, 4, 2};
    return stored < 5 ? kBack[stored] : 1;
}

// ---- single render states ----

enum GsRead : int32_t { GS_INT, GS_BOOL, GS_STENCILOP, GS_CMPFUNC };
// One plain setter. The row's position is the template argument of F_GsSetSingle, and registration
// takes name and function from the same row, so rows can be added or reordered without touching
// other code.
struct GsSingle {
    const char* name;
    int32_t state;
    // Picks the conversion and the range check: GS_BOOL goes through Arg_GetBool, the others
    // through Arg_GetInt32, and the stencil operation and comparison kinds must also lie in 1 to
    // 8.
    GsRead read;
    const char* message;
};
constexpr GsSingle kGsSetters[] = {
    {"gpu_set_ztestenable", RS_ZTESTENABLE, GS_INT,
     "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_zwriteenable", RS_ZWRITEENABLE, GS_BOOL,
     "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_alphatestenable", RS_ALPHATESTENABLE, GS_BOOL,
     "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_cullmode", RS_CULLMODE, GS_INT, "gpu_set_cullmode() - should be passed a single parameter"},
    {"gpu_set_zfunc", RS_ZFUNC, GS_INT, "gpu_set_zfunc() - should be passed a single parameter"},
    {"gpu_set_alphatestref", RS_ALPHAREF, GS_INT,
     "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
    {"gpu_set_blendenable", RS_ALPHABLENDENABLE, GS_INT,
     "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)"},
    {"gpu_set_stencil_enable", RS_STENCILENABLE, GS_BOOL, "gpu_set_stencil_enable() - should be passed a single parameter"},
    {"gpu_set_stencil_fail", RS_STENCILFAIL, GS_STENCILOP, "gpu_set_stencil_fail() - should be passed a single parameter"},
    {"gpu_set_stencil_depth_fail", RS_STENCILZFAIL, GS_STENCILOP,
     "gpu_set_stencil_depth_fail() - should be passed a single parameter"},
    {"gpu_set_stencil_pass", RS_STENCILPASS, GS_STENCILOP, "gpu_set_stencil_pass() - should be passed a single parameter"},
    {"gpu_set_stencil_func", RS_STENCILFUNC, GS_CMPFUNC, "gpu_set_stencil_func() - should be given a single parameter"},
    {"gpu_set_stencil_ref", RS_STENCILREF, GS_INT, "gpu_set_stencil_ref() - should be given a single parameter"},
    {"gpu_set_stencil_read_mask", RS_STENCILMASK, GS_INT,
     "gpu_set_stencil_read_mask() - should be given a single parameter"},
    {"gpu_set_stencil_write_mask", RS_STENCILWRITEMASK, GS_INT,
     "gpu_set_stencil_write_mask() - should be given a single parameter"},
};

// Shared body of the table-driven setters. Being a template on the row index, each instance is a
// plain function that can be registered, with no need to find out at run time which name was
// called. The result is -1 whether or not the state was set.
template <int K>
void F_GsSetSingle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const GsSingle& s = kGsSetters[K];
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("%s", s.message);
        return;
    }
    // GS_INT rows keep the number as given, even for some on/off states. gpu_set_blendenable(2)
    // stores 2, and the getter still answers 1 because its row has asFlag set.
    int32_t value = s.read == GS_BOOL ? int32_t(Arg_GetBool(args, 0)) : Arg_GetInt32(args, 0);
    // The range checks come before the write, so a rejected value leaves the current state as it
    // was.
    if (s.read == GS_STENCILOP && (value < 1 || value > 8)) {
        Runtime_ReportError("Invalid argument stencil_op - should be one of the stencilop_* constants");
        return;
    }
    if (s.read == GS_CMPFUNC && (value < 1 || value > 8)) {
        Runtime_ReportError("Invalid argument cmp_func - should be one of the cmpfunc_* constants");
        return;
    }
    // The cast keeps the bit pattern, so -1 given as a stencil mask becomes 0xFFFFFFFF, with all
    // bits set.
    Rs().SetRenderState(s.state, uint32_t(value));
}

// Getters of one state: name, state, whether the answer is 1/0, start value.
struct GsGetter {
    const char* name;
    int32_t state;
    // When set, any nonzero stored word is answered as 1, which hides the exact number a GS_INT
    // setter may have stored.
    bool asFlag;
};
constexpr GsGetter kGsGetters[] = {
    {"gpu_get_ztestenable", RS_ZTESTENABLE, true},
    {"gpu_get_zwriteenable", RS_ZWRITEENABLE, true},
    {"gpu_get_alphatestenable", RS_ALPHATESTENABLE, true},
    {"gpu_get_blendenable", RS_ALPHABLENDENABLE, true},
    {"gpu_get_stencil_enable", RS_STENCILENABLE, true},
    {"gpu_get_cullmode", RS_CULLMODE, false},
    {"gpu_get_zfunc", RS_ZFUNC, false},
    {"gpu_get_alphatestref", RS_ALPHAREF, false},
    {"gpu_get_stencil_fail", RS_STENCILFAIL, false},
    {"gpu_get_stencil_depth_fail", RS_STENCILZFAIL, false},
    {"gpu_get_stencil_pass", RS_STENCILPASS, false},
    {"gpu_get_stencil_func", RS_STENCILFUNC, false},
    {"gpu_get_stencil_ref", RS_STENCILREF, false},
    {"gpu_get_stencil_read_mask", RS_STENCILMASK, false},
    {"gpu_get_stencil_write_mask", RS_STENCILWRITEMASK, false},
    {"gpu_get_blendmode_src", RS_SRCBLEND, false},
    {"gpu_get_blendmode_dest", RS_DESTBLEND, false},
    {"gpu_get_blendmode_srcalpha", RS_SRCBLENDALPHA, false},
    {"gpu_get_blendmode_destalpha", RS_DESTBLENDALPHA, false},
};

// Argument check shared by the getters without parameters. The caller must have put its fallback
// in result first, because on false it returns at once and that fallback is the answer.
bool GsNoArgs(int argc, const char* name)
{
    if (argc == 0) return true;
    Runtime_ReportError("%s() - shouldn't take any arguments", name);
    return false;
}

// Shared body of the table-driven getters, one instance for each row of kGsGetters. A call with
// arguments reports an error and answers 0.
template <int K>
void F_GsGetSingle(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    const GsGetter& g = kGsGetters[K];
    GsSetNumber(result, 0);
    if (!GsNoArgs(argc, g.name)) return;
    const uint32_t v = Rs().GetRenderState(g.state);
    // The word is widened as unsigned, so a mask set with -1 reads back as 4294967295 and not as
    // -1.
    GsSetNumber(result, g.asFlag ? (v != 0 ? 1.0 : 0.0) : double(v));
}

// ---- blending, colour mask, fog ----

struct GsBlendMode {
    // Source factor, destination factor and equation, already in stored form. The equation must
    // not be passed through GsEquationStored again.
    uint32_t src, dest, equation;
};
// Expands a preset number into its three stored values. Mode 1 gives factors 5 and 2 with equation
// 0. Mode 0 and every unknown number share the default row, so an invalid preset selects the
// normal one without an error.
GsBlendMode GsBlendModeOf(int32_t mode)
{
    switch (mode) {
    case 1: return {5, 2, 0};
    case 2: return {5, 4, 0};
    case 3: return {1, 4, 0};
    case 4: return {2, 2, 3};
    case 5: return {5, 2, 2};
    default: return {5, 6, 0};
    }
}

// Applies a preset completely: factors, equation and the separate-alpha switch. An equation chosen
// earlier with gpu_set_blendequation is therefore replaced.
void F_GsSetBlendmode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    const GsBlendMode m = GsBlendModeOf(Arg_GetInt32(args, 0));
    Rs().SetRenderState(RS_SRCBLEND, m.src);
    Rs().SetRenderState(RS_DESTBLEND, m.dest);
    Rs().SetRenderState(RS_BLENDOP, m.equation);
    // The alpha factors are written although separate alpha is switched off below, because
    // gpu_get_blendmode compares the colour and alpha pairs and answers -1 when they differ.
    Rs().SetRenderState(RS_SRCBLENDALPHA, m.src);
    Rs().SetRenderState(RS_DESTBLENDALPHA, m.dest);
    Rs().SetRenderState(RS_BLENDOPALPHA, m.equation);
    Rs().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// Works the preset back from the stored factors alone; the equation is not looked at. The answer
// stays -1 when the alpha pair differs from the colour pair or when the pair is not one of the
// four listed, for example 5 and 6 giving 0.
void F_GsGetBlendmode(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, -1);
    if (!GsNoArgs(argc, "gpu_get_blendmode")) return;
    const uint32_t s = Rs().GetRenderState(RS_SRCBLEND), d = Rs().GetRenderState(RS_DESTBLEND);
    if (s != Rs().GetRenderState(RS_SRCBLENDALPHA) || d != Rs().GetRenderState(RS_DESTBLENDALPHA)) return;
    int32_t mode = -1;
    if (s == 5 && d == 6) mode = 0;
    else if (s == 5 && d == 2) mode = 1;
    else if (s == 5 && d == 4) mode = 2;
    else if (s == 1 && d == 4) mode = 3;
    GsSetNumber(result, mode);
}

// Sets both factors directly, from two arguments or an array of at least two. The factors are not
// range checked, and the equations are left alone, so one set by an earlier preset or
// gpu_set_blendequation stays in force.
void F_GsSetBlendmodeExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    int32_t v[2];
    if (!GsReadInts(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                    "gpu_set_blendmode_ext() - invalid array (must be 2 values)", v))
        return;
    Rs().SetRenderState(RS_SRCBLEND, uint32_t(v[0]));
    Rs().SetRenderState(RS_SRCBLENDALPHA, uint32_t(v[0]));
    Rs().SetRenderState(RS_DESTBLEND, uint32_t(v[1]));
    Rs().SetRenderState(RS_DESTBLENDALPHA, uint32_t(v[1]));
    Rs().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

// Takes colour source, colour destination, alpha source and alpha destination in that order.
// Unlike the two-factor call, its array must have exactly four elements.
void F_GsSetBlendmodeExtSepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    int32_t v[4];
    if (!GsReadInts(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                    "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", v))
        return;
    Rs().SetRenderState(RS_SRCBLEND, uint32_t(v[0]));
    Rs().SetRenderState(RS_DESTBLEND, uint32_t(v[1]));
    Rs().SetRenderState(RS_SRCBLENDALPHA, uint32_t(v[2]));
    Rs().SetRenderState(RS_DESTBLENDALPHA, uint32_t(v[3]));
    // The switch is what separates this call from the shared-factor ones, which write 0 here.
    Rs().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

// Answers only the colour pair. After a separate-alpha call the alpha pair may differ and has to
// be read with gpu_get_blendmode_ext_sepalpha.
void F_GsGetBlendmodeExt(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, -1);
    if (!GsNoArgs(argc, "gpu_get_blendmode_ext")) return;
    const double v[2] = {double(Rs().GetRenderState(RS_SRCBLEND)), double(Rs().GetRenderState(RS_DESTBLEND))};
    GsReturnArray(result, v, 2);
}

// Returns the four factors in the order the matching setter takes them, so the array can be handed
// straight back to it.
void F_GsGetBlendmodeExtSepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, -1);
    if (!GsNoArgs(argc, "gpu_get_blendmode_ext_sepalpha")) return;
    const double v[4] = {double(Rs().GetRenderState(RS_SRCBLEND)), double(Rs().GetRenderState(RS_DESTBLEND)),
                         double(Rs().GetRenderState(RS_SRCBLENDALPHA)),
                         double(Rs().GetRenderState(RS_DESTBLENDALPHA))};
    GsReturnArray(result, v, 4);
}

// Uses one equation for colour and alpha and leaves the factors untouched.
void F_GsSetBlendequation(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("gpu_set_blendequation() - should be passed a single parameter");
        return;
    }
    const uint32_t e = GsEquationStored(Arg_GetInt32(args, 0));
    Rs().SetRenderState(RS_BLENDOP, e);
    Rs().SetRenderState(RS_BLENDOPALPHA, e);
    // Also ends a separation begun by gpu_set_blendmode_ext_sepalpha. The alpha factors it stored
    // stay in the manager, but the switch is now off.
    Rs().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}

void F_GsSetBlendequationSepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    if (argc != 2) {
        Runtime_ReportError("gpu_set_blendequation_sepalpha() - should be passed two parameters");
        return;
    }
    const uint32_t e = GsEquationStored(Arg_GetInt32(args, 0)), a = GsEquationStored(Arg_GetInt32(args, 1));
    Rs().SetRenderState(RS_BLENDOP, e);
    Rs().SetRenderState(RS_BLENDOPALPHA, a);
    // The switch is shared by equations and factors, so turning it on here also concerns whatever
    // alpha factors are stored at that moment.
    Rs().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
}

// Reads the colour equation only, translated back to the script's numbering. A call with arguments
// answers 0, which is not a number GsEquationScript can return.
void F_GsGetBlendequation(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, 0);
    if (!GsNoArgs(argc, "gpu_get_blendequation")) return;
    GsSetNumber(result, GsEquationScript(Rs().GetRenderState(RS_BLENDOP)));
}

void F_GsGetBlendequationSepalpha(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, -1);
    if (!GsNoArgs(argc, "gpu_get_blendequation_sepalpha")) return;
    const double v[2] = {double(GsEquationScript(Rs().GetRenderState(RS_BLENDOP))),
                         double(GsEquationScript(Rs().GetRenderState(RS_BLENDOPALPHA)))};
    GsReturnArray(result, v, 2);
}

void F_GsSetColourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    int32_t v[4];
    if (!GsReadInts(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                    "gpu_set_colourwriteenable() - invalid array (must be 4 values)", v))
        return;
    // Any nonzero value counts as on. The first argument becomes bit 0 and the fourth bit 3, so
    // (1, 0, 1, 1) gives 1 + 4 + 8 = 13.
    const uint32_t mask = (v[3] != 0 ? 8u : 0u) | (v[2] != 0 ? 4u : 0u) | (v[1] != 0 ? 2u : 0u) | (v[0] != 0 ? 1u : 0u);
    Rs().SetRenderState(RS_COLORWRITEENABLE, mask);
}

void F_GsGetColourwriteenable(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, 0);
    if (!GsNoArgs(argc, "gpu_get_colorwriteenable_r")) return;
    const uint32_t m = Rs().GetRenderState(RS_COLORWRITEENABLE);
    // Splits the mask lowest bit first, matching the setter's argument order: 13 becomes 1, 0, 1,
    // 1.
    const double v[4] = {double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double((m >> 3) & 1)};
    GsReturnArray(result, v, 4);
}

// Accepts four arguments or one array of exactly four elements. Both forms end up behind the same
// pointer, so the reading code below exists once.
void F_GsSetFog(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    const RValue* from = args;
    if (argc == 1) {
        const ArrayRecord* a = GsArrayArg(&args[0], 4, false);
        if (a == nullptr) {
            Runtime_ReportError("gpu_set_fog() - invalid array (must be 4 values)");
            return;
        }
        // From here the array's cells are read as if they were an argument list. This depends on
        // the array keeping its elements next to each other in memory, since indexes 1 to 3 are
        // taken from this first cell.
        from = a->ItemAt(0);
    } else if (argc != 4) {
        Runtime_ReportError("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
        return;
    }
    const int32_t enable = Arg_GetInt32(from, 0);
    const int32_t colour = Arg_GetInt32(from, 1);
    const float start = Arg_GetFloat(from, 2), end = Arg_GetFloat(from, 3);
    Rs().SetRenderState(RS_FOGENABLE, uint32_t(enable));
    // Switching fog off leaves the stored colour and range alone, so gpu_get_fog still reports the
    // last ones after a disabling call.
    if (enable == 0) return;
    // Only the low 24 bits of the script's colour are kept and the top byte is forced to 0xFF:
    // colour 255 is stored as 0xFF0000FF.
    Rs().SetRenderState(RS_FOGCOLOR, 0xFF000000u | (uint32_t(colour) & 0xFFFFFFu));
    // Render states are 32-bit words, so both distances are stored as float bit patterns.
    // Converting them to integers would lose the fraction, and BitsFloat in the getter would then
    // yield nonsense.
    Rs().SetRenderState(RS_FOGSTART, FloatBits(start));
    Rs().SetRenderState(RS_FOGEND, FloatBits(end));
}

// Returns enable, colour, start and end in the setter's order. The colour is the stored word,
// including the 0xFF top byte. Arguments are ignored and not reported.
void F_GsGetFog(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const double v[4] = {Rs().GetRenderState(RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                         double(Rs().GetRenderState(RS_FOGCOLOR)),
                         double(BitsFloat(Rs().GetRenderState(RS_FOGSTART))),
                         double(BitsFloat(Rs().GetRenderState(RS_FOGEND)))};
    GsReturnArray(result, v, 4);
}

// ---- samplers ----

enum GsSamplerKind : int32_t { GSS_FILTER, GSS_REPEAT, GSS_INT, GSS_FLOAT, GSS_ANISO };
struct GsSampler {
    // Chooses how a value is converted on the way in and out, in GsSamplerWrite and GsSamplerRead.
    // GSS_FILTER and GSS_REPEAT also mean that the setter covers two states.
    GsSamplerKind kind;
    // For the two paired kinds this must be the first state of the pair, because the setter also
    // writes the state numbered one higher.
    int32_t state;
    const char* setName;
    // A second script name for the same function, or null when there is none; registration tests
    // for null. The same holds for getAlias.
    const char* setAlias;
    const char* getName;
    const char* getAlias;
    // Complete error texts, one for each of the four call forms, since the wording is not uniform
    // enough to be built from the name.
    const char* setMessage;
    const char* setExtMessage;
    const char* getMessage;
    const char* getExtMessage;
};
constexpr GsSampler kGsSamplers[] = {
    {GSS_FILTER, SS_MAGFILTER, "gpu_set_texfilter", "gpu_set_tex_filter", "gpu_get_texfilter", "gpu_get_tex_filter",
     "gpu_set_texfilter() - should be passed a single parameter",
     "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)",
     "gpu_get_texfilter() - shouldn't take any arguments",
     "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
    {GSS_REPEAT, SS_ADDRESSU, "gpu_set_texrepeat", "gpu_set_tex_repeat", "gpu_get_texrepeat", "gpu_get_tex_repeat",
     "gpu_set_texrepeat() - should be passed a single parameter",
     "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
     "gpu_get_texrepeat() - shouldn't take any arguments",
     "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
    {GSS_INT, SS_MIPFILTER, "gpu_set_tex_mip_filter", nullptr, "gpu_get_tex_mip_filter", nullptr,
     "gpu_set_texmipfilter() - should be passed a single parameter",
     "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)",
     "gpu_get_texmipfilter() - shouldn't take any arguments",
     "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
    {GSS_FLOAT, SS_MINMIP, "gpu_set_tex_min_mip", nullptr, "gpu_get_tex_min_mip", nullptr,
     "gpu_set_texminmip() - should be passed a single parameter",
     "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)",
     "gpu_get_texminmip() - shouldn't take any parameters",
     "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
    {GSS_FLOAT, SS_MAXMIP, "gpu_set_tex_max_mip", nullptr, "gpu_get_tex_max_mip", nullptr,
     "gpu_set_texmaxmip() - should be passed a single parameter",
     "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)",
     "gpu_get_texmaxmip() - shouldn't take any parameters", "gpu_get_texmaxmip_ext() - should take stage index"},
    {GSS_FLOAT, SS_MIPBIAS, "gpu_set_tex_mip_bias", nullptr, "gpu_get_tex_mip_bias", nullptr,
     "gpu_set_texmipbias() - should be passed a single parameter",
     "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)",
     "gpu_get_texmipbias() - shouldn't take any parameters",
     "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
    {GSS_ANISO, SS_MAXANISOTROPY, "gpu_set_tex_max_aniso", nullptr, "gpu_get_tex_max_aniso", nullptr,
     "gpu_set_texmaxaniso() - should be passed a single parameter",
     "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)",
     "gpu_get_texmaxaniso() - shouldn't take any parameters", "gpu_get_texmaxaniso_ext() - should take stage index"},
    {GSS_INT, SS_MIPENABLE, "gpu_set_tex_mip_enable", nullptr, "gpu_get_tex_mip_enable", nullptr,
     "gpu_set_texmipenable() - should be passed a single parameter",
     "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)",
     "gpu_get_texmipenable() - shouldn't take any parameters", "gpu_get_texmipenable_ext() - should take stage index"},
};
// Sizes both the registration sequence and the name buffer in GsExtName, so a new table row is
// picked up by both.
constexpr int kGsSamplerCount = int(sizeof(kGsSamplers) / sizeof(kGsSamplers[0]));

// Writes the setter's value on one stage, or all 8 when stage is -1.
// False (nothing written) when an anisotropy is out of range.
bool GsSamplerWrite(const GsSampler& s, const RValue* value, int32_t stage)
{
    uint32_t v = 0;
    switch (s.kind) {
    case GSS_FILTER: v = Arg_GetBool(value, 0) ? 1 : 0; break;
    // Stored the other way round from the script's flag: repeat on is 0 and repeat off is 1.
    // GsSamplerRead turns it back.
    case GSS_REPEAT: v = Arg_GetBool(value, 0) ? 0 : 1; break;
    case GSS_FLOAT: v = FloatBits(Arg_GetFloat(value, 0)); break;
    case GSS_INT: v = uint32_t(Arg_GetInt32(value, 0)); break;
    case GSS_ANISO: {
        const int32_t n = Arg_GetInt32(value, 0);
        // Checked before the loop, so a bad value cannot leave some stages changed and others not.
        if (n < 1 || n > 16) {
            g_DebugConsole.Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
            return false;
        }
        v = uint32_t(n);
        break;
    }
    }
    const bool pair = s.kind == GSS_FILTER || s.kind == GSS_REPEAT;
    for (int32_t st = 0; st < kSamplerStages; ++st) {
        // A negative stage lets every stage through; otherwise one matches. A stage at or above
        // kSamplerStages matches none, so nothing is written.
        if (stage >= 0 && st != stage) continue;
        Rs().SetSamplerState(st, s.state, v);
        // One script setting drives two neighbouring states here: the row for SS_MAGFILTER or
        // SS_ADDRESSU also writes the state that follows it.
        if (pair) Rs().SetSamplerState(st, s.state + 1, v);
    }
    return true;
}

// The form without a stage. It passes -1, so all stages get the value and any earlier difference
// made through an _ext call is overwritten.
template <int K>
void F_GsSamplerSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const GsSampler& s = kGsSamplers[K];
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("%s", s.setMessage);
        return;
    }
    GsSamplerWrite(s, &args[0], -1);
}

template <int K>
void F_GsSamplerSetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const GsSampler& s = kGsSamplers[K];
    GsSetNumber(result, -1);
    if (argc != 2) {
        Runtime_ReportError("%s", s.setExtMessage);
        return;
    }
    const int32_t stage = Arg_GetInt32(args, 0);
    // GsSamplerWrite repeats this check, but a bad stage returns before reaching it. Testing here
    // reports a wrong anisotropy whatever the stage is.
    if (s.kind == GSS_ANISO) {
        const int32_t n = Arg_GetInt32(args, 1);
        if (n < 1 || n > 16) {
            g_DebugConsole.Output("gpu_set_tex_max_aniso() - value must be between 1 and 16");
            return;
        }
    }
    // This has to come before the write, because GsSamplerWrite takes a negative stage to mean all
    // of them. A script passing -1 would otherwise change all 8 stages; here it changes nothing.
    if (stage < 0 || stage >= kSamplerStages) return;
    GsSamplerWrite(s, &args[1], stage);
}

// Shared by both getter forms. A stage outside the range is not an error: it answers 0 for filter
// and repeat and -1 for the other kinds.
void GsSamplerRead(RValue& result, const GsSampler& s, int32_t stage)
{
    const bool flag = s.kind == GSS_FILTER || s.kind == GSS_REPEAT;
    GsSetNumber(result, flag ? 0 : -1);
    if (stage < 0 || stage >= kSamplerStages) return;
    // For the paired kinds only the first state is read. If the two were set differently through
    // gpu_set_state, the second one does not show in the answer.
    const uint32_t v = Rs().GetSamplerState(stage, s.state);
    switch (s.kind) {
    case GSS_FILTER: GsSetNumber(result, v == 1 ? 1 : 0); break;
    case GSS_REPEAT: GsSetNumber(result, v == 0 ? 1 : 0); break;
    case GSS_FLOAT: GsSetNumber(result, double(BitsFloat(v))); break;
    // The word goes back through a signed integer, so a stored 0xFFFFFFFF is answered as -1,
    // unlike the render state getters, which widen it as unsigned.
    default: GsSetNumber(result, double(int32_t(v))); break;
    }
}

template <int K>
void F_GsSamplerGet(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    const GsSampler& s = kGsSamplers[K];
    GsSetNumber(result, s.kind == GSS_FILTER || s.kind == GSS_REPEAT ? 0 : -1);
    if (argc != 0) {
        Runtime_ReportError("%s", s.getMessage);
        return;
    }
    // Stage 0 stands for all stages. That holds after the plain setter, but a stage changed
    // through an _ext call has to be read with the _ext getter.
    GsSamplerRead(result, s, 0);
}

template <int K>
void F_GsSamplerGetExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const GsSampler& s = kGsSamplers[K];
    GsSetNumber(result, s.kind == GSS_FILTER || s.kind == GSS_REPEAT ? 0 : -1);
    if (argc != 1) {
        Runtime_ReportError("%s", s.getExtMessage);
        return;
    }
    GsSamplerRead(result, s, Arg_GetInt32(args, 0));
}

// ---- depth, culling, scissor, stack ----

void F_GsSetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)");
        return;
    }
    // The real is narrowed to float here, so a depth with more digits than a float can hold reads
    // back slightly changed.
    GR_SetDrawingDepth(float(Arg_GetReal(args, 0)));
}

void F_GsGetDepth(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, 0);
    if (!GsNoArgs(argc, "gpu_get_depth")) return;
    GsSetNumber(result, double(Draw_CurrentDepth()));
}

void F_GsSetSpriteCull(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("gpu_set_sprite_cull() - should be given a single parameter");
        return;
    }
    // The renderer keeps the opposite flag, culling switched off, so the script's value is negated
    // here and again in gpu_get_sprite_cull.
    GR_SetSpriteCullOff(!Arg_GetBool(args, 0));
}

void F_GsGetSpriteCull(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    GsSetNumber(result, 0);
    if (!GsNoArgs(argc, "gpu_get_sprite_cull")) return;
    GsSetNumber(result, GR_SpriteCullOff() ? 0 : 1);
}

// Takes a struct with x, y, w and h, or four numbers. When the first argument is a struct, any
// further arguments are ignored, and result is not written in either form.
void F_GsSetScissor(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Geometry already in the batch belongs to the old rectangle, so it has to be drawn before the
    // rectangle changes. The flush comes first, so it also happens on calls that then fail.
    GR_VertexBatch_Flush();
    int32_t r[4];
    if (argc >= 1 && RValue_Kind(&args[0]) == RV_OBJECT && args[0].obj != nullptr) {
        static const char* const kMembers[4] = {"x", "y", "w", "h"};
        // All four members are looked up before any is converted. If one is missing, the call
        // returns without a message and the scissor stays as it was.
        RValue* cells[4];
        for (int i = 0; i < 4; ++i)
            if ((cells[i] = args[0].obj->FindMemberByName(kMembers[i])) == nullptr) return;
        for (int i = 0; i < 4; ++i) r[i] = Arg_GetInt32(cells[i], 0);
    } else if (argc >= 4) {
        for (int i = 0; i < 4; ++i) r[i] = Arg_GetInt32(args, i);
    } else {
        // Missing numbers are never read.
        Runtime_ReportError("gpu_set_scissor() - should be passed four parameters or a struct");
        return;
    }
    GR_SetScissor(r[0], r[1], r[2], r[3]);
}

// Builds a struct with the same member names gpu_set_scissor looks for, so a script can save the
// answer and pass it back to restore the rectangle.
void F_GsGetScissor(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    int32_t r[4];
    GR_GetScissor(r);
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    // The new object is initialised before members are added to it.
    InitStructObject(result.obj);
    result.obj->AddReal("x", r[0]);
    result.obj->AddReal("y", r[1]);
    result.obj->AddReal("w", r[2]);
    result.obj->AddReal("h", r[3]);
}

void F_GsPushState(RValue&, CInstance*, CInstance*, int, RValue*) { Rs().PushState(); }
void F_GsPopState(RValue&, CInstance*, CInstance*, int, RValue*) { Rs().PopState(false); }

// ---- the whole state as a map ----

void F_GsGetState(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    GsSetNumber(result, -1);
    constexpr int kRender = int(sizeof(kGsRenderKeys) / sizeof(kGsRenderKeys[0]));
    constexpr int kSampler = int(sizeof(kGsSamplerKeys) / sizeof(kGsSamplerKeys[0]));
    // Room for every render key plus every sampler key on each stage: 26 + 10 * 8 = 106 entries
    // with the present tables. The sizes come from the tables, so new keys make room for
    // themselves.
    DSMapTriple triples[kRender + kSampler * kSamplerStages];
    // The sampler triples point into this buffer, so it must stay alive until DS_MapBuild returns.
    // The longest key has 9 characters, which with one stage digit and the terminator takes 11 of
    // the 16 bytes; a longer key would be cut off by snprintf.
    char names[kSampler * kSamplerStages][16];
    int n = 0;
    for (const GsKey& k : kGsRenderKeys) {
        const uint32_t v = Rs().GetRenderState(k.index);
        triples[n++] = DSMapTriple{k.name, GsRenderIsFloat(k.index) ? double(BitsFloat(v)) : double(v), nullptr};
    }
    int m = 0;
    for (const GsKey& k : kGsSamplerKeys)
        for (int32_t stage = 0; stage < kSamplerStages; ++stage, ++m) {
            // Stage 3 of the first key becomes "magfilter3". GsApplyKey takes this form apart
            // again, so the two must agree.
            std::snprintf(names[m], sizeof names[m], "%s%d", k.name, stage);
            const uint32_t v = Rs().GetSamplerState(stage, k.index);
            triples[n++] = DSMapTriple{names[m], GsSamplerIsFloat(k.index) ? double(BitsFloat(v)) : double(v), nullptr};
        }
    // Taken only once the triples are complete, so the lock covers building the map and not the
    // state reads.
    DsLock lock;
    GsSetNumber(result, DS_MapBuild(n, triples));
}

// Applies one map entry; keys that name no state are ignored.
void GsApplyKey(const char* key, const RValue* value)
{
    // Render keys must match in full and are tried first; only a key that matches none of them is
    // tested against the sampler prefixes.
    for (const GsKey& k : kGsRenderKeys)
        if (std::strcmp(key, k.name) == 0) {
            Rs().SetRenderState(k.index, GsRenderIsFloat(k.index) ? FloatBits(Arg_GetFloat(value, 0))
                                                                  : uint32_t(Arg_GetInt32(value, 0)));
            return;
        }
    for (const GsKey& k : kGsSamplerKeys) {
        const size_t len = std::strlen(k.name);
        // Only the prefix is compared, since the stage follows it. The first match wins, so no
        // sampler key may be the start of another one; at present none is.
        if (std::strncmp(key, k.name, len) != 0) continue;
        // Without digits the stage stays 0, so "magfilter" and "magfilter0" address the same
        // state, and if a map holds both, the one visited last wins. Reading stops at the first
        // character that is not a digit: "addressu5" gives stage 5.
        int32_t stage = 0;
        for (const char* p = key + len; *p >= '0' && *p <= '9'; ++p) {
            stage = stage * 10 + (*p - '0');
            if (stage > kSamplerStages) break; // out of range either way; stops the digits overflowing
        }
        Rs().SetSamplerState(stage, k.index, GsSamplerIsFloat(k.index) ? FloatBits(Arg_GetFloat(value, 0))
                                                                       : uint32_t(Arg_GetInt32(value, 0)));
        return;
    }
}

void F_GsSetState(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GsSetNumber(result, -1);
    if (argc != 1) {
        Runtime_ReportError("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int32_t index = Arg_GetInt32(args, 0);
    // Held from the lookup to the end of the walk, because the map pointer is used throughout the
    // ForEach.
    DsLock lock;
    const CDS_Map* map = DS_GetMap(index);
    if (map == nullptr) {
        Runtime_ReportError("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Entries are applied one by one, so a map with a few keys changes only those states and
    // leaves the rest alone. Nothing is undone if a later entry is ignored.
    map->ForEach([](DSMapNode* node) {
        // Keys that are not strings are skipped without being read as text.
        if (RValue_Kind(&node->key) == RV_STRING) GsApplyKey(RValue_GetText(&node->key), &node->value);
    });
}

void F_GsDrawFlush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    GR_VertexBatch_Flush();
    GsSetNumber(result, 0);
}

void F_GsDrawTextureFlush(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Batched geometry may still need its textures, so it is drawn before they are released.
    GR_VertexBatch_Flush();
    GR_Texture_ForceReleaseAll(false);
    // The data file's quiet flag (its header's first byte) keeps the debugger's queue free of it.
    if (g_GameHeader.debug == 0) DebugBuiltins_AddMessage("Flushed all textures", 4);
    GsSetNumber(result, 0);
}

// ---- registration tables ----

template <int... K>
void GsAddSetters(std::integer_sequence<int, K...>)
{
    (Code_Function_Add(kGsSetters[K].name, F_GsSetSingle<K>, 1), ...);
}
template <int... K>
void GsAddGetters(std::integer_sequence<int, K...>)
{
    (Code_Function_Add(kGsGetters[K].name, F_GsGetSingle<K>, 0), ...);
}

// The ext names: the setter or getter name followed by "_ext", kept for the run.
const char* GsExtName(const char* name)
{
    // Each sampler row needs at most four _ext names: setter, getter and an alias for each. The
    // present table uses 20 of the 32 slots. The longest name has 22 characters, which with "_ext"
    // and the terminator takes 27 of the 40 bytes.
    static char s_names[4 * kGsSamplerCount][40];
    // Counts across calls, so each name gets a slot of its own and earlier pointers keep their
    // text until the slots wrap round.
    static int s_used = 0;
    char* out = s_names[s_used++ % (4 * kGsSamplerCount)];
    std::snprintf(out, 40, "%s_ext", name);
    return out;
}

// Registers up to eight names for one table row: setter and getter, each plain and with _ext, and
// each again under its alias. An alias shares the function of the main name, so the two cannot
// drift apart.
template <int K>
void GsAddSampler()
{
    const GsSampler& s = kGsSamplers[K];
    const int getArgs = s.kind == GSS_ANISO ? 1 : 0;
    Code_Function_Add(s.setName, F_GsSamplerSet<K>, 1);
    if (s.setAlias) Code_Function_Add(s.setAlias, F_GsSamplerSet<K>, 1);
    Code_Function_Add(GsExtName(s.setName), F_GsSamplerSetExt<K>, 2);
    if (s.setAlias) Code_Function_Add(GsExtName(s.setAlias), F_GsSamplerSetExt<K>, 2);
    Code_Function_Add(s.getName, F_GsSamplerGet<K>, getArgs);
    if (s.getAlias) Code_Function_Add(s.getAlias, F_GsSamplerGet<K>, getArgs);
    Code_Function_Add(GsExtName(s.getName), F_GsSamplerGetExt<K>, getArgs + 1);
    if (s.getAlias) Code_Function_Add(GsExtName(s.getAlias), F_GsSamplerGetExt<K>, getArgs + 1);
}
template <int... K>
void GsAddSamplers(std::integer_sequence<int, K...>)
{
    (GsAddSampler<K>(), ...);
}

} // namespace

// Turns a render state number into its map key, or null when the state has none, so callers must
// test the answer. The text is a string literal and must not be freed.
const char* GpuState_RenderKey(int32_t index)
{
    for (const GsKey& k : kGsRenderKeys)
        if (k.index == index) return k.name;
    return nullptr;
}

// Gives the key without a stage number, for example "magfilter"; a caller wanting the form used in
// the map has to append the stage. Null means the state has no key.
const char* GpuState_SamplerKey(int32_t index)
{
    for (const GsKey& k : kGsSamplerKeys)
        if (k.index == index) return k.name;
    return nullptr;
}

// Binds every script name to its handler. The calls that take either separate values or one array
// or struct are given -1 as their argument count and sort out the forms themselves. The two
// spellings of colour share one handler.
void GpuState_RegisterBuiltins()
{
    Code_Function_Add("draw_texture_flush", F_GsDrawTextureFlush, 0);
    Code_Function_Add("draw_flush", F_GsDrawFlush, 0);
    // The sequence length is computed from the table, so a new row in kGsSetters is registered
    // without a change here. The getters and samplers below work the same way.
    GsAddSetters(std::make_integer_sequence<int, int(sizeof(kGsSetters) / sizeof(kGsSetters[0]))>());
    Code_Function_Add("gpu_set_blendmode", F_GsSetBlendmode, 1);
    Code_Function_Add("gpu_set_blendmode_ext", F_GsSetBlendmodeExt, -1);
    Code_Function_Add("gpu_set_blendmode_ext_sepalpha", F_GsSetBlendmodeExtSepalpha, -1);
    Code_Function_Add("gpu_set_blendequation", F_GsSetBlendequation, 1);
    Code_Function_Add("gpu_set_blendequation_sepalpha", F_GsSetBlendequationSepalpha, 1);
    Code_Function_Add("gpu_set_colorwriteenable", F_GsSetColourwriteenable, -1);
    Code_Function_Add("gpu_set_colourwriteenable", F_GsSetColourwriteenable, -1);
    Code_Function_Add("gpu_set_fog", F_GsSetFog, -1);
    Code_Function_Add("gpu_set_depth", F_GsSetDepth, 1);
    Code_Function_Add("gpu_set_sprite_cull", F_GsSetSpriteCull, 1);
    GsAddSamplers(std::make_integer_sequence<int, kGsSamplerCount>());
    GsAddGetters(std::make_integer_sequence<int, int(sizeof(kGsGetters) / sizeof(kGsGetters[0]))>());
    Code_Function_Add("gpu_get_blendmode", F_GsGetBlendmode, 0);
    Code_Function_Add("gpu_get_blendmode_ext", F_GsGetBlendmodeExt, 0);
    Code_Function_Add("gpu_get_blendmode_ext_sepalpha", F_GsGetBlendmodeExtSepalpha, 0);
    Code_Function_Add("gpu_get_blendequation", F_GsGetBlendequation, 0);
    Code_Function_Add("gpu_get_blendequation_sepalpha", F_GsGetBlendequationSepalpha, 0);
    Code_Function_Add("gpu_get_colorwriteenable", F_GsGetColourwriteenable, 0);
    Code_Function_Add("gpu_get_colourwriteenable", F_GsGetColourwriteenable, 0);
    Code_Function_Add("gpu_get_fog", F_GsGetFog, 0);
    Code_Function_Add("gpu_get_depth", F_GsGetDepth, 0);
    Code_Function_Add("gpu_get_sprite_cull", F_GsGetSpriteCull, 0);
    Code_Function_Add("gpu_push_state", F_GsPushState, 0);
    Code_Function_Add("gpu_pop_state", F_GsPopState, 0);
    Code_Function_Add("gpu_get_state", F_GsGetState, 0);
    Code_Function_Add("gpu_set_state", F_GsSetState, 1);
    Code_Function_Add("gpu_set_scissor", F_GsSetScissor, -1);
    Code_Function_Add("gpu_get_scissor", F_GsGetScissor, 0);
}
