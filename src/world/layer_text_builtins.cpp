// The text element builtins; see the header.
#include "world/layer_text_builtins.h"

#include <utility>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "world/drawing_service.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room_list.h"

namespace
{

CTextElement* TextElementOf(RValue* args)
{
    return static_cast<CTextElement*>(LayerBuiltin_Element(GetLayerTargetRoom(), args, 0, LAYER_ELEMENT_TEXT));
}

// A font index checked against the font slots (the reader reports a bad one); -1 when refused.
int32_t FontArg(RValue* args, int index)
{
    const int32_t count = DrawingService_Get().fontCount();
    const int32_t font = Arg_GetRef(args, index, REFKIND_FONT, count, nullptr, false);
    return font >= 0 && font < count ? font : -1;
}

// The element's own copy of the text; the old one goes when it was its own.
void SetText(CTextElement* e, const char* text)
{
    char* copy = MemoryManager_Strdup(text ? text : "");
    if (e->ownsText) MEM_FREE(const_cast<char*>(e->text));
    e->text = copy;
    e->ownsText = true;
}

void F_LayerTextCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, -1);
    if (!LayerBuiltin_CountOk(argc, 5, "layer_textitem_create")) return;
    CRoom* room = GetLayerTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Runtime_ReportError("layer_textitem_create() - could not find specified layer in current room\n");
        return;
    }
    const int32_t font = FontArg(args, 3);
    if (font < 0) return;
    const float x = Arg_GetFloat(args, 1);
    const float y = Arg_GetFloat(args, 2);
    const char* text = Arg_GetString(args, 4);
    auto* e = LayerElement_TakeAs<CTextElement>(LAYER_ELEMENT_TEXT);
    e->font = font;
    e->x = x;
    e->y = y;
    SetText(e, text);
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    if (room == Room_Current()) CLayerManager::RealiseElement(room, layer, e);
    LayerBuiltin_SetReal(result, e->id);
}

void F_LayerTextDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_DestroyElement(result, argc, args, "layer_text_destroy");
}

void F_LayerTextExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_ElementExists(result, argc, args, "layer_text_exists", LAYER_ELEMENT_TEXT);
}

void F_LayerTextGetId(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_ElementIdByName(result, argc, args, "layer_text_get_id", LAYER_ELEMENT_TEXT);
}

enum TextField {
    TX_X, TX_Y, TX_ANGLE, TX_XSCALE, TX_YSCALE, TX_BLEND, TX_ALPHA, TX_FONT, TX_XORIGIN, TX_YORIGIN,
    TX_TEXT, TX_HALIGN, TX_VALIGN, TX_CHARSPACING, TX_LINESPACING, TX_FRAMEW, TX_FRAMEH, TX_WRAP,
};
struct TextFieldInfo {
    const char* setter;
    const char* getter;
    double setterPreset;
    double getterPreset; // before the count test
    double missing;      // the getter's answer for a missing element
};
constexpr TextFieldInfo kTextFields[] = {
    {"layer_text_x", "layer_text_get_x", -1, -1, 0},
    {"layer_text_y", "layer_text_get_y", -1, -1, 0},
    {"layer_text_angle", "layer_text_get_angle", -1, -1, 0},
    {"layer_text_xscale", "layer_text_get_xscale", -1, -1, 1},
    {"layer_text_yscale", "layer_text_get_yscale", -1, -1, 1},
    {"layer_text_blend", "layer_text_get_blend", -1, -1, 16777215},
    {"layer_text_alpha", "layer_text_get_alpha", -1, -1, 1},
    {"layer_text_font", "layer_text_get_font", 0, 0, 0},
    {"layer_text_xorigin", "layer_text_get_xorigin", -1, -1, 0},
    {"layer_text_yorigin", "layer_text_get_yorigin", -1, -1, 0},
    {"layer_text_text", "layer_text_get_text", 0, 0, 0},
    {"layer_text_halign", "layer_text_get_halign", 0, 0, 0},
    {"layer_text_valign", "layer_text_get_valign", 0, 0, 0},
    {"layer_text_charspacing", "layer_text_get_charspacing", -1, -1, 0},
    {"layer_text_linespacing", "layer_text_get_linespacing", -1, -1, 0},
    {"layer_text_framew", "layer_text_get_framew", -1, -1, -1},
    {"layer_text_frameh", "layer_text_get_frameh", -1, -1, -1},
    {"layer_text_wrap", "layer_text_get_wrap", -1, -1, 0},
};

float* FloatField(CTextElement* e, int field)
{
    switch (field) {
    case TX_X: return &e->x;
    case TX_Y: return &e->y;
    case TX_ANGLE: return &e->angle;
    case TX_XSCALE: return &e->xscale;
    case TX_YSCALE: return &e->yscale;
    case TX_ALPHA: return &e->alpha;
    case TX_XORIGIN: return &e->xorigin;
    case TX_YORIGIN: return &e->yorigin;
    case TX_CHARSPACING: return &e->charSpacing;
    case TX_LINESPACING: return &e->lineSpacing;
    case TX_FRAMEW: return &e->frameWidth;
    case TX_FRAMEH: return &e->frameHeight;
    default: return nullptr;
    }
}

template <int Field>
void F_LayerTextSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, kTextFields[Field].setterPreset);
    if (!LayerBuiltin_CountOk(argc, 2, kTextFields[Field].setter)) return;
    CTextElement* e = TextElementOf(args);
    if (!e) return;
    if (float* f = FloatField(e, Field)) {
        *f = Arg_GetFloat(args, 1);
        return;
    }
    switch (Field) {
    case TX_BLEND: e->blend = static_cast<uint32_t>(Arg_GetInt32(args, 1)); break;
    case TX_FONT: {
        const int32_t font = FontArg(args, 1);
        if (font >= 0) e->font = font;
        break;
    }
    case TX_TEXT: SetText(e, Arg_GetString(args, 1)); break;
    case TX_HALIGN: e->alignment = (e->alignment & ~0xFF) | (Arg_GetInt32(args, 1) & 0xFF); break;
    case TX_VALIGN: e->alignment = (e->alignment & 0xFF) | ((Arg_GetInt32(args, 1) & 0xFF) << 8); break;
    default: e->wrap = Arg_GetBool(args, 1); break;
    }
}

template <int Field>
void F_LayerTextGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    LayerBuiltin_SetReal(result, kTextFields[Field].getterPreset);
    if (!LayerBuiltin_CountOk(argc, 1, kTextFields[Field].getter)) return;
    LayerBuiltin_SetReal(result, kTextFields[Field].missing);
    CTextElement* e = TextElementOf(args);
    if (!e) return;
    if (const float* f = FloatField(e, Field)) {
        LayerBuiltin_SetReal(result, *f);
        return;
    }
    switch (Field) {
    case TX_BLEND: LayerBuiltin_SetReal(result, e->blend); break;
    case TX_FONT: RValue_InitRefTag(&result, REFKIND_FONT, e->font); break;
    case TX_TEXT: RValue_InitString(&result, e->text ? e->text : ""); break;
    case TX_HALIGN: RValue_InitInt32(&result, e->alignment & 0xFF); break;
    case TX_VALIGN: RValue_InitInt32(&result, (e->alignment >> 8) & 0xFF); break;
    default: LayerBuiltin_SetReal(result, e->wrap ? 1 : 0); break;
    }
}

template <int... Fields>
void AddFields(LayerBuiltinRows& rows, std::integer_sequence<int, Fields...>)
{
    (rows.push_back({kTextFields[Fields].setter, F_LayerTextSet<Fields>, 2}), ...);
    (rows.push_back({kTextFields[Fields].getter, F_LayerTextGet<Fields>, 1}), ...);
}

} // namespace

void LayerBuiltins_AddTexts(LayerBuiltinRows& rows)
{
    rows.push_back({"layer_text_get_id", F_LayerTextGetId, 2});
    rows.push_back({"layer_text_exists", F_LayerTextExists, 2});
    rows.push_back({"layer_text_create", F_LayerTextCreate, 5});
    rows.push_back({"layer_text_destroy", F_LayerTextDestroy, 1});
    AddFields(rows, std::make_integer_sequence<int, TX_WRAP + 1>());
}
