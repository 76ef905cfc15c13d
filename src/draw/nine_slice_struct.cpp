// The nine-slice settings struct and its builtins; see the header.
#include "draw/nine_slice_struct.h"

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/hash_map.h"
#include "core/value.h"
#include "platform/console.h"

namespace {

// Length of the tilemode array scripts see and the bound ModeIndex tests; it must not exceed the
// size of SpriteNineSlice::tileModes, which is indexed up to it.
constexpr int32_t kModeCount = 5;

// What a sprite keeps of the struct installed on it; letting go of the sprite
// lets go of the struct.
struct NineSliceBinding final : SpriteAttachment {
    // The struct must be non-null, since Bind is called on it at once. Each binding counts once,
    // so a struct on two sprites has a bound count of 2.
    explicit NineSliceBinding(CNineSliceData* d) : data(d) { data->Bind(); }
    ~NineSliceBinding() override
    {
        // Null here means PreFree has already cut the link, so the destructor must not reach for
        // the struct.
        if (data) data->Unbind();
    }
    // Not owned through C++: the count taken by Bind keeps the struct in the container, and
    // PreFree nulls this pointer if the struct goes first.
    CNineSliceData* data;
};

NineSliceBinding* BindingOf(const CSprite* s)
{
    // The attachment is held by its base type, so the cast gives null both for an empty slot and
    // for another kind of attachment.
    return s ? dynamic_cast<NineSliceBinding*>(s->nineSliceData.get()) : nullptr;
}

// Calls f on the binding of every sprite holding the struct.
template <class F>
void ForEachHolder(const CNineSliceData* d, F f)
{
    // A struct has no list of its holders, so this walks every sprite slot; callers test bound_
    // first to skip the walk when nobody holds it.
    for (int32_t i = 0, n = Sprite_SlotCount(); i < n; ++i)
        if (NineSliceBinding* b = BindingOf(Sprite_FromIndex(i)); b && b->data == d) f(Sprite_FromIndex(i), b);
}

// The prototype lives in the object container; a collector started again
// (a new container) gets a new one.
VVObjectBase* s_prototype = nullptr;

// ---- the members ----

void Answer(RValue& r, double v)
{
    // Whatever the result held is released before it is overwritten, or its reference would be
    // lost.
    RValue_FreeIfRef(&r);
    r.flags = 0;
    RValue_InitReal(&r, v);
}

int64_t IndexArg(int argc, const RValue* args, int position)
{
    // Getters find the index at position 0; setters find it at 1 because the value comes first. A
    // missing index becomes ARRAY_INDEX_NONE, which stands for the property as a whole.
    return argc > position ? RValue_AsInt64(&args[position]) : ARRAY_INDEX_NONE;
}

CNineSliceData* SelfOf(CInstance* self)
{
    auto* o = reinterpret_cast<VVObjectBase*>(self);
    // The kind tag is tested before the cast; a null self or another kind of object gives null,
    // and the members then do nothing.
    return o && o->OBJECT_KIND == OBJKIND_NINESLICE ? static_cast<CNineSliceData*>(o) : nullptr;
}

bool Scalar(int64_t index)
{
    if (index == ARRAY_INDEX_NONE) return true;
    Runtime_ReportError("trying to index a property which is not an array");
    return false;
}

bool ModeIndex(int64_t index)
{
    // Accepts 0 to 4. Callers deal with ARRAY_INDEX_NONE first, so a whole-property access never
    // reaches this test.
    if (index >= 0 && index < kModeCount) return true;
    Runtime_ReportError("trying to access index %d from an array with %d elements", int(index), kModeCount);
    return false;
}

// Lets one getter and setter template serve all four sides. The order is tied to the template
// numbers in kProperties: 0 left, 1 top, 2 right, 3 bottom.
int32_t SpriteNineSlice::*const kSlices[4] = {&SpriteNineSlice::left, &SpriteNineSlice::top, &SpriteNineSlice::right,
                                              &SpriteNineSlice::bottom};

template <int I>
void GetSlice(RValue& r, CInstance* self, CInstance*, int argc, RValue* args)
{
    CNineSliceData* d = SelfOf(self);
    if (d && Scalar(IndexArg(argc, args, 0))) Answer(r, d->Settings().*kSlices[I]);
}
template <int I>
void SetSlice(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CNineSliceData* d = SelfOf(self);
    if (!d || !Scalar(IndexArg(argc, args, 1))) return;
    // Edits a copy and hands it to SetSettings, because writing settings_ directly would leave the
    // holding sprites with old values.
    SpriteNineSlice n = d->Settings();
    n.*kSlices[I] = RValue_AsInt32(&args[0]);
    d->SetSettings(n);
}

void GetEnabled(RValue& r, CInstance* self, CInstance*, int argc, RValue* args)
{
    CNineSliceData* d = SelfOf(self);
    if (d && Scalar(IndexArg(argc, args, 0))) Answer(r, d->Settings().enabled ? 1 : 0);
}
void SetEnabled(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CNineSliceData* d = SelfOf(self);
    if (!d || !Scalar(IndexArg(argc, args, 1))) return;
    SpriteNineSlice n = d->Settings();
    n.enabled = RValue_AsBool(&args[0]);
    d->SetSettings(n);
}

void GetTileMode(RValue& r, CInstance* self, CInstance*, int argc, RValue* args)
{
    CNineSliceData* d = SelfOf(self);
    if (!d) return;
    const int64_t index = IndexArg(argc, args, 0);
    if (index != ARRAY_INDEX_NONE) {
        if (ModeIndex(index)) Answer(r, d->Settings().tileModes[index]);
        return;
    }
    // Without an index the answer is a new array of plain numbers, so a script changing an element
    // of it does not change the struct.
    RValue_FreeIfRef(&r);
    r.flags = 0;
    RValue_NewArray(&r, kModeCount);
    for (int32_t i = 0; i < kModeCount; ++i) RValue_InitReal(r.arr->ItemAt(i), d->Settings().tileModes[i]);
}

void SetTileMode(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CNineSliceData* d = SelfOf(self);
    if (!d) return;
    SpriteNineSlice n = d->Settings();
    const int64_t index = IndexArg(argc, args, 1);
    if (index != ARRAY_INDEX_NONE) {
        if (!ModeIndex(index)) return;
        n.tileModes[index] = RValue_AsInt32(&args[0]);
        return d->SetSettings(n);
    }
    // A value that is not an array is ignored without a message when no index was given.
    if (RValue_Kind(&args[0]) != RV_ARRAY || !args[0].arr) return;
    const ArrayRecord* a = args[0].arr;
    if (a->Length() > 0 && !a->items) return Runtime_ReportError("Invalid array passed to tilemode property");
    // Longer arrays pass; elements after the fifth are not read.
    if (a->Length() < kModeCount)
        return Runtime_ReportError("Array passed to tilemode property is too small - should have %d elements",
                                   kModeCount);
    for (int32_t i = 0; i < kModeCount; ++i) {
        const int32_t mode = RValue_AsInt32(a->ItemAt(i));
        if (mode < 0 || mode > 4)
            g_DebugConsole.Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                                  mode);
        // Unlike a write by index, a whole-array write replaces bad modes: {1, 7, 0, 2, 4} is
        // stored as {1, 0, 0, 2, 4}.
        n.tileModes[i] = mode < 0 || mode > 4 ? 0 : mode;
    }
    // Published once after all five modes are converted, so holders are walked once and never see
    // a half-written set.
    d->SetSettings(n);
}

struct PropertyRow {
    const char* name;
    BuiltinRoutine getter;
    BuiltinRoutine setter;
};
constexpr PropertyRow kProperties[] = {
    {"left", GetSlice<0>, SetSlice<0>},       {"top", GetSlice<1>, SetSlice<1>},
    {"right", GetSlice<2>, SetSlice<2>},      {"bottom", GetSlice<3>, SetSlice<3>},
    {"enabled", GetEnabled, SetEnabled},      {"tilemode", GetTileMode, SetTileMode},
};

VVObjectBase* Prototype()
{
    return VM_CachedPrototype(s_prototype, "NineSlicePrototype", [](VVObjectBase* p) {
        for (const PropertyRow& row : kProperties)
            VM_AddNativeProperty(p, row.name, reinterpret_cast<void*>(row.getter),
                                 reinterpret_cast<void*>(row.setter));
    });
}

// ---- the builtins ----

void AnswerStruct(RValue& r, VVObjectBase* o)
{
    RValue_FreeIfRef(&r);
    r.flags = 0;
    RValue_InitObject(&r, o);
}

// The sprite argument, or null with "Sprite id %d not found" printed.
CSprite* SpriteArg(const RValue* args)
{
    const int32_t index = Arg_GetRefChecked(args, 0, REFKIND_SPRITE, nullptr, true);
    CSprite* s = Sprite_FromIndex(index);
    if (!s) g_DebugConsole.Output("Sprite id %d not found\n", index);
    return s;
}

} // namespace

void F_SpriteNineSliceCreate(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    AnswerStruct(result, new CNineSliceData(SpriteNineSlice{}));
}

void F_SpriteGetNineSlice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1) return Runtime_ReportError("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    // Set before the lookup, so an unknown sprite answers -1.
    RValue_AssignReal(&result, -1);
    // A sprite without a struct gets one made and installed here, so later writes through the
    // returned object reach the sprite.
    if (CSprite* s = SpriteArg(args)) AnswerStruct(result, NineSlice_StructOf(s, true));
}

void F_SpriteSetNineSlice(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2)
        return Runtime_ReportError("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    // The result stays -1 after a successful install too.
    RValue_AssignReal(&result, -1);
    CSprite* s = SpriteArg(args);
    if (!s) return;
    const RValue& v = args[1];
    if (RValue_Kind(&v) == RV_OBJECT && v.obj && v.obj->OBJECT_KIND == OBJKIND_NINESLICE)
        return NineSlice_Install(s, static_cast<CNineSliceData*>(v.obj));
    // Objects are excluded before the number is read; -1 is the script's way of removing the
    // settings.
    if (RValue_Kind(&v) != RV_OBJECT && RValue_AsInt32(&v) == -1) return NineSlice_Install(s, nullptr);
    g_DebugConsole.Output("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

CNineSliceData::CNineSliceData(const SpriteNineSlice& settings) : VVObjectBase(0, RV_UNSET), settings_(settings)
{
    Register(OBJKIND_NINESLICE);
    InitStructObject(this);
    // SelfOf and sprite_set_nineslice recognise the struct by this tag alone.
    OBJECT_KIND = OBJKIND_NINESLICE;
    SetClassName("NineSlice");
    prototype = Prototype();
    // Tells the collector about the reference just stored, so it must follow the assignment.
    GC_WriteBarrier(this, prototype);
}

void CNineSliceData::SetSettings(const SpriteNineSlice& settings)
{
    settings_ = settings;
    // The tile cache in each sprite compares slices and modes on its next draw, so changing those
    // values is enough to rebuild it.
    if (bound_ > 0) ForEachHolder(this, [&](CSprite* s, NineSliceBinding*) { s->nineSlice = settings_; });
}

void CNineSliceData::Bind()
{
    // Only the first holder keeps the struct and only the last lets it go: three sprites make one
    // Keep and one Remove.
    if (bound_++ == 0) GCObjectContainer_Keep(this);
}

void CNineSliceData::Unbind()
{
    if (bound_ > 0 && --bound_ == 0) GCObjectContainer_Remove(this);
}

void CNineSliceData::PreFree()
{
    // Clears the back pointers so that bindings destroyed later do not call Unbind on a freed
    // struct.
    if (bound_ > 0) ForEachHolder(this, [](CSprite*, NineSliceBinding* b) { b->data = nullptr; });
    bound_ = 0;
    VVObjectBase::PreFree();
}

CNineSliceData* NineSlice_StructOf(CSprite* s, bool make)
{
    if (!s) return nullptr;
    // A binding whose struct was collected still exists with null data and counts as having none.
    if (NineSliceBinding* b = BindingOf(s); b && b->data) return b->data;
    if (!make) return nullptr;
    // Starts from the sprite's current values, so the install that follows leaves its look
    // unchanged.
    auto* d = new CNineSliceData(s->nineSlice);
    NineSlice_Install(s, d);
    return d;
}

void NineSlice_Install(CSprite* s, CNineSliceData* d)
{
    if (!s) return;
    // Bound before the old binding goes, so installing the struct the sprite
    // already holds never lets the container drop it.
    std::unique_ptr<SpriteAttachment> binding = d ? std::make_unique<NineSliceBinding>(d) : nullptr;
    // The assignment destroys the old binding, which unbinds its struct; reinstalling the same one
    // takes its count from 1 to 2 and back to 1.
    s->nineSliceData = std::move(binding);
    s->nineSlice = d ? d->Settings() : SpriteNineSlice{};
}
