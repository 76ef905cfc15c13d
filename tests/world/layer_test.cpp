// The room model at work: layer order, instances placed by depth on dynamic
// layers that move and merge as depths change, id maps that compare keys,
// the bulk boundary of the dead-instance sweep, room assignment, run-time
// definitions, tile animation without a frame time, and the live rooms'
// saved-game round trip (also with damaged saves).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <limits>

#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/ibuffer.h"
#include "core/support.h"
#include "platform/console.h"
#include "platform/frame_pacer.h"
#include "world/background.h"
#include "world/camera.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_build.h"
#include "world/layer_placement.h"
#include "world/layer_realise.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/room_save.h"
#include "world/sequence_service.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"

namespace
{


class LayerModelTest : public coretest::InstanceFixture
{
  protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        ObjectInfo_Define(0, -1, "obj_a");
        room = new CRoom();
        Room_ReserveLive(1);
        Room_SetLive(0, room);
        Room_SetCurrent(room);
        g_CurrentRoomIndex = 0;
    }
    void TearDown() override
    {
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        Background_FreeAll();
        CCameraManager::FreeAll();
        DepthChange_Clear();
        g_CurrentRoomIndex = -1;
        InstanceFixture::TearDown();
    }
    // Depths of the room's layers, head first; dynamic ones negated below zero are not used.
    std::vector<int32_t> Depths() const
    {
        std::vector<int32_t> d;
        for (const CLayer* l = room->layers.head; l; l = l->next) d.push_back(l->depth);
        return d;
    }
    CLayer* LayerOf(const CInstance* inst) const { return CLayerManager::GetLayerFromID(room, inst->layer_id); }

    CRoom* room = nullptr;
};

} // namespace

TEST_F(LayerModelTest, LayersStandInDepthOrderBehindEqualDepths)
{
    CLayer* first100 = CLayerManager::AddLayer(room, 100, "a");
    CLayerManager::AddLayer(room, 0, "b");
    CLayer* second100 = CLayerManager::AddLayer(room, 100, "c");
    CLayerManager::AddLayer(room, -50, "d");
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-50, 0, 100, 100}));
    EXPECT_EQ(first100->next, second100);
    // Moved toward the tail a layer ends behind the layers of its new depth.
    CLayer* moved = CLayerManager::GetLayerFromName(room, "b");
    CLayerManager::ChangeLayerDepth(room, moved, 100, false);
    EXPECT_EQ(room->layers.tail, moved);
    EXPECT_GT(CLayerManager::AddLayer(room, 5, "e")->id, second100->id); // ids never reused
}

TEST_F(LayerModelTest, InstancesGoToDynamicLayersThatMoveAndMergeAsDepthsChange)
{
    CLayerManager::AddLayer(room, 99, "named");
    CInstance* a = room->CreateInstanceAtDepth(0, 0, 99.7f, 0);
    CInstance* b = room->CreateInstanceAtDepth(0, 0, 99.2f, 0);
    CLayer* dyn99 = LayerOf(a);
    ASSERT_NE(dyn99, nullptr);
    EXPECT_TRUE(dyn99->dynamic);
    EXPECT_EQ(dyn99->depth, 99);
    EXPECT_EQ(LayerOf(b), dyn99); // never the named layer of that depth
    EXPECT_EQ(dyn99->elements.count, 2);

    // Alone on its dynamic layer and near: the whole layer moves.
    CInstance* c = room->CreateInstanceAtDepth(0, 0, 100, 0);
    CLayer* dyn100 = LayerOf(c);
    const int32_t id100 = dyn100->id;
    c->depth = 110;
    DepthChange_Add(c);
    Layer_ApplyPendingMoves();
    EXPECT_EQ(LayerOf(c), dyn100);
    EXPECT_EQ(dyn100->depth, 110);
    EXPECT_EQ(room->layers.tail, dyn100);

    // Meeting a dynamic layer of the new depth: merged, the record back in the pool.
    CInstance* d = room->CreateInstanceAtDepth(0, 0, 120, 0);
    CLayer* dyn120 = LayerOf(d);
    const int32_t poolBefore = LayerPool_FreeCount(0);
    c->depth = 120;
    DepthChange_Add(c);
    Layer_ApplyPendingMoves();
    EXPECT_EQ(LayerOf(c), dyn120);
    EXPECT_EQ(dyn120->elements.count, 2);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, id100), nullptr);
    EXPECT_EQ(LayerPool_FreeCount(0), poolBefore + 1);

    // Far away: taken off (its layer stays, not empty) and placed by depth again.
    c->depth = 130;
    DepthChange_Add(c);
    Layer_ApplyPendingMoves();
    EXPECT_EQ(LayerOf(c)->depth, 130);
    EXPECT_EQ(dyn120->elements.count, 1);
    // The last instance leaving a dynamic layer takes the layer; a named one stays.
    const int32_t id130 = c->layer_id;
    CLayerManager::RemoveInstance(room, c);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, id130), nullptr);
    CLayer* named = CLayerManager::GetLayerFromName(room, "named");
    CLayerManager::RemoveInstance(room, d);
    CLayerManager::AddInstanceToLayer(room, named, d);
    CLayerManager::RemoveInstance(room, d);
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "named"), named);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{99, 99}));
}

namespace
{

// The debug console's lines while alive.
std::string* s_consoleSeen = nullptr;
void ConsoleSeen(const char* text)
{
    if (s_consoleSeen) *s_consoleSeen += text;
}
struct ConsoleLines {
    std::string text;
    void (*saved)(const char*) = g_ConsoleSettings.outputCallback;
    bool savedOff = g_ConsoleSettings.stdoutOff;
    ConsoleLines()
    {
        s_consoleSeen = &text;
        g_ConsoleSettings.outputCallback = ConsoleSeen;
        g_ConsoleSettings.stdoutOff = true;
    }
    ~ConsoleLines()
    {
        g_ConsoleSettings.outputCallback = saved;
        g_ConsoleSettings.stdoutOff = savedOff;
        s_consoleSeen = nullptr;
    }
};

} // namespace

// Moved toward the head a layer ends in front of the layers of its new depth;
// moved toward the tail, behind them.
// A depth with no integer (NaN, or beyond 32 bits either way) truncates as
// the processor does: to the most negative integer, the front-most layer.
TEST_F(LayerModelTest, ADepthWithNoIntegerTruncatesToTheMostNegative)
{
    for (float depth : {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f}) {
        CInstance* a = room->CreateInstanceAtDepth(0, 0, depth, 0);
        ASSERT_NE(LayerOf(a), nullptr) << depth;
        EXPECT_EQ(LayerOf(a)->depth, INT32_MIN) << depth;
    }
    CInstance* b = room->CreateInstanceAtDepth(0, 0, 5, 0);
    b->depth = 3e9f;
    DepthChange_Add(b);
    Layer_ApplyPendingMoves();
    EXPECT_EQ(LayerOf(b)->depth, INT32_MIN);
}

TEST_F(LayerModelTest, ALayerMovedToADepthStandsInFrontOrBehindTheLayersThere)
{
    CLayerManager::AddLayer(room, -50, "a");
    CLayer* hundred = CLayerManager::AddLayer(room, 100, "b");
    CLayer* moved = CLayerManager::AddLayer(room, 300, "c");
    CLayerManager::ChangeLayerDepth(room, moved, 100, false);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-50, 100, 100}));
    EXPECT_EQ(moved->next, hundred);
    CLayer* other300 = CLayerManager::AddLayer(room, 300, "d");
    CLayerManager::ChangeLayerDepth(room, moved, 300, false);
    EXPECT_EQ(Depths(), (std::vector<int32_t>{-50, 100, 300, 300}));
    EXPECT_EQ(other300->next, moved);
}

// An instance already on a layer is left as it is, without a word; one whose
// element still holds it while it lacks the on-layer mark gets the console
// line and stays where it is; an element kept without its instance is used
// again on the layer the instance goes to.
TEST_F(LayerModelTest, PlacingAnInstanceTwiceChangesNothing)
{
    CLayer* a = CLayerManager::AddLayer(room, 10, "A");
    CLayer* b = CLayerManager::AddLayer(room, 20, "B");
    CInstance* inst = room->CreateInstanceOnLayer(0, 0, a, 0);
    {
        ConsoleLines console;
        CLayerManager::AddInstanceToLayer(room, b, inst);
        EXPECT_EQ(console.text, "");
    }
    EXPECT_EQ(inst->layer_id, a->id);
    EXPECT_EQ(b->elements.count, 0);
    inst->instanceFlags &= ~INSTANCE_FLAG_ON_LAYER;
    {
        ConsoleLines console;
        CLayerManager::AddInstanceToLayer(room, b, inst);
        EXPECT_EQ(console.text, "Attempting to add instance " + std::to_string(inst->id) + " multiple times to a layer\n");
    }
    EXPECT_EQ(b->elements.count, 0);
    EXPECT_EQ(a->elements.count, 1);
    CInstanceElement* element = *room->instanceElementMap.Find(inst->id);
    element->instance = nullptr;
    inst->layer_id = -1;
    CLayerManager::AddInstanceToLayer(room, b, inst);
    EXPECT_EQ(element->layer, b);
    EXPECT_EQ(b->elements.head, element);
    EXPECT_EQ(a->elements.count, 0);
    EXPECT_EQ(inst->layer_id, b->id);
    ConsoleLines console;
    CLayerManager::RemoveInstance(room, inst); // no integrity line: element and instance agree
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(b->elements.count, 0);
}

// Active instances, then the other elements, then the deactivated-list
// instances, whatever is added after.
TEST_F(LayerModelTest, ALayerKeepsItsThreeRuns)
{
    CLayer* layer = CLayerManager::AddLayer(room, 0, "runs");
    room->CreateInstanceOnLayer(0, 0, layer, 0);
    CLayerManager::AddElementToLayer(room, layer, LayerElement_Take(LAYER_ELEMENT_SPRITE), false);
    CInstance* sleeping = room->CreateInstanceOnLayer(0, 0, layer, 0);
    sleeping->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    room->UpdateActiveLists();
    for (int k = 0; k < 3; ++k) {
        CLayerManager::AddElementToLayer(room, layer, LayerElement_Take(LAYER_ELEMENT_SPRITE), false);
        room->CreateInstanceOnLayer(0, 0, layer, 0);
    }
    std::vector<int32_t> kinds;
    for (const CLayerElement* e = layer->elements.head; e; e = e->next) kinds.push_back(e->kind);
    const std::vector<int32_t> want = {LAYER_ELEMENT_INSTANCE, LAYER_ELEMENT_INSTANCE, LAYER_ELEMENT_INSTANCE,
                                       LAYER_ELEMENT_INSTANCE, LAYER_ELEMENT_SPRITE,   LAYER_ELEMENT_SPRITE,
                                       LAYER_ELEMENT_SPRITE,   LAYER_ELEMENT_SPRITE,   LAYER_ELEMENT_INSTANCE};
    EXPECT_EQ(kinds, want);
    EXPECT_EQ(static_cast<CInstanceElement*>(layer->elements.tail)->instance, sleeping);
}

// An element of an unknown kind raises the script error and stays in its layer.
TEST_F(LayerModelTest, ReleasingAnElementOfAnUnknownKindRaises)
{
    CLayer* layer = CLayerManager::AddLayer(room, 0, "odd");
    CLayerElement* e = LayerElement_Take(LAYER_ELEMENT_SPRITE);
    const int32_t id = CLayerManager::AddElementToLayer(room, layer, e, false);
    e->kind = 42;
    std::string message;
    try {
        CLayerManager::RemoveElement(room, id, true, false);
    } catch (const VVHVLException& error) {
        message = error.Message();
    }
    EXPECT_EQ(message, "Trying to remove layer element of unknown type: 42\n");
    EXPECT_EQ(layer->elements.head, e);
    e->kind = LAYER_ELEMENT_SPRITE;
    CLayerManager::ReleaseElement(room, layer, e, false);
}

// A sequence element's instance runs its create event once the room's
// sequence-element list and the element know it; an element realised already
// makes no second instance; the room's end destroys the instance and leaves
// the element, unrealised.
TEST_F(LayerModelTest, ASequenceElementKnowsItsInstanceBeforeTheCreateEvent)
{
    static CSequenceElement* s_element;
    static int32_t s_created, s_events, s_destroyed, s_idAtEvent, s_listedAtEvent;
    s_created = s_events = s_destroyed = 0;
    s_idAtEvent = s_listedAtEvent = -1;
    const SequenceService previous = SequenceService_Get();
    SequenceService service = previous;
    service.createInstance = [](CRoom*, CSequenceElement*) { return 7 + s_created++; };
    service.createEvent = [](int32_t) {
        ++s_events;
        s_idAtEvent = s_element->instanceId;
        const ManagedVector<int32_t>& listed = Room_Current()->sequenceElements;
        s_listedAtEvent = int32_t(std::count(listed.begin(), listed.end(), s_element->id));
    };
    service.destroyInstance = [](int32_t id) { s_destroyed += id == 7; };
    SequenceService_ReplaceForTest(service);
    CLayer* layer = CLayerManager::AddLayer(room, 0, "seq");
    s_element = LayerElement_TakeAs<CSequenceElement>(LAYER_ELEMENT_SEQUENCE);
    CLayerManager::AddElementToLayer(room, layer, s_element, true);
    EXPECT_EQ(s_events, 1);
    EXPECT_EQ(s_idAtEvent, 7);
    EXPECT_EQ(s_listedAtEvent, 1);
    CLayerManager::RealiseElement(room, layer, s_element);
    EXPECT_EQ(s_created, 1);
    CLayerManager::UnrealiseRoom(room);
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_FALSE(s_element->realised);
    EXPECT_EQ(layer->elements.head, s_element);
    EXPECT_TRUE(room->sequenceElements.empty());
    SequenceService_ReplaceForTest(previous);
}

// At room start the element of a deactivated instance goes behind the
// layer's other elements; a legacy tile list of 33 tiles fills a block of 32
// slots and one of 1.
TEST_F(LayerModelTest, RoomStartPutsDeactivatedInstancesLastAndFillsTileBlocks)
{
    CInstance* sleeping = room->CreateInstanceAtDepth(0, 0, 0, 0);
    CLayerManager::RemoveInstance(room, sleeping);
    sleeping->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    CLayer* layer = CLayerManager::AddLayer(room, 10, "mixed");
    auto* holder = LayerElement_TakeAs<CInstanceElement>(LAYER_ELEMENT_INSTANCE);
    holder->instanceId = sleeping->id;
    CLayerManager::AddElementToLayer(room, layer, holder, false);
    CLayerManager::AddElementToLayer(room, layer, LayerElement_Take(LAYER_ELEMENT_SPRITE), false);
    auto* tiles = LayerElement_TakeAs<CTileListElement>(LAYER_ELEMENT_TILE_LIST);
    tiles->dataCount = 33;
    tiles->tiles = static_cast<DataTile*>(MEM_ALLOC(sizeof(DataTile) * 33));
    for (int32_t i = 0; i < 33; ++i) tiles->tiles[i] = DataTile{i, 2 * i, 1, 0, 0, 16, 16, 0, i, 1, 1, 0x80FF0000u};
    CLayerManager::AddElementToLayer(room, layer, tiles, false);
    ASSERT_EQ(layer->elements.head, holder);

    CLayerManager::RealiseRoom(room);
    EXPECT_EQ(layer->elements.tail, holder);
    EXPECT_EQ(holder->instance, sleeping);
    ASSERT_EQ(tiles->blocks.count, 2);
    EXPECT_EQ(tiles->tileCount, 33);
    EXPECT_EQ(tiles->blocks.head->used, 32);
    EXPECT_EQ(tiles->blocks.tail->used, 1);
    const TileSlot& last = tiles->blocks.tail->slots[0];
    EXPECT_EQ(last.x, 32);
    EXPECT_EQ(last.y, 64);
    EXPECT_EQ(last.blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(last.alpha, 128.0f / 255.0f);
    EXPECT_TRUE(last.visible);
}

// A struct stored as a layer's fx lives while only the layer holds it,
// through the proxy its storing made; storing undefined keeps the proxy and
// lets the struct go; a number never makes a proxy; a struct on a layer
// that is destroyed goes with it.
TEST_F(LayerModelTest, AnFxStructLivesAsLongAsItsLayerHoldsIt)
{
    // The headless run collects nothing on request.
    const auto Collect = [] {
        g_CommandLineHeadless = false;
        GC_CollectAll();
        g_CommandLineHeadless = true;
    };
    CLayer* layer = CLayerManager::AddLayer(room, 0, "fx");
    RValue number;
    RValue_InitReal(&number, 3);
    layer->SetFX(&number);
    EXPECT_EQ(layer->proxy, nullptr);
    RValue fx{};
    RValue_NewStruct(&fx);
    CWeakRef* weak = WeakRef_Create(fx.obj);
    GC_GlobalObject()->AddObject("layer_fx_weak", weak);
    layer->SetFX(&fx);
    Layer_GCProxy* proxy = layer->proxy;
    ASSERT_NE(proxy, nullptr);
    Collect();
    EXPECT_EQ(weak->target, fx.obj);
    RValue undefined;
    RValue_InitUndefined(&undefined);
    layer->SetFX(&undefined);
    EXPECT_EQ(layer->proxy, proxy);
    Collect();
    EXPECT_EQ(weak->target, nullptr);

    CLayer* other = CLayerManager::AddLayer(room, 5, "fx2");
    RValue second{};
    RValue_NewStruct(&second);
    weak->SetTarget(second.obj);
    second.obj->AddWeakRef(weak);
    other->SetFX(&second);
    Collect();
    EXPECT_EQ(weak->target, second.obj);
    CLayerManager::RemoveLayer(room, other->id);
    Collect();
    EXPECT_EQ(weak->target, nullptr);
    RValue gone;
    RValue_InitUndefined(&gone);
    GC_GlobalObject()->AddRValue("layer_fx_weak", &gone);
}

TEST_F(LayerModelTest, IdMapsCompareKeysNotHashes)
{
    // The stored hash keeps 31 bits: ids 2^31 apart share it.
    const int32_t id = 5, twin = INT32_MIN + 5;
    ASSERT_EQ(RoomIdMap<CLayer>::HashOf(id), RoomIdMap<CLayer>::HashOf(twin));
    CLayer* layer = CLayerManager::AddLayer(room, 0, "only");
    room->layerMap.Delete(layer->id);
    layer->id = id;
    room->layerMap.Insert(id, layer);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, id), layer);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, twin), nullptr);
    auto* element = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
    element->id = id;
    CLayerManager::InsertElement(room, layer, element, false);
    EXPECT_EQ(CLayerManager::GetElementFromID(room, twin), nullptr);
    EXPECT_EQ(CLayerManager::GetElementFromID(room, id), element);
    EXPECT_EQ(CLayerManager::GetInstanceLayerID(room, twin), -1);
}

TEST_F(LayerModelTest, TheSweepDropsTheTreesOnlyPast250Deletions)
{
    struct Row {
        int32_t marked;
        int expectedDrops;
    } rows[] = {{250, 0}, {251, 1}};
    for (const Row& row : rows) {
        const int32_t rebuildsBefore = Collision_RebuildCount();
        std::vector<CInstance*> all;
        for (int32_t i = 0; i < row.marked + 3; ++i) all.push_back(room->CreateInstanceAtDepth(0, 0, 0, 0));
        // One marked instance sits in the deactivated list: the sweep takes it there too.
        all[0]->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
        room->UpdateActiveLists();
        for (int32_t i = 0; i < row.marked; ++i) Instance_MarkForDeletion(all[static_cast<size_t>(i)]);
        room->RemoveDeadInstances(false);
        EXPECT_EQ(Collision_RebuildCount() - rebuildsBefore, row.expectedDrops) << row.marked;
        EXPECT_EQ(room->active.count + room->deactivated.count, 3) << row.marked;
        EXPECT_EQ(room->deactivated.count, 0) << row.marked;
        EXPECT_EQ(g_InstanceDeletionCount, 0);
        room->ClearActiveInstances();
        GC_CollectAll();
    }
}

TEST_F(LayerModelTest, AnInstanceSwitchedOffAndOnInOneFrameStaysActiveAndTheIdListsKeepTheirRules)
{
    CInstance* blink = room->CreateInstanceAtDepth(0, 0, 0, 0);
    blink->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    blink->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
    room->UpdateActiveLists();
    EXPECT_EQ(blink->room_list, &room->active);
    EXPECT_FALSE(blink->instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED);

    // Effect layers: no id twice; a removed id's place goes to the last one.
    for (int32_t id : {4, 5, 6, 7, 5}) room->AddEffectLayer(id);
    EXPECT_EQ(std::vector<int32_t>(room->effectLayers.begin(), room->effectLayers.end()),
              (std::vector<int32_t>{4, 5, 6, 7}));
    room->RemoveEffectLayer(5);
    EXPECT_EQ(std::vector<int32_t>(room->effectLayers.begin(), room->effectLayers.end()),
              (std::vector<int32_t>{4, 7, 6}));
    // Sequence elements are appended even when present.
    for (int32_t id : {9, 9}) room->AddSequenceElement(id);
    EXPECT_EQ(room->sequenceElements.size(), 2u);
}

TEST_F(LayerModelTest, AssigningARoomOntoItselfChangesNothingAndFreesTheOldOnce)
{
    Room_ResizeList(2);
    CRoomView view{};
    RoomView_Reset(view);
    auto* a = new CRoom();
    a->width = 111;
    a->views[0] = view;
    a->views[0].cameraId = CCameraManager::CreateCameraFromView(&view)->GetID();
    a->AddInstanceDefinition(5, 6, 0);
    Room_SetTemplate(0, a, "rm_a");
    auto* b = new CRoom();
    b->views[0] = view;
    b->views[0].cameraId = CCameraManager::CreateCameraFromView(&view)->GetID();
    Room_SetTemplate(1, b, "rm_b");
    const int32_t liveBefore = room->active.count;

    EXPECT_TRUE(Room_Assign(0, 0));
    EXPECT_EQ(Room_Data(0), a);
    EXPECT_EQ(a->definitionCount, 1);

    const int32_t oldCamera = b->views[0].cameraId;
    EXPECT_TRUE(Room_Assign(1, 0));
    CRoom* copy = Room_Data(1);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->width, 111);
    EXPECT_STREQ(Room_Name(1), "rm_b");
    EXPECT_EQ(copy->definitionCount, 1);
    EXPECT_EQ(room->active.count, liveBefore); // a template holds no instances
    EXPECT_EQ(copy->active.count, 0);
    EXPECT_EQ(copy->creationOrderCount, 0);
    EXPECT_EQ(CCameraManager::GetCamera(oldCamera), nullptr);
    ASSERT_NE(CCameraManager::GetCamera(copy->views[0].cameraId), nullptr);
    EXPECT_NE(copy->views[0].cameraId, a->views[0].cameraId);
    // The copy is a template: its view cameras outlive the end of the running room.
    CCameraManager::RoomEnd();
    EXPECT_NE(CCameraManager::GetCamera(copy->views[0].cameraId), nullptr);
    EXPECT_FALSE(Room_Assign(1, 7));
}

TEST_F(LayerModelTest, ACopiedLayerKeepsItsIdAndDepthButIsNotDynamic)
{
    CLayer* made = CLayerManager::AddDynamicLayer(room, 150);
    ASSERT_TRUE(made->dynamic);
    auto* copy = new CRoom();
    CLayerManager::CopyLayers(copy, room);
    const CLayer* copied = CLayerManager::GetLayerFromID(copy, made->id);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->depth, 150);
    EXPECT_FALSE(copied->dynamic);
    EXPECT_EQ(CLayerManager::FindLayerAtDepth(copy, 150, true), nullptr);
    delete copy;
}

TEST_F(LayerModelTest, DefinitionsAddedAtRunTimeRunNoCode)
{
    auto* t = new CRoom();
    Room_ResizeList(1);
    Room_SetTemplate(0, t, "rm_t");
    const int32_t id = t->AddInstanceDefinition(3.9f, -2.5f, 0);
    ASSERT_EQ(t->definitionCount, 1);
    const RoomInstanceDefinition& d = t->definitions[0];
    EXPECT_EQ(d.id, id);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, -2);
    EXPECT_EQ(d.creationCode, -1);
    EXPECT_EQ(d.preCreationCode, -1);
    auto* live = new CRoom();
    CRoom::CopyFrom(live, t, false, true);
    CInstance* made = Instance_FindById(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->creation_code, -1);
    EXPECT_EQ(made->pre_creation_code, -1);
    live->Free();
    delete live;
}

TEST_F(LayerModelTest, TileAnimationWithoutAFrameTimeOrFramesStandsStill)
{
    struct Row {
        int64_t frameTime;
        int32_t framesPerTile;
        float expected;
    } rows[] = {{0, 4, 0}, {100000, 0, 0}, {-5, 4, 0}, {500000, 4, static_cast<float>(2.0 / FramePacer::GetFPS())}};
    Background_Resize(1);
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Tiles");
    auto* map = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
    map->tileset = 0;
    CLayerManager::AddElementToLayer(room, layer, map, false);
    for (const Row& row : rows) {
        auto* b = new CBackground();
        b->frameTime = row.frameTime;
        b->framesPerTile = row.framesPerTile;
        Background_Set(0, b, "ts");
        map->frame = 0;
        room->UpdateLayerAnimation();
        EXPECT_TRUE(std::isfinite(map->frame)) << row.frameTime << " " << row.framesPerTile;
        EXPECT_NEAR(map->frame, row.expected, 1e-3) << row.frameTime << " " << row.framesPerTile;
    }
}

TEST_F(LayerModelTest, LayersScrollAndBackgroundsAnimateOneWrapAFrame)
{
    TestSprite_Define(0, 8, 8, 0, 0, 4);
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Back");
    layer->hspeed = 1.5f;
    struct Row {
        float speed, start, expected;
    } rows[] = {{2.5f, 3, 1.5f}, {-1, 0.5f, 3.5f}, {1, 1, 2}};
    std::vector<BackgroundLayerData*> data;
    for (const Row& row : rows) {
        auto* b = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
        b->data = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
        *b->data = BackgroundLayerData{true, false, 0, false, false, 1, 1, false, 0xFFFFFF, 1, row.start, row.speed, 1};
        CLayerManager::AddElementToLayer(room, layer, b, false);
        data.push_back(b->data);
    }
    room->UpdateLayerAnimation();
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(data[i]->imageIndex, rows[i].expected) << i;
    for (int k = 1; k < 10; ++k) room->UpdateLayerAnimation();
    EXPECT_EQ(layer->x, 15);
}

// ---- saved games -------------------------------------------------------------------------------

namespace
{

// A current room worth saving: a moved view with its camera, layers with
// every saved element kind, and an active and a deactivated instance on a layer.
void FillRoomToSave(CRoom* room)
{
    room->width = 1234;
    room->persistent = true;
    room->viewsEnabled = true;
    CRoomView& v = room->views[0];
    v.visible = true;
    v.x = 10.75f;
    v.y = 20.5f;
    v.cameraId = CCameraManager::CreateCameraFromView(&v)->GetID();
    CLayer* layer = CLayerManager::AddLayer(room, 100, "Things");
    layer->hspeed = 2;
    auto* bg = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
    bg->data = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
    *bg->data = BackgroundLayerData{true, false, 2, true, false, 1, 1, false, 0xFF, 0.5f, 0, 1, 0};
    CLayerManager::AddElementToLayer(room, layer, bg, true);
    auto* map = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
    map->width = 3;
    map->height = 2;
    map->cells = static_cast<uint32_t*>(MEM_ALLOC(6 * sizeof(uint32_t)));
    for (uint32_t i = 0; i < 6; ++i) map->cells[i] = 0x10000000u | i;
    CLayerManager::AddElementToLayer(room, layer, map, true);
    auto* sprite = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
    sprite->spriteIndex = 7;
    sprite->imageIndex = 3;
    CLayerManager::AddElementToLayer(room, layer, sprite, true);
    auto* tile = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
    tile->left = 16;
    CLayerManager::AddElementToLayer(room, layer, tile, true);
    CLayerManager::AddLayer(room, -10, "Empty");
    room->CreateInstanceOnLayer(30, 40, layer, 0);
    CInstance* sleeping = room->CreateInstanceOnLayer(50, 60, layer, 0);
    sleeping->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    room->UpdateActiveLists();
}

std::vector<uint8_t> SaveGame()
{
    IBuffer buffer(64, BUFFER_GROW, 1);
    CCameraManager::Save(&buffer);
    Room_SaveLiveRooms(&buffer);
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.position);
}

bool LoadGame(const std::vector<uint8_t>& bytes)
{
    IBuffer buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    if (!bytes.empty()) std::memcpy(buffer.data, bytes.data(), bytes.size());
    buffer.usedSize = buffer.size;
    const bool cameras = CCameraManager::Load(&buffer);
    return GameLoad_ReadRooms(&buffer) && cameras;
}

std::vector<int32_t> ElementKinds(const CLayer* layer)
{
    std::vector<int32_t> kinds;
    for (const CLayerElement* e = layer->elements.head; e; e = e->next) kinds.push_back(e->kind);
    return kinds;
}

} // namespace

TEST_F(LayerModelTest, LiveRoomsRoundTripThroughASavedGame)
{
    FillRoomToSave(room);
    const int32_t activeId = room->active.head->id, sleepingId = room->deactivated.head->id;
    const int32_t cameraId = room->views[0].cameraId;
    const int32_t layerId = CLayerManager::GetLayerFromName(room, "things")->id;
    // A begin script given as a script reference is saved as its index.
    RValue scriptRef;
    scriptRef.flags = 0;
    RValue_InitRefTag(&scriptRef, 0x1000005, 100003);
    CLayerManager::GetLayerFromID(room, layerId)->SetBeginScript(&scriptRef);
    const std::vector<int32_t> kindsBefore = ElementKinds(CLayerManager::GetLayerFromID(room, layerId));
    Room_ReserveLive(3); // live rooms at 0 only: absent ones are saved as such
    const std::vector<uint8_t> saved = SaveGame();

    static CRoom* sized;
    sized = nullptr;
    const GraphicsService previous = GraphicsService_Get();
    GraphicsService service = previous;
    service.sizeAppSurfaceToRoom = [](CRoom* r) { sized = r; };
    GraphicsService_ReplaceForTest(service);
    const bool loadedWell = LoadGame(saved);
    GraphicsService_ReplaceForTest(previous);
    ASSERT_TRUE(loadedWell);
    CRoom* loaded = Room_Current();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(sized, loaded); // the application surface is sized for the loaded room
    EXPECT_EQ(Room_Live(0), loaded);
    EXPECT_EQ(Room_Live(2), nullptr);
    EXPECT_EQ(loaded->width, 1234);
    EXPECT_TRUE(loaded->persistent);
    EXPECT_EQ(loaded->views[0].x, 10); // views are saved whole
    EXPECT_EQ(loaded->views[0].y, 20);
    EXPECT_EQ(loaded->views[0].cameraId, cameraId);
    ASSERT_NE(CCameraManager::GetCamera(cameraId), nullptr);
    EXPECT_EQ(CCameraManager::GetCamera(cameraId)->viewX, 10.75f);

    ASSERT_EQ(loaded->layers.count, 2);
    CLayer* layer = CLayerManager::GetLayerFromID(loaded, layerId);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "Things");
    EXPECT_EQ(layer->hspeed, 2);
    EXPECT_EQ(RValue_AsInt32(&layer->beginScript), 100003);
    EXPECT_EQ(RValue_AsInt32(&layer->endScript), -1);
    // Instances first; then the other kinds (each saved group loaded in front of the earlier ones).
    const std::vector<int32_t> kinds = ElementKinds(layer);
    EXPECT_EQ(kinds.size(), kindsBefore.size());
    EXPECT_EQ(kinds.front(), LAYER_ELEMENT_INSTANCE);
    EXPECT_EQ(kinds.back(), LAYER_ELEMENT_INSTANCE); // the deactivated one's, last
    CTilemapElement* map = nullptr;
    CSpriteElement* sprite = nullptr;
    for (CLayerElement* e = layer->elements.head; e; e = e->next) {
        if (e->kind == LAYER_ELEMENT_TILEMAP) map = static_cast<CTilemapElement*>(e);
        if (e->kind == LAYER_ELEMENT_SPRITE) sprite = static_cast<CSpriteElement*>(e);
    }
    ASSERT_NE(map, nullptr);
    const uint32_t* cells = CTilemapElement_Cells(map);
    EXPECT_EQ(std::vector<uint32_t>(cells, cells + 6),
              (std::vector<uint32_t>{0x10000000, 0x10000001, 0x10000002, 0x10000003, 0x10000004, 0x10000005}));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->spriteIndex, 7);
    EXPECT_EQ(sprite->imageIndex, 0); // not saved

    ASSERT_EQ(loaded->active.count, 1);
    ASSERT_EQ(loaded->deactivated.count, 1);
    EXPECT_EQ(loaded->active.head->id, activeId);
    EXPECT_EQ(loaded->deactivated.head->id, sleepingId);
    EXPECT_EQ(Instance_FindById(activeId), loaded->active.head);
    EXPECT_EQ(loaded->active.head->layer_id, layerId);
    EXPECT_TRUE(loaded->deactivated.head->instanceFlags & INSTANCE_FLAG_KEPT_DEACTIVATED);

    // Saving the loaded game again gives the same bytes.
    EXPECT_EQ(SaveGame(), saved);
}

// A loaded layer keeps the drawing pass its name gives, and its id is never
// handed out again: the layer counter is not part of a saved game, so a game
// loaded in a fresh run holds ids the counter has not reached.
TEST_F(LayerModelTest, ALoadedLayerKeepsItsKindAndItsIdStaysItsOwn)
{
    CLayer* hud = CLayerManager::AddLayer(room, 5, "hud_gui_layer");
    hud->kind = Layer_KindFromName(hud->name);
    CLayer* top = CLayerManager::AddLayer(room, 6, "top_gui_gui_layer");
    top->kind = Layer_KindFromName(top->name);
    const int32_t highId = std::max(Layer_NewId(), Layers_HighestLoadedId()) + 500;
    room->layerMap.Delete(hud->id);
    hud->id = highId;
    room->layerMap.Insert(highId, hud);
    const std::vector<uint8_t> saved = SaveGame();

    ASSERT_TRUE(LoadGame(saved));
    CRoom* loaded = Room_Current();
    ASSERT_NE(CLayerManager::GetLayerFromID(loaded, highId), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(loaded, highId)->kind, LAYER_KIND_GUI);
    EXPECT_EQ(CLayerManager::GetLayerFromName(loaded, "top_gui_gui_layer")->kind, LAYER_KIND_GUI_GUI);
    const CLayer* made = CLayerManager::AddLayer(loaded, 7, "later");
    EXPECT_GT(made->id, highId);
}

// A room copy owns every text it does not share with the data file: a text
// element's text set at run time is copied, so each room frees its own.
TEST_F(LayerModelTest, ARoomCopyOwnsTheTextsSetAtRunTime)
{
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Texts");
    auto* text = LayerElement_TakeAs<CTextElement>(LAYER_ELEMENT_TEXT);
    text->text = MemoryManager_Strdup("typed");
    text->ownsText = true;
    const int32_t id = CLayerManager::AddElementToLayer(room, layer, text, false);
    auto* copy = new CRoom();
    CLayerManager::CopyLayers(copy, room);
    auto* copied = static_cast<CTextElement*>(CLayerManager::GetElementFromID(copy, id));
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->ownsText);
    EXPECT_NE(copied->text, text->text);
    CLayerManager::RemoveElement(room, id, false, false); // the source's text goes
    EXPECT_STREQ(copied->text, "typed");
    delete copy;
}

TEST_F(LayerModelTest, AnotherLiveRoomComesBackWithItsInstancesOutsideTheIdTable)
{
    // Live rooms at 0 (current) and 3; the one at 3 has no layers and one instance.
    Room_ReserveLive(4);
    auto* other = new CRoom();
    Room_SetLive(3, other);
    CInstance* away = Instance_CreateInList(5, 6, Instance_TakeId(), 0, &other->active);
    Instance_RemoveFromIdTable(away); // as when its room ended
    const int32_t awayId = away->id;
    ASSERT_TRUE(LoadGame(SaveGame()));
    EXPECT_EQ(Room_Live(1), nullptr);
    EXPECT_EQ(Room_Live(2), nullptr);
    CRoom* back = Room_Live(3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->layers.count, 0);
    ASSERT_EQ(back->active.count, 1);
    EXPECT_EQ(back->active.head->id, awayId);
    EXPECT_EQ(Instance_FindById(awayId), nullptr) << "only the current room's instances are registered";
    EXPECT_FALSE(back->active.head->instanceFlags & INSTANCE_FLAG_ON_LAYER);
}

TEST_F(LayerModelTest, AnInstanceSavedWhileMarkedIsSweptAfterTheLoad)
{
    FillRoomToSave(room);
    CInstance* doomed = room->CreateInstanceAtDepth(0, 0, 0, 0);
    const int32_t doomedId = doomed->id;
    Instance_MarkForDeletion(doomed);
    const std::vector<uint8_t> saved = SaveGame();
    room->RemoveDeadInstances(false);
    g_InstanceDeletionCount = 0;

    ASSERT_TRUE(LoadGame(saved));
    CRoom* loaded = Room_Current();
    ASSERT_EQ(loaded->active.count, 2);
    EXPECT_EQ(g_InstanceDeletionCount, 1);
    loaded->RemoveDeadInstances(false);
    EXPECT_EQ(loaded->active.count, 1);
    for (CInstance* i = loaded->active.head; i; i = i->room_list_next) EXPECT_NE(i->id, doomedId);
}

// Positions and scales that are infinite or NaN (one float changed in a good
// save) would reach the rasterizer: the load refuses them.
TEST_F(LayerModelTest, NonFinitePositionsAndScalesFailTheLoad)
{
    FillRoomToSave(room);
    const std::vector<uint8_t> good = SaveGame();
    auto element = [](int32_t kind) {
        CLayer* layer = CLayerManager::GetLayerFromName(Room_Current(), "things");
        CLayerElement* e = layer->elements.head;
        while (e && e->kind != kind) e = e->next;
        return e;
    };
    // Each row gives one field a value found nowhere else in the save.
    constexpr float kMark = 4321.625f;
    const std::function<void()> rows[] = {
        [&] { static_cast<CTileElement*>(element(LAYER_ELEMENT_TILE))->xscale = kMark; },
        [&] { static_cast<CTileElement*>(element(LAYER_ELEMENT_TILE))->y = kMark; },
        [&] { static_cast<CSpriteElement*>(element(LAYER_ELEMENT_SPRITE))->x = kMark; },
        [&] { static_cast<CSpriteElement*>(element(LAYER_ELEMENT_SPRITE))->yscale = kMark; },
        [&] { static_cast<CTilemapElement*>(element(LAYER_ELEMENT_TILEMAP))->x = kMark; },
        [&] { static_cast<CBackgroundElement*>(element(LAYER_ELEMENT_BACKGROUND))->data->xscale = kMark; },
        [&] { CLayerManager::GetLayerFromName(Room_Current(), "things")->x = kMark; },
        [&] { Room_Current()->active.head->image_xscale = kMark; },
        [&] { Room_Current()->active.head->y = kMark; },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(LoadGame(good)) << i;
        rows[i]();
        std::vector<uint8_t> bytes = SaveGame();
        const uint8_t* mark = reinterpret_cast<const uint8_t*>(&kMark);
        const auto at = std::search(bytes.begin(), bytes.end(), mark, mark + 4);
        ASSERT_NE(at, bytes.end()) << i;
        ASSERT_TRUE(LoadGame(bytes)) << i << ": the marked value itself loads";
        for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
            std::memcpy(&*at, &bad, 4);
            EXPECT_FALSE(LoadGame(bytes)) << i << " " << bad;
        }
    }
    ASSERT_TRUE(LoadGame(good));
}

TEST_F(LayerModelTest, DamagedSavesLoadWithoutFaults)
{
    FillRoomToSave(room);
    const std::vector<uint8_t> saved = SaveGame();
    std::mt19937 random(25);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = saved;
        switch (round % 4) {
        case 0: bytes.resize(random() % bytes.size()); break; // cut short
        case 1:
            for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            break;
        case 2: { // a real made NaN
            const size_t at = (random() % (bytes.size() / 4)) * 4;
            const uint32_t nanBits = 0x7FC00000u;
            std::memcpy(&bytes[at], &nanBits, 4);
            break;
        }
        default: { // a count made huge
            const size_t at = (random() % (bytes.size() / 4)) * 4;
            const uint32_t huge = 0x7FFFFFF0u;
            std::memcpy(&bytes[at], &huge, 4);
        }
        }
        LoadGame(bytes);
        GC_CollectAll();
    }
    // The original still loads after all that.
    ASSERT_TRUE(LoadGame(saved));
    EXPECT_EQ(Room_Current()->active.count, 1);
}
