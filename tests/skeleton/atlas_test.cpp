/*
 * Builds atlases from text or by hand and checks the pages and regions that come out. Text passes
 * through spAtlas_create, regions are looked up by name, and their texture coordinates are
 * compared with pixel values divided by the page size. The texture hooks are set for the whole
 * program, so the test that installs them puts the null hooks back at its end. Damaged text has to
 * give a null atlas and leave a message in the kit's last error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skeleton/atlas.h"
#include "skeleton_fixture.h"

namespace {

// The hooks are plain functions and can't carry test state, so they report through these globals,
// which the test resets before it counts on them.
std::vector<std::string> g_hookPaths;

void RecordingCreateTexture(spAtlasPage* page, const char* path)
{
    g_hookPaths.push_back(path);
    // The hook may give the page its texture's size; regions follow it.
    page->width = 128;
    page->height = 64;
    page->rendererObject = page;
}

int g_disposed = 0;
void CountingDisposeTexture(spAtlasPage*) { ++g_disposed; }

TEST(SkeletonAtlas, ReadsPagesRegionsBoundsAndOffsets)
{
    // The length leaves out the array's closing zero, which is not part of the atlas text.
    FixtureAtlas atlas(spAtlas_create(kFixtureAtlas, static_cast<int>(sizeof kFixtureAtlas - 1), "dir", nullptr));
    ASSERT_TRUE(atlas);
    const spAtlasPage* page = atlas->pages;
    ASSERT_TRUE(page);
    EXPECT_STREQ(page->name, "page.png");
    EXPECT_EQ(page->width, 64);
    EXPECT_EQ(page->height, 32);
    EXPECT_EQ(page->next, nullptr);
    const spAtlasRegion* head = spAtlas_findRegion(atlas.get(), "head");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->page, page);
    EXPECT_EQ(head->width, 16);
    EXPECT_EQ(head->originalHeight, 8);
    // The region ends 16 pixels across a 64 wide page and 8 down a 32 high one, so both come to
    // 0.25.
    EXPECT_FLOAT_EQ(head->u2, 0.25f);
    EXPECT_FLOAT_EQ(head->v2, 0.25f);
    const spAtlasRegion* hat = spAtlas_findRegion(atlas.get(), "hat");
    ASSERT_TRUE(hat);
    EXPECT_EQ(hat->x, 32);
    EXPECT_EQ(hat->y, 16);
    EXPECT_EQ(hat->offsetX, 2);
    EXPECT_EQ(hat->offsetY, 1);
    EXPECT_EQ(hat->originalWidth, 20);
    EXPECT_EQ(hat->originalHeight, 10);
    EXPECT_FLOAT_EQ(hat->u, 0.5f);
    EXPECT_FLOAT_EQ(hat->v, 0.5f);
    EXPECT_FLOAT_EQ(hat->u2, 0.75f);
    EXPECT_FLOAT_EQ(hat->v2, 0.75f);
    EXPECT_EQ(spAtlas_findRegion(atlas.get(), "none"), nullptr);
}

TEST(SkeletonAtlas, PageHooksSeeEveryPageAndSetItsSize)
{
    const char text[] = "a.png\nsize: 8,8\nr1\nbounds: 0,0,4,4\n\nb.png\nsize: 8,8\nr2\nbounds: 4,4,4,4\n";
    g_hookPaths.clear();
    g_disposed = 0;
    // The hooks must be in place before spAtlas_create, which calls the create hook while it reads
    // the pages.
    spAtlasPage_setTextureHooks(RecordingCreateTexture, CountingDisposeTexture);
    spAtlas* atlas = spAtlas_create(text, static_cast<int>(sizeof text - 1), "some/dir", nullptr);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(g_hookPaths, (std::vector<std::string>{"some/dir/a.png", "some/dir/b.png"}));
    const spAtlasRegion* r2 = spAtlas_findRegion(atlas, "r2");
    ASSERT_TRUE(r2);
    EXPECT_STREQ(r2->page->name, "b.png");
    // Coordinates over the size the hook gave (128 x 64), not the text's.
    EXPECT_FLOAT_EQ(r2->u, 4.0f / 128);
    // r2 begins at y 4 and is 4 high, so its lower edge is 8.
    EXPECT_FLOAT_EQ(r2->v2, 8.0f / 64);
    spAtlas_dispose(atlas);
    EXPECT_EQ(g_disposed, 2);
    // A directory that ends in a separator gets no second one; none gives the bare name.
    g_hookPaths.clear();
    // The first 16 characters hold just the name and size lines of a.png, so each atlas records
    // one path.
    for (const char* dir : {"folder/", "folder\\", "", static_cast<const char*>(nullptr)}) spAtlas_dispose(spAtlas_create(text, 16, dir, nullptr));
    EXPECT_EQ(g_hookPaths, (std::vector<std::string>{"folder/a.png", "folder\\a.png", "a.png", "a.png"}));
    spAtlasPage_setTextureHooks(nullptr, nullptr);
}

TEST(SkeletonAtlas, BuiltByHand)
{
    spAtlas* atlas = spAtlas_createEmpty(nullptr);
    spAtlasPage* page = spAtlasPage_create(atlas, "sprite");
    spAtlasRegion* region = spAtlasRegion_create(atlas, page, "custom");
    ASSERT_TRUE(atlas && page && region);
    EXPECT_EQ(atlas->pages, page);
    EXPECT_EQ(spAtlas_findRegion(atlas, "custom"), region);
    // Disposing of the atlas is the one release here; the page and region belong to it.
    spAtlas_dispose(atlas);
}

TEST(SkeletonAtlas, RefusesDamageWithAnErrorText)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"p.png\nsize: 8,8\nr\nrotate: 45\nbounds: 0,0,1,1\n", "bad region rotation"},
        {"p.png\nsize: 8,8\nr\nrotate: yes\nbounds: 0,0,1,1\n", "bad region rotation"},
        {"p.png\nsize: 8,x\n", "bad page size"},
        {"p.png\nsize: -8,8\n", "bad page size"},
        {"p.png\nsize: 99999999,8\n", "bad page size"},
        {"p.png\nr\nbounds: 0,0,1\n", "bad region bounds"},
        {"p.png\nr\nbounds: 0,0,1,1,5\n", "bad region bounds"},
        {"p.png\nr\noffsets: 0,0\n", "bad region offsets"},
        {"p.png\nr\nindex: x\n", "bad region index"},
        {"p.png\nr\n", "region without bounds"},
        {"p.png\nr\nbounds: 0,0,-1,1\n", "region without bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Neighbouring cases expect the same message, so a text left by the case before could pass
        // for this one's.
        spKit_setLastError("");
        EXPECT_EQ(spAtlas_create(c.text, static_cast<int>(std::strlen(c.text)), "", nullptr), nullptr);
        EXPECT_NE(std::string(spKit_getLastError()).find(c.error), std::string::npos) << spKit_getLastError();
    }
    EXPECT_EQ(spAtlas_create(nullptr, 0, "", nullptr), nullptr);
}

TEST(SkeletonAtlas, ReadsOnlyTheLengthGiven)
{
    // The text continues past the length with a second page that must not be read.
    const std::string text = "p.png\nsize: 8,8\nr\nbounds: 0,0,2,2\n\nq.png\nsize: 4,4\n";
    // The length stops at the blank line before q.png, and no zero marks that place in the buffer.
    const int length = static_cast<int>(text.find("\nq.png"));
    FixtureAtlas atlas(spAtlas_create(text.data(), length, "", nullptr));
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->pages->next, nullptr);
}

} // namespace
