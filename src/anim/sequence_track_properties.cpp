/*
 * Gives sequence tracks their script-visible properties. SequenceTrackProperties_Prototype chooses
 * a prototype by track type, and TrackMake builds it on first request from the shared base rows
 * plus the rows special to that type, then keeps it in a static pointer. A script's read or write
 * then reaches a getter or setter, which turns self into a track and does nothing if that fails.
 * The setters that change the tree refuse a track's own ancestors, because the parent walks rely
 * on there being no cycles.
 */
#include "anim/sequence_track_properties.h"

#include <algorithm>
#include <vector>

#include "anim/property_table.h"
#include "anim/sequence_object.h"
#include "anim/sequence_param_track.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"

namespace
{

// There is one pointer for each distinct set of rows, not one for each track type; types without a
// case of their own share s_trackPrototype.
VVObjectBase* s_trackPrototype = nullptr;
VVObjectBase* s_realPrototype = nullptr;
VVObjectBase* s_colourPrototype = nullptr;
VVObjectBase* s_effectPrototype = nullptr;
VVObjectBase* s_clipMaskPrototype = nullptr;

CSequenceBaseTrack* TrackOfRow(CInstance* self)
{
    return SequenceProperty_Self<CSequenceBaseTrack>(self, OBJKIND_SEQUENCE_TRACK);
}
// Null means either that self is not a track or that the index was refused, so callers need a
// single test. As with sequences, getters pass position 0 and setters 1.
CSequenceBaseTrack* TrackScalarTrack(CInstance* self, int argc, RValue* args, int position)
{
    CSequenceBaseTrack* t = TrackOfRow(self);
    return t && SequenceProperty_Scalar(SequenceProperty_Index(argc, args, position)) ? t : nullptr;
}

// Scripts see -1, not undefined, where there is no such track.
void TrackSetObjectOrMinusOne(RValue& result, VVObjectBase* object)
{
    if (!object) {
        SequenceProperty_SetReal(result, -1.0);
        return;
    }
    // The old value is released before its flags are cleared; the other way round, the reference
    // it held would no longer be recognised.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitObject(&result, object);
}

void TrackGetType(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        SequenceProperty_SetReal(result, t->type);
}

void TrackGetName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A track may have no name at all, and that reads as an empty string.
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        SequenceProperty_SetText(result, t->name ? t->name : "");
}

void TrackSetName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 1);
    if (!t) return;
    // The track owns its name, so the old text goes before the pointer is replaced. The parameter
    // kind is refreshed after the new name is in place.
    VM_Free(t->name);
    t->name = SequenceProperty_TextOf(&args[0]);
    // No stamp: the track's stamp says which of its store's changes its
    // samples have folded in, and a rename changes no sample.
    t->UpdateParameterKind();
}

void TrackGetSubType(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        SequenceProperty_SetReal(result, t->subType);
}

void TrackGetTraits(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0)) SequenceProperty_SetInt32(result, t->traits);
}

void TrackSetTraits(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Stored as given: any 32-bit value is accepted, with no range test.
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 1)) t->traits = RValue_AsInt32(&args[0]);
}

// Whether `a` is `t` or one of its ancestors.
bool TrackIsAncestor(const CSequenceBaseTrack* a, const CSequenceBaseTrack* t)
{
    // The walk starts at `t` itself, so a track counts as its own ancestor. With R above A above
    // B, asking whether R is an ancestor of B visits B, A, R and answers true; asking whether B is
    // one of A visits A, R and answers false.
    for (; t; t = t->parent)
        if (t == a) return true;
    return false;
}

void TrackGetTracks(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackOfRow(self))
        SequenceProperty_TrackList(result, t->firstChild, SequenceProperty_Index(argc, args, 0));
}

void TrackSetTracks(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* t = TrackOfRow(self);
    std::vector<VVObjectBase*> children;
    // Nothing has been unlinked yet, so a refused array leaves the children as they were.
    if (!t || !SequenceProperty_TracksOf(argc, args, children)) return;
    // A child appears once and is never the track or one of its ancestors,
    // so that every walk of the tree ends.
    std::vector<CSequenceBaseTrack*> list;
    for (VVObjectBase* o : children) {
        auto* c = static_cast<CSequenceBaseTrack*>(o);
        // Ancestors and repeats are dropped without a report and the rest of the array is still
        // used. The test runs while the old children are linked, which does not matter because the
        // parents of `t` stay the same.
        if (!TrackIsAncestor(c, t) && std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    }
    // Each pass takes the first child off, so firstChild moves on until it is null.
    while (t->firstChild)
        t->UnlinkChild(t->firstChild);
    // In array order: each leaves its old parent or sequence, then goes in
    // front, from the last element back.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        (*it)->Detach();
        // For [A, B, C] the pushes run C, B, A, so the list reads A, B, C. This differs from a
        // sequence's "tracks", which comes back reversed.
        t->PushChild(*it);
    }
}

// visible and enabled: a tag whose presence means the opposite.
template <int32_t Tag> void TrackGetFlag(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The tag is the negative state, so a track without tags reads as visible and enabled.
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        SequenceProperty_SetReal(result, t->HasTag(Tag) ? 0.0 : 1.0);
}

template <int32_t Tag> void TrackSetFlag(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 1);
    if (!t) return;
    const bool on = RValue_AsBool(&args[0]);
    // Leaves when the state is already as asked, so hiding a hidden track adds no second tag.
    // Writing false to an untagged track compares false with true, goes on, and adds the tag.
    if (on == !t->HasTag(Tag)) return;
    if (on)
        t->RemoveTag(Tag);
    else
        t->AddTag(Tag, -1);
}

void TrackGetLinked(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        SequenceProperty_SetReal(result, t->GetLinkedTrack() ? 1.0 : 0.0);
}

void TrackGetLinkedTrack(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        TrackSetObjectOrMinusOne(result, t->GetLinkedTrack());
}

// The store of the link chain's last track when linked, else the track's own.
CKeyFrameStore* TrackKeyframesStoreOf(const CSequenceBaseTrack* t)
{
    // The getter and the setter of "keyframes" both come through here, so writing keys to a linked
    // track changes the store at the end of its chain and not its own.
    return t->GetLinkedTrack() ? t->GetLinkedKeyframeStore() : t->store;
}

void TrackGetKeyframes(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackOfRow(self))
        SequenceProperty_StoreKeyframes(result, TrackKeyframesStoreOf(t),
                                        SequenceProperty_Index(argc, args, 0));
}

void TrackSetKeyframes(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackOfRow(self))
        SequenceProperty_SetStoreKeyframes(TrackKeyframesStoreOf(t), argc, args, "Track data is corrupted");
}

void TrackGetInterpolation(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0))
        SequenceProperty_SetReal(result, t->interpolation);
}

void TrackSetInterpolation(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 1);
    if (!t) return;
    // The unsigned cast lets one comparison refuse both sides: -1 becomes 4294967295, which is
    // above 1, so 0 and 1 are the values that pass.
    const auto v = static_cast<uint32_t>(RValue_AsInt32(&args[0]));
    if (v > 1) {
        g_DebugConsole.Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                              RValue_AsReal(&args[0]));
        // The track keeps its earlier interpolation, and no script error is raised.
        return;
    }
    t->interpolation = static_cast<int32_t>(v);
}

template <int32_t ChildType>
void TrackGetClipChild(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 0);
    if (!t) return;
    CSequenceBaseTrack* child = t->firstChild;
    // Stops at the first child of the wanted type; running off the end leaves null, which is
    // answered as -1.
    while (child && child->type != ChildType)
        child = child->next;
    TrackSetObjectOrMinusOne(result, child);
}

template <int32_t ChildType>
void TrackSetClipChild(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CSequenceBaseTrack* t = TrackScalarTrack(self, argc, args, 1);
    if (!t) return;
    // Reuses the self check to test the argument's kind. The cast is there because that helper
    // takes a CInstance, and a value that is not an object is passed as null.
    CSequenceBaseTrack* child = SequenceProperty_Self<CSequenceBaseTrack>(
        RValue_Kind(&args[0]) == RV_OBJECT ? reinterpret_cast<CInstance*>(args[0].obj) : nullptr,
        OBJKIND_SEQUENCE_TRACK);
    // TrackIsAncestor also matches the track itself, so neither it nor anything above it can be
    // placed below it and close a loop.
    if (!child || child->type != ChildType || TrackIsAncestor(child, t)) {
        Runtime_ReportError("Attempting to set %s track to an invalid value",
                            ChildType == TRACK_CLIPMASK_MASK ? "mask" : "subject");
        return;
    }
    t->ReplaceChildOfType(child, ChildType);
}

// A row with a null setter offers no write routine: type, subType, linked and linkedTrack.
constexpr SequencePropertyRow kBaseRows[] = {
    {"type", TrackGetType, nullptr},
    {"name", TrackGetName, TrackSetName},
    {"subType", TrackGetSubType, nullptr},
    {"traits", TrackGetTraits, TrackSetTraits},
    {"tracks", TrackGetTracks, TrackSetTracks},
    {"visible", TrackGetFlag<TRACK_TAG_INVISIBLE>, TrackSetFlag<TRACK_TAG_INVISIBLE>},
    {"enabled", TrackGetFlag<TRACK_TAG_DISABLE>, TrackSetFlag<TRACK_TAG_DISABLE>},
    {"linked", TrackGetLinked, nullptr},
    {"linkedTrack", TrackGetLinkedTrack, nullptr},
    {"keyframes", TrackGetKeyframes, TrackSetKeyframes},
};
// Computed from the table, so a new base row reaches all the prototypes without another edit.
constexpr size_t kBaseCount = sizeof(kBaseRows) / sizeof(kBaseRows[0]);

// `name` and `extra` matter just while `held` is null; later calls ignore them. A given pointer
// must therefore go with one fixed name and row set.
VVObjectBase* TrackMake(VVObjectBase*& held, const char* name, std::vector<SequencePropertyRow> extra)
{
    if (!held) {
        // The joined rows live until the end of this block, so the prototype must not keep
        // pointers into the vector.
        std::vector<SequencePropertyRow> rows(kBaseRows, kBaseRows + kBaseCount);
        rows.insert(rows.end(), extra.begin(), extra.end());
        held = SequenceProperty_MakePrototype(name, rows.data(), rows.size());
    }
    return held;
}

} // namespace

VVObjectBase* SequenceTrackProperties_Prototype(int32_t type)
{
    // Three track types add this same row, each to a prototype of its own.
    const SequencePropertyRow interpolation{"interpolation", TrackGetInterpolation, TrackSetInterpolation};
    switch (type) {
    case TRACK_REAL:
        return TrackMake(s_realPrototype, "SequenceRealTrackPrototype", {interpolation});
    case TRACK_COLOUR:
        return TrackMake(s_colourPrototype, "SequenceColourPrototype", {interpolation});
    case TRACK_AUDIO_EFFECT:
        return TrackMake(s_effectPrototype, "SequenceAudioEffectTrackPrototype", {interpolation});
    case TRACK_CLIPMASK:
        return TrackMake(
            s_clipMaskPrototype, "SequenceClipMaskTrackPrototype",
            {{"mask", TrackGetClipChild<TRACK_CLIPMASK_MASK>, TrackSetClipChild<TRACK_CLIPMASK_MASK>},
             {"subject", TrackGetClipChild<TRACK_CLIPMASK_SUBJECT>,
              TrackSetClipChild<TRACK_CLIPMASK_SUBJECT>}});
    // The mask and subject tracks inside a clip mask have no case above, so they get the base rows
    // alone.
    default:
        return TrackMake(s_trackPrototype, "SequenceTrackPrototype", {});
    }
}

void SequenceTrackProperties_Forget()
{
    // Goes through the addresses of the statics so that the release acts on the variables
    // themselves. A newly added prototype pointer has to be listed here too, or it would outlast
    // the shutdown.
    for (VVObjectBase** held :
         {&s_trackPrototype, &s_realPrototype, &s_colourPrototype, &s_effectPrototype, &s_clipMaskPrototype})
        SequenceProperty_Release(*held);
}
