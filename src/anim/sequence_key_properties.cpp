/*
 * Gives scripts typed access to the keys held in keyframe channels. Every accessor first resolves
 * self to the key class it needs and quietly does nothing when that fails; a getter then fills its
 * result, while a setter checks the value, stores it and takes a new stamp on the key. The tables
 * near the end tie these functions to property names, one set of rows per key class. Prototypes
 * are made from the tables when a key type is first asked for and stay in one static array until
 * they are released.
 */
#include "anim/sequence_key_properties.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "anim/anim_curve.h"
#include "anim/property_table.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_object.h"
#include "core/array.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"

namespace
{

// The classes, in one table: key type, prototype name, rows beyond `channel`.
enum KeyClass {
    // The order must match the entries of kClasses in RowsOf, because these values index that
    // table as well as s_prototypes. A new class goes in at the same place in both, before
    // KC_COUNT.
    KC_BASE,
    KC_AUDIO_EFFECT,
    KC_AUDIO,
    KC_BOOL,
    KC_COLOUR,
    KC_GRAPHIC,
    KC_INSTANCE,
    KC_MESSAGE,
    KC_PARTICLE,
    KC_REAL,
    KC_SEQUENCE,
    KC_SPRITE_FRAMES,
    KC_STRING,
    KC_TEXT,
    KC_COUNT
};
// One slot per KeyClass, null until a key of that class is first asked for.
VVObjectBase* s_prototypes[KC_COUNT] = {};

// Whether the key is of class K (accessors reached through another object's
// prototype must not read fields it lacks).
template <typename K> bool IsA(const CTrackKeyBase* k)
{
    // The test goes by the stored type code, and the branch is chosen at compile time. Two classes
    // stand for several codes: a TRACK_COLOUR key passes as CCurveTrackKey but not as
    // CRealTrackKey, so it has a curve but no real value. A class without a branch of its own ends
    // in the last one and is tested as a text key, so a new key class needs a branch here.
    const int32_t t = k->keyType;
    if constexpr (std::is_same_v<K, CTrackKeyBase>) return true;
    else if constexpr (std::is_same_v<K, CCurveTrackKey>)
        return t == TRACK_REAL || t == TRACK_AUDIO_EFFECT || t == TRACK_COLOUR;
    else if constexpr (std::is_same_v<K, CRealTrackKey>) return t == TRACK_REAL || t == TRACK_AUDIO_EFFECT;
    else if constexpr (std::is_same_v<K, CColorTrackKey>) return t == TRACK_COLOUR;
    else if constexpr (std::is_same_v<K, CAudioTrackKey>) return t == TRACK_AUDIO;
    else if constexpr (std::is_same_v<K, CBoolTrackKey>) return t == TRACK_BOOL;
    else if constexpr (std::is_same_v<K, CGraphicTrackKey>) return t == TRACK_GRAPHIC;
    else if constexpr (std::is_same_v<K, CInstanceTrackKey>) return t == TRACK_INSTANCE;
    else if constexpr (std::is_same_v<K, CMessageEventKey>) return t == KEY_MESSAGE_EVENT;
    else if constexpr (std::is_same_v<K, CParticleTrackKey>) return t == TRACK_PARTICLE;
    else if constexpr (std::is_same_v<K, CSequenceTrackKey>) return t == TRACK_SEQUENCE;
    else if constexpr (std::is_same_v<K, CSpriteFramesTrackKey>) return t == TRACK_SPRITE_FRAMES;
    else if constexpr (std::is_same_v<K, CStringTrackKey>) return t == TRACK_STRING;
    else return t == TRACK_TEXT;
}

// The static_cast is reached only after self has resolved to keyframe data and its type code fits
// K. Null tells the accessor to leave both the key and the result alone.
template <typename K> K* KeyOf(CInstance* self)
{
    auto* k = SequenceProperty_Self<CTrackKeyBase>(self, OBJKIND_SEQUENCE_KEYFRAME_DATA);
    return k && IsA<K>(k) ? static_cast<K*>(k) : nullptr;
}
// The key of a scalar accessor (no index at `position`), or null.
template <typename K> K* ScalarKey(CInstance* self, int argc, RValue* args, int position)
{
    // Getters pass position 0 and setters position 1, because args[0] of a setter holds the new
    // value and an index can only follow it.
    K* k = KeyOf<K>(self);
    return k && SequenceProperty_Scalar(SequenceProperty_Index(argc, args, position)) ? k : nullptr;
}

// ---- numbers and switches ----

template <typename K, int32_t K::*Field> void GetInt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The member pointer is a template argument, so each table row gets a plain function of its
    // own. With CTrackKeyBase this also serves `channel`, which any key class accepts.
    if (K* k = ScalarKey<K>(self, argc, args, 0)) SequenceProperty_SetReal(result, k->*Field);
}
// Stores whatever int32 the value converts to; an index is not looked up here. `channel` has its
// own setter, because a changed channel must also be refiled in the keyframe.
template <typename K, int32_t K::*Field> void SetInt(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    K* k = ScalarKey<K>(self, argc, args, 1);
    if (!k) return;
    k->*Field = RValue_AsInt32(&args[0]);
    k->TakeStamp();
}
// Scripts see a switch as the real number 1 or 0.
template <typename K, bool K::*Field> void GetBool(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (K* k = ScalarKey<K>(self, argc, args, 0)) SequenceProperty_SetReal(result, k->*Field ? 1 : 0);
}
template <typename K, bool K::*Field> void SetBool(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    K* k = ScalarKey<K>(self, argc, args, 1);
    if (!k) return;
    k->*Field = RValue_AsBool(&args[0]);
    k->TakeStamp();
}
template <typename K, char* K::*Field> void GetText(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A null text reads as an empty string, so the script gets a string either way.
    if (K* k = ScalarKey<K>(self, argc, args, 0)) SequenceProperty_SetText(result, k->*Field ? k->*Field : "");
}
template <typename K, char* K::*Field> void SetText(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    K* k = ScalarKey<K>(self, argc, args, 1);
    if (!k) return;
    // The key owns this string: the old one is freed before the field takes the new pointer, which
    // the next write will free in turn. Whatever is stored here must therefore be memory that
    // VM_Free accepts.
    VM_Free(k->*Field);
    k->*Field = SequenceProperty_TextOf(&args[0]);
    k->TakeStamp();
}

// The keyframe holding the key files it under its new channel.
void SetChannel(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CTrackKeyBase>(self, argc, args, 1);
    if (!k) return;
    // The number is stored before PutKey runs, because PutKey is given only the key and has to
    // find the channel in it. A key that belongs to no keyframe just keeps the number.
    k->channel = RValue_AsInt32(&args[0]);
    k->TakeStamp();
    if (k->keyframe) k->keyframe->PutKey(k);
}

// ---- text alignment: low byte horizontal, bits 8 and up vertical ----

void GetAlignH(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // An alignment of 0x0102 reads as alignmentH 2 and alignmentV 1.
    if (auto* k = ScalarKey<CTextTrackKey>(self, argc, args, 0)) SequenceProperty_SetInt32(result, k->alignment & 0xFF);
}
// Replaces only the low byte and keeps the vertical part: writing 1 over 0x0102 gives 0x0101.
// Larger values are cut to their low byte, so 257 is stored as 1. The masks work on unsigned
// values to keep the sign bit out of the arithmetic.
void SetAlignH(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CTextTrackKey>(self, argc, args, 1);
    if (!k) return;
    k->alignment = static_cast<int32_t>((static_cast<uint32_t>(k->alignment) & ~0xFFu) |
                                        (static_cast<uint32_t>(RValue_AsInt32(&args[0])) & 0xFFu));
    k->TakeStamp();
}
void GetAlignV(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Returns everything above the low byte, not just bits 8 to 15.
    if (auto* k = ScalarKey<CTextTrackKey>(self, argc, args, 0)) SequenceProperty_SetInt32(result, k->alignment >> 8);
}
void SetAlignV(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CTextTrackKey>(self, argc, args, 1);
    if (!k) return;
    // The value is cut to one byte before it is shifted, so it cannot reach past bit 15, and bits
    // 16 and up become zero. Writing 2 over 0x0101 gives 0x0201.
    const uint32_t v = static_cast<uint32_t>(RValue_AsInt32(&args[0])) & 0xFFu;
    k->alignment = static_cast<int32_t>((static_cast<uint32_t>(k->alignment) & 0xFFu) | (v << 8));
    k->TakeStamp();
}

// ---- curves ----

void Unbind(CCurveTrackKey* k)
{
    // Lets go of both forms a curve can take, the number in the curve list and the embedded
    // object, so that only the plain value or colour remains. The embedded curve is not deleted
    // here, only dropped. The stamp is taken here too, which is why the callers take none
    // themselves.
    k->curveIndex = -1;
    k->hasEmbeddedCurve = false;
    k->embeddedCurve = nullptr;
    k->TakeStamp();
}

// Returns the stored number even while a curve is bound; the curve is not evaluated.
void GetRealValue(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (auto* k = ScalarKey<CRealTrackKey>(self, argc, args, 0)) SequenceProperty_SetReal(result, k->value);
}
// The number is kept as a float, so 0.1 reads back as about 0.1000000015. Unbind comes last and
// also stamps the key.
void SetRealValue(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CRealTrackKey>(self, argc, args, 1);
    if (!k) return;
    k->value = static_cast<float>(RValue_AsReal(&args[0]));
    Unbind(k);
}

// An embedded curve wins over curveIndex, but only when both the flag and the pointer are set. If
// the curve list has nothing under the index either, the script gets -1 instead of an object.
void GetCurve(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CCurveTrackKey>(self, argc, args, 0);
    if (!k) return;
    CAnimCurve* curve = k->hasEmbeddedCurve && k->embeddedCurve ? k->embeddedCurve
                                                                : CAnimCurveManager::GetCurve(k->curveIndex);
    if (curve) SequenceProperty_SetObject(result, curve);
    else SequenceProperty_SetReal(result, -1);
}
// Accepts a curve object or a curve number. A curve object whose index is -1 is in no list slot,
// so the key must hold the object itself; one with a slot is remembered by number alone. Each path
// leaves just one of the two forms set, since GetCurve would otherwise prefer the embedded one.
void SetCurve(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CCurveTrackKey>(self, argc, args, 1);
    if (!k) return;
    const RValue* v = &args[0];
    if (RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == OBJKIND_ANIMCURVE) {
        auto* curve = static_cast<CAnimCurve*>(v->obj);
        if (curve->index == -1) {
            // A curve made at run time is kept by the key itself.
            k->curveIndex = -1;
            k->SetEmbeddedCurve(curve);
        } else {
            // The embedded curve has to go, or GetCurve would keep returning it in place of the
            // curve named by the index.
            k->hasEmbeddedCurve = false;
            k->embeddedCurve = nullptr;
            k->curveIndex = curve->index;
        }
        k->TakeStamp();
        return;
    }
    // Any value that is not a curve object is taken as a number and must name an existing curve.
    // The lookup comes before the first write, so a refused number leaves the old binding as it
    // was.
    const int32_t index = RValue_AsInt32(v);
    if (!CAnimCurveManager::GetCurve(index)) {
        Runtime_ReportError("Invalid curve passed to curve property of keyframe channel");
        return;
    }
    k->hasEmbeddedCurve = false;
    k->embeddedCurve = nullptr;
    k->curveIndex = index;
    k->TakeStamp();
}

// ---- colours: byte 0 red .. byte 3 alpha; scripts see alpha, red, green, blue ----

constexpr int kColourShift[4] = {24, 0, 8, 16};

// Divides each byte by 255 and hands the four numbers on in the order of kColourShift. A colour of
// 0xFF0000FF gives alpha 1, red 1, green 0 and blue 0. An index is allowed here, unlike in the
// setter, so this uses KeyOf and passes the index along.
void GetColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = KeyOf<CColorTrackKey>(self);
    if (!k) return;
    double components[4];
    for (int i = 0; i < 4; ++i)
        components[i] = static_cast<double>(static_cast<float>((k->colour >> kColourShift[i]) & 0xFFu) / 255.0f);
    SequenceProperty_Numbers(result, components, 4, SequenceProperty_Index(argc, args, 0));
}
// Takes four numbers in the order alpha, red, green, blue, or one number already packed with red
// in the low byte: 255 is full red with alpha 0. The colour is put together in a local and stored
// only once it is complete. A write with an index finds no key through ScalarKey and does nothing.
void SetColour(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CColorTrackKey>(self, argc, args, 1);
    if (!k) return;
    const RValue* v = &args[0];
    uint32_t packed;
    if (RValue_Kind(v) == RV_ARRAY) {
        double components[4];
        if (!SequenceProperty_FixedNumbers(v, 4, components)) {
            Runtime_ReportError("Invalid array passed to color property");
            return;
        }
        packed = 0;
        for (int i = 0; i < 4; ++i)
            packed |= SequenceColour_Byte(components[i]) << kColourShift[i];
    } else {
        packed = static_cast<uint32_t>(RValue_AsInt32(v));
    }
    k->colour = packed;
    Unbind(k);
}

// ---- nested sequences ----

void GetSequence(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The key holds only a number, so the sequence is looked up on each read and the script gets
    // -1 when the number names none.
    auto* k = ScalarKey<CSequenceTrackKey>(self, argc, args, 0);
    if (!k) return;
    if (CSequence* s = CSequenceManager::GetSequence(k->sequenceIndex)) SequenceProperty_SetObject(result, s);
    else SequenceProperty_SetReal(result, -1);
}
void SetSequence(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = ScalarKey<CSequenceTrackKey>(self, argc, args, 1);
    if (!k) return;
    const RValue* v = &args[0];
    int32_t index;
    if (RValue_Kind(v) == RV_OBJECT && v->obj && v->obj->OBJECT_KIND == OBJKIND_SEQUENCE) {
        // A destroyed sequence's index may name another sequence by now.
        const auto* given = static_cast<const CSequence*>(v->obj);
        // Membership is checked by pointer before the index is believed. An object the manager
        // does not hold becomes -1 and goes through the same lookup below as a plain number.
        index = CSequenceManager::ContainsSequence(given) ? given->index : -1;
    } else {
        index = RValue_AsInt32(v);
    }
    if (!CSequenceManager::GetSequence(index)) {
        Runtime_ReportError("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    k->sequenceIndex = index;
    k->TakeStamp();
}

// ---- message events ----

void GetEvents(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = KeyOf<CMessageEventKey>(self);
    if (!k) return;
    const int64_t index = SequenceProperty_Index(argc, args, 0);
    if (index != ARRAY_INDEX_NONE) {
        // Valid positions run from 0 to eventCount - 1, so with three events position 3 is
        // refused. The comparison uses the full 64-bit index; it is narrowed only for the message.
        if (index < 0 || index >= k->eventCount) {
            Runtime_ReportError("Trying to access entry %d in an array with %d elements", static_cast<int>(index),
                                k->eventCount);
            return;
        }
        SequenceProperty_SetText(result, k->events[index] ? k->events[index] : "");
        return;
    }
    // Whatever the result held is released before the new array is put in its place.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_NewArray(&result, k->eventCount);
    for (int32_t i = 0; i < k->eventCount; ++i) {
        RValue v;
        v.flags = 0;
        RValue_InitString(&v, k->events[i] ? k->events[i] : "");
        Array_SetElementInPlace(&result, &v, nullptr, i);
        RValue_FreeIfRef(&v);
    }
}
// Replaces the whole list in two passes. The first proves that each item is a string with text;
// the second can then copy without checking, after the old list has been freed.
void SetEvents(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    auto* k = KeyOf<CMessageEventKey>(self);
    if (!k) return;
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        Runtime_ReportError("Can't currently set an individual element of the events property");
        return;
    }
    if (RValue_Kind(&args[0]) != RV_ARRAY || !args[0].arr) return;
    const ArrayRecord* record = args[0].arr;
    if (record->length > 0 && !record->items) {
        Runtime_ReportError("Invalid array passed to events property");
        return;
    }
    for (int32_t i = 0; i < record->length; ++i) {
        const RValue* item = record->ItemAt(i);
        if (RValue_Kind(item) != RV_STRING || !RValue_GetText(item)) {
            Runtime_ReportError("Entry %d in array passed to events property is not a string", static_cast<int>(i));
            return;
        }
    }
    // The key owns each string and also the block of pointers. Strings go back through VM_Free and
    // the block through MEM_FREE, which pairs with the MEM_ALLOC here and in the loader. An empty
    // array leaves a null block and a count of 0.
    for (int32_t i = 0; i < k->eventCount; ++i)
        VM_Free(k->events[i]);
    MEM_FREE(k->events);
    k->events = nullptr;
    k->eventCount = 0;
    if (record->length > 0) {
        k->events = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(record->length)));
        for (int32_t i = 0; i < record->length; ++i)
            k->events[i] = Sequence_CopyText(RValue_GetText(record->ItemAt(i)));
        // The count is raised only after the pointers are filled in, so it never covers an unset
        // entry.
        k->eventCount = record->length;
    }
    k->TakeStamp();
}

// ---- the tables ----

struct ClassRows {
    const char* prototype;
    std::vector<SequencePropertyRow> rows; // after `channel`
};

// Builds the tables on the first call and keeps them for the rest of the run. The entries stand in
// KeyClass order, and the first, for plain keys, has no rows of its own. Real and audio-effect
// keys share the value and curve rows, colour keys reuse the curve row, and `color` and `colour`
// are two names for the same accessors.
const ClassRows& RowsOf(KeyClass c)
{
    static const SequencePropertyRow value{"value", GetRealValue, SetRealValue};
    static const SequencePropertyRow curve{"curve", GetCurve, SetCurve};
    static const ClassRows kClasses[KC_COUNT] = {
        {"SequenceKeyframeDataPrototype", {}},
        {"SequenceAudioEffectKeyframeDataPrototype", {value, curve}},
        {"SequenceAudioKeyframeDataPrototype",
         {{"soundIndex", GetInt<CAudioTrackKey, &CAudioTrackKey::soundIndex>,
           SetInt<CAudioTrackKey, &CAudioTrackKey::soundIndex>},
          {"emitterIndex", GetInt<CAudioTrackKey, &CAudioTrackKey::emitterIndex>,
           SetInt<CAudioTrackKey, &CAudioTrackKey::emitterIndex>},
          {"playbackMode", GetInt<CAudioTrackKey, &CAudioTrackKey::playbackMode>,
           SetInt<CAudioTrackKey, &CAudioTrackKey::playbackMode>}}},
        {"SequenceBoolKeyframeDataPrototype",
         {{"value", GetBool<CBoolTrackKey, &CBoolTrackKey::value>, SetBool<CBoolTrackKey, &CBoolTrackKey::value>}}},
        {"SequenceColourKeyframeDataPrototype",
         {{"color", GetColour, SetColour}, {"colour", GetColour, SetColour}, curve}},
        {"SequenceGraphicKeyframeDataPrototype",
         {{"spriteIndex", GetInt<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>,
           SetInt<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>}}},
        {"SequenceInstanceKeyframeDataPrototype",
         {{"objectIndex", GetInt<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>,
           SetInt<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>}}},
        {"SequenceMessageEventKeyframeDataPrototype", {{"events", GetEvents, SetEvents}}},
        {"SequenceParticleKeyframeDataPrototype",
         {{"particleSystemIndex", GetInt<CParticleTrackKey, &CParticleTrackKey::particleSystemIndex>,
           SetInt<CParticleTrackKey, &CParticleTrackKey::particleSystemIndex>}}},
        {"SequenceRealKeyframeDataPrototype", {value, curve}},
        {"SequenceSequenceKeyframeDataPrototype", {{"sequence", GetSequence, SetSequence}}},
        {"SequenceSpriteFramesKeyframeDataPrototype",
         {{"imageIndex", GetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>,
           SetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>}}},
        {"SequenceStringKeyframeDataPrototype",
         {{"value", GetText<CStringTrackKey, &CStringTrackKey::value>,
           SetText<CStringTrackKey, &CStringTrackKey::value>}}},
        {"SequenceTextKeyframeDataPrototype",
         {{"text", GetText<CTextTrackKey, &CTextTrackKey::text>, SetText<CTextTrackKey, &CTextTrackKey::text>},
          {"wrap", GetBool<CTextTrackKey, &CTextTrackKey::wrap>, SetBool<CTextTrackKey, &CTextTrackKey::wrap>},
          {"alignmentV", GetAlignV, SetAlignV},
          {"alignmentH", GetAlignH, SetAlignH},
          {"fontIndex", GetInt<CTextTrackKey, &CTextTrackKey::fontIndex>,
           SetInt<CTextTrackKey, &CTextTrackKey::fontIndex>}}},
    };
    return kClasses[c];
}

// A type without a class of its own falls back to KC_BASE, whose prototype has only `channel`.
// This mapping and IsA must agree: rows given to a type that IsA rejects would do nothing on its
// keys.
KeyClass ClassOf(int32_t keyType)
{
    switch (keyType) {
    case TRACK_AUDIO_EFFECT: return KC_AUDIO_EFFECT;
    case TRACK_AUDIO: return KC_AUDIO;
    case TRACK_BOOL: return KC_BOOL;
    case TRACK_COLOUR: return KC_COLOUR;
    case TRACK_GRAPHIC: return KC_GRAPHIC;
    case TRACK_INSTANCE: return KC_INSTANCE;
    case KEY_MESSAGE_EVENT: return KC_MESSAGE;
    case TRACK_PARTICLE: return KC_PARTICLE;
    case TRACK_REAL: return KC_REAL;
    case TRACK_SEQUENCE: return KC_SEQUENCE;
    case TRACK_SPRITE_FRAMES: return KC_SPRITE_FRAMES;
    case TRACK_STRING: return KC_STRING;
    case TRACK_TEXT: return KC_TEXT;
    default: return KC_BASE;
    }
}

} // namespace

// The slot is chosen by class, so key types without their own class share the base prototype.
// `channel` is put in front of the class rows in a local list, and that list is needed only when
// the slot is still null.
VVObjectBase* SequenceKeyProperties_Prototype(int32_t keyType)
{
    const KeyClass c = ClassOf(keyType);
    if (!s_prototypes[c]) {
        const ClassRows& table = RowsOf(c);
        std::vector<SequencePropertyRow> rows{{"channel", GetInt<CTrackKeyBase, &CTrackKeyBase::channel>, SetChannel}};
        rows.insert(rows.end(), table.rows.begin(), table.rows.end());
        s_prototypes[c] = SequenceProperty_MakePrototype(table.prototype, rows.data(), rows.size());
    }
    return s_prototypes[c];
}

// Takes each slot by reference, so the release works on the slot itself and not on a copy. Slots
// of classes that were never asked for are still null.
void SequenceKeyProperties_Forget()
{
    for (VVObjectBase*& held : s_prototypes)
        SequenceProperty_Release(held);
}
