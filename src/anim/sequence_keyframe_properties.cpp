/*
 * Gives scripts access to a keyframe's timing, its switches and the keys in its channels. The
 * simple fields share one getter and one setter template, chosen by a field code, while the
 * channel list has accessors of its own that turn the channel map into an array and back. Setters
 * finish by stamping the keyframe or noting that it moved. The row table joins the functions to
 * their names, and the prototype made from it is held in one static pointer.
 */
#include "anim/sequence_keyframe_properties.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "anim/property_table.h"
#include "anim/sequence_object.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/value.h"

namespace
{

VVObjectBase* s_keyframePrototype = nullptr;

// The keyframe of an accessor whose index (at `position`) is absent.
Keyframe* ScalarKeyframe(CInstance* self, int argc, RValue* args, int position)
{
    auto* k = SequenceProperty_Self<Keyframe>(self, OBJKIND_SEQUENCE_KEYFRAME);
    return k && SequenceProperty_Scalar(SequenceProperty_Index(argc, args, position)) ? k : nullptr;
}

// Passed as a template argument, so each field gets its own function for the row table while the
// code stays in one switch.
enum KeyframeField { KF_FRAME, KF_LENGTH, KF_STRETCH, KF_DISABLED };

template <KeyframeField F> void GetField(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const Keyframe* k = ScalarKeyframe(self, argc, args, 0);
    if (!k) return;
    switch (F) {
    case KF_FRAME: SequenceProperty_SetReal(result, k->frame); break;
    case KF_LENGTH: SequenceProperty_SetReal(result, k->length); break;
    case KF_STRETCH: SequenceProperty_SetReal(result, k->stretch ? 1 : 0); break;
    case KF_DISABLED: SequenceProperty_SetReal(result, k->disabled ? 1 : 0); break;
    }
}

// Frame and length decide where a keyframe lies, so they go through NoteMoved; the two switches
// need only a stamp. Both numbers are narrowed to float.
template <KeyframeField F> void SetField(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    Keyframe* k = ScalarKeyframe(self, argc, args, 1);
    if (!k) return;
    switch (F) {
    case KF_FRAME: k->frame = static_cast<float>(RValue_AsReal(&args[0])); break;
    case KF_LENGTH: k->length = static_cast<float>(RValue_AsReal(&args[0])); break;
    case KF_STRETCH: k->stretch = RValue_AsBool(&args[0]); break;
    case KF_DISABLED: k->disabled = RValue_AsBool(&args[0]); break;
    }
    if (F == KF_FRAME || F == KF_LENGTH) k->NoteMoved();
    else k->TakeStamp();
}

// The index is a position, not a channel number. If the map yields channel 5 before channel 0, a
// whole read gives the keys of 0 and 5, while position 0 gives the key of channel 5.
void GetChannels(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = SequenceProperty_Self<Keyframe>(self, OBJKIND_SEQUENCE_KEYFRAME);
    if (!k) return;
    const int64_t index = SequenceProperty_Index(argc, args, 0);
    std::vector<std::pair<int32_t, VVObjectBase*>> keys;
    k->channels.ForEach([&](int32_t channel, CTrackKeyBase* key) { keys.emplace_back(channel, key); });
    if (index == ARRAY_INDEX_NONE)
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VVObjectBase*> objects;
    for (const auto& entry : keys)
        objects.push_back(entry.second);
    SequenceProperty_Objects(result, objects, index, kSequenceIndexOutOfRange);
}

void SetChannels(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = SequenceProperty_Self<Keyframe>(self, OBJKIND_SEQUENCE_KEYFRAME);
    if (!k) return;
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the channels property");
        return;
    }
    std::vector<VVObjectBase*> objects;
    // Collects the entries and checks their kind, which makes the casts to CTrackKeyBase below
    // valid. The type test after it applies only when the keyframe's keyType is not 0.
    if (!SequenceProperty_ObjectsOf(&args[0], OBJKIND_SEQUENCE_KEYFRAME_DATA, "Invalid array passed to channels property",
                                    "Entry %d in array passed to channels property is not an keyframe channel",
                                    objects))
        return;
    // A typed keyframe takes keys of its own class only: whatever evaluates
    // its store reads them as that class.
    for (size_t i = 0; i < objects.size(); ++i)
        if (k->keyType != 0 && static_cast<CTrackKeyBase*>(objects[i])->keyType != k->keyType) {
            Runtime_ReportError("Entry %d in array passed to channels property is not an keyframe channel",
                                static_cast<int>(i));
            return;
        }
    // The old keys lose their link before the map is emptied. SetChannel follows that link, so a
    // dropped key that still had it would put itself back into this keyframe.
    k->channels.ForEach([](int32_t, CTrackKeyBase* key) { key->keyframe = nullptr; });
    k->channels.Clear();
    // In array order, a later key of a channel replacing the earlier one; a
    // key another keyframe held leaves it.
    for (VVObjectBase* o : objects)
        k->PutKey(static_cast<CTrackKeyBase*>(o));
    k->TakeStamp();
}

constexpr SequencePropertyRow kRows[] = {
    {"frame", GetField<KF_FRAME>, SetField<KF_FRAME>},
    {"length", GetField<KF_LENGTH>, SetField<KF_LENGTH>},
    {"stretch", GetField<KF_STRETCH>, SetField<KF_STRETCH>},
    {"disabled", GetField<KF_DISABLED>, SetField<KF_DISABLED>},
    {"channels", GetChannels, SetChannels},
};

} // namespace

VVObjectBase* SequenceKeyframeProperties_Prototype()
{
    return SequenceProperty_PrototypeOf(s_keyframePrototype, "SequenceKeyframePrototype", kRows);
}

void SequenceKeyframeProperties_Forget()
{
    SequenceProperty_Release(s_keyframePrototype);
}
