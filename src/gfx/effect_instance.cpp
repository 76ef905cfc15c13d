/*
 * Implements the FX object as a handle that holds no parameter values itself: they are written to
 * its target through StoreMember and read back by member name. Defaults and raw data are converted
 * by type in MakeValues, whereas values from scripts must first pass Normalise. Once PreFree has
 * run the target is null, so the methods that use it test for that and do nothing or answer false.
 * The free functions at the end unwrap FX objects from values and find or call members of a
 * struct.
 */
#include "gfx/effect_instance.h"

#include <algorithm>
#include <climits>

#include "core/array.h"
#include "core/container_text.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/variable.h"
#include "platform/console.h"
#include "world/sprites.h"

namespace {

// Serials count up and wrap from the largest value to 0.
int32_t s_nextSerial = 0;

int32_t NextSerial()
{
    const int32_t serial = s_nextSerial;
    // Compared before adding, because a signed overflow is undefined behaviour.
    s_nextSerial = serial == INT32_MAX ? 0 : serial + 1;
    return serial;
}

// Bools count as numbers, so a script may give true to a float parameter; strings and undefined do
// not.
bool IsNumber(const RValue* v)
{
    const uint32_t k = RValue_Kind(v);
    return k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL;
}

// A value of the parameter's type: reals for floats, RV_INT32 for ints and bools.
void InitTyped(RValue* v, int32_t type, double number)
{
    if (type == kFxParamFloat) RValue_InitReal(v, number);
    else if (type == kFxParamBool) RValue_InitInt32(v, number != 0 ? 1 : 0);
    else RValue_InitInt32(v, int32_t(number));
}

double DefaultAt(const EffectParameter& p, int32_t i)
{
    return size_t(i) < p.defaults.size() ? p.defaults[size_t(i)] : 0.0;
}

// Numbers as the parameter's values: one value alone, two or more as an array.
void MakeValues(RValue* out, int32_t type, int32_t count, double (*at)(const void*, int32_t), const void* context)
{
    if (count >= 2) {
        RValue_NewArray(out, count);
        for (int32_t i = 0; i < count; ++i) InitTyped(out->arr->ItemAt(i), type, at(context, i));
    } else {
        InitTyped(out, type, count == 1 ? at(context, 0) : 0.0);
    }
}

// Called as a method, so self is the parameter struct whose text is wanted.
void ParameterObjectToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Struct_ToString(&result, reinterpret_cast<VVObjectBase*>(self));
}

// The shared prototype of parameter structs: kind 29, extensible, with "toString".
VVObjectBase* ParameterObjectPrototype()
{
    static VVObjectBase* s_prototype = nullptr;
    return VM_CachedPrototype(s_prototype, "[[EffectParameterObject]]", [](VVObjectBase* p) {
        p->flags |= OBJFLAG_EXTENSIBLE;
        RValue method;
        RValue_InitUndefined(&method);
        VM_MakeNativeMethod(&method, ParameterObjectToString, "toString");
        p->AddRValue("toString", &method, RV_FLAG_CONFIGURABLE | RV_FLAG_WRITABLE);
        RValue_FreeIfRef(&method);
    });
}

} // namespace

EffectInstance::EffectInstance(VVObjectBase* target, std::shared_ptr<const EffectDescription> description)
    : VVObjectBase(0, RV_UNSET), m_target(target), m_description(std::move(description)), m_serial(NextSerial())
{
    Register(OBJKIND_EFFECT_INSTANCE);
    InitStructObject(this);
    OBJECT_KIND = OBJKIND_EFFECT_INSTANCE;
    SetClassName("EffectInstance");
    // The initialiser list stored m_target without telling the collector, so the barrier follows
    // here, once the object is registered.
    GC_WriteBarrier(this, target);
}

EffectInstance::~EffectInstance() = default;

// The base class does not know the m_target field. Without this visit the target could be
// collected while scripts still hold the FX object.
void EffectInstance::VisitReferences(GCVisitor& visitor)
{
    VVObjectBase::VisitReferences(visitor);
    visitor.Object(m_target);
}

void EffectInstance::PreFree()
{
    // The target may be going away in the same collection, so the pointer must not be used after
    // this.
    m_target = nullptr;
    VVObjectBase::PreFree();
}

void EffectInstance::StoreMember(const char* name, const RValue* value)
{
    if (m_target) m_target->AddRValue(name, value);
}

void EffectInstance::ApplyDefaults()
{
    if (!m_target) return;
    for (const EffectParameter& p : m_description->parameters) {
        // A parameter without defaults gets no member here, and GetParameter reads it as undefined
        // until something sets it.
        if (p.name.empty() || !p.HasDefaults()) continue;
        RValue undefined;
        RValue_InitUndefined(&undefined);
        StoreMember(p.name.c_str(), &undefined);
        const int32_t n = p.ValueCount();
        RValue v;
        if (p.type == kFxParamSampler) {
            // Sampler defaults are sprite names and are turned into sprite numbers here, which is
            // why they are stored as ints. An entry past the end of the list gives -1.
            auto sprite = [](const void* c, int32_t i) {
                const auto& texts = static_cast<const EffectParameter*>(c)->samplerDefaults;
                return size_t(i) < texts.size() ? double(Sprite_FindByName(texts[size_t(i)].c_str())) : -1.0;
            };
            MakeValues(&v, kFxParamInt, n, sprite, &p);
        } else {
            MakeValues(&v, p.type, n, [](const void* c, int32_t i) { return DefaultAt(*static_cast<const EffectParameter*>(c), i); }, &p);
        }
        StoreMember(p.name.c_str(), &v);
        RValue_FreeIfRef(&v);
    }
}

void EffectInstance::SetParameterFromData(const char* name, int32_t type, int32_t count, const double* numbers,
                                          const char* const* texts)
{
    // One of the two sources is enough. The name and type are not compared with the description,
    // so the caller answers for both.
    if (!m_target || !name || (!numbers && !texts) || count < 1) return;
    struct Source {
        const double* numbers;
        const char* const* texts;
    } source{numbers, texts};
    auto at = [](const void* c, int32_t i) {
        const Source& s = *static_cast<const Source*>(c);
        // Texts win when both sources are given, and a null text becomes -1. Without texts, the
        // check at the top has made sure that numbers is not null.
        if (s.texts) return s.texts[i] ? double(Sprite_FindByName(s.texts[i])) : -1.0;
        return s.numbers[i];
    };
    RValue v;
    MakeValues(&v, type == kFxParamSampler ? kFxParamInt : type, count, at, &source);
    StoreMember(name, &v);
    RValue_FreeIfRef(&v);
}

bool EffectInstance::GetParameter(const char* name, RValue* out)
{
    // Find also answers null for a null name, so that case ends here as well.
    if (!m_description->Find(name) || !m_target) return false;
    RValue* cell = m_target->FindMemberByName(name);
    // A known parameter that has no member yet still answers true, with undefined as its value.
    if (cell) RValue_Assign(out, cell);
    else RValue_SetUndefined(out);
    return true;
}

// Leaves out untouched when it answers false, so the caller's undefined value needs no release on
// that path.
bool EffectInstance::Normalise(const EffectParameter& p, const RValue* value, RValue* out)
{
    const uint32_t kind = RValue_Kind(value);
    // A script effect's members are its own script's to read: any value goes.
    if (!m_target || m_target->OBJECT_KIND != OBJKIND_FILTER_HOST) {
        RValue_CopyConstruct(out, value);
        return true;
    }
    if (p.type == kFxParamSampler) {
        // Accepts a sprite number or a sprite reference; an array is refused, even when the
        // sampler has several entries.
        const bool sprite = IsNumber(value) || (kind == RV_REF && RValue_RefTag(value) == REFKIND_SPRITE);
        if (sprite) RValue_CopyConstruct(out, value);
        return sprite;
    }
    // An unknown type takes any value, arrays included. For the numeric types a lone number is
    // enough, even if the parameter holds several values.
    if (p.type == kFxParamUnknown || kind != RV_ARRAY) {
        if (p.type != kFxParamUnknown && !IsNumber(value)) return false;
        RValue_CopyConstruct(out, value);
        return true;
    }
    // An array of numbers, copied as given: the drawing reads the first values up to
    // the parameter's count, so only those must be numbers.
    const int32_t given = value->arr ? value->arr->Length() : 0;
    // With a count of 4, an array of 6 has its first 4 values checked and all 6 copied; an array
    // of 2 has both checked. A count of 0 checks the whole array.
    const int32_t read = p.ValueCount() > 0 ? std::min(given, p.ValueCount()) : given;
    for (int32_t i = 0; i < read; ++i)
        if (!IsNumber(value->arr->ItemAt(i))) return false;
    // A new array, so that later changes to the script's own array cannot put unchecked values
    // into the filter.
    RValue_NewArray(out, given);
    for (int32_t i = 0; i < given; ++i) RValue_Assign(out->arr->ItemAt(i), value->arr->ItemAt(i));
    return true;
}

bool EffectInstance::SetParameter(const char* name, const RValue* value)
{
    const EffectParameter* p = m_description->Find(name);
    // An unknown name is refused without a message; only a value of the wrong type gets a console
    // line.
    if (!p || !m_target) return false;
    RValue v;
    RValue_InitUndefined(&v);
    if (!Normalise(*p, value, &v)) {
        g_DebugConsole.Output("Value of the wrong type (%s) for parameter \"%s\" of filter/effect %s\n",
                              RValue_KindName(value), name, m_description->name.c_str());
        return false;
    }
    StoreMember(name, &v);
    RValue_FreeIfRef(&v);
    return true;
}

bool EffectInstance::SetParameters(VVObjectBase* source)
{
    if (m_description->parameters.empty() || !source) return false;
    // Goes by the description, not by the struct, so extra members of the source are ignored. The
    // answer is true even if single values were refused.
    for (const EffectParameter& p : m_description->parameters)
        if (RValue* cell = source->FindMemberByName(p.name.c_str())) SetParameter(p.name.c_str(), cell);
    return true;
}

bool EffectInstance::GetParameters(RValue* out)
{
    if (m_description->parameters.empty()) return false;
    RValue_NewStruct(out);
    out->obj->SetClassName("EffectParameterObject");
    out->obj->prototype = ParameterObjectPrototype();
    // The prototype was assigned directly to the field, so the collector has to be told about the
    // new reference.
    GC_WriteBarrier(out->obj, out->obj->prototype);
    for (const EffectParameter& p : m_description->parameters) {
        RValue v;
        RValue_InitUndefined(&v);
        // If the target is gone this writes nothing and v stays undefined, so the struct still
        // gets a member for the name.
        GetParameter(p.name.c_str(), &v);
        out->obj->AddRValue(p.name.c_str(), &v);
        RValue_FreeIfRef(&v);
    }
    return true;
}

bool EffectInstance::GetParameterNames(RValue* out)
{
    const auto& list = m_description->parameters;
    if (list.empty()) return false;
    RValue_NewArray(out, int32_t(list.size()));
    for (size_t i = 0; i < list.size(); ++i) RValue_SetString(out->arr->ItemAt(int32_t(i)), list[i].name.c_str());
    return true;
}

bool EffectInstance::SingleLayer()
{
    RValue* cell = m_target ? m_target->FindMemberByName(kFxSingleLayerMember) : nullptr;
    // A member that exists but is unset counts as absent, so the answer is false.
    return cell && RValue_Kind(cell) != RV_UNSET && RValue_AsBool(cell);
}

void EffectInstance::SetSingleLayer(bool on)
{
    // Kept as a bool parameter is: a 32-bit integer 0 or 1.
    RValue v;
    RValue_InitInt32(&v, on ? 1 : 0);
    // An integer holds no reference, so v needs no release afterwards.
    StoreMember(kFxSingleLayerMember, &v);
}

EffectInstance* EffectInstance_FromValue(const RValue* value)
{
    // The object kind is what makes the cast below valid: the EffectInstance constructor sets it.
    if (!value || RValue_Kind(value) != RV_OBJECT || !value->obj || value->obj->OBJECT_KIND != OBJKIND_EFFECT_INSTANCE)
        return nullptr;
    return static_cast<EffectInstance*>(value->obj);
}

bool RValue_IsEffectInstance(const RValue* value) { return EffectInstance_FromValue(value) != nullptr; }

VVObjectBase* EffectInstance_GetTarget(const RValue* value)
{
    EffectInstance* fx = EffectInstance_FromValue(value);
    return fx ? fx->Target() : nullptr;
}

void Struct_CallNamedMethod(VVObjectBase* object, const char* name, int argc, RValue* args)
{
    RValue* member = object ? object->FindMemberByName(name) : nullptr;
    // A member that is missing or not callable is passed over silently, so callers can use this
    // for optional methods.
    if (!member || !Method_IsCallable(member)) return;
    RValue method, result;
    RValue_InitUndefined(&result);
    RValue_CopyConstruct(&method, member); // the call may replace the member
    // A destructor does the release, so both values are freed even if the call is left by an
    // exception. The method's result is thrown away.
    struct Release {
        RValue* a;
        RValue* b;
        ~Release()
        {
            RValue_FreeIfRef(a);
            RValue_FreeIfRef(b);
        }
    } release{&method, &result};
    Method_CallSelf(object, &result, &method, argc, args);
}

RValue* Struct_FindMember(VVObjectBase* object, const char* name, bool* found)
{
    RValue* cell = object ? object->FindMemberByName(name) : nullptr;
    // An unset member is treated as missing. Otherwise the pointer returned is the live member
    // itself, not a copy, and found may be null if the caller does not need it.
    if (cell && RValue_Kind(cell) == RV_UNSET) cell = nullptr;
    if (found) *found = cell != nullptr;
    return cell;
}
