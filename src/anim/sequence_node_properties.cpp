/*
 * Gives scripts read and write access to the values of a track evaluation node through a table of
 * name, getter and setter rows. The accessors are templates over pointers to members, so a row
 * picks its field, parameter bit and track kind at compile time. Each call first resolves the node
 * behind `self`; when there is none, a getter leaves `result` untouched and a setter writes
 * nothing. Getters look for an element index in argument 0, setters in argument 1, because a
 * setter's argument 0 is the new value. Writes go straight into the node's current values and mark
 * them in `setMask`, apart from the effect switches, which have no parameter bit.
 */
#include "anim/sequence_node_properties.h"

#include <cstdint>
#include <vector>

#include "anim/property_table.h"
#include "anim/sequence_eval.h"
#include "core/error.h"
#include "core/value.h"

namespace node_members
{

// Handed to both functions at the end of the file: one builds the prototype through it, the other
// releases it.
VVObjectBase* s_nodePrototype = nullptr;

// The kind check happens here, so the accessors only have to test for null.
TrackEvalNode* NodeOf(CInstance* self)
{
    return SequenceProperty_Self<TrackEvalNode>(self, OBJKIND_TRACK_EVAL_NODE);
}
// The node of a scalar accessor (no index at `position`), or null.
TrackEvalNode* ScalarNode(CInstance* self, int argc, RValue* args, int position)
{
    // `position` is where an index would stand: 0 for a getter, 1 for a setter. An indexed access
    // to a plain number yields null and so does nothing.
    TrackEvalNode* n = NodeOf(self);
    return n && SequenceProperty_Scalar(SequenceProperty_Index(argc, args, position)) ? n : nullptr;
}
// A node without a track reports 0, the value SequenceTrack_TypeOfName also gives for an unknown
// name, so the per-kind accessors fall back to their defaults.
int32_t TrackType(const TrackEvalNode* n)
{
    return n->track ? n->track->type : 0;
}
// Scripts see the number -1 where there is no object, so a read of a missing parent or track still
// gives a value.
void SetObjectOrMinusOne(RValue& result, VVObjectBase* object)
{
    if (object)
        SequenceProperty_SetObject(result, object);
    else
        SequenceProperty_SetReal(result, -1.0);
}

// ---- parameter values ----

template <float TrackEvalValues::*Field>
void GetValue(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Reads the value of the moment, whether the animation or an earlier script write put it
    // there.
    if (TrackEvalNode* n = ScalarNode(self, argc, args, 0))
        SequenceProperty_SetReal(result, n->values.*Field);
}

// A write sets the parameter's bit and the present flags, and for the
// transform's parts rebuilds the matrix.
template <float TrackEvalValues::*Field, int32_t Param, uint8_t Present, bool Transform>
void SetValue(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = ScalarNode(self, argc, args, 1);
    if (!n) return;
    TrackEvalValues& v = n->values;
    v.*Field = static_cast<float>(RValue_AsReal(&args[0]));
    // Some fields share one parameter. Writing posx sets the position bit, which covers posy as
    // well, so the posy held at that moment counts as set too.
    v.setMask |= ParamBit(Param);
    // Present is 0 for rows that need no flag, and the OR then changes nothing. The two origin
    // parts share a parameter bit, so their separate flags are what tells a write of x from a
    // write of y.
    v.evalFlags |= Present;
    // Has to come after the field is stored, or the matrix would be built from the old value.
    if (Transform) n->BuildTransform();
}

// A row whose setter rebuilds the matrix after each write; used for position, rotation, scale and
// origin.
template <float TrackEvalValues::*Field, int32_t Param, uint8_t Present = 0>
constexpr SequencePropertyRow TransformRow(const char* name)
{
    return {name, GetValue<Field>, SetValue<Field, Param, Present, true>};
}
// A row for values that have no part in the matrix, so its setter skips the rebuild.
template <float TrackEvalValues::*Field, int32_t Param, uint8_t Present = 0>
constexpr SequencePropertyRow ValueRow(const char* name)
{
    return {name, GetValue<Field>, SetValue<Field, Param, Present, false>};
}

// Widens the sixteen floats to doubles, the form SequenceProperty_Numbers takes. The index is
// passed along, so one function serves both `matrix` and `matrix[i]`.
void GetMatrix(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    if (!n) return;
    double values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = n->values.matrix[i];
    SequenceProperty_Numbers(result, values, 16, SequenceProperty_Index(argc, args, 0));
}

// Writes one element or all sixteen. It does not call BuildTransform, which would rebuild the
// matrix from the separate parts and lose what was just written; the position, rotation and scale
// fields keep their values.
void SetMatrix(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    if (!n) return;
    TrackEvalValues& v = n->values;
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        const int32_t i = SequenceProperty_ElementIndex(&args[1], 16);
        // An unusable index leaves before the bits are set, so the matrix stays as it was and is
        // not marked as overridden.
        if (i < 0) return;
        v.matrix[i] = static_cast<float>(RValue_AsReal(&args[0]));
    } else {
        // The numbers are collected in a local array first, so an array of the wrong shape leaves
        // the matrix untouched instead of half written.
        double values[16];
        if (!SequenceProperty_FixedNumbers(&args[0], 16, values)) {
            Runtime_ReportError("Invalid array passed to matrix property");
            return;
        }
        for (int i = 0; i < 16; ++i)
            v.matrix[i] = static_cast<float>(values[i]);
    }
    // The matrix stands for rotation, position and scale together, so all three bits are set even
    // for a single element.
    v.setMask |= ParamBit(PARAM_ROTATION) | ParamBit(PARAM_POSITION) | ParamBit(PARAM_SCALE);
}

// ---- blend colours: stored red, green, blue, alpha; seen alpha, red, green, blue ----

constexpr int StoredComponent(int scriptIndex)
{
    // Turns a script index into a storage index by rotating one place: 0 (alpha) gives 3, 1 (red)
    // gives 0, 2 (green) gives 1 and 3 (blue) gives 2.
    return (scriptIndex + 3) % 4;
}

// Maps one byte of a packed word to 0 to 1. With word 0x80FF4020, shift 24 picks 0x80, which is
// 128 / 255 or about 0.502, and shift 16 picks 0xFF, which is 1.
float ByteComponent(uint32_t word, int shift)
{
    return static_cast<float>((word >> shift) & 0xFFu) / 255.0f;
}

// Reorders into alpha, red, green, blue before handing over, so an element index from the script
// applies to the order the script sees.
template <float (TrackEvalValues::*Field)[4]>
void GetBlend(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    if (!n) return;
    double values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = (n->values.*Field)[StoredComponent(i)];
    SequenceProperty_Numbers(result, values, 4, SequenceProperty_Index(argc, args, 0));
}

// Accepts an element write, an array of four numbers or one packed number. Array and element
// values are stored as given, without clamping to 0 to 1.
template <float (TrackEvalValues::*Field)[4], int32_t Param>
void SetBlend(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    if (!n) return;
    float* c = n->values.*Field;
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        // The index is in script order and still has to go through StoredComponent; a negative
        // result means there is nothing to write.
        const int32_t i = SequenceProperty_ElementIndex(&args[1], 4);
        if (i >= 0) c[StoredComponent(i)] = static_cast<float>(RValue_AsReal(&args[0]));
        return;
    }
    if (RValue_Kind(&args[0]) == RV_ARRAY) {
        // Read into a local array so that a bad array changes no component.
        double values[4];
        if (!SequenceProperty_FixedNumbers(&args[0], 4, values)) {
            Runtime_ReportError(Param == PARAM_BLEND_MULTIPLY
                                    ? "Invalid array passed to colorMultiply property"
                                    : "Invalid array passed to colorAdd property");
            return;
        }
        for (int i = 0; i < 4; ++i)
            c[StoredComponent(i)] = static_cast<float>(values[i]);
    } else {
        // A packed number carries alpha in the top byte, then red, green and blue. 0x80FF4020
        // stores about 0.502 in c[3], 1 in c[0], 0.251 in c[1] and 0.125 in c[2].
        const auto word = static_cast<uint32_t>(RValue_AsInt32(&args[0]));
        c[3] = ByteComponent(word, 24);
        c[0] = ByteComponent(word, 16);
        c[1] = ByteComponent(word, 8);
        c[2] = ByteComponent(word, 0);
    }
    n->values.setMask |= ParamBit(Param);
}

// ---- what the node's track kind produced (read only) ----

template <int32_t TrackEvalNode::*Field, int32_t Type, int32_t Default>
void GetOutput(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The field is read only when the track is of the matching kind. soundIndex on a text node
    // gives -1 whatever the field holds; the rows choose the default, which is -4 for instanceID
    // and -1 for the others.
    if (TrackEvalNode* n = ScalarNode(self, argc, args, 0))
        SequenceProperty_SetReal(result, TrackType(n) == Type ? n->*Field : Default);
}

// Gives -1 both for a node of another kind and for a sequence node whose sequence pointer is null.
void GetNestedSequence(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (TrackEvalNode* n = ScalarNode(self, argc, args, 0))
        SetObjectOrMinusOne(result, TrackType(n) == TRACK_SEQUENCE ? n->sequence : nullptr);
}

// ---- text layout ----

template <float TrackEvalValues::*Field>
void GetLayout(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Off a text track the answer is -1, unlike the effect getters, which answer 0.
    if (TrackEvalNode* n = ScalarNode(self, argc, args, 0))
        SequenceProperty_SetReal(result, TrackType(n) == TRACK_TEXT ? n->values.*Field : -1.0f);
}

// The kind is tested before anything is stored, so a write to a node of another kind leaves no
// parameter bit behind. frameSizeX and frameSizeY share one bit.
template <float TrackEvalValues::*Field, int32_t Param>
void SetLayout(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = ScalarNode(self, argc, args, 1);
    if (!n || TrackType(n) != TRACK_TEXT) return;
    n->values.*Field = static_cast<float>(RValue_AsReal(&args[0]));
    n->values.setMask |= ParamBit(Param);
}

// ---- text effects ----

// The effect values a read sees: null when the node is not a text track's or
// nothing made them yet (no script write, no effect parameter).
const TextEffectValues* EffectsToRead(const TrackEvalNode* n)
{
    // Ten bits, 24 to 33, as many as there are PARAM_TEXT_ parameters in the table below. The mask
    // reaches past bit 31, so it needs a 64-bit type.
    constexpr uint64_t kTextEffectBits = 0x3FF000000ull;
    if (TrackType(n) != TRACK_TEXT) return nullptr;
    const TrackEvalValues& v = n->values;
    // Either condition is enough: `made` records a script write, the mask bits record a parameter
    // that has been set.
    return v.textEffects.made || (v.setMask & kTextEffectBits) ? &v.textEffects : nullptr;
}
// The effect values a write changes (made now), or null off a text track.
TextEffectValues* EffectsToWrite(TrackEvalNode* n)
{
    if (TrackType(n) != TRACK_TEXT) return nullptr;
    // Marked before the caller stores its value. From then on the effects not yet written are read
    // from their stored fields as well, no longer as the fixed zeros of the getters.
    n->values.textEffects.made = true;
    return &n->values.textEffects;
}

// Answers 0 when EffectsToRead gives null, so a script can read an effect on a node of any kind.
template <float TextEffectValues::*Field>
void GetEffect(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = ScalarNode(self, argc, args, 0);
    if (!n) return;
    const TextEffectValues* te = EffectsToRead(n);
    SequenceProperty_SetReal(result, te ? te->*Field : 0.0f);
}

// Goes through EffectsToWrite, which drops the write off a text track and otherwise marks the
// effects as made, so a later read sees the value.
template <float TextEffectValues::*Field, int32_t Param>
void SetEffect(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = ScalarNode(self, argc, args, 1);
    TextEffectValues* te = n ? EffectsToWrite(n) : nullptr;
    if (!te) return;
    te->*Field = static_cast<float>(RValue_AsReal(&args[0]));
    n->values.setMask |= ParamBit(Param);
}

// Reports a switch as the number 1 or 0, and as 0 while no effect values exist.
template <bool TextEffectValues::*Field>
void GetSwitch(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = ScalarNode(self, argc, args, 0);
    if (!n) return;
    const TextEffectValues* te = EffectsToRead(n);
    SequenceProperty_SetReal(result, te && te->*Field ? 1.0 : 0.0);
}

// A switch has no parameter bit. The `made` mark set by EffectsToWrite is what lets GetSwitch see
// the new state.
template <bool TextEffectValues::*Field>
void SetSwitch(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = ScalarNode(self, argc, args, 1);
    TextEffectValues* te = n ? EffectsToWrite(n) : nullptr;
    if (te) te->*Field = RValue_AsBool(&args[0]);
}

// Text colours: a packed colour (byte 0 red, 1 green, 2 blue) with its own alpha.
struct EffectColour {
    uint32_t TextEffectValues::*packed;
    // Kept apart from the packed word as a float, so alpha is not reduced to 256 steps when it is
    // written as a number.
    float TextEffectValues::*alpha;
    int32_t param;
    const char* invalidArray;
};
// The four descriptors are template arguments by reference, so they must stay constant objects at
// namespace scope. Each gives one getter and setter pair its fields, parameter and error text.
constexpr EffectColour kCore{&TextEffectValues::coreColour, &TextEffectValues::coreAlpha,
                             PARAM_TEXT_CORE_COLOUR, "Invalid array passed to coreColor property"};
constexpr EffectColour kGlow{&TextEffectValues::glowColour, &TextEffectValues::glowAlpha,
                             PARAM_TEXT_GLOW_COLOUR, "Invalid array passed to glowColor property"};
constexpr EffectColour kOutline{&TextEffectValues::outlineColour, &TextEffectValues::outlineAlpha,
                                PARAM_TEXT_OUTLINE_COLOUR, "Invalid array passed to outlineColor property"};
constexpr EffectColour kShadow{&TextEffectValues::shadowColour, &TextEffectValues::shadowAlpha,
                               PARAM_TEXT_SHADOW_COLOUR, "Invalid array passed to shadowColor property"};

template <const EffectColour& C>
void GetEffectColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    if (!n) return;
    const int64_t index = SequenceProperty_Index(argc, args, 0);
    // Stays all zeros for a whole read when no effects have been made, so the script still gets
    // four elements.
    double values[4] = {0, 0, 0, 0};
    const TextEffectValues* te = EffectsToRead(n);
    // This return comes before the index is checked, so an index outside 0 to 3 also reads 0 here.
    if (!te && index != ARRAY_INDEX_NONE) {
        // Nothing made: every element reads 0.
        SequenceProperty_SetReal(result, 0.0);
        return;
    }
    if (te) {
        values[0] = te->*C.alpha;
        // Byte i of the packed word becomes element i + 1. A packed value of 0x2040FF reads as red
        // 1, green about 0.251 and blue about 0.125.
        for (int i = 0; i < 3; ++i)
            values[i + 1] = ByteComponent(te->*C.packed, 8 * i);
    }
    SequenceProperty_Numbers(result, values, 4, index);
}

template <const EffectColour& C>
void SetEffectColour(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    // EffectsToWrite returns null off a text track, so the kind must be tested before its result
    // is dereferenced below.
    if (!n || TrackType(n) != TRACK_TEXT) return;
    TextEffectValues& te = *EffectsToWrite(n);
    uint32_t& packed = te.*C.packed;
    float& alpha = te.*C.alpha;
    if (SequenceProperty_Index(argc, args, 1) != ARRAY_INDEX_NONE) {
        const int32_t i = SequenceProperty_ElementIndex(&args[1], 4);
        if (i < 0) return;
        const double value = RValue_AsReal(&args[0]);
        if (i == 0) {
            alpha = static_cast<float>(value);
        } else {
            // Elements 1, 2 and 3 are red, green and blue at shifts 0, 8 and 16. The mask clears
            // just that byte, so the other two colours survive.
            const int shift = 8 * (i - 1);
            packed = (packed & ~(0xFFu << shift)) | (SequenceColour_Byte(value) << shift);
        }
    } else if (RValue_Kind(&args[0]) == RV_ARRAY) {
        // Checked as a whole before alpha and the packed word are touched, so a rejected array
        // changes no colour.
        double values[4];
        if (!SequenceProperty_FixedNumbers(&args[0], 4, values)) {
            Runtime_ReportError("%s", C.invalidArray);
            return;
        }
        alpha = static_cast<float>(values[0]);
        packed = SequenceColour_Byte(values[1]) | SequenceColour_Byte(values[2]) << 8 |
                 SequenceColour_Byte(values[3]) << 16;
    } else {
        // The script's number has red above blue while the stored word has red in byte 0, so the
        // outer bytes swap. 0x80FF4020 gives alpha of about 0.502 and a packed value of 0x2040FF.
        const auto word = static_cast<uint32_t>(RValue_AsInt32(&args[0]));
        alpha = ByteComponent(word, 24);
        packed = ((word >> 16) & 0xFFu) | (((word >> 8) & 0xFFu) << 8) | ((word & 0xFFu) << 16);
    }
    // Reached by element, array and number writes alike; the rejected ones have returned before
    // it.
    n->values.setMask |= ParamBit(C.param);
}

// ---- the node tree (read only) ----

void GetTrack(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (TrackEvalNode* n = ScalarNode(self, argc, args, 0)) SetObjectOrMinusOne(result, n->track);
}
void GetParent(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (TrackEvalNode* n = ScalarNode(self, argc, args, 0)) SetObjectOrMinusOne(result, n->parent);
}
// Copies the child list into a vector in list order, so the script gets a list of its own and the
// `next` links stay out of its reach.
void GetChildren(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    TrackEvalNode* n = NodeOf(self);
    if (!n) return;
    std::vector<VVObjectBase*> children;
    for (TrackEvalNode* c = n->firstChild; c; c = c->next)
        children.push_back(c);
    SequenceProperty_Objects(result, children, SequenceProperty_Index(argc, args, 0),
                             kSequenceIndexOutOfRange);
}

using V = TrackEvalValues;
using T = TextEffectValues;
using N = TrackEvalNode;

// One row per script name. A null setter makes the member read only, and both spellings of a
// colour name use the same functions, so they stay in step.
const SequencePropertyRow kNodeRows[] = {
    TransformRow<&V::posX, PARAM_POSITION>("posx"),
    TransformRow<&V::posY, PARAM_POSITION>("posy"),
    TransformRow<&V::rotation, PARAM_ROTATION>("rotation"),
    TransformRow<&V::scaleX, PARAM_SCALE>("scalex"),
    TransformRow<&V::scaleY, PARAM_SCALE>("scaley"),
    TransformRow<&V::originX, PARAM_ORIGIN, EVAL_SCRIPT_ORIGIN_X>("xorigin"),
    TransformRow<&V::originY, PARAM_ORIGIN, EVAL_SCRIPT_ORIGIN_Y>("yorigin"),
    ValueRow<&V::gain, PARAM_GAIN>("gain"),
    ValueRow<&V::pitch, PARAM_PITCH>("pitch"),
    ValueRow<&V::falloffRef, PARAM_FALLOFF>("falloffRef"),
    ValueRow<&V::falloffMax, PARAM_FALLOFF>("falloffMax"),
    ValueRow<&V::falloffFactor, PARAM_FALLOFF>("falloffFactor"),
    ValueRow<&V::imageIndex, PARAM_IMAGE_INDEX, EVAL_IMAGE_INDEX>("imageindex"),
    ValueRow<&V::imageSpeed, PARAM_IMAGE_SPEED, EVAL_IMAGE_SPEED>("imagespeed"),
    {"matrix", GetMatrix, SetMatrix},
    {"colormultiply", GetBlend<&V::colourMultiply>, SetBlend<&V::colourMultiply, PARAM_BLEND_MULTIPLY>},
    {"colourmultiply", GetBlend<&V::colourMultiply>, SetBlend<&V::colourMultiply, PARAM_BLEND_MULTIPLY>},
    {"coloradd", GetBlend<&V::colourAdd>, SetBlend<&V::colourAdd, PARAM_BLEND_ADD>},
    {"colouradd", GetBlend<&V::colourAdd>, SetBlend<&V::colourAdd, PARAM_BLEND_ADD>},
    {"spriteIndex", GetOutput<&N::spriteIndex, TRACK_GRAPHIC, -1>, nullptr},
    {"emitterIndex", GetOutput<&N::emitterIndex, TRACK_AUDIO, -1>, nullptr},
    {"soundIndex", GetOutput<&N::soundIndex, TRACK_AUDIO, -1>, nullptr},
    {"instanceID", GetOutput<&N::instanceID, TRACK_INSTANCE, -4>, nullptr},
    {"sequenceID", GetOutput<&N::sequenceID, TRACK_SEQUENCE, -1>, nullptr},
    {"sequence", GetNestedSequence, nullptr},
    {"frameSizeX", GetLayout<&V::frameSizeX>, SetLayout<&V::frameSizeX, PARAM_FRAME_SIZE>},
    {"frameSizeY", GetLayout<&V::frameSizeY>, SetLayout<&V::frameSizeY, PARAM_FRAME_SIZE>},
    {"characterSpacing", GetLayout<&V::characterSpacing>,
     SetLayout<&V::characterSpacing, PARAM_CHARACTER_SPACING>},
    {"lineSpacing", GetLayout<&V::lineSpacing>, SetLayout<&V::lineSpacing, PARAM_LINE_SPACING>},
    {"paragraphSpacing", GetLayout<&V::paragraphSpacing>,
     SetLayout<&V::paragraphSpacing, PARAM_PARAGRAPH_SPACING>},
    {"thickness", GetEffect<&T::thickness>, SetEffect<&T::thickness, PARAM_TEXT_THICKNESS>},
    {"coreColor", GetEffectColour<kCore>, SetEffectColour<kCore>},
    {"coreColour", GetEffectColour<kCore>, SetEffectColour<kCore>},
    {"glowStart", GetEffect<&T::glowStart>, SetEffect<&T::glowStart, PARAM_TEXT_GLOW_START>},
    {"glowEnd", GetEffect<&T::glowEnd>, SetEffect<&T::glowEnd, PARAM_TEXT_GLOW_END>},
    {"glowColor", GetEffectColour<kGlow>, SetEffectColour<kGlow>},
    {"glowColour", GetEffectColour<kGlow>, SetEffectColour<kGlow>},
    {"outlineDist", GetEffect<&T::outlineDist>, SetEffect<&T::outlineDist, PARAM_TEXT_OUTLINE_DIST>},
    {"outlineColor", GetEffectColour<kOutline>, SetEffectColour<kOutline>},
    {"outlineColour", GetEffectColour<kOutline>, SetEffectColour<kOutline>},
    {"shadowSoftness", GetEffect<&T::shadowSoftness>,
     SetEffect<&T::shadowSoftness, PARAM_TEXT_SHADOW_SOFTNESS>},
    {"shadowOffsetX", GetEffect<&T::shadowOffsetX>, SetEffect<&T::shadowOffsetX, PARAM_TEXT_SHADOW_OFFSET>},
    {"shadowOffsetY", GetEffect<&T::shadowOffsetY>, SetEffect<&T::shadowOffsetY, PARAM_TEXT_SHADOW_OFFSET>},
    {"shadowColor", GetEffectColour<kShadow>, SetEffectColour<kShadow>},
    {"shadowColour", GetEffectColour<kShadow>, SetEffectColour<kShadow>},
    {"effectsEnabled", GetSwitch<&T::enabled>, SetSwitch<&T::enabled>},
    {"glowEnabled", GetSwitch<&T::glowEnabled>, SetSwitch<&T::glowEnabled>},
    {"outlineEnabled", GetSwitch<&T::outlineEnabled>, SetSwitch<&T::outlineEnabled>},
    {"dropShadowEnabled", GetSwitch<&T::shadowEnabled>, SetSwitch<&T::shadowEnabled>},
    {"track", GetTrack, nullptr},
    {"parent", GetParent, nullptr},
    {"activeTracks", GetChildren, nullptr},
};

} // namespace node_members

// Hands over the shared pointer together with the rows, so every caller gets the same prototype.
VVObjectBase* SequenceNodeProperties_Prototype()
{
    return SequenceProperty_PrototypeOf(node_members::s_nodePrototype, "SequenceEvalNodePrototype",
                                        node_members::kNodeRows);
}

// Releases the shared prototype; the pointer is passed itself, so a later Prototype call starts
// from what Release leaves in it.
void SequenceNodeProperties_Forget()
{
    SequenceProperty_Release(node_members::s_nodePrototype);
}
