// The native properties of sequence objects: a class's prototype holds one
// "Property" object per member name (getter and setter routines that the
// core's member access calls with the object as self), and the checks and
// conversions every accessor shares.
//
// Invariants:
// - A getter receives the index as its one argument, a setter the value and
//   the index (ARRAY_INDEX_NONE for the whole value).
// - Prototypes are kept by the object container until their owner forgets them.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/object.h"

class CKeyFrameStore;
class CSequenceBaseTrack;

class CInstance;

using SequencePropertyRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc,
                                         RValue* args);

struct SequencePropertyRow {
    const char* name;
    SequencePropertyRoutine getter;
    SequencePropertyRoutine setter;
};

// A new prototype named `name` with a native property per row, kept alive.
VVObjectBase* SequenceProperty_MakePrototype(const char* name, const SequencePropertyRow* rows, size_t count);
// Lets go of a prototype (or property) made here and clears the pointer.
void SequenceProperty_Release(VVObjectBase*& held);
// The prototype `held` keeps, made from the rows at its first use.
template <size_t N>
VVObjectBase* SequenceProperty_PrototypeOf(VVObjectBase*& held, const char* name,
                                           const SequencePropertyRow (&rows)[N])
{
    if (!held) held = SequenceProperty_MakePrototype(name, rows, N);
    return held;
}

// The self of an accessor when it is an object of the kind, else null.
template <typename T> T* SequenceProperty_Self(CInstance* self, int32_t kind)
{
    auto* o = reinterpret_cast<VVObjectBase*>(self);
    return o && o->OBJECT_KIND == kind ? static_cast<T*>(o) : nullptr;
}
// The index argument at `position` (ARRAY_INDEX_NONE when absent).
int64_t SequenceProperty_Index(int argc, const RValue* args, int position);
// Scalar properties refuse an index ("trying to index a property which is not an array").
bool SequenceProperty_Scalar(int64_t index);
void SequenceProperty_SetReal(RValue& result, double value);
// A 32-bit integer result (traits, the text alignment halves).
void SequenceProperty_SetInt32(RValue& result, int32_t value);
// result := the object as a struct value.
void SequenceProperty_SetObject(RValue& result, VVObjectBase* object);
// result := the text, or undefined for none.
void SequenceProperty_SetText(RValue& result, const char* text);
// An owned copy of the value's text form.
char* SequenceProperty_TextOf(const RValue* value);
// result := a new array of the objects, or one of them when indexed (an index
// outside reports `outOfRange` with the index and the count).
void SequenceProperty_Objects(RValue& result, const std::vector<VVObjectBase*>& objects, int64_t index,
                              const char* outOfRange);
// The objects of an array value when each has the kind; false (reported with
// `invalid` or `notKind` and the position) otherwise. A value without an
// array answers false silently.
bool SequenceProperty_ObjectsOf(const RValue* value, int32_t kind, const char* invalid, const char* notKind,
                                std::vector<VVObjectBase*>& out);

// result := a new array of the numbers, or the one at `index` (compared
// unsigned, so a negative index is outside too; reported with the index and
// the count).
void SequenceProperty_Numbers(RValue& result, const double* values, int32_t count, int64_t index);
// The `count` numbers of an array value that has a record, item storage and
// exactly `count` elements; false (nothing read) otherwise.
bool SequenceProperty_FixedNumbers(const RValue* value, int32_t count, double* out);
// The index of an element write read as a 32-bit integer when it lies in 0 to
// count - 1; otherwise reported ("Trying to access index %d from an array
// with %d elements") and -1.
int32_t SequenceProperty_ElementIndex(const RValue* index, int32_t count);

// A colour component in 0..1 as its byte: the low 8 bits of trunc(c x 255).
uint32_t SequenceColour_Byte(double component);

// The list properties' message for an index outside the list.
constexpr const char* kSequenceIndexOutOfRange = "trying to access index %d from an array with %d elements";
// A store's keyframes as an array (one keyframe when indexed); -1 without a store.
void SequenceProperty_StoreKeyframes(RValue& result, const CKeyFrameStore* store, int64_t index);
// The keyframes setter (whole list only, every element a keyframe), sorted
// stably by frame into the store; without a store `corrupt` is reported.
void SequenceProperty_SetStoreKeyframes(CKeyFrameStore* store, int argc, RValue* args, const char* corrupt);
// The tracks from `first` along their next links as an array (one when indexed).
void SequenceProperty_TrackList(RValue& result, CSequenceBaseTrack* first, int64_t index);
// The tracks setters' checks: the whole list only, every element a track.
bool SequenceProperty_TracksOf(int argc, RValue* args, std::vector<VVObjectBase*>& out);
