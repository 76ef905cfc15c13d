// The skeleton builtins; see the header.
#include "draw/skeleton_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "builtins/ds_list.h"
#include "builtins/ds_registry.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/maths.h"
#include "core/object.h"
#include "core/value.h"
#include "draw/skeleton_draw.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_skin.h"
#include "draw/skeleton_sprite.h"
#include "platform/console.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"
#include "world/sprites.h"

namespace skb {

using Pad = ArgPad<11>;

void Real(RValue& result, double d) { RValue_AssignReal(&result, d); }
// A null text becomes an empty string, so the getters below can hand on a null name from the
// skeleton without a test of their own.
void Text(RValue& result, const char* text) { RValue_SetString(&result, text ? text : ""); }

// Self's skeleton after the instance check; null (default result) without one.
CSkeletonInstance* SelfSkeleton(CInstance* self)
{
    if (!Arg_CheckInstanceContext(self)) return nullptr;
    return Skeleton_OfInstance(self);
}

// A sprite argument: the sprite, or null when there is none (no report).
CSprite* SpriteOf(const RValue* args, int index)
{
    return Sprite_FromIndex(Arg_GetRefIndex(args, index, REFKIND_SPRITE, true));
}

// A text argument that may be absent (undefined): null then.
const char* NameOr(const RValue* args, int index, int argc)
{
    // The caller's real argc is tested before the slot is looked at. A value of another kind
    // counts as absent too, so a number given in place of a name is not reported or converted
    // here.
    if (index >= argc || RValue_Kind(&args[index]) != RV_STRING) return nullptr;
    return Arg_GetString(args, index);
}

// The numbers into a new array result.
void NumberArray(RValue& result, const std::vector<double>& numbers)
{
    // The length is set before the loop so that ItemAt has a slot for each number. An empty vector
    // gives an empty array; callers that need a marker for nothing pass one themselves.
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    Array_SetLength(record, int64_t(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i) RValue_InitReal(record->ItemAt(int32_t(i)), numbers[i]);
}

// A false SetAnimation on track 0 starts the instance's frames again.
void ResetFrames(CInstance* self, CSkeletonInstance* k)
{
    // The instance's own frame counter, its carry and the skeleton's track 0 are set back
    // together. Resetting one alone would leave the instance and its skeleton at different frames.
    self->image_index = 0;
    self->image_wrap_carry = 0;
    k->SetFramePosition(0, 0);
}

void F_AnimationSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The failure value goes in first, so the early return needs no result of its own. Most
    // builtins here follow this pattern, but the value differs between them: 0 here, -1 in the ext
    // form.
    Real(result, 0);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    // An omitted second argument counts as true, which is why argc is tested instead of reading
    // the slot. The answer of SetAnimation decides just the frame reset; the builtin gives 1
    // either way.
    if (!k->SetAnimation(Arg_GetString(p.get(), 0), argc > 1 ? Arg_GetBool(p.get(), 1) : true, self))
        ResetFrames(self, k);
    Real(result, 1);
}

void F_AnimationSetExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    const int32_t track = Arg_GetInt32(p.get(), 1);
    // The call comes first in the condition, so the animation is set on whichever track was named.
    // A false answer on track 1 leaves image_index alone, because the instance's frame follows
    // track 0.
    if (!k->SetAnimationExt(Arg_GetString(p.get(), 0), track, argc > 2 ? Arg_GetBool(p.get(), 2) : true, self) &&
        track == 0)
        ResetFrames(self, k);
    Real(result, 1);
}

void F_AnimationGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Text(result, "");
    CSkeletonInstance* k = SelfSkeleton(self);
    // Serves both the plain and the ext getter. With exactly one argument that argument is the
    // track, and with any other count track 0 is used; args can be read directly because argc has
    // proved that the slot is there.
    if (k) Text(result, k->GetAnimationName(argc == 1 ? Arg_GetInt32(args, 0) : 0));
}

void F_AnimationClear(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    Pad p(argc, args);
    // Omitted arguments become false and 0 by way of argc. The result stays 0 whether or not a
    // track was cleared, so a script cannot tell the two apart by it.
    if (CSkeletonInstance* k = SelfSkeleton(self))
        k->ClearTrack(Arg_GetInt32(p.get(), 0), argc > 1 && Arg_GetBool(p.get(), 1),
                      argc > 2 ? Arg_GetFloat(p.get(), 2) : 0);
}

void F_AnimationMix(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    // -1 means that there was no skeleton to set the mix on. 1 says that the call was made, not
    // that both animation names were found.
    if (CSkeletonInstance* k = SelfSkeleton(self)) {
        k->SetMix(Arg_GetString(p.get(), 0), Arg_GetString(p.get(), 1), Arg_GetFloat(p.get(), 2));
        Real(result, 1);
    }
}

void F_AnimationGetDuration(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) Real(result, k->GetDuration(Arg_GetString(p.get(), 0)));
}

void F_AnimationGetFrames(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) Real(result, k->GetFrames(Arg_GetString(p.get(), 0)));
}

void F_AnimationGetFrame(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) {
        // The skeleton is brought in line with the instance before the position is read. In the
        // other order the answer would come from the state of an earlier update.
        k->UpdateFromInstance(self);
        Real(result, k->GetFramePosition(Arg_GetInt32(p.get(), 0)));
    }
}

void F_AnimationSetFrame(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) k->SetFramePosition(Arg_GetInt32(p.get(), 0), Arg_GetFloat(p.get(), 1));
}

void F_AnimationGetPosition(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    const int32_t track = Arg_GetInt32(p.get(), 0);
    k->UpdateFromInstance(self);
    // The track's own animation is measured, as no sprite is passed. The count and the position
    // are both cut to whole frames, so with 40 frames a position of 10.7 counts as 10 and gives
    // 0.25.
    const int32_t n = int32_t(k->GetAnimationFrames(nullptr, track));
    const int32_t f = int32_t(k->GetFramePosition(track));
    // A track with no frames keeps the -1 and avoids a division by zero. The clamp holds the
    // answer at 1 when the position has run past the frame count.
    if (n != 0) Real(result, std::clamp(double(f) / n, 0.0, 1.0));
}

void F_AnimationSetPosition(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, 0);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    const int32_t track = Arg_GetInt32(p.get(), 0);
    double position = Arg_GetReal(p.get(), 1);
    if (!std::isnan(position)) {
        // Keeps the fraction, so positions wrap: 2.25 becomes 0.25 and -0.25 becomes 0.75. A
        // position of exactly 1 becomes 0, the first frame, not the last.
        position -= std::trunc(position);
        if (position < 0) position += 1.0;
    }
    // A position that is no number (an infinity's fraction neither) sets frame 0.
    if (std::isnan(position)) position = 0;
    const int32_t n = int32_t(k->GetAnimationFrames(nullptr, track));
    if (n == 0) return;
    // With 40 frames, 0.25 gives frame 10. The upper clamp matters for a tiny negative position:
    // adding 1.0 can round to exactly 1.0, which would give frame 40, so it is held at 39.
    const int32_t frame = std::clamp(int32_t(n * position), 0, n - 1);
    k->SetFramePosition(track, float(frame));
}

void F_AnimationIsLooping(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue_AssignBool(&result, 0);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) RValue_AssignBool(&result, k->IsLooping(Arg_GetInt32(p.get(), 0)));
}

void F_AnimationIsFinished(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    RValue_AssignBool(&result, 0);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) {
        // The update has to come before the question, as in F_AnimationGetFrame, so that the
        // answer fits the instance's present frame.
        k->UpdateFromInstance(self);
        RValue_AssignBool(&result, k->IsFinished(Arg_GetInt32(p.get(), 0)));
    }
}

void F_AnimationGetEventFrames(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    std::vector<float> frames;
    if (k) frames = k->GetEventFrames(Arg_GetString(p.get(), 0), Arg_GetString(p.get(), 1));
    // A missing skeleton and an event without frames both give the one-element array {-1}. A
    // script has to test the first element, since the array itself is not empty.
    if (frames.empty()) return NumberArray(result, {-1});
    NumberArray(result, std::vector<double>(frames.begin(), frames.end()));
}

// The list builtins: a skeleton sprite and a list, else the errors.
template <void (CSkeletonSprite::*List)(CDS_List*) const>
void ListOf(RValue& result, int argc, RValue* args, const char* who, double success)
{
    // The -1 stands for a sprite of the wrong kind and for a list index that finds no list. The
    // first is also reported under the name in who; the second returns silently.
    Real(result, -1);
    Pad p(argc, args);
    const CSprite* s = SpriteOf(p.get(), 0);
    if (!s || s->kind != SPRITE_KIND_SKELETON) return Runtime_ReportError("%s: Sprite is not a Skeleton", who);
    CDS_List* list = DS_GetList(Arg_GetInt32(p.get(), 1));
    if (!list) return;
    // A skeleton sprite whose data did not load lists nothing.
    if (const CSkeletonSprite* data = SkeletonSprite_Of(s)) (data->*List)(list);
    // The success value is a parameter because the builtins differ: the animation, skin, bone and
    // slot lists pass -1, the same as failure, so their result tells a script nothing. It is also
    // given when the sprite's data did not load and the list was left as it was.
    Real(result, success);
}

void F_AnimationList(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ListOf<&CSkeletonSprite::ListAnimations>(r, argc, args, "skeleton_animation_list", -1);
}
void F_SkinList(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ListOf<&CSkeletonSprite::ListSkins>(r, argc, args, "skeleton_skin_list", -1);
}
void F_BoneList(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ListOf<&CSkeletonSprite::ListBones>(r, argc, args, "skeleton_bone_list", -1);
}
void F_SlotList(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    ListOf<&CSkeletonSprite::ListSlots>(r, argc, args, "skeleton_slot_list", -1);
}
void F_SlotData(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    // The one list builtin whose result tells success from failure: 1 when the list was found, -1
    // otherwise.
    ListOf<&CSkeletonSprite::ListSlotData>(r, argc, args, "skeleton_slot_map", 1);
}

void F_SkinSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) {
        // The argument is tried as a skin object before it is read as text. Reading the string
        // first would put an object through a conversion meant for names.
        if (CSkeletonSkin* object = SkeletonSkin_Of(p.get()))
            k->SetSkinObject(object);
        else
            k->SetSkin(Arg_GetString(p.get(), 0));
        Real(result, 1);
    }
}

void F_SkinCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The old value is released before the result is overwritten, so a reference it held is not
    // lost. From here each early return leaves undefined, and the object is written over it at the
    // end.
    RValue_FreeIfRef(&result);
    RValue_InitUndefined(&result);
    // Like every instance builtin, the instance check comes before the arguments.
    if (!Arg_CheckInstanceContext(self)) return;
    Pad p(argc, args);
    RValue* a = p.get();
    const std::string name = Arg_GetString(a, 0);
    if (RValue_Kind(&a[1]) != RV_ARRAY)
        return Runtime_ReportError("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array",
                                   RValue_KindName(&a[1]));
    std::vector<std::string> names;
    // The walk ends at the first index without an element, so an empty array gives no names. All
    // elements are checked before a skin is made: for {"a", 3} element 1 is reported and nothing
    // is created.
    for (int32_t i = 0; RValue* e = Array_ElementOrNull(&a[1], i); ++i) {
        if (RValue_Kind(e) != RV_STRING)
            return Runtime_ReportError(
                "skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                RValue_KindName(e));
        names.emplace_back(RValue_GetText(e));
    }
    // The skeleton is looked up after the argument checks, so wrong types are reported even for an
    // instance that has no skeleton. Such an instance then gets undefined without a report.
    CSkeletonInstance* k = Skeleton_OfInstance(self);
    if (!k) return;
    // The pointers are collected in a second pass, once names has stopped growing. Taken during
    // the first loop, they could dangle when the vector moved its strings to a larger buffer.
    std::vector<const char*> texts;
    for (const std::string& n : names) texts.push_back(n.c_str());
    // A null answer from CreateSkin leaves the result undefined, so scripts can test for it.
    if (CSkeletonSkin* object = k->CreateSkin(name.c_str(), texts.data(), int32_t(texts.size())))
        RValue_InitObject(&result, object);
}

void F_SkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Text(result, "");
    if (CSkeletonInstance* k = SelfSkeleton(self)) Text(result, k->GetSkinName());
}

void F_AttachmentSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    // The slot name is copied because it is used after more arguments have been read; the copy
    // does not depend on how long the text behind Arg_GetString lasts.
    const std::string slot = Arg_GetString(p.get(), 0);
    const RValue* a = p.get() + 1;
    // The kind of the second argument picks one of three paths: a string names an attachment, a
    // numeric -1 takes the attachment off, and the rest is looked up as a sprite. A number such as
    // 5 therefore goes to the sprite lookup.
    const uint32_t kind = RValue_Kind(a);
    std::string name;
    if (kind == RV_STRING) {
        name = Arg_GetString(p.get(), 1);
    } else if ((kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) && Arg_GetReal(p.get(), 1) == -1) {
        // A null name stands for no attachment, and the slot is left empty.
        k->SetAttachment(slot.c_str(), nullptr, false);
        return Real(result, 1);
    } else {
        const CSprite* s = SpriteOf(p.get(), 1);
        // An argument that finds no named sprite leaves the slot unchanged, yet the result is 1.
        // The -1 is kept for a missing skeleton.
        if (!s || !s->name) return Real(result, 1);
        name = s->name;
        // The sprite's name doubles as the attachment's name. The first use builds the attachment
        // from frame 0 with the sprite's origin, in white at alpha 1; later calls find it by that
        // name and reuse it.
        if (!k->HasAttachment(slot.c_str(), s->name, false))
            k->CreateAttachmentFromSprite(s->name, s, 0, float(s->xOrigin), float(s->yOrigin), 1, 1, 0, 0xFFFFFF, 1,
                                          false);
    }
    k->SetAttachment(slot.c_str(), name.c_str(), false);
    Real(result, 1);
}

void F_AttachmentGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Text(result, "");
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) Text(result, k->GetAttachment(Arg_GetString(p.get(), 0)));
}

// skeleton_attachment_create / _replace, with or without colour and alpha.
template <bool Colour, bool Replace>
void F_AttachmentCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    const std::string name = Arg_GetString(p.get(), 0);
    const CSprite* s = SpriteOf(p.get(), 1);
    const int32_t frame = Arg_GetInt32(p.get(), 2);
    // A missing sprite or a negative frame gives -1 without a message, while a sprite of the wrong
    // kind is reported below. The frame is not checked against the sprite's frame count here.
    if (!s || frame < 0) return;
    if (s->kind != 0) {
        g_ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                                s->name ? s->name : "");
        return;
    }
    // The plain variants stop at argument 7 and use white at alpha 1. Arguments 8 and 9 are read
    // just in the colour variants, so the template flag has to match the argument count in the
    // builtin's row.
    const uint32_t colour = Colour ? uint32_t(Arg_GetInt32(p.get(), 8)) : 0xFFFFFF;
    const float alpha = Colour ? Arg_GetFloat(p.get(), 9) : 1;
    // Replace is handed on as the last argument, the one difference between the create and replace
    // builtins. The result becomes 1 after the call, whatever came of it.
    k->CreateAttachmentFromSprite(name.c_str(), s, frame, Arg_GetFloat(p.get(), 3), Arg_GetFloat(p.get(), 4),
                                  Arg_GetFloat(p.get(), 5), Arg_GetFloat(p.get(), 6), Arg_GetFloat(p.get(), 7), colour,
                                  alpha, Replace);
    Real(result, 1);
}

void F_AttachmentDestroy(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    const char* name = Arg_GetString(p.get(), 0);
    // A name that is not found is noted on the debug console and the script runs on. The result is
    // not written on any path.
    if (!k->DestroyCustomAttachment(name))
        g_DebugConsole.Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n", name);
}

void F_AttachmentExists(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Pad p(argc, args);
    // No slot is named, so the question is about the attachment name alone. Without a skeleton the
    // result keeps the value it had on entry, as no default is written here.
    if (CSkeletonInstance* k = SelfSkeleton(self))
        RValue_AssignBool(&result, k->HasAttachment(nullptr, Arg_GetString(p.get(), 0), true) != nullptr);
}

void F_SlotColourSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) {
        // One copy of the slot name serves both calls. Colour and alpha are set separately,
        // matching the two getters that read them back one at a time.
        const std::string slot = Arg_GetString(p.get(), 0);
        k->SetSlotColour(slot.c_str(), uint32_t(Arg_GetInt32(p.get(), 1)));
        k->SetSlotAlpha(slot.c_str(), Arg_GetFloat(p.get(), 2));
        Real(result, 1);
    }
}

void F_SlotColourGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) Real(result, k->GetSlotColour(Arg_GetString(p.get(), 0)));
}

void F_SlotAlphaGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) Real(result, k->GetSlotAlpha(Arg_GetString(p.get(), 0)));
}

void F_SlotDataInstance(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Pad p(argc, args);
    // Without a self the function returns before the result is touched. With one, -1 covers both a
    // missing skeleton and a list index that finds no list.
    if (!self) return;
    Real(result, -1);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    if (CDS_List* list = DS_GetList(Arg_GetInt32(p.get(), 0))) {
        k->ListSlotState(list);
        Real(result, 1);
    }
}

void F_FindSlot(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    CDS_List* list = DS_GetList(Arg_GetInt32(p.get(), 2));
    const CSprite* s = Sprite_FromIndex(self->sprite_index);
    if (!list || !s) return;
    // The frame count is that of the instance's sprite on track 0, to match the image index it is
    // compared with.
    const float n = k->GetAnimationFrames(s, 0);
    float frame = self->GetImageIndex();
    // A frame already inside the range is passed on unchanged: with 10 frames 9.5 stays, while
    // 12.5 and -1 are wrapped. The n > 0 test keeps a skeleton without frames from wrapping by
    // zero.
    if (n > 0 && (frame < 0 || frame >= n)) frame = Maths_Wrap(frame, n);
    // The test uses the instance's position, scale and angle, so the point in arguments 0 and 1 is
    // taken against the skeleton as the instance places it. The slots found go into the list, and
    // the result is not written.
    SkeletonSprite_FindSlots(s, self, frame, self->x, self->y, self->image_xscale, self->image_yscale,
                             self->image_angle, Arg_GetFloat(p.get(), 0), Arg_GetFloat(p.get(), 1), list);
}

// The bone builtins: the map's index, 1 or 0 by the operation's answer.
template <int Which>
void F_Bone(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    if (!k) return;
    const std::string bone = Arg_GetString(p.get(), 0);
    const int32_t map = Arg_GetInt32(p.get(), 1);
    bool ok = false;
    // Which is fixed for each row of the table, so one body serves four builtins. The state
    // operations also take self, while the data operations need just the skeleton. The answer is 1
    // or 0, and -1 stays for an instance without a skeleton.
    switch (Which) {
    case 0: ok = k->GetBoneData(bone.c_str(), map); break;
    case 1: ok = k->SetBoneData(bone.c_str(), map); break;
    case 2: ok = k->GetBoneState(self, bone.c_str(), map); break;
    default: ok = k->SetBoneState(self, bone.c_str(), map); break;
    }
    Real(result, ok ? 1 : 0);
}

void F_GetMinMax(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    CSkeletonInstance* k = SelfSkeleton(self);
    float box[4] = {0, 0, 0, 0};
    // The box is zeroed again on failure, because GetBoundsBox may have written part of it before
    // it gave up. The script gets four numbers in each case.
    if (k && !k->GetBoundsBox(box)) box[0] = box[1] = box[2] = box[3] = 0;
    NumberArray(result, {box[0], box[1], box[2], box[3]});
}

void F_GetNumBounds(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Real(result, 0);
    if (CSkeletonInstance* k = SelfSkeleton(self)) Real(result, k->GetBoundsCount());
}

void F_GetBounds(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Pad p(argc, args);
    CSkeletonInstance* k = SelfSkeleton(self);
    std::string name;
    std::vector<float> xy;
    // The null test comes first, so the polygon is not asked of a missing skeleton. The polygon is
    // fetched before the array is made because its size decides the array's length.
    const bool found = k && k->GetBoundsPolygon(Arg_GetInt32(p.get(), 0), name, xy);
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    // Element 0 is the point count, element 1 the name, and x and y follow in turn. A polygon of 4
    // points has 8 floats, giving a length of 10 and a count of 4; when none is found the length
    // is 2 and the count 0.
    Array_SetLength(record, int64_t(found ? 2 + xy.size() : 2));
    RValue_InitReal(record->ItemAt(0), found ? double(xy.size() / 2) : 0);
    RValue_InitString(record->ItemAt(1), name.c_str());
    for (size_t i = 0; found && i < xy.size(); ++i) RValue_InitReal(record->ItemAt(int32_t(2 + i)), xy[i]);
}

void F_CollisionDrawSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    if (CSkeletonInstance* k = SelfSkeleton(self)) {
        // The flag is kept on the skeleton instance, so it holds for later draws until it is set
        // again.
        k->drawCollision = Arg_GetBool(p.get(), 0);
        Real(result, 1);
    }
}

void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    const RValue* a = p.get();
    const CSprite* s = SpriteOf(a, 0);
    if (!s) return;
    // Self is handed on as the owner just when it is a real instance that shows the sprite being
    // drawn. The null test and the kind test must come before sprite_index is compared. In other
    // cases the draw gets a null owner.
    CInstance* owner =
        self && CInstance_ObjectKind(self) == OBJKIND_INSTANCE && self->sprite_index == s->index ? self : nullptr;
    // The real argc goes to NameOr along with the padded arguments, so an omitted name arrives as
    // null and not as empty text. The result stays -1 after a draw as well.
    SkeletonSprite_DrawSkeleton(s, NameOr(a, 1, argc), NameOr(a, 2, argc), Arg_GetFloat(a, 3), Arg_GetFloat(a, 4),
                                Arg_GetFloat(a, 5), Arg_GetFloat(a, 6), Arg_GetFloat(a, 7), Arg_GetFloat(a, 8),
                                uint32_t(Arg_GetInt32(a, 9)), Arg_GetFloat(a, 10), owner);
}

void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    const RValue* a = p.get();
    // Takes the same argument order as F_DrawSkeleton but passes no owner, so this draw does not
    // depend on the calling instance.
    if (const CSprite* s = SpriteOf(a, 0))
        SkeletonSprite_DrawTime(s, NameOr(a, 1, argc), NameOr(a, 2, argc), Arg_GetFloat(a, 3), Arg_GetFloat(a, 4),
                                Arg_GetFloat(a, 5), Arg_GetFloat(a, 6), Arg_GetFloat(a, 7), Arg_GetFloat(a, 8),
                                uint32_t(Arg_GetInt32(a, 9)), Arg_GetFloat(a, 10));
}

void F_DrawSkeletonInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    const RValue* a = p.get();
    const int32_t id = Arg_GetInt32(a, 0);
    CInstance* inst = Instance_FindById(id);
    // The id stays in a local so that the message can name it. A missing instance and an instance
    // without a skeleton have separate messages; both go to the debug console and leave -1.
    if (!inst) return g_DebugConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    const CSprite* s = Sprite_FromIndex(inst->sprite_index);
    CSkeletonInstance* k = Skeleton_OfInstance(inst);
    if (!k)
        return g_DebugConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n",
                                     id);
    // Draws with the skeleton of the instance that was named, not with that of the caller. Its
    // position, scale, angle, colour and alpha come from the arguments, not from the instance.
    SkeletonSprite_DrawInstance(s, *k, NameOr(a, 1, argc), NameOr(a, 2, argc), Arg_GetFloat(a, 3),
                                Arg_GetFloat(a, 4), Arg_GetFloat(a, 5), Arg_GetFloat(a, 6), Arg_GetFloat(a, 7),
                                Arg_GetFloat(a, 8), uint32_t(Arg_GetInt32(a, 9)), Arg_GetFloat(a, 10));
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Real(result, -1);
    Pad p(argc, args);
    const RValue* a = p.get();
    // There is one name here instead of two, so the numbers start at argument 2, one place earlier
    // than in the other draw builtins.
    if (const CSprite* s = SpriteOf(a, 0))
        SkeletonSprite_DrawCollision(s, NameOr(a, 1, argc), Arg_GetFloat(a, 2), Arg_GetFloat(a, 3),
                                     Arg_GetFloat(a, 4), Arg_GetFloat(a, 5), Arg_GetFloat(a, 6), Arg_GetFloat(a, 7));
}

// The skeleton rows of the drawing part in the family's order (the two
// blend-mode rows among them are graphics_builtins').
constexpr BuiltinEntry kSkeletonRows[] = {
    {"skeleton_animation_set", F_AnimationSet, 1},
    {"skeleton_animation_get", F_AnimationGet, 0},
    {"skeleton_animation_mix", F_AnimationMix, 3},
    {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_AnimationGet, 1},
    {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
    {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
    {"skeleton_animation_clear", F_AnimationClear, 1},
    {"skeleton_skin_set", F_SkinSet, 2},
    {"skeleton_skin_get", F_SkinGet, 2},
    {"skeleton_skin_create", F_SkinCreate, 2},
    {"skeleton_attachment_set", F_AttachmentSet, 2},
    {"skeleton_attachment_get", F_AttachmentGet, 2},
    {"skeleton_attachment_create", F_AttachmentCreate<false, false>, 8},
    {"skeleton_attachment_create_colour", F_AttachmentCreate<true, false>, 10},
    {"skeleton_attachment_create_color", F_AttachmentCreate<true, false>, 10},
    {"skeleton_attachment_replace", F_AttachmentCreate<false, true>, 8},
    {"skeleton_attachment_replace_colour", F_AttachmentCreate<true, true>, 10},
    {"skeleton_attachment_replace_color", F_AttachmentCreate<true, true>, 10},
    {"skeleton_attachment_destroy", F_AttachmentDestroy, 1},
    {"skeleton_attachment_exists", F_AttachmentExists, 1},
    {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_Bone<0>, 2},
    {"skeleton_bone_data_set", F_Bone<1>, 2},
    {"skeleton_bone_state_get", F_Bone<2>, 2},
    {"skeleton_bone_state_set", F_Bone<3>, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"draw_enable_skeleton_blendmodes", F_EnableSkeletonBlend, 1},
    {"draw_get_enable_skeleton_blendmodes", F_GetSkeletonBlend, 0},
    {"skeleton_animation_list", F_AnimationList, 2},
    {"skeleton_skin_list", F_SkinList, 2},
    {"skeleton_bone_list", F_BoneList, 2},
    {"skeleton_slot_list", F_SlotList, 2},
    {"skeleton_slot_data", F_SlotData, 2},
    {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
    {"skeleton_slot_colour_set", F_SlotColourSet, 3},
    {"skeleton_slot_color_set", F_SlotColourSet, 3},
    {"skeleton_slot_colour_get", F_SlotColourGet, 1},
    {"skeleton_slot_color_get", F_SlotColourGet, 1},
    {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
    {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
    {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
    {"skeleton_animation_is_looping", F_AnimationIsLooping, 1},
    {"skeleton_animation_is_finished", F_AnimationIsFinished, 1},
    {"skeleton_animation_get_position", F_AnimationGetPosition, 1},
    {"skeleton_animation_set_position", F_AnimationSetPosition, 2},
    {"skeleton_animation_get_event_frames", F_AnimationGetEventFrames, 2},
    {"skeleton_get_minmax", F_GetMinMax, 0},
    {"skeleton_get_num_bounds", F_GetNumBounds, 0},
    {"skeleton_get_bounds", F_GetBounds, 1},
    {"skeleton_find_slot", F_FindSlot, 3},
};

} // namespace skb

// The span points at the constant table itself, so it stays valid for the whole run. Several rows
// share a function: the colour and color spellings do, and so do skeleton_animation_get and its
// ext form, so a change to one of these functions changes each name.
std::span<const BuiltinEntry> SkeletonBuiltins_Rows() { return skb::kSkeletonRows; }
