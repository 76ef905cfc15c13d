// Sequence elements drawn by the layer walk's hook, as golden images built
// pixel by pixel: graphic tracks through the node matrices of a group and of
// the element, a text track's block, an instance track's instance where the
// track moved it, a particle track's system under its node in the track's
// colour, nine-slice sprites stretched rather than scaled, a text track's
// own text effects on a distance-field font, a clip mask that shows its subject only where the mask sprite is
// opaque, and the stencil and render states as they were afterwards.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "anim/particle_draw.h"
#include "datafile/fonts.h"
#include "datafile/texture.h"
#include "datafile/texture_blobs.h"
#include "draw/font.h"
#include "draw/sdf_text.h"
#include "draw/text.h"
#include "gfx/shader_fixture.h"
#include "gfx/shader_resource.h"
#include "anim/particle_system.h"
#include "anim/sequence_draw.h"
#include "anim/sequence_drive.h"
#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_param_track.h"
#include "core/gc.h"
#include "core/matrix.h"
#include "draw/layer_drawing.h"
#include "draw/sprite_draw.h"
#include "world/particle_service.h"
#include "world/sequence_service.h"
#include "draw/text_element.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/vertex_batch.h"
#include "gfx/gfx_harness.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "gfx/texture_page.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/sprite_fixture.h"
#include "world/sprites.h"

using namespace gfx_test;

namespace sequence_draw
{

constexpr uint32_t kBlack = 0xFF000000u;
constexpr int32_t kPage = 8;
// Sprite 0: an 8 x 6 frame with origin (3, 2) whose image is trimmed to 4 x 3
// at (2, 1), on the page at (1, 2). Sprite 1: 16 x 16, origin (0, 0), an
// untrimmed 8 x 8 image on the page at (0, 0), drawn twice as large.
const TexturePageEntry kSmall{1, 2, 4, 3, 2, 1, 4, 3, 8, 6, 0};
const TexturePageEntry kWhole{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0};

uint32_t Texel(int32_t x, int32_t y)
{
    return Rgba(uint32_t(20 + 25 * x), uint32_t(20 + 25 * y), 200);
}

class SequenceDrawTest : public GfxTest
{
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        std::vector<uint32_t> px(kPage * kPage);
        for (int32_t y = 0; y < kPage; ++y)
            for (int32_t x = 0; x < kPage; ++x)
                px[size_t(y * kPage + x)] = Texel(x, y);
        page = Texture_CreateFromData(kPage, kPage, reinterpret_cast<const uint8_t*>(px.data()), px.size() * 4, 6);
        TexturePageEntry small = kSmall, whole = kWhole;
        small.texture = whole.texture = int16_t(page);
        TestSprite_Define(0, 8, 6, 3, 2, 1)->tpes = {TPE_Add(small)};
        TestSprite_Define(1, 8, 8, 0, 0, 1)->tpes = {TPE_Add(whole)};
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        GR_Clear(kBlack, 1.0f, 0, 7);
        seq = CSequenceManager::CreateSequence();
        seq->length = 30;
        element = LayerElement_TakeAs<CSequenceElement>(LAYER_ELEMENT_SEQUENCE);
        inst = CSequenceManager::CreateInstance();
        inst->sequenceIndex = seq->index;
        inst->started = true;
        element->instanceId = inst->index;
        element->headPosition = 0;
    }
    void TearDown() override
    {
        LayerElement_Give(element);
        GR_EndFrame(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Sprite_FreeAll();
        Texture_FreeAll();
        Sequence_Shutdown();
        // What the test made is freed now, not in a later test's collection.
        GC_CollectAll();
        GfxTest::TearDown();
    }
    // A graphic track of the sprite under `parent` (the sequence when null).
    CSequenceBaseTrack* Graphic(CSequenceBaseTrack* parent, int32_t sprite, float x, float y, float sx = 1,
                                float sy = 1)
    {
        auto* t = new CSequenceBaseTrack(TRACK_GRAPHIC);
        KeyChannelMap map(1);
        auto* key = new CGraphicTrackKey();
        key->channel = 0;
        key->spriteIndex = sprite;
        map.Insert(0, key);
        t->store->AddKeyframe(0, 30, false, false, map);
        Place(t, parent);
        Param(t, "position", x, y);
        if (sx != 1 || sy != 1) Param(t, "scale", sx, sy);
        return t;
    }
    CSequenceBaseTrack* Place(CSequenceBaseTrack* t, CSequenceBaseTrack* parent)
    {
        if (parent) parent->PushChild(t);
        else seq->PushTrack(t);
        return t;
    }
    static void Param(CSequenceBaseTrack* owner, const char* name, float a, float b)
    {
        auto* p = new CSequenceBaseTrack(TRACK_REAL);
        p->name = Sequence_CopyText(name);
        p->UpdateParameterKind();
        KeyChannelMap map(1);
        for (int32_t c = 0; c < 2; ++c) {
            auto* key = new CRealTrackKey();
            key->channel = c;
            key->value = c == 0 ? a : b;
            map.Insert(c, key);
        }
        p->store->AddKeyframe(0, 30, false, false, map);
        owner->PushChild(p);
    }
    // A new instance of the sprite held by the instance track through one key
    // over the whole sequence: the entry set-up makes for the key's path.
    std::unique_ptr<CInstance> Held(CSequenceBaseTrack* track, int32_t sprite, int32_t id)
    {
        KeyChannelMap map(1);
        auto* key = new CInstanceTrackKey();
        key->channel = 0;
        map.Insert(0, key);
        track->store->AddKeyframe(0, 30, false, false, map);
        std::unique_ptr<CInstance> x(new CInstance(0, 0, id, -1, false));
        x->sprite_index = sprite;
        Instance_AddToIdTable(x.get());
        for (VVObjectBase* entry : std::initializer_list<VVObjectBase*>{seq, track, track->store->keys[0], key})
            SequenceStack_Push(entry);
        SequenceInstanceEntry held;
        held.instanceId = x->id;
        inst->instanceMap.Insert(SequenceStack_Copy(), held);
        for (int i = 0; i < 4; ++i)
            SequenceStack_Pop();
        return x;
    }
    // Draws the element as the layer walk does, evaluated for drawing first;
    // onto a surface (which has a depth-stencil target) when one is given.
    std::vector<uint32_t> Draw(int32_t surface = -1)
    {
        element->changeMask = 1;
        const float rect[4] = {0, 0, float(kSide), float(kSide)};
        if (surface >= 0) GR_Surface_PushTarget(0, surface, -1);
        SequenceService_Get().drawElement(rect, nullptr, element);
        GR_VertexBatch_Flush();
        if (surface < 0) return Frame();
        GR_Surface_PopTarget();
        const std::vector<uint8_t> bytes =
            Texture_ReadbackRect(Texture_GetNative(GR_Surface_GetColourTexture(surface)), 0, 0, 64, 64);
        std::vector<uint32_t> got(64 * 64, 0);
        if (bytes.size() == got.size() * 4) std::memcpy(got.data(), bytes.data(), bytes.size());
        return got;
    }
    // A 64 x 64 surface cleared to black with the stencil at 0.
    static int32_t Surface()
    {
        const int32_t surface = GR_Surface_Create(64, 64, -1, 6);
        GR_Surface_PushTarget(0, surface, -1);
        GR_Clear(kBlack, 1.0f, 0, 7);
        GR_VertexBatch_Flush();
        GR_Surface_PopTarget();
        return surface;
    }
    int32_t page = -1;
    CSequence* seq = nullptr;
    CSequenceInstance* inst = nullptr;
    CSequenceElement* element = nullptr;
};

// Paints a sprite's frame into an expected image: its top-left frame corner
// at (x, y), each frame pixel s x s screen pixels; `keep` chooses the pixels.
template <typename Keep>
void Paint(std::vector<uint32_t>& want, const TexturePageEntry& e, float x, float y, int32_t s, Keep&& keep)
{
    for (int32_t v = 0; v < e.cropHeight * s; ++v)
        for (int32_t u = 0; u < e.cropWidth * s; ++u) {
            const int32_t X = int32_t(x) + e.xOffset * s + u, Y = int32_t(y) + e.yOffset * s + v;
            if (X < 0 || Y < 0 || X >= 64 || Y >= 64 || !keep(X, Y)) continue;
            want[size_t(Y * 64 + X)] = Texel(e.x + u / s, e.y + v / s);
        }
}

auto All = [](int32_t, int32_t) { return true; };

TEST_F(SequenceDrawTest, GraphicTracksThroughGroupAndElementMatrices)
{
    // A sprite at (20, 10): its origin lands there.
    Graphic(nullptr, 0, 20, 10);
    // A group at (30, 30) holding the whole sprite at (2, 4), scaled by 2.
    auto* group = Place(new CSequenceBaseTrack(TRACK_GROUP), nullptr);
    Param(group, "position", 30, 30);
    Graphic(group, 1, 2, 4, 2, 2);
    std::vector<uint32_t> want(64 * 64, kBlack);
    Paint(want, kWhole, 32, 34, 2, All);
    Paint(want, kSmall, 17, 8, 1, All);
    ExpectSameFrame(Draw(), want, "tracks at their places");

    // The element moves everything by (-10, 4).
    GR_Clear(kBlack, 1.0f, 0, 7);
    element->x = -10;
    element->y = 4;
    std::vector<uint32_t> moved(64 * 64, kBlack);
    Paint(moved, kWhole, 22, 38, 2, All);
    Paint(moved, kSmall, 7, 12, 1, All);
    ExpectSameFrame(Draw(), moved, "moved by the element");
}

TEST_F(SequenceDrawTest, ClipMaskShowsTheSubjectWhereTheMaskIsOpaqueAndRestoresTheStencil)
{
    auto* clip = Place(new CSequenceBaseTrack(TRACK_CLIPMASK), nullptr);
    auto* subject = new CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT);
    auto* mask = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    clip->PushChild(subject);
    clip->PushChild(mask);
    Graphic(mask, 0, 13, 12);     // opaque 4 x 3 at (12, 11)
    Graphic(subject, 1, 8, 8, 2, 2); // 16 x 16 at (8, 8)
    const uint32_t stencilBefore = g_RenderStateManager.GetRenderState(RS_STENCILENABLE);
    const uint32_t colourBefore = g_RenderStateManager.GetRenderState(RS_COLORWRITEENABLE);
    const int32_t depthBefore = g_RenderStateManager.StackDepth();
    const int32_t surface = Surface();
    ASSERT_GE(surface, 0);
    std::vector<uint32_t> want(64 * 64, kBlack);
    Paint(want, kWhole, 8, 8, 2, [](int32_t X, int32_t Y) { return X >= 12 && X < 16 && Y >= 11 && Y < 14; });
    ExpectSameFrame(Draw(surface), want, "the subject inside the mask");
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_STENCILENABLE), stencilBefore);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_COLORWRITEENABLE), colourBefore);
    EXPECT_EQ(g_RenderStateManager.StackDepth(), depthBefore);
    EXPECT_EQ(SequenceStack_Depth(), 0);

    // After it, a sprite drawn with the stencil on sees the buffer as it was:
    // the unmask pass took the mask's marks away again.
    // The small sprite right over the mask's place.
    Graphic(nullptr, 0, 13, 12);
    g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 1);
    g_RenderStateManager.SetRenderState(RS_STENCILFUNC, 3); // equal
    g_RenderStateManager.SetRenderState(RS_STENCILREF, 0);
    clip->AddTag(TRACK_TAG_DISABLE, -1);
    std::vector<uint32_t> whole = want;
    Paint(whole, kSmall, 10, 10, 1, All);
    ExpectSameFrame(Draw(surface), whole, "the stencil back at 0");
    g_RenderStateManager.SetRenderState(RS_STENCILENABLE, 0);
}

TEST_F(SequenceDrawTest, ClipMaskPartsOnlyHoldTheirContentAndOtherChildrenDrawUnclipped)
{
    auto* clip = Place(new CSequenceBaseTrack(TRACK_CLIPMASK), nullptr);
    auto* subject = new CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT);
    auto* mask = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    clip->PushChild(subject);
    clip->PushChild(mask);
    Graphic(mask, 0, 13, 12);        // opaque 4 x 3 at (12, 11)
    Graphic(subject, 1, 8, 8, 2, 2); // 16 x 16 at (8, 8)
    // The parts' own positions move nothing: the mask still cuts at (12, 11).
    Param(mask, "position", 30, 0);
    Param(subject, "position", 0, 30);
    // A plain child of the clip mask draws whole, outside the mask.
    Graphic(clip, 0, 43, 42);
    const int32_t surface = Surface();
    ASSERT_GE(surface, 0);
    std::vector<uint32_t> want(64 * 64, kBlack);
    Paint(want, kWhole, 8, 8, 2, [](int32_t X, int32_t Y) { return X >= 12 && X < 16 && Y >= 11 && Y < 14; });
    Paint(want, kSmall, 40, 40, 1, All);
    ExpectSameFrame(Draw(surface), want, "the subject inside the mask, the plain child whole");
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

// The frame a graphic track shows, read from where it lands: frame i of
// sprite 3 is the small image trimmed i pixels further right.
TEST_F(SequenceDrawTest, GraphicTrackFrameByHeadAndSpeeds)
{
    CSprite* four = TestSprite_Define(3, 8, 6, 3, 2, 4);
    four->tpes.clear();
    for (int16_t i = 0; i < 4; ++i) {
        TexturePageEntry e = kSmall;
        e.xOffset = i;
        e.texture = int16_t(page);
        four->tpes.push_back(TPE_Add(e));
    }
    // A sprite sequence whose first track is a group: the frames track after
    // it shows frame 2 throughout.
    CSequence* own = CSequenceManager::CreateSequence();
    own->length = 10;
    own->loopmode = 1;
    auto* frames = new CSequenceBaseTrack(TRACK_SPRITE_FRAMES);
    KeyChannelMap map(1);
    auto* key = new CSpriteFramesTrackKey();
    key->channel = 0;
    key->imageIndex = 2;
    map.Insert(0, key);
    frames->store->AddKeyframe(0, 10, false, false, map);
    own->PushTrack(frames);
    own->PushTrack(new CSequenceBaseTrack(TRACK_GROUP));
    Graphic(nullptr, 3, 20, 10);
    struct Case {
        const char* what;
        float spriteSpeed;
        int32_t spriteSpeedType;
        float outerSpeed;
        bool ownSequence;
        float head;
        int32_t frame;
    };
    const Case cases[] = {
        {"E = 5 shows frame 1", 1, 1, 1, false, 5, 1},
        {"E = -1 shows frame 3", -1, 1, 1, false, 1, 3},
        {"per second, over the outer speed", 3, 0, 0.5f, false, 1, 2},
        {"an outer speed of 0 leaves the sprite's speed undivided", 2, 0, 0, false, 1, 2},
        {"the own sequence's frames track, not its first track", 1, 1, 30, true, 3, 2},
    };
    for (const Case& c : cases) {
        four->playbackSpeed = c.spriteSpeed;
        four->playbackSpeedType = c.spriteSpeedType;
        four->sequence = c.ownSequence ? own : nullptr;
        seq->playbackSpeed = c.outerSpeed;
        seq->playbackSpeedType = 0;
        inst->headPosition = inst->lastHeadPosition = c.head;
        GR_Clear(kBlack, 1.0f, 0, 7);
        const std::vector<uint32_t> got = Draw();
        int32_t left = -1;
        for (int32_t x = 0; x < 64 && left < 0; ++x)
            if (got[size_t(9 * 64 + x)] != kBlack) left = x;
        EXPECT_EQ(left - 17, c.frame) << c.what;
    }
    four->sequence = nullptr;
}

TEST_F(SequenceDrawTest, NineSliceSpriteUnderAScaleOfZeroDrawsNothing)
{
    CSprite* nine = TestSprite_Define(2, 8, 8, 4, 4, 1);
    TexturePageEntry whole = kWhole;
    whole.texture = int16_t(page);
    nine->tpes = {TPE_Add(whole)};
    nine->nineSlice.enabled = true;
    nine->nineSlice.left = nine->nineSlice.top = nine->nineSlice.right = nine->nineSlice.bottom = 2;
    auto* group = Place(new CSequenceBaseTrack(TRACK_GROUP), nullptr);
    Param(group, "position", 20, 20);
    Param(group, "scale", 0, 2);
    Graphic(group, 2, 0, 0);
    float before[16];
    GR_Matrix_Get(MATRIX_WORLD, before);
    ExpectSameFrame(Draw(), std::vector<uint32_t>(64 * 64, kBlack), "nothing to stretch");
    float after[16];
    GR_Matrix_Get(MATRIX_WORLD, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
}

TEST_F(SequenceDrawTest, ASequenceThatNestsItselfDrawsToTheEvaluatedDepth)
{
    Graphic(nullptr, 0, 20, 10);
    auto* self = Place(new CSequenceBaseTrack(TRACK_SEQUENCE), nullptr);
    KeyChannelMap map(1);
    auto* key = new CSequenceTrackKey();
    key->channel = 0;
    key->sequenceIndex = seq->index;
    map.Insert(0, key);
    self->store->AddKeyframe(0, 30, false, false, map);
    std::vector<uint32_t> want(64 * 64, kBlack);
    Paint(want, kSmall, 17, 8, 1, All);
    ExpectSameFrame(Draw(), want, "the sprite of every level at one place");
    EXPECT_EQ(SequenceStack_Depth(), 0);
}

TEST_F(SequenceDrawTest, InstanceTracksDrawTheirInstanceWhereTheTrackMovedIt)
{
    auto* track = Place(new CSequenceBaseTrack(TRACK_INSTANCE), nullptr);
    Param(track, "position", 20, 10);
    const std::unique_ptr<CInstance> owner = Held(track, 0, 900001);
    CInstance* x = owner.get();

    std::vector<uint32_t> want(64 * 64, kBlack);
    Paint(want, kSmall, 17, 8, 1, All);
    ExpectSameFrame(Draw(), want, "the held instance at the track's place");
    EXPECT_FLOAT_EQ(x->x, 20);
    EXPECT_TRUE(x->instanceFlags & INSTANCE_FLAG_IN_SEQUENCE);
    // A hidden instance draws nothing.
    GR_Clear(kBlack, 1.0f, 0, 7);
    x->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    const float rect[4] = {0, 0, 64, 64};
    SequenceService_Get().drawElement(rect, nullptr, element);
    GR_VertexBatch_Flush();
    ExpectSameFrame(Frame(), std::vector<uint32_t>(64 * 64, kBlack), "hidden");
    Instance_RemoveFromIdTable(x);
    x->sequence_instance = nullptr;
}

// An instance track with an image speed shows the frame its sprite's own
// sequence has at the image time (the speed integrated from the key's start);
// an image index the track gives wins.
TEST_F(SequenceDrawTest, InstanceTracksTakeTheSpriteSequencesFrameAtTheImageTime)
{
    CSprite* four = TestSprite_Define(3, 8, 6, 3, 2, 4);
    CSequence* own = CSequenceManager::CreateSequence();
    own->length = 4;
    own->loopmode = 1;
    own->playbackSpeed = 60;
    own->playbackSpeedType = 0;
    auto* frames = new CSequenceBaseTrack(TRACK_SPRITE_FRAMES);
    for (int32_t f = 0; f < 4; ++f) {
        KeyChannelMap map(1);
        auto* key = new CSpriteFramesTrackKey();
        key->channel = 0;
        key->imageIndex = 3 - f;
        map.Insert(0, key);
        frames->store->AddKeyframe(float(f), 1, false, false, map);
    }
    own->PushTrack(frames);
    four->sequence = own;
    seq->playbackSpeed = 60;
    seq->playbackSpeedType = 0;

    auto* track = Place(new CSequenceBaseTrack(TRACK_INSTANCE), nullptr);
    Param(track, "image_speed", 2, 2);
    const std::unique_ptr<CInstance> owner = Held(track, 3, 900002);
    CInstance* x = owner.get();

    struct Case {
        float head;
        float imageIndex; // the frames track's index at twice the head, folded into 4 frames
    } cases[] = {{0, 3}, {0.75f, 2}, {1.25f, 1}, {3, 1}};
    for (const Case& c : cases) {
        x->image_index = -7;
        inst->headPosition = inst->lastHeadPosition = c.head;
        Draw();
        EXPECT_FLOAT_EQ(x->image_speed, 2) << "head " << c.head;
        EXPECT_FLOAT_EQ(x->image_index, c.imageIndex) << "head " << c.head;
    }
    Param(track, "image_index", 0.5f, 0.5f);
    inst->headPosition = inst->lastHeadPosition = 0.75f;
    Draw();
    EXPECT_FLOAT_EQ(x->image_index, 0.5f) << "the track's own image index";
    Instance_RemoveFromIdTable(x);
    x->sequence_instance = nullptr;
    four->sequence = nullptr;
}

TEST_F(SequenceDrawTest, TextTracksDrawTheirTextUnderTheNodeMatrix)
{
    // The reference: the same block drawn directly at (10, 20).
    float world[16], moved[16];
    GR_Matrix_Get(MATRIX_WORLD, world);
    Matrix_Identity(moved);
    moved[12] = 10, moved[13] = 20;
    GR_Matrix_Set(MATRIX_WORLD, moved);
    GR_DrawTextBlock("Hi!", -1, 0x00FFFF, 0.5f, -1, -1, 0, false, 0, 0, 0, true);
    GR_VertexBatch_Flush();
    GR_Matrix_Set(MATRIX_WORLD, world);
    const std::vector<uint32_t> want = Frame();
    size_t lit = 0;
    for (uint32_t p : want)
        lit += p != kBlack;
    ASSERT_GT(lit, 0u) << "the default font draws";
    GR_Clear(kBlack, 1.0f, 0, 7);

    auto* track = Place(new CSequenceBaseTrack(TRACK_TEXT), nullptr);
    KeyChannelMap map(1);
    auto* key = new CTextTrackKey();
    key->channel = 0;
    key->text = Sequence_CopyText("Hi!");
    map.Insert(0, key);
    track->store->AddKeyframe(0, 30, false, false, map);
    Param(track, "position", 10, 20);
    element->blend = 0x00FFFF; // yellow through the element, half seen
    element->alpha = 0.5f;
    ExpectSameFrame(Draw(), want, "the text track");
}

// A particle track with one key over frames 0-30 naming particle asset 5.
static CParticleTrackKey* AddParticleKey(CSequenceBaseTrack* track)
{
    KeyChannelMap map(1);
    auto* key = new CParticleTrackKey();
    key->channel = 0;
    key->particleSystemIndex = 5;
    map.Insert(0, key);
    track->store->AddKeyframe(0, 30, false, false, map);
    return key;
}

TEST_F(SequenceDrawTest, ParticleTracksDrawTheirSystemUnderTheNodeInTheTrackColour)
{
    Particle_CreateShapeTextures();
    auto* track = Place(new CSequenceBaseTrack(TRACK_PARTICLE), nullptr);
    AddParticleKey(track);
    Param(track, "position", 10, 5);
    // The system the track keeps for asset 5: one 8 x 8 white square at (20, 20).
    const int32_t type = ParticleType_Create();
    ParticleType_SetShape(type, 2);
    ParticleType_SetSize(type, 0, 0.125f, 0.125f, 0, 0);
    const int32_t system = ParticleSystem_Create(-1, true, nullptr);
    Particles_CreateAt(system, 20, 20, type, 1);
    inst->particleMap.Insert(track->id, system);
    inst->particleAssetMap.Insert(track->id, 5);
    element->blend = 0x0000FF; // red
    std::vector<uint32_t> want(64 * 64, kBlack);
    for (int32_t y = 21; y < 29; ++y)
        for (int32_t x = 26; x < 34; ++x) want[size_t(y * 64 + x)] = Rgba(255, 0, 0);
    ExpectSameFrame(Draw(), want, "the system moved by the track, in red");
    EXPECT_FLOAT_EQ(ParticleSystem_Get(system)->transform[12], 10);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(system)->transform[13], 5);
    EXPECT_EQ(SequenceStack_Depth(), 0);
    // The instance holds the system: it ends it, leaving no id behind.
    Sequence_DestroyParticleSystems(inst);
    EXPECT_FALSE(ParticleSystem_Exists(system));
    ParticleType_Destroy(type);
    Particle_ReleaseShapeTextures();
}

// The track's drawing makes the system of the active key's asset, and ends
// it when the key names another asset or none.
TEST_F(SequenceDrawTest, ParticleTracksMakeAndEndTheirSystemAsTheKeyAssetChanges)
{
    static std::vector<std::string> trace;
    trace.clear();
    const ParticleService real = ParticleService_Get();
    ParticleService fake = real;
    fake.createSystem = [](int32_t asset, int32_t layer, CParticleSystemElement*) {
        trace.push_back("make " + std::to_string(asset) + " layer " + std::to_string(layer));
        return asset == 9 ? -1 : 40 + asset;
    };
    fake.destroySystem = [](int32_t id) { trace.push_back("end " + std::to_string(id)); };
    fake.drawSystem = [](int32_t id, uint32_t, float) { trace.push_back("draw " + std::to_string(id)); };
    ParticleService_ReplaceForTest(fake);
    auto* track = Place(new CSequenceBaseTrack(TRACK_PARTICLE), nullptr);
    CParticleTrackKey* key = AddParticleKey(track);
    const struct {
        int32_t asset;
        std::vector<std::string> want;
        int32_t system;
    } cases[] = {
        {5, {"make 5 layer -1", "draw 45"}, 45},
        {5, {"draw 45"}, 45},
        {6, {"end 45", "make 6 layer -1", "draw 46"}, 46},
        {-1, {"end 46"}, -1},
        {9, {"make 9 layer -1"}, -1}, // making it failed: nothing drawn
    };
    for (const auto& c : cases) {
        key->particleSystemIndex = c.asset;
        trace.clear();
        Draw();
        EXPECT_EQ(trace, c.want) << c.asset;
        const int32_t* system = inst->particleMap.Find(track->id);
        EXPECT_EQ(system ? *system : -1, c.system) << c.asset;
        EXPECT_EQ(*inst->particleAssetMap.Find(track->id), c.asset);
    }
    ParticleService_ReplaceForTest(real);
}

TEST_F(SequenceDrawTest, NineSliceSpritesAreStretchedNotScaled)
{
    // Sprite 2: the whole 8 x 8 image with origin (4, 4), slices of 2.
    CSprite* nine = TestSprite_Define(2, 8, 8, 4, 4, 1);
    TexturePageEntry whole = kWhole;
    whole.texture = int16_t(page);
    nine->tpes = {TPE_Add(whole)};
    nine->nineSlice.enabled = true;
    nine->nineSlice.left = nine->nineSlice.top = nine->nineSlice.right = nine->nineSlice.bottom = 2;
    // The stretched frame as the nine-slice drawer makes it: 16 x 16 with
    // its origin, scaled with it, at (20, 20).
    SpriteDraw_Stretched(nine, 0, 12, 12, 16, 16, 0xFFFFFF, 1);
    GR_VertexBatch_Flush();
    const std::vector<uint32_t> want = Frame();
    // Corners keep their pixel size, unlike a frame scaled by 2.
    EXPECT_EQ(want[size_t(13 * 64 + 13)], Texel(1, 1));
    EXPECT_EQ(want[size_t(12 * 64 + 27)], Texel(7, 0));
    GR_Clear(kBlack, 1.0f, 0, 7);
    // A group scaled by 2 at (20, 20) holding the sprite there.
    auto* group = Place(new CSequenceBaseTrack(TRACK_GROUP), nullptr);
    Param(group, "position", 20, 20);
    Param(group, "scale", 2, 2);
    Graphic(group, 2, 0, 0);
    float before[16];
    GR_Matrix_Get(MATRIX_WORLD, before);
    ExpectSameFrame(Draw(), want, "stretched by the world's scale");
    float after[16];
    GR_Matrix_Get(MATRIX_WORLD, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
}

// A distance-field font (spread 4) whose glyph 'T' is an 8 x 8 cell of
// distance 110 (outline territory), with the game's three text shaders.
// The textures are read from the image as they are needed: it is kept.
bool LoadDistanceFieldFont(DataFile::Image& image)
{
    using namespace DataFile;
    Writer w;
    const TpagLabels pages = AddTpag(w, {TexturePageEntryDesc{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, 0}});
    std::vector<uint8_t> texels(32 * 32 * 4, 0xFF);
    for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 110;
    AddTxtr(w, {TextureDesc{.width = 32, .height = 32, .blob = RawBlob(32, 32, texels)}});
    FontDesc font;
    font.entry = pages.entries[0];
    font.sdfSpread = 4;
    font.lineHeight = 10;
    font.glyphs = {FontGlyphDesc{.code = 'T', .x = 12, .y = 12, .width = 8, .height = 8, .advance = 20}};
    AddFont(w, {font});
    image = w.Build();
    if (!Texture_LoadGameData(image.bytes.data(), uint32_t(image.bytes.size())) ||
        !Font_LoadGameData(image.bytes.data(), uint32_t(image.bytes.size()), 17))
        return false;
    SdfText_RegisterShaders();
    std::vector<std::optional<ShaderDesc>> shaders(3);
    for (int32_t mode = 0; mode < 3; ++mode) {
        shaders[size_t(mode)] = ShaderDesc{};
        shaders[size_t(mode)]->name = kSdfShaderNames[mode];
        shaders[size_t(mode)]->vertex = shader_test::ProgramOf(kSdfVertexProgram);
        shaders[size_t(mode)]->pixel = shader_test::ProgramOf(kSdfPixelPrograms[mode]);
        shaders[size_t(mode)]->attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    }
    return shader_test::LoadShaders(shaders) && Font_FromIndex(0) && Font_FromIndex(0)->sdf;
}

TEST_F(SequenceDrawTest, TextTracksDrawWithTheirNodesTextEffects)
{
    DataFile::Image image;
    ASSERT_TRUE(LoadDistanceFieldFont(image));
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
    auto* track = Place(new CSequenceBaseTrack(TRACK_TEXT), nullptr);
    KeyChannelMap map(1);
    auto* key = new CTextTrackKey();
    key->channel = 0;
    key->text = Sequence_CopyText("TT");
    key->fontIndex = 0;
    map.Insert(0, key);
    track->store->AddKeyframe(0, 30, false, false, map);
    Param(track, "position", 10, 20);
    // A red core and a green outline 2 away, given by the track's parameters.
    auto colourParam = [&](const char* name, uint32_t colour) {
        auto* p = new CSequenceBaseTrack(TRACK_COLOUR);
        p->name = Sequence_CopyText(name);
        p->UpdateParameterKind();
        KeyChannelMap channels(1);
        auto* k = new CColorTrackKey();
        k->channel = 0;
        k->colour = colour;
        channels.Insert(0, k);
        p->store->AddKeyframe(0, 30, false, false, channels);
        track->PushChild(p);
    };
    colourParam("texteffect_coreColour", 0xFF0000FFu);
    colourParam("texteffect_outlineColour", 0xFF00FF00u);
    Param(track, "texteffect_outlineDist", 2, 2);

    // The same text drawn with the font's own effects set alike.
    Font* font = Font_FromIndex(0);
    font->effects = FontEffects{};
    font->effects.enabled = font->effects.outlineEnable = true;
    font->effects.coreColour = 0xFF0000FFu;
    font->effects.outlineDistance = 2;
    font->effects.outlineColour = 0xFF00FF00u;
    float place[16];
    Matrix_Identity(place);
    place[12] = 10;
    place[13] = 20;
    GR_Matrix_Set(MATRIX_WORLD, place);
    GR_DrawTextBlock("TT", 0, 0xFFFFFF, 1, -1, -1, 0, false, 0, 0, 0, true);
    GR_VertexBatch_Flush();
    Matrix_Identity(place);
    GR_Matrix_Set(MATRIX_WORLD, place);
    const std::vector<uint32_t> want = Frame();
    EXPECT_EQ(std::count(want.begin(), want.end(), Rgba(0, 255, 0)), 2 * 11 * 11) << "two outlined cells";

    // The track's drawing: its node's effects, not the font's (now plain).
    GR_Clear(kBlack, 1.0f, 0, 7);
    font->effects = FontEffects{};
    ExpectSameFrame(Draw(), want, "the node's text effects");
    EXPECT_EQ(Font_SDFMode(), -1);
    EXPECT_EQ(Shader_InEffect(), nullptr);
    Shader_Free();
    Font_Init();
    GR_Text_Reset();
}

} // namespace sequence_draw
