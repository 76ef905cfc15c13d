// The skeleton builtins over the fixture skeleton, called as compiled code
// calls them: a table of names, arguments and the values or errors the
// builtins answer, and their places and counts in the graphics table.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/call_by_name.h"
#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/seams.h"
#include "draw/draw.h"
#include "draw/graphics_builtins.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_fixture.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_skin.h"
#include "draw/skeleton_sprite.h"
#include "draw/sprite_builtins.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/texture_page.h"
#include "platform/console.h"
#include "runner/resource_builtins.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;

namespace {

// Passed to callbyname::Ref together with a sprite slot number to make the sprite arguments below.
constexpr uint32_t kSkeletonTestSpriteTag = 0x1000001;

// Sets up slot 0 with the fixture skeleton, slot 1 with an ordinary sprite, and one instance
// showing slot 0. The tests call builtins by name through Call and compare the result as text, so
// one table can hold numbers, strings and arrays alike.
class SkeletonBuiltins : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        testsupport::RegisterOnce("skeleton_animation_set", &Graphics_RegisterBuiltins);
        auto s = std::make_unique<CSprite>();
        // The prefetch test relies on how this sprite is loaded: it expects the atlas page to be
        // reported as having no valid texture.
        SkeletonFixture_Load(*s, -1);
        Sprite_SetSlot(0, std::move(s), "spr_skeleton");
        // The counterpart for the refusals: a sprite that is no skeleton and has no texture page
        // entries.
        TestSprite_Define(1, 4, 4, 0, 0, 1);
        self = std::make_unique<CInstance>(10, 20, 100010, -1, false);
        // Pointing the instance at slot 0 is what lets the skeleton builtins find a skeleton for
        // it.
        self->sprite_index = 0;
        ASSERT_TRUE(GR_BeginFrame());
    }
    // The instance is destroyed while the sprite it names is still loaded, and the sprites go
    // before the textures.
    void TearDown() override
    {
        GR_EndFrame(false);
        self.reset();
        Sprite_FreeAll();
        Texture_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    // The result as text: numbers plain, strings quoted, arrays bracketed.
    std::string Call(const char* name, std::vector<Value> args, CInstance* from, std::string* error)
    {
        RValue result{};
        RValue_InitUndefined(&result);
        bool raised = false;
        // The calling instance is passed as both self and other. A null one stands for a call made
        // outside any instance.
        EXPECT_TRUE(callbyname::CallInto(name, args, result, &raised, error, from, from)) << name;
        // Emptied when nothing was raised, so a caller can reuse one string over several calls
        // without seeing an older message.
        if (!raised) error->clear();
        // Turned into text before the value is freed, since strings and arrays are read from what
        // it refers to.
        const std::string text = Describe(&result);
        RValue_FreeIfRef(&result);
        return text;
    }
    // Ten significant digits are enough to print a 32-bit colour such as 4294967295 in full, while
    // 0.5 stays "0.5". Strings get quotes, so an empty name shows as \"\" and cannot be confused
    // with undefined. Kinds without a case, objects among them, become a question mark.
    static std::string Describe(RValue* v)
    {
        char number[64];
        switch (RValue_Kind(v)) {
        case RV_NUMBER: std::snprintf(number, sizeof number, "%.10g", v->val); return number;
        case RV_BOOL: return v->val != 0 ? "true" : "false";
        case RV_STRING: return std::string("\"") + RValue_GetText(v) + "\"";
        case RV_UNDEFINED: return "undefined";
        case RV_ARRAY: {
            std::string out = "[";
            // The array's length is not asked for: the loop ends at the first index that yields no
            // element. Elements go through Describe again, so nested arrays print as well.
            for (int32_t i = 0; RValue* e = Array_ElementOrNull(v, i); ++i) out += (i ? ", " : "") + Describe(e);
            return out + "]";
        }
        default: return "?";
        }
    }
    // Owned by the fixture, so a test that runs the garbage collector has to keep the collector
    // from freeing it.
    std::unique_ptr<CInstance> self;
};

// The rows run in order on one instance and build on each other: a set is followed by the get that
// shows its effect. Moving or removing a row can change what later rows should answer.
TEST_F(SkeletonBuiltins, AnswerTheirValuesAndErrors)
{
    const Value sprite = callbyname::Ref(kSkeletonTestSpriteTag, 0);
    const Value bitmap = callbyname::Ref(kSkeletonTestSpriteTag, 1);
    CDS_List* list = nullptr;
    // The listing builtins append to this list, and its size afterwards shows how much they added.
    const int32_t listIndex = DS_ExtListCreate();
    list = DS_GetList(listIndex);
    ASSERT_NE(list, nullptr);
    CInstance* me = self.get();
    // The wanted text is the described result; the error is a part of the message, or empty when
    // none may be raised. Some colour rows need decoding: after setting 0x0000FF with alpha 0.5,
    // the colour reads 4278190335, which is 0xFF0000FF. The top byte stays full, and the alpha of
    // 0.5 shows up only through the alpha getter.
    struct Case {
        const char* name;
        std::vector<Value> args;
        CInstance* from;
        std::string want;
        std::string error;
    } cases[] = {
        {"skeleton_animation_get", {}, me, "\"spin\"", ""},
        {"skeleton_animation_get_ext", {Num(3)}, me, "\"\"", ""},
        {"skeleton_animation_set", {Str("move")}, me, "1", ""},
        {"skeleton_animation_get", {}, me, "\"move\"", ""},
        {"skeleton_animation_set_ext", {Str("spin"), Num(1), Num(0)}, me, "1", ""},
        {"skeleton_animation_get_ext", {Num(1)}, me, "\"spin\"", ""},
        {"skeleton_animation_is_looping", {Num(1)}, me, "false", ""},
        {"skeleton_animation_is_looping", {Num(0)}, me, "true", ""},
        {"skeleton_animation_clear", {Num(1)}, me, "0", ""},
        {"skeleton_animation_get_ext", {Num(1)}, me, "\"\"", ""},
        {"skeleton_animation_mix", {Str("move"), Str("spin"), Num(0.5)}, me, "1", ""},
        {"skeleton_animation_get_duration", {Str("move")}, me, "2", ""},
        {"skeleton_animation_get_duration", {Str("nope")}, me, "0", ""},
        {"skeleton_animation_get_event_frames", {Str("spin"), Str("miss")}, me, "[-1]", ""},
        {"skeleton_skin_get", {}, me, "\"default\"", ""},
        {"skeleton_skin_set", {Str("alt")}, me, "1", ""},
        {"skeleton_skin_get", {}, me, "\"alt\"", ""},
        {"skeleton_attachment_get", {Str("body")}, me, "\"square\"", ""},
        {"skeleton_attachment_set", {Str("body"), Num(-1)}, me, "1", ""},
        {"skeleton_attachment_get", {Str("body")}, me, "\"\"", ""},
        {"skeleton_attachment_exists", {Str("square")}, me, "false", ""},
        {"skeleton_slot_colour_get", {Str("body")}, me, "4294967295", ""},
        {"skeleton_slot_colour_set", {Str("body"), Num(0x0000FF), Num(0.5)}, me, "1", ""},
        {"skeleton_slot_alpha_get", {Str("body")}, me, "0.5", ""},
        {"skeleton_slot_color_get", {Str("body")}, me, "4278190335", ""},
        {"skeleton_get_num_bounds", {}, me, "1", ""},
        {"skeleton_get_bounds", {Num(5)}, me, "[0, \"\"]", ""},
        {"skeleton_collision_draw_set", {Num(1)}, me, "1", ""},
        {"skeleton_animation_list", {sprite, Num(double(listIndex))}, me, "-1", ""},
        {"skeleton_animation_list", {bitmap, Num(double(listIndex))}, me, "-1",
         "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_bone_list", {sprite, Num(99999)}, me, "-1", "Data structure with index does not exist."},
        {"skeleton_slot_data", {sprite, Num(double(listIndex))}, me, "1", ""},
        {"skeleton_animation_set", {Str("spin")}, nullptr, "0", "must be called in an instance context"},
        {"draw_skeleton_instance", {Num(5)}, nullptr, "-1", ""},
    };
    for (Case& c : cases) {
        std::string error;
        // The result is checked for failing calls too, because they still leave a value such as -1
        // or 0 behind.
        const std::string got = Call(c.name, c.args, c.from, &error);
        EXPECT_EQ(got, c.want) << c.name;
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.name;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    // Two animation names and two slot maps appended, nothing cleared.
    EXPECT_EQ(list->Size(), 4);
    // A skeleton sprite whose data did not load is a skeleton all the same: it lists nothing.
    auto bare = std::make_unique<CSprite>();
    // Only the kind is set and no skeleton data is loaded, so the sprite counts as a skeleton with
    // nothing in it.
    bare->kind = SPRITE_KIND_SKELETON;
    // The slot count is the first index past the existing sprites, so none of the fixture's slots
    // is replaced.
    const int32_t slot = Sprite_SlotCount();
    Sprite_SetSlot(slot, std::move(bare), "spr_no_skeleton");
    std::string error;
    EXPECT_EQ(Call("skeleton_animation_list", {callbyname::Ref(kSkeletonTestSpriteTag, slot), Num(double(listIndex))},
                   me, &error),
              "-1");
    EXPECT_EQ(error, "");
    // Still four entries: the call on the empty skeleton must neither add to the list nor clear
    // it.
    EXPECT_EQ(list->Size(), 4);
    Sprite_SetSlot(slot, nullptr, nullptr);
    DS_DestroySlot(DS_KIND_LIST, listIndex);
}

// sprite_get_info of a skeleton sprite: its atlas, names, bones and slots in
// the data's order; sprite_get_texture refuses it.
// Prefetch and flush of a skeleton sprite walk its atlas pages: a page
// without a texture is named, and only a sprite without a skeleton is said
// to have none. The result stays -1, and a multi form ends at the sprite.
TEST_F(SkeletonBuiltins, PrefetchAndFlushWalkTheAtlasPages)
{
    // The sprite builtins are a separate family from the graphics ones that the fixture registers,
    // so this test asks for them itself.
    testsupport::RegisterOnce("sprite_prefetch", &SpriteBuiltins_Register);
    auto bare = std::make_unique<CSprite>();
    bare->kind = 2;
    Sprite_SetSlot(2, std::move(bare), "spr_bare");
    // Static because the callback is a plain function pointer: its lambda can capture nothing and
    // can reach only variables with static storage.
    static std::string lines;
    g_ConsoleSettings.outputCallback = [](const char* text) { lines += text; };
    // Each row holds the whole expected console output. The array {0, 7} expects one line, for
    // sprite 0, which shows that the call stops there and never gets to sprite 7.
    const struct {
        const char* name;
        Value arg;
        std::string line;
    } rows[] = {
        {"sprite_prefetch", Num(0), "sprite_prefetch: spine sprite atlas texture not valid (sprite id 0)\n"},
        {"sprite_flush", Num(0), "sprite_flush: spine sprite atlas texture not valid (sprite id 0)\n"},
        {"sprite_prefetch", Num(2), "sprite_prefetch: spine sprite does not have skeleton (sprite id 2)\n"},
        {"sprite_prefetch_multi", callbyname::Arr({Num(0), Num(7)}),
         "sprite_prefetch_multi: spine sprite atlas texture not valid (sprite id 0)\n"},
        {"sprite_flush_multi", callbyname::Arr({Num(2)}),
         "sprite_flush_multi: spine sprite does not have skeleton (sprite id 2)\n"},
    };
    for (const auto& r : rows) {
        lines.clear();
        std::string error;
        EXPECT_EQ(Call(r.name, {r.arg}, self.get(), &error), "-1") << r.name;
        // These problems are reported on the console and do not raise a script error.
        EXPECT_EQ(error, "") << r.name;
        EXPECT_EQ(lines, r.line) << r.name;
    }
    // Unhooked at the end, so that output from later tests does not go on collecting here.
    g_ConsoleSettings.outputCallback = nullptr;
}

// Walks the returned struct member by member, then uses the same sprite to check the collision box
// taken from the skeleton and the refusal of sprite_get_texture.
TEST_F(SkeletonBuiltins, SpriteGetInfoShowsTheSkeleton)
{
    RValue info{};
    RValue_InitUndefined(&info);
    bool raised = false;
    std::string error;
    std::vector<Value> args{callbyname::Ref(kSkeletonTestSpriteTag, 0)};
    ASSERT_TRUE(callbyname::CallInto("sprite_get_info", args, info, &raised, &error));
    ASSERT_EQ(RValue_Kind(&info), RV_OBJECT) << error;
    // Looks a member up by name and describes it, so struct fields compare against the same text
    // forms as call results.
    auto member = [&](RValue* in, const char* key) { return Describe(in->obj->FindMemberByName(key)); };
    EXPECT_EQ(member(&info, "type"), "2");
    EXPECT_EQ(member(&info, "num_atlas"), "1");
    EXPECT_EQ(member(&info, "premultiplied"), "false");
    EXPECT_EQ(member(&info, "animation_names"), "[\"spin\", \"move\"]");
    EXPECT_EQ(member(&info, "skin_names"), "[\"default\", \"alt\"]");
    // Only the opening bracket is compared, which shows that the member is an array without fixing
    // the texture values in it.
    EXPECT_EQ(member(&info, "atlas_textures").front(), '[');
    RValue* bones = info.obj->FindMemberByName("bones");
    ASSERT_EQ(RValue_Kind(bones), RV_ARRAY);
    // The root bone comes first and the arm hanging from it second. The parent is given by name,
    // and is undefined for the root.
    RValue* arm = Array_ElementOrNull(bones, 1);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(member(arm, "name"), "\"arm\"");
    EXPECT_EQ(member(arm, "parent"), "\"root\"");
    EXPECT_EQ(member(arm, "x"), "10");
    EXPECT_EQ(member(Array_ElementOrNull(bones, 0), "parent"), "undefined");
    RValue* slots = info.obj->FindMemberByName("slots");
    ASSERT_EQ(RValue_Kind(slots), RV_ARRAY);
    RValue* body = Array_ElementOrNull(slots, 0);
    EXPECT_EQ(member(body, "bone"), "\"root\"");
    EXPECT_EQ(member(body, "attachment"), "\"square\"");
    EXPECT_EQ(member(body, "alpha"), "1");
    EXPECT_EQ(member(body, "attachments"), "[\"square\"]");
    EXPECT_EQ(member(Array_ElementOrNull(slots, 1), "attachments"), "[\"box\"]");
    // The bone and slot pointers above lead into this struct, so it is released only after the
    // last of them has been read.
    RValue_FreeIfRef(&info);
    // Full image on a skeleton sprite is its setup pose's box (the kit's y grows upwards here).
    int id;
    // Registers the two families only when the name is not known yet, since another test in the
    // same process may have done so already.
    if (!Code_FunctionIdByName("sprite_collision_mask", &id)) {
        SpriteBuiltins_Register();
        Function_Resource_Init();
    }
    // The four box arguments are zeros, so the expected -4 to 4 can only come from the skeleton's
    // pose. The mode passed is 1 and is kept, while the kind passed is 1 and the sprite must end
    // up with collisionKind 0.
    EXPECT_EQ(Call("sprite_collision_mask", {callbyname::Ref(kSkeletonTestSpriteTag, 0), Num(0), Num(1), Num(0), Num(0),
                                             Num(0), Num(0), Num(1), Num(0)}, nullptr, &error), "undefined");
    EXPECT_EQ(error, "");
    const CSprite* s = Sprite_FromIndex(0);
    EXPECT_EQ(s->bboxMode, 1);
    EXPECT_EQ(s->collisionKind, 0);
    EXPECT_EQ(std::vector<float>(s->bbox, s->bbox + 4), (std::vector<float>{-4, 4, 4, -4}));
    EXPECT_EQ(Call("sprite_get_texture", {callbyname::Ref(kSkeletonTestSpriteTag, 0), Num(0)}, nullptr, &error), "-1");
    EXPECT_EQ(error, "sprite_get_texture: not supported for skeleton based sprites");
}

// A mix of 0 starts the frames again; a mix above 0 leaves image_index alone.
TEST_F(SkeletonBuiltins, SettingAnAnimationResetsImageIndexOnlyWithoutAMix)
{
    std::string error;
    // A value other than 0, so that a reset can be told from no change.
    self->image_index = 7;
    // The mix covers spin to move only. The first set below goes that way and must keep the 7;
    // going back from move to spin has no mix and must start again at 0.
    Call("skeleton_animation_mix", {Str("spin"), Str("move"), Num(0.5)}, self.get(), &error);
    Call("skeleton_animation_set", {Str("move")}, self.get(), &error);
    EXPECT_EQ(self->image_index, 7);
    Call("skeleton_animation_set", {Str("spin")}, self.get(), &error);
    EXPECT_EQ(self->image_index, 0);
    self->image_index = 4;
    // A name the skeleton does not have still resets the index, which is why a fresh non-zero
    // value was stored just before.
    Call("skeleton_animation_set", {Str("missing")}, self.get(), &error);
    EXPECT_EQ(self->image_index, 0) << "the set reports false";

    // Positions reduce to their fraction of the animation ("move": 2 s).
    Call("skeleton_animation_set", {Str("move")}, self.get(), &error);
    // The set position loses its whole part: 1.25 gives 0.25, and -0.25 wraps round to 0.75. The
    // rows of 0.25 placed before the not-a-number and infinity rows leave a non-zero position
    // behind, so an answer of 0 shows that those values were stored as 0 and not just ignored.
    struct Case {
        double position, want;
    } cases[] = {{1.25, 0.25}, {-0.25, 0.75}, {1.0, 0}, {0.25, 0.25}, {NAN, 0}, {0.25, 0.25}, {INFINITY, 0}};
    for (const Case& c : cases) {
        Call("skeleton_animation_set_position", {Num(0), Num(c.position)}, self.get(), &error);
        // std::to_string writes six decimals, so \"0.250000\" is cut to \"0.25\" and \"0.000000\"
        // to \"0\", the forms that Describe prints.
        EXPECT_EQ(Call("skeleton_animation_get_position", {Num(0)}, self.get(), &error),
                  std::to_string(c.want).substr(0, c.want == 0 ? 1 : 4))
            << c.position;
    }
}

// Reads the table rows directly and calls nothing, so it needs neither a skeleton nor an instance.
TEST_F(SkeletonBuiltins, TheTableRegistersEachNameWithItsCount)
{
    const std::vector<BuiltinEntry> table = Graphics_BuiltinRows();
    int32_t skeletonNames = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string name = table[i].name;
        // rfind with position 0 matches only at the start of the name, so this skips rows that do
        // not begin with one of the two prefixes.
        if (name.rfind("skeleton_", 0) != 0 && name.rfind("draw_skeleton", 0) != 0) continue;
        ++skeletonNames;
        EXPECT_NE(table[i].routine, nullptr) << name;
        // The count for draw_skeleton_instance is 4 although other tests here call it with one
        // argument and with eleven, so the number in the table is not a limit on what a call may
        // pass.
        const int32_t want = name == "draw_skeleton_instance" ? 4 : name == "draw_skeleton" ? 11
                             : name == "skeleton_animation_get"   ? 0
                                                                  : table[i].argc;
        EXPECT_EQ(table[i].argc, want) << name;
    }
    // Changes whenever a skeleton builtin is added to or dropped from the table, so it has to be
    // updated along with it.
    EXPECT_EQ(skeletonNames, 52);
}

// The attachment builtins: a name made twice without replace is refused, a
// sprite that is no bitmap or has no page entries is named on the console,
// a negative image index makes nothing, and destroying a name never made
// says so.
TEST_F(SkeletonBuiltins, AttachmentsReportWhatTheyRefuse)
{
    // A white 16 x 16 page: 16 * 16 * 4 = 1024 bytes. The vector is a temporary that lives until
    // the call returns.
    const int32_t page = Texture_CreateFromData(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255).data(), 1024, 6);
    CSprite* framed = TestSprite_Define(2, 8, 8, 0, 0, 1);
    // This entry is what separates slot 2 from slot 1: both are ordinary sprites, but only this
    // one has an image to make an attachment from.
    framed->tpes.assign(1, TPE_Add(TexturePageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)}));
    const Value skeleton = callbyname::Ref(kSkeletonTestSpriteTag, 0);
    const Value bare = callbyname::Ref(kSkeletonTestSpriteTag, 1);
    const Value bitmap = callbyname::Ref(kSkeletonTestSpriteTag, 2);
    // Builds the eight arguments shared by create and replace. The last five stay the same in
    // every row, so rows differ only by name, sprite and image index.
    auto made = [](const char* name, const Value& sprite, double frame) {
        return std::vector<Value>{Str(name), sprite, Num(frame), Num(0), Num(0), Num(1), Num(1), Num(0)};
    };
    // The rows build on each other: \"patch\" is made, refused, replaced, found, destroyed and
    // then gone. Creating \"x\" from the sprite without page entries answers 1 although the
    // console reports it, and the later exists row shows that no attachment of that name came of
    // it. A null line means the console is not checked.
    struct Case {
        const char* builtin;
        std::vector<Value> args;
        const char* want; // null: not asked
        const char* error;
        const char* line;
    } cases[] = {
        {"skeleton_attachment_create", made("patch", bitmap, 0), "1", "", nullptr},
        {"skeleton_attachment_create", made("patch", bitmap, 0), nullptr,
         "Custom attachment with name 'patch' already exists", nullptr},
        {"skeleton_attachment_replace", made("patch", bitmap, 0), "1", "", nullptr},
        {"skeleton_attachment_create", made("x", skeleton, 0), "-1", "",
         "ERROR: Sprite 'spr_skeleton' is not valid for use as an attachment (must be a bitmap)\n"},
        {"skeleton_attachment_create", made("x", bare, 0), "1", "",
         "ERROR: Sprite 'spr_test1' is not valid for use as an attachment\n"},
        {"skeleton_attachment_create", made("x", bitmap, -1), "-1", "", nullptr},
        {"skeleton_attachment_exists", {Str("x")}, "false", "", nullptr},
        {"skeleton_attachment_exists", {Str("patch")}, "true", "", nullptr},
        {"skeleton_attachment_destroy", {Str("nope")}, "undefined", "",
         "skeleton_attachment_destroy: Attempted to destroy non-existant attachment 'nope'\n"},
        {"skeleton_attachment_destroy", {Str("patch")}, "undefined", "", nullptr},
        {"skeleton_attachment_exists", {Str("patch")}, "false", "", nullptr},
    };
    for (Case& c : cases) {
        // Cleared for each row, so that a message from an earlier row cannot satisfy a later one.
        console.clear();
        std::string error;
        const std::string got = Call(c.builtin, c.args, self.get(), &error);
        if (c.want) {
            EXPECT_EQ(got, c.want) << c.builtin;
        }
        if (*c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.builtin << ": " << error;
        } else {
            EXPECT_EQ(error, "") << c.builtin;
        }
        if (c.line) {
            EXPECT_TRUE(ConsoleHas(c.line)) << c.builtin << ": " << console;
        }
    }
}

// draw_skeleton_instance names an id it cannot find, and an instance without
// a sprite skeleton (a bitmap sprite's too) on the debug console.
TEST_F(SkeletonBuiltins, DrawSkeletonInstanceReportsMissingInstancesAndSkeletons)
{
    // The same id is used for every case, and only its presence and its sprite change. The last
    // row is the working one, which must print no message of this kind.
    struct Case {
        int32_t sprite; // -2: no instance of that id
        const char* line;
    } cases[] = {
        {-2, "skeleton_draw_instance: could not find specified instance 100077\n"},
        {1, "skeleton_draw_instance: specified instance 100077 does not have skeleton data\n"},
        {-1, "skeleton_draw_instance: specified instance 100077 does not have skeleton data\n"},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        CInstance other(0, 0, 100077, -1, false);
        other.sprite_index = c.sprite;
        // Leaving the instance out of the id table is what makes it impossible to find; the object
        // itself exists in every case.
        if (c.sprite != -2) Instance_AddToIdTable(&other);
        console.clear();
        std::string error;
        EXPECT_EQ(Call("draw_skeleton_instance", {Num(100077), Str("spin"), Str("default"), Num(0), Num(0), Num(0),
                                                  Num(1), Num(1), Num(0), Num(0xFFFFFF), Num(1)},
                       nullptr, &error),
                  "-1");
        EXPECT_EQ(error, "") << c.sprite;
        if (c.line) {
            EXPECT_TRUE(ConsoleHas(c.line)) << c.sprite << ": " << console;
        } else {
            EXPECT_EQ(console.find("skeleton_draw_instance"), std::string::npos) << console;
        }
        // The instance is a local, so its entry has to leave the table before the loop body ends,
        // or the table would point at a dead object.
        Instance_RemoveFromIdTable(&other);
    }
}

// Skin objects combine the data's skins in order (the later one wins a slot
// and name both have; a missing name is reported and skipped), are shown
// through skeleton_skin_set and live while any skeleton shows them.
TEST_F(SkeletonBuiltins, SkinObjectsCombineSkinsAndLiveWhileShown)
{
    // Goes from refused arguments, through combined skins shown one after another, to the lifetime
    // of the last one. Later parts use the state that earlier ones leave on the instance's
    // skeleton.
    CInstance* me = self.get();
    using callbyname::Arr;
    {
        // Script values held in C++ locals must end before the collections below.
        // Outside an instance the instance check answers first, whatever the arguments.
        struct Refused {
            std::vector<Value> args;
            CInstance* from;
            std::string error;
        } refused[] = {
            {{Str("x"), Num(5)}, me, "skeleton_skin_create argument 2 incorrect type (number) expecting an Array"},
            {{Str("x"), Arr({Str("alt"), Num(3)})}, me,
             "skeleton_skin_create argument 2 [array element 1] incorrect type (number) expecting a String"},
            {{Str("x"), Num(5)}, nullptr, "skeleton_skin_create() must be called in an instance context"},
            {{Str("x"), Arr({Str("alt"), Num(3)})}, nullptr,
             "skeleton_skin_create() must be called in an instance context"},
        };
        // A refused call must leave undefined as its result, so a script gets no half-made skin
        // object.
        for (Refused& r : refused) {
            std::string error;
            EXPECT_EQ(Call("skeleton_skin_create", r.args, r.from, &error), "undefined");
            EXPECT_NE(error.find(r.error), std::string::npos) << error;
        }
    }

    // Fetched once and used to the end of the test, both to look at the slots directly and as the
    // source of the copy.
    CSkeletonInstance* k = Skeleton_OfInstance(me);
    ASSERT_NE(k, nullptr);
    // The x of the region that slot "body" shows: 0 in "default", 2 in "alt".
    auto bodyX = [&] {
        const spAttachment* a = k->skeleton->slots[0]->attachment;
        // The cast relies on the slot holding a region attachment. An empty slot gives -1, which
        // matches neither skin's value and so fails the comparison.
        return a ? reinterpret_cast<const spRegionAttachment*>(a)->x : -1.0f;
    };
    // The order of names decides the result: with \"alt\" then \"default\" the later \"default\"
    // wins and x is 0, while the last row ends in \"alt\" and gives 2 although a name before it is
    // missing.
    struct Combined {
        std::vector<Value> names;
        float bodyX;
        const char* missing;
    } combined[] = {
        {{Str("alt")}, 2, nullptr},
        {{Str("alt"), Str("default")}, 0, nullptr},
        {{Str("default"), Str("nope"), Str("alt")}, 2, "Skin nope not found in skeleton\n"},
    };
    for (Combined& c : combined) {
        std::vector<Value> args = {Str("combo"), Arr(c.names)};
        // Declared inside the loop, so the script's hold on the skin object ends with each round.
        Value object;
        bool raised = false;
        std::string error;
        ASSERT_TRUE(callbyname::CallInto("skeleton_skin_create", args, *object.get(), &raised, &error, me, me));
        CSkeletonSkin* skin = SkeletonSkin_Of(object.get());
        ASSERT_NE(skin, nullptr) << error;
        EXPECT_EQ(skin->useCount, 0) << "shown by no skeleton yet";
        if (c.missing) {
            EXPECT_TRUE(ConsoleHas(c.missing));
        }
        // Going through the plain skin first makes the skeleton let go of the object from the
        // previous round, so the set below is a real change.
        Call("skeleton_skin_set", {Str("default")}, me, &error);
        k->skeleton->slots[0]->attachment = nullptr; // the set must put the setup pose back
        EXPECT_EQ(Call("skeleton_skin_set", {object}, me, &error), "1");
        EXPECT_EQ(Call("skeleton_skin_get", {}, me, &error), "\"combo\"");
        EXPECT_EQ(bodyX(), c.bodyX);
        // Creating the skin counts for nothing; being shown by this skeleton is what raises the
        // count from 0 to 1.
        EXPECT_EQ(skin->useCount, 1);
    }

    // Shown by self and by a copy, the object outlives both the script's
    // value and a collection until the last skeleton lets go of it.
    CSkeletonSkin* shown = k->skinObject;
    // The last object made in the loop is still set on the skeleton, while the script value that
    // held it has ended.
    ASSERT_NE(shown, nullptr);
    // A weak reference does not keep its target alive and reads null once the target is freed,
    // which makes the moment of freeing visible.
    CWeakRef* weak = WeakRef_Create(shown);
    // The weak reference is itself a collected object, so it must be kept or the collections below
    // could free it.
    GCObjectContainer_Keep(weak);
    GCObjectContainer_Keep(me); // the test owns self; the collections must not free it
    auto copy = std::make_unique<CSkeletonInstance>(nullptr);
    // The copy takes part in the counting: sharing the skin raises its use count to 2, so either
    // skeleton can let go without ending it for the other.
    copy->Copy(*k);
    EXPECT_EQ(copy->skinObject, shown);
    EXPECT_EQ(shown->useCount, 2);
    std::string error;
    // Choosing a skin by name drops the object from this skeleton, leaving the copy as its one
    // remaining user.
    EXPECT_EQ(Call("skeleton_skin_set", {Str("alt")}, me, &error), "1");
    EXPECT_EQ(k->skinObject, nullptr);
    EXPECT_EQ(Call("skeleton_skin_get", {}, me, &error), "\"alt\"");
    GC_CollectAll();
    EXPECT_EQ(weak->target, shown) << "the copy still shows it";
    // The last user goes, and the next collection is expected to free the skin. The collection
    // before this one had to leave it alone.
    copy.reset();
    GC_CollectAll();
    EXPECT_EQ(weak->target, nullptr) << "freed once no skeleton shows it";
    GCObjectContainer_Remove(weak);
    // Ends the hold taken above, so that the fixture can destroy the instance in the usual way.
    GCObjectContainer_Remove(me);
}

} // namespace
