// Skeleton instances over the fixture skeleton: frames and time with wraps
// and rewinds, mixing (the mix-0 reset), event frames and the event map's
// life, the copy, skins, custom attachments, slot colours, bone data and
// state, all against values worked out by hand.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/compiled.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_fixture.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_sprite.h"
#include "gfx/gfx_harness.h"
#include "gfx/texture_page.h"
#include "platform/frame_pacer.h"
#include "renderer_game.h"
#include "runner/event.h"
#include "runner/frame_step.h"
#include "runner/game_state.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/sprites.h"

using namespace gfx_test;

namespace {

class SkeletonInstanceTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        const int32_t page = Texture_CreateFromData(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255).data(), 1024, 6);
        data = SkeletonFixture_Load(sprite, TPE_Add(TexturePageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)}));
        ASSERT_NE(data, nullptr);
        spBone_setYDown(1);
    }
    void TearDown() override
    {
        sprite.Clear();
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    // Track 0's time in seconds.
    static float TrackTime(const CSkeletonInstance& k) { return k.state->tracks[0]->trackTime; }
    void Pose(CSkeletonInstance& k, float frame) { k.Update(frame, 0, 0, 1, 1, 0, nullptr, &sprite); }

    CSprite sprite;
    CSkeletonSprite* data = nullptr;
};

// Frame positions of successive updates (30 frames a second, "spin" 30
// frames long, looping) and the track time they lead to.
TEST_F(SkeletonInstanceTest, UpdatesAdvanceWrapAndRewindByFrames)
{
    struct Case {
        const char* what;
        std::vector<float> frames;
        float seconds;
        int32_t direction;
    } cases[] = {
        {"forward", {10, 20, 28}, 28 / 30.0f, 1},
        {"forward across the loop's end (a step of 26 sets no direction)", {10, 20, 28, 2}, 32 / 30.0f, 0},
        {"a jump of half the length or more", {20}, 20 / 30.0f, 0},
        {"back after a jump", {20, 10}, 10 / 30.0f, -1},
        {"backward across the loop's start", {20, 10, 2, 28}, (-2 + 30) / 30.0f, 0},
        {"back past the start of a looping entry", {10, 5, 0, 25}, 25 / 30.0f, 0},
    };
    for (const Case& c : cases) {
        CSkeletonInstance k(data);
        for (float f : c.frames) Pose(k, f);
        EXPECT_NEAR(TrackTime(k), c.seconds, 1e-5) << c.what;
        EXPECT_EQ(k.direction, c.direction) << c.what;
        EXPECT_EQ(k.frame, c.frames.back()) << c.what;
    }
    // A non-looping entry rewound past its start stops at 0.
    CSkeletonInstance k(data);
    k.SetAnimation("spin", false, nullptr);
    Pose(k, 5);
    Pose(k, 2);
    k.direction = 0;
    k.state->tracks[0]->trackTime = 0.01f;
    k.frame = 10;
    Pose(k, 5);
    EXPECT_EQ(TrackTime(k), 0.0f);
}

TEST_F(SkeletonInstanceTest, TheSamePoseWithoutAnInstanceChangesNothing)
{
    CSkeletonInstance k(data);
    EXPECT_TRUE(k.Update(3, 1, 2, 1, 1, 0, nullptr, &sprite));
    EXPECT_FALSE(k.Update(3, 1, 2, 1, 1, 0, nullptr, &sprite));
    EXPECT_TRUE(k.Update(3, 1, 2, 1, 1, 90, nullptr, &sprite)) << "a new angle poses";
    EXPECT_TRUE(k.Update(3, NAN, 2, 1, 1, 90, nullptr, &sprite)) << "NaN counts as a change";
}

TEST_F(SkeletonInstanceTest, MixingAndTheMixZeroReset)
{
    CSkeletonInstance k(data);
    Pose(k, 12);
    k.SetMix("spin", "move", 0.5f);
    EXPECT_TRUE(k.SetAnimation("move", true, nullptr)) << "a mix above 0 blends";
    EXPECT_EQ(k.frame, 12) << "the frame goes on";
    EXPECT_FALSE(k.dirty);
    EXPECT_STREQ(k.GetAnimationName(0), "move");
    EXPECT_FALSE(k.SetAnimation("spin", true, nullptr)) << "the default mix is 0";
    EXPECT_EQ(k.frame, 0);
    EXPECT_TRUE(k.dirty);
    EXPECT_FALSE(k.SetAnimation("missing", true, nullptr));
    EXPECT_STREQ(k.GetAnimationName(0), "spin") << "a missing animation changes nothing";
    // Other tracks never report the reset.
    EXPECT_FALSE(k.SetAnimationExt("move", 1, false, nullptr));
    EXPECT_STREQ(k.GetAnimationName(1), "move");
    EXPECT_FALSE(k.IsLooping(1));
    EXPECT_TRUE(k.IsLooping(0));
    EXPECT_STREQ(k.GetAnimationName(7), "");
    k.ClearTrack(1, false, 0);
    EXPECT_STREQ(k.GetAnimationName(1), "");
}

TEST_F(SkeletonInstanceTest, DurationsFramesAndEventFrames)
{
    CSkeletonInstance k(data);
    EXPECT_DOUBLE_EQ(k.GetDuration("move"), 2.0);
    EXPECT_EQ(k.GetAnimationFrames(&sprite, 0), 30.0f);
    // A sprite's frame count is that of the animation a new skeleton plays; 1 without skeleton data.
    EXPECT_EQ(data->AnimationFrames(&sprite), 30.0f);
    auto bare = std::make_unique<CSprite>();
    bare->kind = SPRITE_KIND_SKELETON;
    const int32_t slot = Sprite_SlotCount();
    Sprite_SetSlot(slot, std::move(bare), "spr_no_skeleton");
    EXPECT_EQ(Sprite_GetFrameCount(slot), 1);
    Sprite_SetSlot(slot, nullptr, nullptr);
    const float F = float(FramePacer::GetWholeFPS());
    EXPECT_EQ(k.GetFrames("spin"), int32_t(F + 0.5f));
    EXPECT_EQ(k.GetEventFrames("spin", "hit"), (std::vector<float>{0.5f * F, F}));
    console.clear();
    EXPECT_TRUE(k.GetEventFrames("spin", "miss").empty());
    EXPECT_TRUE(ConsoleHas("WARNING: Could not find event with name \"miss\" in animation \"spin\"\n"));
    EXPECT_TRUE(k.GetEventFrames("move", "hit").empty());
    // Event frames use the frame rate itself, not truncated.
    const double target = FramePacer::GetTargetFPS();
    FramePacer::SetTargetFPS(59.5);
    EXPECT_EQ(k.GetEventFrames("spin", "hit"), (std::vector<float>{0.5f * 59.5f, 59.5f}));
    FramePacer::SetTargetFPS(target);
    EXPECT_TRUE(ConsoleHas("WARNING: Could not find any events in animation \"move\"\n"));
    EXPECT_EQ(k.GetDuration("nope"), 0);
    EXPECT_TRUE(ConsoleHas("WARNING: Could not find animation \"nope\"\n"));
}

// An instance of a skeleton sprite counts the frames of its track-0
// animation (not the sprite's 2147483647), so its animation wraps; when the
// animation changes length, image_index and the skeleton's own frame keep
// their proportion once.
TEST_F(SkeletonInstanceTest, AnInstanceCountsItsSkeletonsFramesAndFollowsTheirChange)
{
    auto table = std::make_unique<CSprite>();
    ASSERT_NE(SkeletonFixture_Load(*table, -1), nullptr);
    Sprite_SetSlot(0, std::move(table), "spr_skeleton");
    {
        CInstance inst(0, 0, 100001, -1, false);
        inst.SetSpriteIndex(0);
        EXPECT_EQ(inst.GetImageNumber(), 30.0f); // "spin": 1 s at 30 frames a second
        auto* k = dynamic_cast<CSkeletonInstance*>(inst.skeleton.get());
        ASSERT_NE(k, nullptr);

        inst.image_index = 29.99f; // a step of 30 frames a second over the frame rate wraps it
        inst.image_speed = 1;
        Run_StepAnimation(&inst);
        EXPECT_GE(inst.image_index, 0.0f);
        EXPECT_LT(inst.image_index, 1.0f);
        EXPECT_FLOAT_EQ(inst.image_wrap_carry, 30);

        inst.image_index = 10;
        EXPECT_EQ(inst.GetImageIndex(), 10.0f); // the first count seen scales nothing
        k->SetAnimation("move", true, nullptr); // 2 s: 60 frames
        k->frame = 4;
        EXPECT_EQ(inst.GetImageNumber(), 60.0f);
        EXPECT_EQ(inst.GetImageIndex(), 20.0f);
        EXPECT_EQ(k->frame, 8.0f);
        EXPECT_EQ(inst.GetImageIndex(), 20.0f); // once
        EXPECT_EQ(k->frame, 8.0f);

        // A sprite that is not a skeleton sprite lets the old skeleton go.
        inst.sprite_index = -1;
        EXPECT_EQ(inst.GetImageNumber(), 0.0f);
        EXPECT_EQ(inst.GetImageIndex(), 20.0f);
        EXPECT_EQ(inst.skeleton, nullptr);

        // Taking a skeleton sprite makes its skeleton at once; a skeleton
        // instance set to where it stands is still marked for a new box.
        inst.SetSpriteIndex(0);
        ASSERT_NE(inst.skeleton, nullptr);
        for (const bool skeletal : {true, false}) {
            if (!skeletal) inst.SetSpriteIndex(-1);
            EXPECT_EQ(inst.skeleton != nullptr, skeletal);
            inst.instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
            inst.SetPosition(inst.x, inst.y);
            EXPECT_EQ((inst.instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) != 0, skeletal);
        }
    }
    Sprite_FreeAll();
}

// The event map lives only for the event's call: without an owner nothing
// is made; with one the map is gone afterwards and event_data is -1.
TEST_F(SkeletonInstanceTest, EventMapsLiveOnlyForTheCall)
{
    int32_t last = 0, length = 0;
    const int32_t before = DS_CountUsedMaps(&last, &length);
    CSkeletonInstance k(data);
    Pose(k, 20); // crosses the key at 0.5 s, no owner
    EXPECT_EQ(DS_CountUsedMaps(&last, &length), before);
    CInstance owner(0, 0, 100001, -1, false);
    {
        SkeletonOwnerScope scope(&owner);
        Pose(k, 29); // crosses the key at 1 s
    }
    EXPECT_EQ(DS_CountUsedMaps(&last, &length), before);
    EXPECT_EQ(Game_State().eventData, -1);
    EXPECT_EQ(Skeleton_OwnerInstance(), nullptr);
}

TEST_F(SkeletonInstanceTest, TheCopyPosesEvenAtXZero)
{
    // The copy is posed at the game's frame rate: so is the source here.
    sprite.playbackSpeedType = SPRITE_SPEED_PER_GAME_FRAME;
    CSkeletonInstance k(data);
    k.SetSkin("alt");
    k.SetMix("spin", "move", 0.25f);
    k.drawCollision = true;
    Pose(k, 15);
    CSkeletonInstance copy(nullptr);
    copy.Copy(k);
    EXPECT_STREQ(copy.GetSkinName(), "alt");
    EXPECT_TRUE(copy.drawCollision);
    EXPECT_FALSE(copy.dirty);
    EXPECT_EQ(copy.direction, 0);
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(copy.stateData, copy.currentAnimation,
                                                spSkeletonData_findAnimation(data->skeletonData, "move")),
                    0.25f);
    // The copy is posed as the source: arm turned 90 degrees x 15 frames
    // at the game's rate (over 1 s).
    const spBone* arm = spSkeleton_findBone(copy.skeleton, "arm");
    const spBone* source = spSkeleton_findBone(k.skeleton, "arm");
    EXPECT_FLOAT_EQ(arm->a, source->a);
    EXPECT_FLOAT_EQ(arm->c, source->c);
    const double turn = 90 * std::min(1.0, 15 / FramePacer::GetFPS()) * M_PI / 180;
    EXPECT_NEAR(std::fabs(arm->c), std::sin(turn), 1e-5);
}

// A skeleton without animations is posed by its first update and its copy
// by the copy, also at (0, 0) unscaled and unturned; and a looping entry of
// no length rewound past its start stays at 0 (never NaN).
TEST_F(SkeletonInstanceTest, CopiesAndRewindsOfSkeletonsWithoutLength)
{
    std::string bare = SkeletonFixture_Json();
    bare = bare.substr(0, bare.find(",\n\"animations\"")) + "\n}";
    CSprite still;
    CSkeletonSprite* none = SkeletonFixture_Load(still, sprite.tpes[0], bare);
    ASSERT_NE(none, nullptr);
    CSkeletonInstance source(none);
    EXPECT_TRUE(source.Update(0, 0, 0, 1, 1, 0, nullptr, &still)) << "a new skeleton's first update poses it";
    const spBone* arm = spSkeleton_findBone(source.skeleton, "arm");
    EXPECT_EQ(arm->worldX, 10.0f) << "the arm stands 10 px off the root";
    source.Update(0, 0, 0, 2, 1, 0, nullptr, &still);
    source.Update(0, 0, 0, 1, 1, 0, nullptr, &still);
    CSkeletonInstance copy(nullptr);
    copy.Copy(source);
    EXPECT_EQ(spSkeleton_findBone(copy.skeleton, "arm")->worldX, 10.0f);
    still.Clear();

    std::string withStill = SkeletonFixture_Json();
    const std::string key = "\"animations\": {";
    withStill.insert(withStill.find(key) + key.size(), "\n  \"still\": {},");
    CSprite held;
    CSkeletonSprite* data2 = SkeletonFixture_Load(held, sprite.tpes[0], withStill);
    ASSERT_NE(data2, nullptr);
    CSkeletonInstance k(data2);
    k.SetAnimation("still", true, nullptr);
    ASSERT_EQ(k.state->tracks[0]->animation->duration, 0.0f);
    k.Update(10, 0, 0, 1, 1, 0, nullptr, &held);
    k.Update(-60, 0, 0, 1, 1, 0, nullptr, &held); // 2 s back from about 1 s
    EXPECT_EQ(k.state->tracks[0]->trackTime, 0.0f);
    held.Clear();
}

// A copied instance gets records of its own for both skeletons, made copies
// of the source's; a skeleton the source lacks is not kept by the copy.
TEST_F(SkeletonInstanceTest, ACopiedInstanceCopiesBothSkeletons)
{
    for (const bool withMask : {false, true}) {
        CInstance source(0, 0, 100001, -1, false);
        auto k = std::make_unique<CSkeletonInstance>(data);
        k->SetAnimation("move", true, nullptr);
        k->SetSkin("alt");
        source.skeleton = std::move(k);
        if (withMask) source.maskSkeleton = std::make_unique<CSkeletonInstance>(data);
        CInstance copy(0, 0, 100002, -1, false);
        copy.maskSkeleton = std::make_unique<CSkeletonInstance>(data); // replaced (or dropped) by the copy
        copy.Copy(&source, false);
        const auto* made = dynamic_cast<const CSkeletonInstance*>(copy.skeleton.get());
        ASSERT_NE(made, nullptr) << withMask;
        EXPECT_NE(copy.skeleton.get(), source.skeleton.get());
        EXPECT_NE(made->skeleton, static_cast<const CSkeletonInstance*>(source.skeleton.get())->skeleton);
        EXPECT_STREQ(made->GetAnimationName(0), "move");
        EXPECT_STREQ(made->GetSkinName(), "alt");
        const auto* mask = dynamic_cast<const CSkeletonInstance*>(copy.maskSkeleton.get());
        EXPECT_EQ(mask != nullptr, withMask);
        if (mask) {
            EXPECT_NE(copy.maskSkeleton.get(), source.maskSkeleton.get());
            EXPECT_STREQ(mask->GetSkinName(), "default");
        }
    }
}

TEST_F(SkeletonInstanceTest, SkinsAttachmentsAndSlots)
{
    CSkeletonInstance k(data);
    EXPECT_STREQ(k.GetSkinName(), "default");
    EXPECT_STREQ(k.GetAttachment("body"), "square");
    spSlot_setAttachment(spSkeleton_findSlot(k.skeleton, "body"), nullptr);
    k.SetSkin("default");
    EXPECT_STREQ(k.GetAttachment("body"), "") << "the skin shown already: no reset";
    k.SetSkin("nope");
    EXPECT_STREQ(k.GetAttachment("body"), "square") << "any other name resets the slots";
    EXPECT_STREQ(k.HasAttachment("body", "square", false), "square");
    EXPECT_EQ(k.HasAttachment("body", "square", true), nullptr);
    EXPECT_STREQ(k.GetAttachment("missing"), "");

    const float white[4] = {1, 1, 1, 1};
    ASSERT_TRUE(k.CreateCustomAttachment("patch", "page", sprite.tpes[0], 4, 4, 0, 0, 0.25f, 0.25f, 0, 0, 1, 1, 0,
                                         white, false));
    EXPECT_STREQ(k.HasAttachment("hand", "patch", true), "patch");
    k.SetAttachment("hand", "patch", false);
    EXPECT_STREQ(k.GetAttachment("hand"), "patch");
    ASSERT_TRUE(k.CreateCustomAttachment("patch", "page", sprite.tpes[0], 8, 8, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1, 0,
                                         white, true));
    EXPECT_EQ(k.customAttachments.size(), 1u);
    EXPECT_EQ(spSkeleton_findSlot(k.skeleton, "hand")->attachment, k.customAttachments[0]) << "replaced on the slot";
    EXPECT_TRUE(k.DestroyCustomAttachment("patch"));
    EXPECT_STREQ(k.GetAttachment("hand"), "");
    EXPECT_FALSE(k.DestroyCustomAttachment("patch"));

    EXPECT_EQ(k.GetSlotColour("body"), 4294967295.0) << "white";
    EXPECT_EQ(k.GetSlotColour("missing"), 4294967295.0);
    EXPECT_EQ(k.GetSlotAlpha("missing"), 1.0);
    k.SetSlotColour("body", 0x0080FF);
    k.SetSlotAlpha("body", 2);
    EXPECT_EQ(k.GetSlotColour("body"), double(0xFF0080FFu));
    EXPECT_EQ(k.GetSlotAlpha("body"), 1.0) << "clamped";

    CDS_List list;
    k.ListSlotState(&list);
    ASSERT_EQ(list.Size(), 2);
}

// Showing an attachment by name: the skin shown first, then the data's
// other skins, then the custom attachments; without skeleton or skin the
// debug console names the attachment and the slot.
TEST_F(SkeletonInstanceTest, AttachmentsAreChosenSkinFirstAndRefusedWithoutSkin)
{
    CSkeletonInstance k(data);
    const float white[4] = {1, 1, 1, 1};
    for (const char* name : {"square", "box"})
        ASSERT_TRUE(k.CreateCustomAttachment(name, "page", sprite.tpes[0], 4, 4, 0, 0, 0.25f, 0.25f, 0, 0, 1, 1, 0,
                                             white, false));
    const spSlot* body = spSkeleton_findSlot(k.skeleton, "body");
    const spSlot* hand = spSkeleton_findSlot(k.skeleton, "hand");
    auto bodyX = [&] { return reinterpret_cast<const spRegionAttachment*>(body->attachment)->x; };
    k.SetSkin("alt");
    struct Case {
        const char* slot;
        const char* name;
        bool customOnly;
        const char* skin; // the skin the attachment comes from, or null for a custom one
    } cases[] = {
        {"body", "square", false, "alt"},    // the skin shown ("alt", x 2) over "default"'s
        {"hand", "box", false, "default"},   // another skin's, over the custom "box"
        {"body", "square", true, nullptr},   // the custom one when asked for
        {"hand", "box", true, nullptr},
    };
    for (const Case& c : cases) {
        k.SetAttachment(c.slot, c.name, c.customOnly);
        const spSlot* slot = std::strcmp(c.slot, "body") == 0 ? body : hand;
        ASSERT_NE(slot->attachment, nullptr) << c.slot;
        const bool custom = std::find(k.customAttachments.begin(), k.customAttachments.end(), slot->attachment) !=
                            k.customAttachments.end();
        EXPECT_EQ(custom, c.skin == nullptr) << c.slot << " " << c.name;
        if (c.skin && std::strcmp(c.slot, "body") == 0) {
            EXPECT_EQ(bodyX(), 2.0f);
        }
    }

    console.clear();
    spSkeleton_setSkin(k.skeleton, nullptr);
    k.SetAttachment("body", "square", false);
    EXPECT_TRUE(ConsoleHas("Skeleton instance has no skin set so cannot set attachment \"square\" on slot \"body\"\n"))
        << console;
    CSkeletonInstance none(nullptr);
    none.SetAttachment("body", nullptr, false);
    EXPECT_TRUE(ConsoleHas("Skeleton instance invalid - attempting to set attachment \"\" on slot \"body\"\n"))
        << console;
}

TEST_F(SkeletonInstanceTest, BoneDataIsSharedAndBoneStateIsTheInstances)
{
    CSkeletonInstance a(data), b(data);
    const DSMapTriple none[] = {{"x", 14, nullptr}};
    const int32_t map = DS_MapBuild(1, none);
    EXPECT_TRUE(a.SetBoneData("arm", map));
    EXPECT_EQ(spSkeleton_findBone(b.skeleton, "arm")->data->x, 14) << "every instance sees the data";
    EXPECT_TRUE(a.GetBoneData("arm", map));
    CDS_Map* m = DS_GetMap(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 7);
    EXPECT_FALSE(a.GetBoneData("nope", map));
    EXPECT_FALSE(a.GetBoneData("arm", 1 << 20));

    CInstance inst(0, 0, 100002, -1, false);
    a.UpdateWorld();
    ASSERT_TRUE(a.GetBoneState(&inst, "arm", map));
    // Only x and y: the local position is set.
    m->Clear();
    m->AddPair("x", 3, nullptr);
    m->AddPair("y", 4, nullptr);
    ASSERT_TRUE(a.SetBoneState(&inst, "arm", map));
    const spBone* arm = spSkeleton_findBone(a.skeleton, "arm");
    EXPECT_EQ(arm->x, 3);
    EXPECT_EQ(arm->y, 4);
    // A world position 5 px away converts through the parent.
    m->Clear();
    m->AddPair("worldX", arm->worldX + 5, nullptr);
    ASSERT_TRUE(a.SetBoneState(&inst, "arm", map));
    // The world position is the last world transform's: the setup x of 10.
    EXPECT_NEAR(arm->x, 10 + 5, 1e-4);
    EXPECT_NEAR(arm->y, 0, 1e-4);
    DS_MapDestroy(map);
}

} // namespace

namespace {

// What the owner object's Animation Update (58) and Animation Event (59) saw.
std::vector<std::string> g_skeletonEventsSeen;

std::string SkeletonEventEntry(int32_t index, const char* name)
{
    CDS_Map* map = index >= 0 ? DS_GetMap(index) : nullptr;
    if (!map) return "?";
    RValue key{};
    RValue_SetString(&key, name);
    const DSMapNode* node = map->Find(&key);
    RValue_FreeIfRef(&key);
    if (!node) return "?";
    if (RValue_Kind(&node->value) == RV_STRING) return RValue_GetText(&node->value);
    char number[32];
    std::snprintf(number, sizeof number, "%g", node->value.val);
    return number;
}

HVL_FUNCTION(sk_owner_update)
{
    HVL_FRAME("sk_owner_update", 0);
    g_skeletonEventsSeen.push_back("update");
    return result;
}
HVL_FUNCTION(sk_owner_event)
{
    HVL_FRAME("sk_owner_event", 0);
    const int32_t m = Game_State().eventData;
    std::string seen = "event";
    for (const char* key : {"name", "track", "integer", "float", "string"})
        seen += std::string(" ") + key + "=" + SkeletonEventEntry(m, key);
    g_skeletonEventsSeen.push_back(seen);
    return result;
}
HVL_REGISTER(sk_owner_update, "hvl_Object_sk_owner_Other_58");
HVL_REGISTER(sk_owner_event, "hvl_Object_sk_owner_Other_59");

class SkeletonEventsTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        DataFile::ObjectDesc owner;
        owner.name = "sk_owner";
        owner.events = {{EVENT_OTHER, 58, hvl::CodeIndexOf("hvl_Object_sk_owner_Other_58")},
                        {EVENT_OTHER, 59, hvl::CodeIndexOf("hvl_Object_sk_owner_Other_59")}};
        DataFile::Writer w;
        AddGen8(w, DataFile::Gen8Desc{});
        AddObjt(w, {owner});
        ASSERT_NE(RendererGame_Start(w.Build()), nullptr);
        const int32_t page = Texture_CreateFromData(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255).data(), 1024, 6);
        data = SkeletonFixture_Load(sprite, TPE_Add(TexturePageEntry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(page)}));
        ASSERT_NE(data, nullptr);
        spBone_setYDown(1);
        g_skeletonEventsSeen.clear();
    }
    void TearDown() override
    {
        sprite.Clear();
        Texture_FreeAll();
        RendererGame_Stop();
        GfxTest::TearDown();
    }
    CSprite sprite;
    CSkeletonSprite* data = nullptr;
};

} // namespace

// An update with an instance sends it Animation Update even when nothing
// changed (and then answers false); the world transform follows the bone
// changes made there. Event keys reached reach the owner with their map.
TEST_F(SkeletonEventsTest, TheOwnerHearsUpdatesAndEventKeys)
{
    CInstance owner(0, 0, 100001, 0, false);
    CSkeletonInstance k(data);
    EXPECT_TRUE(k.Update(3, 1, 2, 1, 1, 0, &owner, &sprite));
    EXPECT_FALSE(k.Update(3, 1, 2, 1, 1, 0, &owner, &sprite));
    EXPECT_FALSE(k.Update(3, 1, 2, 1, 1, 0, nullptr, &sprite)) << "without an instance nothing is sent";
    EXPECT_EQ(g_skeletonEventsSeen, (std::vector<std::string>{"update", "update"}));

    // The unchanged update still refreshes the world transform.
    spBone* arm = spSkeleton_findBone(k.skeleton, "arm");
    ASSERT_NE(arm, nullptr);
    const float before = arm->worldX;
    arm->x += 5;
    EXPECT_FALSE(k.Update(3, 1, 2, 1, 1, 0, &owner, &sprite));
    EXPECT_NE(arm->worldX, before);

    g_skeletonEventsSeen.clear();
    {
        SkeletonOwnerScope scope(&owner);
        k.Update(20, 1, 2, 1, 1, 0, nullptr, &sprite); // past the key at 0.5 s of "spin" (30 frames a second)
    }
    EXPECT_EQ(g_skeletonEventsSeen,
              (std::vector<std::string>{"event name=hit track=0 integer=7 float=1.5 string=pow"}));
    EXPECT_EQ(Game_State().eventData, -1);
}
