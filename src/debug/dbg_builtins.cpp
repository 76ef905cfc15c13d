/*
 * Gives scripts the functions that build the debug overlay: references to variables, views,
 * sections, controls and extra fonts. A script first makes a reference, which travels as a tagged
 * value; the control functions read its index back and pass it to the overlay with labels, ranges
 * and sizes. Views and sections travel as pointer values instead. Fonts take two steps: a request
 * checks the bytes and queues them, and a later merge, once ImGui is ready, moves them into the
 * atlas. The queue, the merged bytes and the counter for stored functions sit in one shared state.
 */
#include "debug/dbg_builtins.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/instance_service.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "debug/debug_ref.h"
#include "debug/overlay_controls.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_views.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "platform/support.h"
#include "runner/startup.h"
#include "runner/time_source.h"
#include "world/instance.h"

namespace {

constexpr double kSliderMinDefault = 2.2250738585072014e-308;
constexpr double kSliderMaxDefault = 1.7976931348623157e308;

// A font that passed the checks of DbgFont_Request, so the bytes are not empty and pixelSize is 1
// to 256. glyphSet is not checked; GlyphRanges answers the default ranges for a number it does not
// know.
struct FontRequest {
    std::vector<uint8_t> bytes;
    int32_t pixelSize;
    int32_t glyphSet;
};

struct DbgState {
    std::vector<FontRequest> queued;          // oldest first
    // Entries are added but not removed here, not even by DbgBuiltins_Reset, because the atlas
    // holds plain pointers into these bytes.
    std::list<std::vector<uint8_t>> merged;   // the atlas reads these again at every rebuild
    // The number in the name of the next global variable that holds a button's function.
    int32_t storedFunctions = 0;
};

DbgState& D()
{
    static DbgState state;
    return state;
}

// The count is tested first, so no argument past the end is read. An explicit undefined counts as
// omitted, which lets a script skip a middle argument and still give a later one.
bool Given(int argc, const RValue* args, int i) { return i < argc && RValue_Kind(&args[i]) != RV_UNDEFINED; }

int32_t IntOr(int argc, const RValue* args, int i, int32_t fallback)
{
    return Given(argc, args, i) ? Arg_GetInt32(args, i) : fallback;
}

double RealOr(int argc, const RValue* args, int i, double fallback)
{
    return Given(argc, args, i) ? Arg_GetReal(args, i) : fallback;
}

// An optional label: absent or undefined means none (the reference's name).
bool LabelOf(int argc, const RValue* args, int i, std::string* out)
{
    if (!Given(argc, args, i)) return false;
    *out = Arg_GetString(args, i);
    return true;
}

const char* LabelPtr(bool has, const std::string& label) { return has ? label.c_str() : nullptr; }

int32_t ReadRef(const RValue* args, int i)
{
    return Arg_GetRef(args, i, kDebugRefTag, DebugRef_Capacity(), nullptr, false);
}

// Instances, objects and scripts also arrive as RV_REF values, so the tag has to be compared as
// well as the kind.
bool IsDbgRef(const RValue* v) { return RValue_Kind(v) == RV_REF && RValue_RefTag(v) == kDebugRefTag; }

// The reference argument, or each element of an array there.
template <typename Fn>
void ForEachRef(int argc, RValue* args, int i, Fn fn)
{
    if (i >= argc) return;
    if (RValue_Kind(&args[i]) == RV_ARRAY) {
        ArrayRecord* a = args[i].arr;
        // An array value without a record counts as empty, and the callback is then not run.
        const int32_t n = a ? a->Length() : 0;
        for (int32_t e = 0; e < n; ++e) fn(ReadRef(a->items, e));
        return;
    }
    fn(ReadRef(args, i));
}

// ---- ref_create ---------------------------------------------------------------------------------

struct FirstActive {
    CInstance* found = nullptr;
};

// Resolves a target number to one object: -5 is the global object, -3 the first active instance,
// -1 and -2 the calling pair. When self or other is null, those two go on to the general lookup
// like any other id. The answer can be null, which the caller has to check.
VVObjectBase* TargetObject(CInstance* self, CInstance* other, int32_t id)
{
    if (id == -5) return GC_GlobalObject();
    if (id == -3) {
        FirstActive first;
        InstanceService_Get().visitActive(
            [](CInstance* inst, void* ctx) {
                auto* f = static_cast<FirstActive*>(ctx);
                // The visitor returns nothing and so cannot stop the walk; instances after the
                // first are passed over.
                if (!f->found) f->found = inst;
            },
            &first);
        return static_cast<VVObjectBase*>(first.found);
    }
    if (id == -1 && self) return static_cast<VVObjectBase*>(self);
    if (id == -2 && other) return static_cast<VVObjectBase*>(other);
    return static_cast<VVObjectBase*>(InstanceService_Get().findFirstById(self, other, id));
}

// Works in two forms, chosen by the first argument. A debug reference there makes a new one below
// it, by element, member or index reference. Anything else is taken as the owner of a variable,
// which the second argument names and the third may index.
void F_RefCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Set before any check, so that each error return below leaves undefined as the result.
    RValue_SetUndefined(&result);
    if (argc < 1) {
        Runtime_ReportError("Unable to create a ref");
        return;
    }
    int32_t made = -1;
    if (IsDbgRef(&args[0])) {
        const int32_t base = RValue_RefIndex(&args[0]);
        // The index inside a reference value may no longer belong to an entry, so it is looked up
        // before anything is built on it.
        if (!DebugRef_At(base)) {
            Runtime_ReportError("Unable to create a ref");
            return;
        }
        if (argc == 1) {
            made = DebugRef_CreateElement(base, kDebugRefNoIndex);
        } else if (RValue_Kind(&args[1]) == RV_REF) {
            if (!IsDbgRef(&args[1])) {
                Runtime_ReportError("argument 1 invalid handle, expecting dbgref got %s",
                                    RefKind_Name(RValue_RefTag(&args[1])));
                return;
            }
            const int32_t source = RValue_RefIndex(&args[1]);
            if (!DebugRef_At(source)) {
                Runtime_ReportError("Unable to create a ref");
                return;
            }
            // The element is given by a second reference instead of a fixed number; both ends were
            // looked up above.
            made = DebugRef_CreateElementByRef(base, source);
        } else if (RValue_Kind(&args[1]) == RV_STRING) {
            // A name not seen before gets an id here, so a member can be referenced before it has
            // been set.
            const int32_t slot = Code_Variable_FindAlloc(RValue_GetText(&args[1]));
            made = DebugRef_CreateMember(base, slot, argc > 2 ? Arg_GetInt32(args, 2) : kDebugRefNoIndex);
        } else {
            // A third argument takes the place of the second: (ref, 2) uses 2, (ref, 2, 5) uses 5,
            // and (ref, 2, -1) makes a reference without an index.
            int32_t index = Arg_GetInt32(args, 1);
            if (argc > 2) {
                index = Arg_GetInt32(args, 2);
                if (index < 0) index = kDebugRefNoIndex;
            }
            made = DebugRef_CreateElement(base, index);
        }
        DebugRef_MakeValue(&result, made);
        return;
    }

    VVObjectBase* target = nullptr;
    const uint32_t kind = RValue_Kind(&args[0]);
    if (kind == RV_OBJECT) {
        // A struct or instance value is the target itself and needs no lookup.
        target = args[0].obj;
    } else if (kind == RV_REF) {
        const uint32_t tag = RValue_RefTag(&args[0]);
        // Of the reference kinds only instances and objects can own variables here; for the others
        // the message names the kind that was given.
        if (tag != REFKIND_INSTANCE && tag != REFKIND_OBJECT) {
            Runtime_ReportError("argument 0 invalid handle, expecting dbgref got %s", RefKind_Name(tag));
            return;
        }
        target = TargetObject(self, other, RValue_RefIndex(&args[0]));
    } else {
        target = TargetObject(self, other, RValue_AsInt32(&args[0]));
    }
    int32_t slot = -1;
    std::string name;
    if (argc > 1 && RValue_Kind(&args[1]) == RV_STRING) {
        name = RValue_GetText(&args[1]);
        slot = Code_Variable_FindAlloc(name.c_str());
    } else if (argc > 1) {
        slot = Arg_GetInt32(args, 1);
        const char* known = slot >= 0 ? Code_Variable_GetName(slot) : nullptr;
        if (!known) slot = -1;
        else name = known;
    }
    // Catches a target that resolved to no instance and a missing or negative variable. Outside
    // the debug-reference form a single argument also ends here, since the slot is still -1.
    if (!target || slot < 0) {
        Runtime_ReportError("Unable to create a ref");
        return;
    }
    if (argc < 3) {
        made = DebugRef_Create(name.c_str(), target, slot, kDebugRefNoIndex);
    } else if (RValue_Kind(&args[2]) == RV_REF) {
        // The kind test comes first because only a debug reference carries an index that
        // DebugRef_At can look up.
        if (!IsDbgRef(&args[2]) || !DebugRef_At(RValue_RefIndex(&args[2]))) {
            Runtime_ReportError("Unable to create a ref");
            return;
        }
        made = DebugRef_CreateIndexed(name.c_str(), target, slot, RValue_RefIndex(&args[2]));
    } else {
        made = DebugRef_Create(name.c_str(), target, slot, Arg_GetInt32(args, 2));
    }
    DebugRef_MakeValue(&result, made);
}

// ---- views and sections -------------------------------------------------------------------------

void HandleValue(RValue& result, int32_t id) { RValue_InitPtr(&result, reinterpret_cast<void*>(intptr_t(id) + 1)); }

// A view or section id from a pointer value, or -1.
int32_t HandleId(int argc, const RValue* args)
{
    // Handles hold the id plus one, so that id 0 is not a null pointer: id 0 travels as 1 and id 4
    // as 5. Values of other kinds answer -1.
    if (argc < 1 || RValue_Kind(&args[0]) != RV_PTR) return -1;
    const intptr_t p = reinterpret_cast<intptr_t>(args[0].ptr);
    // The upper bound keeps p - 1 inside 32 bits; a null pointer falls below the lower one and
    // gives -1.
    return p >= 1 && p <= intptr_t(INT32_MAX) ? int32_t(p - 1) : -1;
}

void F_DbgView(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const std::string name = argc > 0 ? Arg_GetString(args, 0) : "";
    const bool visible = argc > 1 ? Arg_GetBool(args, 1) : true;
    // Left out, the third and fourth arguments become -1, and the fifth and sixth become 500 and
    // 400.
    DBGView* view = DebugOverlay_AddView(name.c_str(), visible, IntOr(argc, args, 2, -1), IntOr(argc, args, 3, -1),
                                         IntOr(argc, args, 4, 500), IntOr(argc, args, 5, 400));
    HandleValue(result, view->controlId);
}

void F_DbgSection(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const std::string name = argc > 0 ? Arg_GetString(args, 0) : "";
    // An explicit undefined leaves the section open, just as a missing argument does.
    const bool open = Given(argc, args, 1) ? Arg_GetBool(args, 1) : true;
    HandleValue(result, DebugOverlay_AddSection(name.c_str(), open)->controlId);
}

// The overlay call is a template argument because the builtin table needs plain functions of one
// signature; views and sections share this body. A value that is no handle is ignored, and the
// result is undefined whether or not something was deleted.
template <bool (*Delete)(int32_t)>
void F_HandleDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    const int32_t id = HandleId(argc, args);
    if (id >= 0) Delete(id);
}

template <bool (*Exists)(int32_t)>
void F_HandleExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t id = HandleId(argc, args);
    // The sign test runs first, so a value that is no handle answers false without asking the
    // overlay.
    RValue_AssignBool(&result, id >= 0 && Exists(id));
}

// ---- controls -----------------------------------------------------------------------------------

// A function argument of a button: a callable kept in its own global variable
// and a reference to it; -1 (and the message) when it cannot be called; -2
// for values that name nothing (added nothing, raised nothing).
int32_t FunctionRef(const RValue* args, int i, const char* notCallable)
{
    const RValue& v = args[i];
    const uint32_t kind = RValue_Kind(&v);
    // Any object is judged callable or not: a struct that is no method raises.
    const bool candidate = kind == RV_OBJECT || kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 ||
                           (kind == RV_REF && RValue_RefTag(&v) == REFKIND_SCRIPT);
    if (candidate) {
        if (!TimeSource_IsCallable(v)) {
            Runtime_ReportError("%s", notCallable);
            return -1;
        }
        char name[48];
        // Each stored function gets a global of its own: the first is @@DbgRef0@@, the next
        // @@DbgRef1@@. Passing the same function twice uses two names.
        std::snprintf(name, sizeof name, "@@DbgRef%d@@", D().storedFunctions++);
        const int32_t slot = Code_Variable_FindAlloc(name);
        // A debug reference points at a variable, not at a value, so the callable is stored in the
        // global object first and the reference is then made to that variable.
        Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &v);
        return DebugRef_Create(name, GC_GlobalObject(), slot, kDebugRefNoIndex);
    }
    // Other references, among them a debug reference to a variable, are read as they are and get
    // no global.
    if (kind == RV_REF) return ReadRef(args, i);
    return -2;
}

void F_DbgButton(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 2) return;
    // The function is judged before the label and the sizes are read. Both negative answers, -1
    // after a message and -2 without one, end in no button.
    const int32_t ref = FunctionRef(args, 1, "argument 1 needs to be function");
    const std::string label = Arg_GetString(args, 0);
    const int32_t w = IntOr(argc, args, 2, 150), h = IntOr(argc, args, 3, 25);
    if (ref >= 0) DebugOverlay_AddButton(label.c_str(), ref, w, h);
}

void F_DbgSpriteButton(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 3) return;
    const int32_t fn = FunctionRef(args, 0, "argument 0 needs to be function");
    const int32_t sprite = ReadRef(args, 1), frame = ReadRef(args, 2);
    int32_t v[8];
    const int32_t defaults[8] = {0, 0, 0, 0, 0, 0, int32_t(0xFF000000u), int32_t(0xFFFFFFFFu)};
    // Arguments 3 to 10 fill v[0] to v[7], so v[6] comes from argument 9 and v[7] from argument
    // 10. The last two defaults are kept as signed numbers and turned back by the cast below:
    // 0xFF000000 is held as -16777216 and passed on as 0xFF000000.
    for (int i = 0; i < 8; ++i) v[i] = IntOr(argc, args, 3 + i, defaults[i]);
    if (fn >= 0)
        DebugOverlay_AddSpriteButton(fn, sprite, frame, v[0], v[1], v[2], v[3], v[4], v[5], uint32_t(v[6]),
                                     uint32_t(v[7]));
}

// Shared by the controls that need only a reference and a label: watch, check box and colour. With
// an array of references each element gets its own control, and all of them carry the same label.
template <void (*Add)(const char*, int32_t)>
void F_RefAndLabel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    std::string label;
    const bool has = LabelOf(argc, args, 1, &label);
    ForEachRef(argc, args, 0, [&](int32_t ref) { Add(LabelPtr(has, label), ref); });
}

void F_DbgSlider(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    // The label sits between the bounds and the step: arguments 1 and 2 are the range, 3 the
    // label, 4 the step, which is -1 when omitted.
    const double lo = RealOr(argc, args, 1, kSliderMinDefault), hi = RealOr(argc, args, 2, kSliderMaxDefault);
    std::string label;
    const bool has = LabelOf(argc, args, 3, &label);
    const double step = RealOr(argc, args, 4, -1);
    ForEachRef(argc, args, 0, [&](int32_t ref) { DebugOverlay_AddSlider(LabelPtr(has, label), ref, lo, hi, step); });
}

void F_DbgSliderInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    // Saturated, not cast: the default range does not fit 32 bits.
    const int32_t lo = Saturate_Int32(RealOr(argc, args, 1, kSliderMinDefault));
    // Converting a double outside the 32-bit range with a plain cast is undefined in C++, and the
    // upper default is about 1.8e308.
    const int32_t hi = Saturate_Int32(RealOr(argc, args, 2, kSliderMaxDefault));
    std::string label;
    const bool has = LabelOf(argc, args, 3, &label);
    const int32_t step = Saturate_Int32(RealOr(argc, args, 4, -1));
    ForEachRef(argc, args, 0,
               [&](int32_t ref) { DebugOverlay_AddSliderInt(LabelPtr(has, label), ref, lo, hi, step); });
}

void F_DbgTextInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    std::string label, type = "s";
    const bool has = LabelOf(argc, args, 1, &label);
    // The type text is handed to the overlay unchecked; "s" stands in when it is missing or
    // undefined.
    if (Given(argc, args, 2)) type = Arg_GetString(args, 2);
    ForEachRef(argc, args, 0,
               [&](int32_t ref) { DebugOverlay_AddTextInput(LabelPtr(has, label), ref, type.c_str()); });
}

void F_DbgText(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 1) return;
    const uint32_t kind = RValue_Kind(&args[0]);
    // Arrays are taken as lists of references, so an array of plain values is not printed as text.
    if (kind == RV_REF || kind == RV_ARRAY) {
        ForEachRef(argc, args, 0, [](int32_t ref) { DebugOverlay_AddText(nullptr, ref); });
        return;
    }
    // Any other value is turned into text now and added with -1 for the reference, so later
    // changes to the script's variable do not reach it.
    DebugOverlay_AddText(DebugValue_Text(&args[0]).c_str(), -1);
}

void F_DbgTextSeparator(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 1) return;
    const int32_t kind = IntOr(argc, args, 1, 0);
    const uint32_t k = RValue_Kind(&args[0]);
    if (k == RV_REF || k == RV_ARRAY) {
        // One separator per reference, all of the same kind; as in F_DbgText, other values become
        // fixed text below.
        ForEachRef(argc, args, 0, [kind](int32_t ref) { DebugOverlay_AddTextSeparator(nullptr, ref, kind); });
        return;
    }
    DebugOverlay_AddTextSeparator(DebugValue_Text(&args[0]).c_str(), -1, kind);
}

void F_DbgSameLine(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetUndefined(&result);
    DebugOverlay_AddSameLine();
}

void F_DbgSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 2) return;
    std::string label;
    const bool has = LabelOf(argc, args, 2, &label);
    const int32_t w = IntOr(argc, args, 3, -1), h = IntOr(argc, args, 4, -1);
    // Lists are used only when both arguments are arrays; in every other case each is read as a
    // single reference.
    if (RValue_Kind(&args[0]) == RV_ARRAY && RValue_Kind(&args[1]) == RV_ARRAY) {
        ArrayRecord* s = args[0].arr;
        ArrayRecord* f = args[1].arr;
        // Sprites and frames are paired by position up to the shorter list: 3 sprites with 5
        // frames add 3 controls.
        const int32_t n = std::min(s ? s->Length() : 0, f ? f->Length() : 0);
        for (int32_t i = 0; i < n; ++i)
            DebugOverlay_AddSprite(LabelPtr(has, label), ReadRef(s->items, i), ReadRef(f->items, i), w, h);
        return;
    }
    DebugOverlay_AddSprite(LabelPtr(has, label), ReadRef(args, 0), ReadRef(args, 1), w, h);
}

// Takes its choices in two forms. An array as second argument gives the values, with an optional
// array of their texts before the label. Anything else becomes one text that describes all the
// items, and the label then follows directly.
void F_DbgDropDown(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 2) return;
    const bool valued = RValue_Kind(&args[1]) == RV_ARRAY;
    std::vector<std::string> texts;
    std::string items, label;
    bool hasLabel = false;
    if (!valued) items = DebugValue_Text(&args[1]);
    if (argc > 2) {
        if (RValue_Kind(&args[2]) == RV_ARRAY) {
            if (!valued) {
                Runtime_ReportError("dbg_drop_down :: when value array is not provided, label array is not supported.");
                return;
            }
            ArrayRecord* t = args[2].arr;
            // Texts beyond the number of values are dropped: 5 texts for 3 values keep 3. Fewer
            // texts than values are passed on as they are, so the list can be shorter than the
            // count given with it.
            const int32_t n = std::min(t ? t->Length() : 0, args[1].arr ? args[1].arr->Length() : 0);
            for (int32_t i = 0; i < n; ++i) texts.push_back(DebugValue_Text(t->ItemAt(i)));
            hasLabel = LabelOf(argc, args, 3, &label);
        } else {
            label = DebugValue_Text(&args[2]);
            hasLabel = true;
        }
    }
    ArrayRecord* values = valued ? args[1].arr : nullptr;
    const int32_t count = values ? values->Length() : 0;
    ForEachRef(argc, args, 0, [&](int32_t ref) {
        // An empty value array adds no control, while the text form is passed on even when the
        // text is empty.
        if (!valued) DebugOverlay_AddDropDown(LabelPtr(hasLabel, label), ref, items.c_str());
        else if (count > 0) DebugOverlay_AddDropDownValues(LabelPtr(hasLabel, label), ref, texts, values->items, count);
    });
}

// ---- fonts --------------------------------------------------------------------------------------

// Whether FreeType opens the bytes as a font (the atlas's own reader is not built for hostile files).
bool OpensAsFont(const std::vector<uint8_t>& bytes)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    // FreeType reads the caller's bytes in place, so they must outlive the face, which is closed
    // before returning. The flag is read only after a successful open, and it refuses fonts that
    // hold nothing but fixed-size bitmaps.
    const bool ok = FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) == 0 &&
                    (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0;
    // The face has to go before the library, because closing the library also discards the faces
    // still open in it.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

// The file, save area first (a player's own font wins), then the game's
// folder; false with the reason.
bool ReadFontFile(const char* name, std::vector<uint8_t>* out, const char** why)
{
    char path[kSandboxMaxPath];
    bool found = false;
    InputFile file;
    // A candidate counts only if the name maps, the path is not empty and the file opens. If any
    // of these fails, the same buffer and file object are used for the game folder.
    if (LoadSave_MapToSaveArea(path, sizeof path, name) == 0 && path[0] && file.Open(path) == InputFile::kOpen)
        found = true;
    if (!found && LoadSave_MapToGameFolder(path, sizeof path, name) == 0 && path[0] &&
        file.Open(path) == InputFile::kOpen)
        found = true;
    if (!found) {
        *why = "not found";
        return false;
    }
    // Tested before the buffer is sized, so the file's length cannot ask for more than
    // kDbgFontMaxBytes.
    if (file.Size() == 0 || file.Size() > kDbgFontMaxBytes) {
        *why = "too large or empty";
        return false;
    }
    out->resize(size_t(file.Size()));
    // On failure the buffer already has the file's size, so the caller must go by the answer and
    // not by whether the vector is empty.
    if (!file.ReadAt(0, out->data(), out->size())) {
        *why = "unreadable";
        return false;
    }
    return true;
}

void F_DbgAddFontGlyphs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    if (argc < 1) return;
    const std::string name = Arg_GetString(args, 0);
    // The size defaults to 8, and the set to -1, which GlyphRanges answers with the default
    // ranges.
    const int32_t size = IntOr(argc, args, 1, 8), set = IntOr(argc, args, 2, -1);
    std::vector<uint8_t> bytes;
    const char* why = nullptr;
    // A file that cannot be read or used queues nothing, silently.
    if (!ReadFontFile(name.c_str(), &bytes, &why)) return;
    // The answer is dropped, so a file that was read but is refused as a font stays as silent as a
    // missing one.
    DbgFont_Request(std::move(bytes), size, set);
}

// ImGui keeps the pointer to the ranges and does not copy them, so an answer from here has to stay
// valid as long as the atlas uses the font. That is why the local table is static; it lists first
// and last characters in pairs and ends with 0.
const ImWchar* GlyphRanges(ImFontAtlas* atlas, int32_t set)
{
    switch (set) {
    case 0: {
        // Dear ImGui 1.86 has no Greek table of its own: Latin-1 and Greek and Coptic.
        static const ImWchar greek[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};
        return greek;
    }
    case 1: return atlas->GetGlyphRangesKorean();
    case 2: return atlas->GetGlyphRangesJapanese();
    case 3: return atlas->GetGlyphRangesChineseFull();
    case 4: return atlas->GetGlyphRangesChineseSimplifiedCommon();
    case 5: return atlas->GetGlyphRangesCyrillic();
    case 6: return atlas->GetGlyphRangesThai();
    case 7: return atlas->GetGlyphRangesVietnamese();
    default: return atlas->GetGlyphRangesDefault();
    }
}

// ---- input questions ----------------------------------------------------------------------------

void F_IsMouseOverDebugOverlay(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignBool(&result, DebugOverlay_WantsMouse());
}

void F_IsKeyboardUsedDebugOverlay(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignBool(&result, DebugOverlay_WantsKeyboard());
}

// The debug overlay part of "Graphic..", after the drawing part.
constexpr BuiltinEntry kDbgBuiltins[] = {
    {"ref_create", F_RefCreate, -1},
    {"dbg_view", F_DbgView, -1},
    {"dbg_section", F_DbgSection, -1},
    {"dbg_slider", F_DbgSlider, -1},
    {"dbg_drop_down", F_DbgDropDown, -1},
    {"dbg_watch", F_RefAndLabel<DebugOverlay_AddWatch>, -1},
    {"dbg_same_line", F_DbgSameLine, 0},
    {"dbg_button", F_DbgButton, -1},
    {"dbg_text_input", F_DbgTextInput, -1},
    {"dbg_checkbox", F_RefAndLabel<DebugOverlay_AddCheckBox>, -1},
    {"dbg_colour", F_RefAndLabel<DebugOverlay_AddColour>, -1},
    {"dbg_color", F_RefAndLabel<DebugOverlay_AddColour>, -1},
    {"dbg_text", F_DbgText, 1},
    {"dbg_text_separator", F_DbgTextSeparator, -1},
    {"dbg_sprite", F_DbgSprite, -1},
    {"dbg_view_delete", F_HandleDelete<DebugOverlay_DeleteView>, 1},
    {"dbg_view_exists", F_HandleExists<DebugOverlay_ViewExists>, 1},
    {"dbg_section_delete", F_HandleDelete<DebugOverlay_DeleteSection>, 1},
    {"dbg_section_exists", F_HandleExists<DebugOverlay_SectionExists>, 1},
    {"dbg_slider_int", F_DbgSliderInt, -1},
    {"dbg_add_font_glyphs", F_DbgAddFontGlyphs, -1},
    {"dbg_sprite_button", F_DbgSpriteButton, -1},
    {"is_mouse_over_debug_overlay", F_IsMouseOverDebugOverlay, -1},
    {"is_keyboard_used_debug_overlay", F_IsKeyboardUsedDebugOverlay, -1},
};

} // namespace

void DbgBuiltins_AddAll() { Code_Function_AddRows(kDbgBuiltins); }

// Hands over the adding function instead of adding the rows here, so they enter the function table
// when that function is run.
void DbgBuiltins_Register() { Runner_AddToBuiltinFamily("Graphic..", "debug overlay", &DbgBuiltins_AddAll); }

const char* const* DbgBuiltins_Names(int32_t* count)
{
    // The array is static and refilled with the same pointers on every call; the caller may keep
    // it and must not free it.
    static const char* names[sizeof kDbgBuiltins / sizeof kDbgBuiltins[0]];
    for (size_t i = 0; i < sizeof kDbgBuiltins / sizeof kDbgBuiltins[0]; ++i) names[i] = kDbgBuiltins[i].name;
    *count = int32_t(sizeof kDbgBuiltins / sizeof kDbgBuiltins[0]);
    return names;
}

bool DbgFont_Request(std::vector<uint8_t> bytes, int32_t pixelSize, int32_t glyphSet)
{
    // The cheap tests come first and FreeType is started only for bytes that pass them. ImGui is
    // not needed yet, so a font can be requested before the overlay is up.
    if (pixelSize <= 0 || pixelSize > 256 || bytes.empty() || bytes.size() > kDbgFontMaxBytes || !OpensAsFont(bytes))
        return false;
    D().queued.push_back(FontRequest{std::move(bytes), pixelSize, glyphSet});
    return true;
}

bool DbgFont_MergeQueued()
{
    DbgState& d = D();
    // While ImGui is not ready the queue is left as it is, and a later call picks it up.
    if (d.queued.empty() || !DebugOverlay_ImGuiReady()) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Merge mode adds glyphs to the font before it, so the atlas must already hold one.
    if (atlas->Fonts.empty()) atlas->AddFontDefault();
    // ImGui keeps the first glyph it gets for a character, so the newest request goes in first to
    // win over older ones. Queued as A then B, they are added as B then A; characters that the
    // atlas's existing font covers stay with it.
    for (auto it = d.queued.rbegin(); it != d.queued.rend(); ++it) {
        // The bytes move to their lasting place before the atlas gets a pointer to them; the queue
        // entry is emptied by this and is dropped after the loop.
        d.merged.push_back(std::move(it->bytes));
        std::vector<uint8_t>& bytes = d.merged.back();
        ImFontConfig config;
        config.MergeMode = true;
        // Otherwise the atlas would free memory that belongs to the vector.
        config.FontDataOwnedByAtlas = false;
        atlas->AddFontFromMemoryTTF(bytes.data(), int(bytes.size()), float(it->pixelSize), &config,
                                    GlyphRanges(atlas, it->glyphSet));
    }
    d.queued.clear();
    // Fonts added above have no glyphs in the atlas until this builds it again; the true answer
    // tells the caller that this happened.
    atlas->Build();
    return true;
}

int32_t DbgFont_QueuedCount() { return int32_t(D().queued.size()); }

void DbgBuiltins_Reset()
{
    // Only waiting requests are dropped. Merged bytes stay, since the atlas may still read them.
    D().queued.clear();
    // Names start again at @@DbgRef0@@, so the next stored function overwrites the global that an
    // earlier one used.
    D().storedFunctions = 0;
}
