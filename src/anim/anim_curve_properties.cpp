/*
 * Lets script read and write the members of curves, channels and points through native properties.
 * Each prototype accessor hands a static slot and a row table to the shared sequence-property
 * helpers, and each row ties a member name to a getter and a setter. A routine turns self into the
 * object of its kind, checks the index argument and only then touches the object. Getters find the
 * index in args[0]; setters find the value in args[0] and the index in args[1]. A write ends in a
 * new stamp or in the channel's SetType or SetIterations.
 */
#include "anim/anim_curve_properties.h"

#include <string>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/property_table.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/value.h"

namespace
{

VVObjectBase* s_curvePrototype = nullptr;
VVObjectBase* s_channelPrototype = nullptr;
VVObjectBase* s_pointPrototype = nullptr;

// Takes the index first and the element count second, both as int; GetChannels and GetPoints share
// it, so the placeholders must keep that order.
constexpr const char* kEntryOutOfRange = "Trying to access entry %d in an array with %d elements";

CAnimCurve* CurveOf(CInstance* self)
{
    return SequenceProperty_Self<CAnimCurve>(self, OBJKIND_ANIMCURVE);
}
CAnimCurveChannel* ChannelOf(CInstance* self)
{
    return SequenceProperty_Self<CAnimCurveChannel>(self, OBJKIND_ANIMCURVE_CHANNEL);
}
CCurvePoint* PointOf(CInstance* self)
{
    return SequenceProperty_Self<CCurvePoint>(self, OBJKIND_ANIMCURVE_POINT);
}

// Getters of scalars: the object of the class when the read is not indexed.
template <typename T> T* ScalarSelf(T* object, int argc, RValue* args, int position)
{
    // The null test comes first, so a self of another kind ends here and its index argument is
    // never looked at.
    return object && SequenceProperty_Scalar(SequenceProperty_Index(argc, args, position)) ? object : nullptr;
}

// The array setters' shared steps: no index, every element of the kind.
bool ElementsOf(int argc, RValue* args, int32_t kind, const char* property, const char* notKind,
                std::vector<VVObjectBase*>& out)
{
    // A setter's index sits in args[1]. Only a write of the whole array passes; channels[2] = c
    // stops here with the error.
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the %s property", property);
        return false;
    }
    // Kept in a named string because the helper is given its c_str(), which must stay valid for
    // the whole call.
    const std::string invalid = std::string("Invalid array passed to ") + property + " property";
    return SequenceProperty_ObjectsOf(&args[0], kind, invalid.c_str(), notKind, out);
}

// ---- curves ----

void GetCurveName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CAnimCurve* c = ScalarSelf(CurveOf(self), argc, args, 0)) SequenceProperty_SetText(result, c->name);
}

void SetCurveName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CAnimCurve* c = ScalarSelf(CurveOf(self), argc, args, 1);
    if (!c) return;
    VM_Free(c->name);
    c->name = SequenceProperty_TextOf(&args[0]);
    c->IsChangedSince(c->changeStamp);
    c->TakeStamp();
}

void GetChannels(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CAnimCurve* c = CurveOf(self);
    if (!c) return;
    // The typed pointers are copied into a list of base pointers, and the index goes along with
    // it, so one call serves a read of the whole array and of a single entry.
    SequenceProperty_Objects(result, std::vector<VVObjectBase*>(c->channels.begin(), c->channels.end()),
                             SequenceProperty_Index(argc, args, 0), kEntryOutOfRange);
}

void SetChannels(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CAnimCurve* c = CurveOf(self);
    std::vector<VVObjectBase*> channels;
    // The elements are collected and checked in a local list before the curve's own list is
    // cleared, so one wrong entry leaves the old channels in place.
    if (!c || !ElementsOf(argc, args, OBJKIND_ANIMCURVE_CHANNEL, "channels",
                          "Entry %d in array passed to channels property is not an animation curve channel",
                          channels))
        return;
    c->channels.clear();
    // The downcast holds because ElementsOf was asked for OBJKIND_ANIMCURVE_CHANNEL. Channels are
    // added in array order.
    for (VVObjectBase* o : channels)
        c->AddChannel(static_cast<CAnimCurveChannel*>(o));
    c->IsChangedSince(c->changeStamp);
    c->TakeStamp();
}

// ---- channels ----

void GetChannelName(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CAnimCurveChannel* c = ScalarSelf(ChannelOf(self), argc, args, 0))
        SequenceProperty_SetText(result, c->name);
}

void SetChannelName(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CAnimCurveChannel* c = ScalarSelf(ChannelOf(self), argc, args, 1);
    if (!c) return;
    VM_Free(c->name);
    c->name = SequenceProperty_TextOf(&args[0]);
    c->RebuildIfDirty();
    c->TakeStamp();
}

void GetChannelType(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CAnimCurveChannel* c = ScalarSelf(ChannelOf(self), argc, args, 0))
        SequenceProperty_SetReal(result, c->type);
}

void SetChannelType(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    // No stamp is taken here, unlike in SetChannelName: what has to follow the change is left to
    // SetType. SetIterations works the same way.
    if (CAnimCurveChannel* c = ScalarSelf(ChannelOf(self), argc, args, 1))
        c->SetType(RValue_AsInt32(&args[0]));
}

void GetIterations(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CAnimCurveChannel* c = ScalarSelf(ChannelOf(self), argc, args, 0))
        SequenceProperty_SetReal(result, c->iterations);
}

void SetIterations(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (CAnimCurveChannel* c = ScalarSelf(ChannelOf(self), argc, args, 1))
        c->SetIterations(RValue_AsInt32(&args[0]));
}

void GetPoints(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CAnimCurveChannel* c = ChannelOf(self);
    if (!c) return;
    SequenceProperty_Objects(result, std::vector<VVObjectBase*>(c->points.begin(), c->points.end()),
                             SequenceProperty_Index(argc, args, 0), kEntryOutOfRange);
}

void SetPoints(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CAnimCurveChannel* c = ChannelOf(self);
    std::vector<VVObjectBase*> points;
    // As in SetChannels, the whole array is checked before the channel's points are touched.
    if (!c || !ElementsOf(argc, args, OBJKIND_ANIMCURVE_POINT, "points",
                          "Entry %d in array passed to points property is not a point", points))
        return;
    c->points.clear();
    for (VVObjectBase* o : points)
        c->AddPoint(static_cast<CCurvePoint*>(o));
    // The samples were worked out from the old points, so they go before the new stamp is taken.
    c->samples.clear();
    c->TakeStamp();
}

// ---- points ----

template <float CCurvePoint::*Field>
void GetPointNumber(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The member pointer is a template argument, so one body serves posx and value and each
    // instance still has the plain getter signature that the row table needs.
    if (CCurvePoint* p = ScalarSelf(PointOf(self), argc, args, 0))
        SequenceProperty_SetReal(result, p->*Field);
}

template <float CCurvePoint::*Field>
void SetPointNumber(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    CCurvePoint* p = ScalarSelf(PointOf(self), argc, args, 1);
    if (!p) return;
    // Points store floats, so a written 0.1 is kept as about 0.100000001 and reads back that way.
    p->*Field = static_cast<float>(RValue_AsReal(&args[0]));
    // Only the point is stamped. The channel that holds it is not reached from here, and its
    // samples are not cleared.
    p->TakeStamp();
}

const SequencePropertyRow kCurveProperties[] = {
    {"name", GetCurveName, SetCurveName},
    {"channels", GetChannels, SetChannels},
};
const SequencePropertyRow kChannelProperties[] = {
    {"name", GetChannelName, SetChannelName},
    {"type", GetChannelType, SetChannelType},
    {"iterations", GetIterations, SetIterations},
    {"points", GetPoints, SetPoints},
};
const SequencePropertyRow kPointProperties[] = {
    {"posx", GetPointNumber<&CCurvePoint::posx>, SetPointNumber<&CCurvePoint::posx>},
    {"value", GetPointNumber<&CCurvePoint::value>, SetPointNumber<&CCurvePoint::value>},
};

} // namespace

VVObjectBase* AnimCurveProperties_CurvePrototype()
{
    return SequenceProperty_PrototypeOf(s_curvePrototype, "AnimationCurvePrototype", kCurveProperties);
}
VVObjectBase* AnimCurveProperties_ChannelPrototype()
{
    return SequenceProperty_PrototypeOf(s_channelPrototype, "AnimationCurveChannelPrototype", kChannelProperties);
}
VVObjectBase* AnimCurveProperties_PointPrototype()
{
    return SequenceProperty_PrototypeOf(s_pointPrototype, "CurvePointPrototype", kPointProperties);
}

void AnimCurveProperties_Forget()
{
    SequenceProperty_Release(s_curvePrototype);
    SequenceProperty_Release(s_channelPrototype);
    SequenceProperty_Release(s_pointPrototype);
}
