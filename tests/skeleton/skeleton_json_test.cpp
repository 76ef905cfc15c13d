/*
 * Checks the skeleton reader against the shared fixture text: what it builds from good input, and
 * how it refuses bad input. Most tests load the text through LoadFixtureSkeleton, some after
 * swapping one piece of it with Replace, and compare the resulting data with numbers worked out
 * from the JSON and the atlas. Refusals must leave the data null and an error text behind. The
 * last two tests build atlas and reader by hand, because they set the scale before reading or pass
 * an explicit length.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skeleton/skeleton_json.h"
#include "skeleton_fixture.h"

namespace {

// Covers the top-level lists and the defaults for values that the text leaves out.
TEST(SkeletonJson, ReadsTheFixture)
{
    FixtureSkeleton fixture = LoadFixtureSkeleton();
    ASSERT_TRUE(fixture.data) << fixture.json->error;
    const spSkeletonData* data = fixture.data.get();
    EXPECT_STREQ(data->version, "4.1.00");
    EXPECT_STREQ(data->hash, "fixture");
    ASSERT_EQ(data->bonesCount, 2);
    const spBoneData* arm = spSkeletonData_findBone(data, "arm");
    ASSERT_TRUE(arm);
    // Compared as pointers: the parent must be the very bone in the list, not a copy.
    EXPECT_EQ(arm->parent, data->bones[0]);
    EXPECT_EQ(arm->index, 1);
    EXPECT_FLOAT_EQ(arm->x, 10);
    EXPECT_FLOAT_EQ(arm->rotation, 90);
    // The text gives no scale for arm, so this is the default of 1 and not 0.
    EXPECT_FLOAT_EQ(arm->scaleX, 1);
    EXPECT_FLOAT_EQ(arm->length, 12);
    ASSERT_EQ(data->slotsCount, 4);
    const spSlotData* body = spSkeletonData_findSlot(data, "body");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->index, 2);
    EXPECT_EQ(body->boneData, arm);
    EXPECT_STREQ(body->attachmentName, "head");
    EXPECT_EQ(body->blendMode, SP_BLEND_MODE_ADDITIVE);
    // The slot colour is ff8040ff; its second pair, 80, is 128 of 255.
    EXPECT_FLOAT_EQ(body->color.g, 128.0f / 255);
    ASSERT_TRUE(body->darkColor);
    // The dark colour 102030 has no alpha; its last pair, 30, is 48 of 255.
    EXPECT_FLOAT_EQ(body->darkColor->b, 48.0f / 255);
    // A slot without a dark colour has a null pointer, not a black colour, so code must test it
    // before use.
    EXPECT_EQ(spSkeletonData_findSlot(data, "hit")->darkColor, nullptr);
    ASSERT_EQ(data->skinsCount, 2);
    EXPECT_EQ(data->defaultSkin, data->skins[0]);
    EXPECT_EQ(spSkeletonData_findSkin(data, "alt"), data->skins[1]);
    EXPECT_EQ(data->skins[1]->bonesCount, 1);
    ASSERT_EQ(data->eventsCount, 2);
    const spEventData* step = spSkeletonData_findEvent(data, "step");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->intValue, 3);
    EXPECT_FLOAT_EQ(step->floatValue, 1.5f);
    EXPECT_STREQ(step->stringValue, "s");
    // An event without a string gets an empty one, not null.
    EXPECT_STREQ(spSkeletonData_findEvent(data, "quiet")->stringValue, "");
    ASSERT_EQ(data->animationsCount, 4);
    EXPECT_STREQ(data->animations[0]->name, "turn");
    // The duration comes from the latest key: turn has one at 1 second, while still has keys only
    // at 0.
    EXPECT_FLOAT_EQ(spSkeletonData_findAnimation(data, "turn")->duration, 1);
    EXPECT_FLOAT_EQ(spSkeletonData_findAnimation(data, "still")->duration, 0);
    EXPECT_EQ(spSkeletonData_findAnimation(data, "none"), nullptr);
}

TEST(SkeletonJson, MakesEachAttachmentKind)
{
    FixtureSkeleton fixture = LoadFixtureSkeleton();
    ASSERT_TRUE(fixture.data);
    const spSkin* skin = fixture.data->defaultSkin;
    // Attachments are looked up by slot index and by their key in the skin; 2 is the body slot.
    auto* head = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(skin, 2, "head"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->super.type, SP_ATTACHMENT_REGION);
    // The region attachment points at the atlas's own region, so the atlas must outlive the data.
    EXPECT_EQ(head->rendererObject, spAtlas_findRegion(fixture.atlas.get(), "head"));
    // Bottom-left, top-left, top-right, bottom-right around the centre.
    const float offsets[8] = {-8, -4, -8, 4, 8, 4, 8, -4};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(head->offset[i], offsets[i]) << i;
    // Same corner order as the offsets. head fills 16 of 64 and 8 of 32 pixels from the top left
    // of the page, and v grows downwards, so the bottom corners have v = 0.25 and the top ones 0.
    const float uvs[8] = {0, 0.25f, 0, 0, 0.25f, 0, 0.25f, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(head->uvs[i], uvs[i]) << i;
    auto* point = reinterpret_cast<spPointAttachment*>(spSkin_getAttachment(skin, 2, "point"));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->super.type, SP_ATTACHMENT_POINT);
    EXPECT_FLOAT_EQ(point->x, 1);
    auto* box = reinterpret_cast<spBoundingBoxAttachment*>(spSkin_getAttachment(skin, 0, "box"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->super.super.type, SP_ATTACHMENT_BOUNDING_BOX);
    // Lengths of world vertices count floats, not points: 4 points give 8.
    EXPECT_EQ(box->super.worldVerticesLength, 8);
    auto* clip = reinterpret_cast<spClippingAttachment*>(spSkin_getAttachment(skin, 1, "clip"));
    ASSERT_TRUE(clip);
    // The end slot is given by name in the text and must be resolved to the slot's data.
    EXPECT_EQ(clip->endSlot, spSkeletonData_findSlot(fixture.data.get(), "body"));
    auto* mesh = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(skin, 3, "tri"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->super.super.type, SP_ATTACHMENT_MESH);
    EXPECT_EQ(mesh->trianglesCount, 3);
    EXPECT_EQ(mesh->super.worldVerticesLength, 6);
    // The text says hull 3, in points; the field holds floats, so it is doubled.
    EXPECT_EQ(mesh->hullLength, 6);
    // Mesh coordinates over the region (a quarter of the page each way).
    EXPECT_FLOAT_EQ(mesh->uvs[2], 0.25f);
    EXPECT_FLOAT_EQ(mesh->uvs[5], 0.25f);
    // The alternative skin's trimmed region: the trim moves the corners.
    auto* hat = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(fixture.data->skins[1], 2, "head"));
    ASSERT_TRUE(hat);
    // The key in the skin is head, but the attachment carries the name given inside its entry.
    EXPECT_STREQ(hat->super.name, "hat");
    EXPECT_FLOAT_EQ(hat->color.a, 128.0f / 255);
    // Horizontally the full 20 units start at -10; the trim offset of 2 and the attachment's x of
    // 1 move the left edge to -7, and 16 units on is 9. Vertically -5 plus the offset of 1 gives
    // -4, and 8 units on is 4.
    const float trimmed[8] = {-7, -4, -7, 4, 9, 4, 9, -4};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(hat->offset[i], trimmed[i]) << i;
}

TEST(SkeletonJson, EventTimelineKeysCarryTheirValues)
{
    FixtureSkeleton fixture = LoadFixtureSkeleton();
    ASSERT_TRUE(fixture.data);
    const spAnimation* spin = spSkeletonData_findAnimation(fixture.data.get(), "spin");
    const spTimeline* events = nullptr;
    // Searched by type, so the test does not depend on where the reader puts the event timeline
    // among the others.
    for (int i = 0; i < spin->timelinesCount; ++i)
        if (spin->timelines[i]->type == SP_TIMELINE_EVENT) events = spin->timelines[i];
    ASSERT_TRUE(events);
    // Pins the enumerator's number, so adding a timeline type ahead of it shows up here.
    EXPECT_EQ(events->type, 23);
    ASSERT_EQ(events->frameCount, 1);
    const spEvent* event = reinterpret_cast<const spEventTimeline*>(events)->events[0];
    EXPECT_STREQ(event->data->name, "quiet");
    // The key's own string wins over the event's default, which is empty for quiet.
    EXPECT_STREQ(event->stringValue, "own");
    EXPECT_FLOAT_EQ(events->frames[0], 0);
}

// Changes the first occurrence only and returns the text as it was when from is absent. In the
// damage test such a stale pattern shows up, because the untouched fixture loads and the expected
// refusal does not come.
std::string Replace(std::string text, const char* from, const char* to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, std::strlen(from), to);
    return text;
}

// The first cases break the JSON itself; the others stay valid JSON but break one rule of the
// skeleton format, such as a name that leads nowhere. With three mesh vertices, for instance,
// triangle index 3 is the first one out of range.
TEST(SkeletonJson, RefusesDamageWithAnErrorText)
{
    struct Case {
        std::string text;
        const char* error;
    };
    const std::string fixture = kFixtureJson;
    const Case cases[] = {
        {"", "value expected"},
        {"[1]", "Object expected"},
        {"{\"bones\": [ {\"name\": \"a\"} ] } x", "text after the value"},
        {"{\"a\": 1e999}", "number out of range"},
        {"{\"a\": \"\\q\"}", "bad escape"},
        {"{\"a\": \"abc", "unterminated string"},
        {std::string(200, '[') + std::string(200, ']'), "nesting too deep"},
        {Replace(fixture, "\"parent\": \"root\"", "\"parent\": \"nobody\""), "Parent bone not found: nobody"},
        {Replace(fixture, "\"bone\": \"arm\"", "\"bone\": \"leg\""), "Slot bone not found: leg"},
        {Replace(fixture, "\"x\": 10,", "\"x\": \"10\","), "Number expected: x"},
        {Replace(fixture, "\"head\": { \"width\"", "\"head\": { \"path\": \"nose\", \"width\""), "Region not found: nose"},
        {Replace(fixture, "\"type\": \"point\"", "\"type\": \"blob\""), "Unknown attachment type: blob"},
        {Replace(fixture, "\"blend\": \"additive\"", "\"blend\": \"glow\""), "Unknown blend mode: glow"},
        {Replace(fixture, "\"dark\": \"102030\"", "\"dark\": \"1020\""), "Bad colour: dark"},
        {Replace(fixture, "\"triangles\": [ 0, 1, 2 ]", "\"triangles\": [ 0, 1, 3 ]"), "Bad triangle index in tri"},
        {Replace(fixture, "\"triangles\": [ 0, 1, 2 ]", "\"triangles\": [ 0, 1 ]"), "Triangle list not in threes: tri"},
        {Replace(fixture, "{ \"time\": 1, \"value\": 90 }", "{ \"time\": -1, \"value\": 90 }"), "Keys out of time order in turn"},
        {Replace(fixture, "\"name\": \"step\" }", "\"name\": \"stomp\" }"), "Event not found: stomp"},
        {Replace(fixture, "\"bones\": { \"arm\": { \"rotate\": [ { \"value\": 0 }, {", "\"bones\": { \"leg\": { \"rotate\": [ { \"value\": 0 }, {"), "Animation bone not found: leg"},
        {Replace(fixture, "\"hit\": { \"box\"", "\"hat\": { \"box\""), "Skin slot not found: hat"},
    };
    for (const Case& c : cases) {
        // Only the start of the text is traced, since most cases are the whole fixture with one
        // change.
        SCOPED_TRACE(c.text.substr(0, 60));
        FixtureSkeleton loaded = LoadFixtureSkeleton(c.text.c_str());
        EXPECT_FALSE(loaded.data);
        // Must be an ASSERT: the next line builds a std::string from the pointer, which is
        // undefined for null.
        ASSERT_TRUE(loaded.json->error);
        // A search and not an equality test, so the message may carry more than the expected
        // words.
        EXPECT_NE(std::string(loaded.json->error).find(c.error), std::string::npos) << loaded.json->error;
        // The kit-wide text must agree with the reader's, because some callers look only at
        // spKit_getLastError.
        EXPECT_STREQ(spKit_getLastError(), loaded.json->error);
    }
}

// Each vertex starts with its number of influences, followed by bone, x, y and weight for each.
// The last one reads 2, then bone 0 at (0, 10) with 0.25, then bone 1 at (4, 0) with 0.75.
TEST(SkeletonJson, WeightedVerticesAreReadPerInfluence)
{
    // Three vertices: one bone each, then two bones for the last.
    const std::string text = Replace(kFixtureJson, "\"vertices\": [ 0, 0, 20, 0, 0, 10 ]", "\"vertices\": [ 1, 0, 0, 0, 1, 1, 0, 20, 0, 1, 2, 0, 0, 10, 0.25, 1, 4, 0, 0.75 ]");
    FixtureSkeleton fixture = LoadFixtureSkeleton(text.c_str());
    ASSERT_TRUE(fixture.data) << fixture.json->error;
    auto* mesh = reinterpret_cast<spMeshAttachment*>(spSkin_getAttachment(fixture.data->defaultSkin, 3, "tri"));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->super.worldVerticesLength, 6);
    EXPECT_EQ(mesh->trianglesCount, 3);
    // The reader splits the list in two. bones keeps counts and bone indices, here 1 0, 1 0, 2 0
    // 1; vertices keeps x, y and weight, so four influences give 12 floats.
    EXPECT_EQ(std::vector<int>(mesh->super.bones, mesh->super.bones + mesh->super.bonesCount), (std::vector<int>{1, 0, 1, 0, 2, 0, 1}));
    EXPECT_EQ(std::vector<float>(mesh->super.vertices, mesh->super.vertices + mesh->super.verticesCount),
              (std::vector<float>{0, 0, 1, 20, 0, 1, 0, 10, 0.25f, 4, 0, 0.75f}));
    // Deforming moves x and y of each influence but not its weight: four influences times 2 is 8,
    // although the mesh has only three vertices.
    EXPECT_EQ(spVertexAttachment_getDeformLength(&mesh->super), 8);
    // Counts that do not add up, bones out of range: refused.
    for (const char* bad : {"[ 1, 0, 0, 0, 1, 1, 0, 20, 0, 1, 2, 0, 0, 10, 0.25, 1, 4, 0 ]", "[ 1, 0, 0, 0, 1, 1, 0, 20, 0, 1, 1, 7, 0, 10, 1 ]",
                            "[ 1, 0, 0, 0, 1, 1, 0, 20, 0, 1, 1, 0, 0, 10, 1, 9 ]", "[ 1, 0, 0, 0, 1, 1, 0, 20, 0, 1, -1, 0, 0, 10, 1 ]"}) {
        const std::string damaged = Replace(kFixtureJson, "[ 0, 0, 20, 0, 0, 10 ]", bad);
        FixtureSkeleton refused = LoadFixtureSkeleton(damaged.c_str());
        EXPECT_FALSE(refused.data) << bad;
        EXPECT_NE(std::string(spKit_getLastError()).find("Bad weighted vertices: tri"), std::string::npos) << spKit_getLastError();
    }
}

// Here skins is an object keyed by skin name, not the array of the fixture, and must still give a
// default skin.
TEST(SkeletonJson, OlderSkinFormAndScale)
{
    const char text[] = R"({"bones":[{"name":"root","x":2}],"slots":[{"name":"s","bone":"root","attachment":"head"}],
        "skins":{"default":{"s":{"head":{"width":16,"height":8,"x":1}}}}})";
    FixtureAtlas atlas(spAtlas_create(kFixtureAtlas, static_cast<int>(sizeof kFixtureAtlas - 1), "", nullptr));
    FixtureJson json(spSkeletonJson_create(atlas.get()));
    // Has to be set before reading, because the reader applies it while building the data.
    // Positions and sizes double: bone x 2 becomes 4, width 16 becomes 32, and the attachment's x
    // of 1 becomes 2.
    json->scale = 2;
    FixtureData data(spSkeletonJson_readSkeletonData(json.get(), text));
    ASSERT_TRUE(data) << json->error;
    EXPECT_FLOAT_EQ(data->bones[0]->x, 4);
    auto* head = reinterpret_cast<spRegionAttachment*>(spSkin_getAttachment(data->defaultSkin, 0, "head"));
    ASSERT_TRUE(head);
    EXPECT_FLOAT_EQ(head->width, 32);
    EXPECT_FLOAT_EQ(head->x, 2);
}

TEST(SkeletonJson, ReadsOnlyTheLengthGiven)
{
    // A heap copy without terminator: reading one byte past it is caught by the sanitizer.
    const size_t length = sizeof kFixtureJson - 1;
    std::unique_ptr<char[]> exact(new char[length]);
    std::memcpy(exact.get(), kFixtureJson, length);
    FixtureAtlas atlas(spAtlas_create(kFixtureAtlas, static_cast<int>(sizeof kFixtureAtlas - 1), "", nullptr));
    FixtureJson json(spSkeletonJson_create(atlas.get()));
    FixtureData data(spSkeletonJson_readSkeletonDataLength(json.get(), exact.get(), static_cast<int>(length)));
    EXPECT_TRUE(data);
    // One byte less drops the closing brace. The byte is still there in memory, so a reader that
    // ignored the length would accept the text.
    FixtureData cut(spSkeletonJson_readSkeletonDataLength(json.get(), exact.get(), static_cast<int>(length - 1)));
    EXPECT_FALSE(cut);
}

} // namespace
