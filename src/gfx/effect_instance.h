// The FX object scripts hold: an EffectInstance (a collected object of kind
// 22) over its target, the FilterHost of a filter or the struct a script
// effect's constructor made, with the effect's description. Parameter values
// live as members of the target named after the parameters.
//
// Invariants:
// - The target lives exactly as long as the instance marks it; PreFree
//   forgets it.
// - Values a script sets are stored as given; a filter's are first checked
//   against the description's type, since the filter drawing reads them: a numeric
//   parameter holds a number or an array whose values up to the parameter's
//   count are numbers; a sampler holds a sprite. Anything else is refused and
//   changes nothing.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object.h"
#include "gfx/effect_description.h"

struct RValue;

constexpr int32_t OBJKIND_FILTER_HOST = 21;
constexpr int32_t OBJKIND_EFFECT_INSTANCE = 22;
// The member that puts a filter in single-layer mode.
constexpr const char* kFxSingleLayerMember = "hvAffectsSingleLayerOnly";

class EffectInstance : public VVObjectBase {
public:
    // Registered (kind 22) with its target stored under the write barrier and
    // the next serial.
    EffectInstance(VVObjectBase* target, std::shared_ptr<const EffectDescription> description);
    ~EffectInstance() override;
    void VisitReferences(GCVisitor& visitor) override;
    void PreFree() override;

    VVObjectBase* Target() const { return m_target; }
    const EffectDescription& Description() const { return *m_description; }
    int32_t Serial() const { return m_serial; }
    int32_t lastSteppedFrame = -1;

    // Every parameter with defaults gets them (an array when it holds two or more values).
    void ApplyDefaults();
    // Raw values of room data or the runtime: type 1 floats, 2 ints, 3 bools
    // (as numbers), 4 sprite names; count values, an array when two or more.
    void SetParameterFromData(const char* name, int32_t type, int32_t count, const double* numbers,
                              const char* const* texts);
    // A copy of the parameter's value into out; false when the name is no parameter.
    bool GetParameter(const char* name, RValue* out);
    // False when the name is no parameter or the value does not fit its type.
    bool SetParameter(const char* name, const RValue* value);
    // Every parameter the struct has as a member; false without parameters.
    bool SetParameters(VVObjectBase* source);
    // out := an "EffectParameterObject" struct of copies; false without parameters.
    bool GetParameters(RValue* out);
    // out := an array of the parameter names; false without parameters.
    bool GetParameterNames(RValue* out);
    // Whether the single-layer member exists and reads true.
    bool SingleLayer();
    void SetSingleLayer(bool on);

private:
    // Stores value as the target's member of that name (write barrier).
    void StoreMember(const char* name, const RValue* value);
    // The value a parameter holds after a script gives `value`, or false.
    bool Normalise(const EffectParameter& p, const RValue* value, RValue* out);

    VVObjectBase* m_target;
    std::shared_ptr<const EffectDescription> m_description;
    int32_t m_serial;
};

// The instance when the value is an FX object, else null.
EffectInstance* EffectInstance_FromValue(const RValue* value);
bool RValue_IsEffectInstance(const RValue* value);
// The target when the value is an FX object, else null.
VVObjectBase* EffectInstance_GetTarget(const RValue* value);
// Calls the struct's member of that name when it holds a method; nothing otherwise.
void Struct_CallNamedMethod(VVObjectBase* object, const char* name, int argc, RValue* args);
// The member when present (found = true), else null.
RValue* Struct_FindMember(VVObjectBase* object, const char* name, bool* found);
