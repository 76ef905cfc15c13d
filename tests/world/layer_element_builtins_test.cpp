// The element and instance-on-layer builtins: listing (without instances
// marked for deletion), an element's layer and kind, moves with the
// instance's layer flags, instances put on layers of the current room and of
// a room that is not running, the instance and object tests, destroying and
// (de)activating a layer's instances, and the registered argument counts.
#include "layer_builtin_fixture.h"

#include "world/instance.h"

using namespace layertest;

namespace
{

// Adds helpers that put an instance or a sprite element on a chosen layer and read element ids
// back. Instances are tracked by two numbers, their own id and the id of the element that holds
// them on a layer, and the tests need both.
class LayerElementBuiltinTest : public LayerBuiltinTest
{
  protected:
    // An instance of the object on the layer (taken off its own layer first).
    CInstance* OnLayer(CLayer* layer, int32_t object = 0)
    {
        CInstance* inst = Instance_Create(0, 0, object);
        // Without this step the instance would still be held by the layer it was given when it was
        // created.
        CLayerManager::RemoveInstance(room, inst);
        CLayerManager::AddInstanceToLayer(room, layer, inst);
        return inst;
    }
    int32_t Sprite(CLayer* layer)
    {
        return CLayerManager::AddElementToLayer(room, layer, LayerElement_Take(LAYER_ELEMENT_SPRITE), false);
    }
    static std::vector<int32_t> Ids(const Outcome& o)
    {
        std::vector<int32_t> ids;
        // A result that is not an array reads as an empty list, so an expected empty list does not
        // by itself prove that an array came back.
        if (o.Kind() != RV_ARRAY) return ids;
        for (int32_t i = 0; i < o.value.arr->Length(); ++i)
            ids.push_back(static_cast<int32_t>(RValue_AsReal(o.value.arr->ItemAt(i))));
        return ids;
    }
    static int32_t ElementOf(CRoom* r, const CInstance* inst)
    {
        // Each room has its own map from instance id to element, hence the room argument. The
        // answer is the element's id, or -1 when that room holds no element for the instance.
        CInstanceElement** e = r->instanceElementMap.Find(inst->id);
        return e ? (*e)->id : -1;
    }
};

} // namespace

TEST_F(LayerElementBuiltinTest, ListingSkipsInstancesMarkedForDeletion)
{
    CInstance* a = OnLayer(middle);
    CInstance* b = OnLayer(middle);
    const int32_t s = Sprite(middle);
    // The flag is set by hand so that b stays linked into the layer. That is the state the listing
    // has to filter: marked, but not yet removed.
    b->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    const std::vector<int32_t> ids = Ids(Call("layer_get_all_elements", {std::string("middle")}));
    EXPECT_EQ(ids.size(), 2u);
    // The order counts as well: the instance added first comes before the sprite element added
    // last.
    EXPECT_EQ(ids, (std::vector<int32_t>{ElementOf(room, a), s}));
    // The mark is taken off again so that b goes into the clean-up as an ordinary instance.
    b->instanceFlags &= ~INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(Ids(Call("layer_get_all_elements", {std::string("top")})), std::vector<int32_t>{});
    EXPECT_EQ(Call("layer_get_all_elements", {9999.0}).console,
              "layer_get_all_elements() - can't find specified layer\n");
    EXPECT_EQ(Call("layer_get_all_elements", {}).error, "layer_get_all_elements() - takes one argument");
}

// Separates three outcomes: an element on a layer, an id that finds nothing, and an element that
// exists but belongs to no layer.
TEST_F(LayerElementBuiltinTest, ElementLayerTypeAndTheirMisses)
{
    const int32_t s = Sprite(top);
    // The element is taken from the pool but never added to a layer. It gets its id by hand and is
    // entered only in the room's element map, which is what makes the last row possible.
    auto* loose = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
    const int32_t peeked = LayerElement_PeekId();
    // Two peeks give the same number, and the id taken afterwards is that very number, so a peek
    // can be used to foretell the next id.
    EXPECT_EQ(LayerElement_PeekId(), peeked) << "a peek leaves the counter";
    loose->id = LayerElement_NewId();
    EXPECT_EQ(loose->id, peeked);
    room->elementMap.Insert(loose->id, loose); // an element without a layer
    struct Row {
        const char* name;
        double element;
        double result;
        const char* console;
    } rows[] = {
        {"layer_get_element_layer", double(s), double(top->id), ""},
        {"layer_get_element_type", double(s), LAYER_ELEMENT_SPRITE, ""},
        {"layer_get_element_layer", 4242, -1, "layer_get_element_layer() - can't find specified element\n"},
        {"layer_get_element_type", 4242, -1, "layer_get_element_type() - can't find specified element\n"},
        {"layer_get_element_layer", double(loose->id), -1, "layer_get_element_layer() - element is not on a valid layer\n"},
    };
    for (const Row& row : rows) {
        Outcome o = Call(row.name, {row.element});
        // Layers and misses are both answered as plain numbers here, not as layer references like
        // those from layer_get_id.
        EXPECT_EQ(o.Kind(), RV_NUMBER) << row.name;
        EXPECT_EQ(o.Number(), row.result) << row.name;
        EXPECT_EQ(o.console, row.console) << row.name;
    }
    // The map entry goes first. Once the record is back in the pool, an entry left behind would
    // point at an element that may be reused.
    room->elementMap.Delete(loose->id);
    LayerElement_Give(loose);

    // Another room as target: the room of the element is not searched.
    Room_ResizeList(2);
    Room_SetTemplate(1, new CRoom(), "rm_other");
    Call("layer_set_target_room", {1.0});
    EXPECT_EQ(Call("layer_get_element_type", {double(s)}).Number(), -1);
    // The target has to be the current room again, or the last check would answer -1 because of
    // the room and not because the element was removed.
    Call("layer_reset_target_room", {});
    // A destroyed element is missing.
    CLayerManager::RemoveElement(room, s, false, false);
    EXPECT_EQ(Call("layer_get_element_type", {double(s)}).Number(), -1);
}

// Moves one instance onto a GUI layer and back, watching the layer id, the flags and the element
// lists change together.
TEST_F(LayerElementBuiltinTest, MovesCarryTheInstanceLayerFlags)
{
    // The name alone gives this layer its kind, and the instance flags checked below follow from
    // it.
    CLayer* guiGui = CLayerManager::AddLayer(room, 50, "x_gui_gui_layer");
    CInstance* inst = OnLayer(ground);
    const double e = ElementOf(room, inst);
    Call("layer_element_move", {e, double(guiGui->id)});
    EXPECT_EQ(inst->layer_id, guiGui->id);
    // A layer of this kind sets both flags on the instance, not just the more specific one.
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_GUI_LAYER);
    EXPECT_TRUE(inst->instanceFlags & INSTANCE_FLAG_GUI_GUI_LAYER);
    // The element keeps its id through the move, so ids held by a script stay usable.
    EXPECT_EQ(guiGui->elements.head->id, e);
    EXPECT_EQ(ground->elements.count, 0);
    Call("layer_element_move", {e, std::string("ground")});
    // Moving back to an ordinary layer has to clear both flags; one left set would still mark the
    // instance as being on a GUI layer.
    EXPECT_FALSE(inst->instanceFlags & (INSTANCE_FLAG_GUI_LAYER | INSTANCE_FLAG_GUI_GUI_LAYER));
    EXPECT_EQ(Call("layer_get_element_layer", {e}).Number(), ground->id);
    // A missing target is reported on the console, while a wrong argument count on the next line
    // is raised as an error.
    EXPECT_EQ(Call("layer_element_move", {e, 9999.0}).console, "layer_element_move() - can't find target layer\n");
    EXPECT_EQ(Call("layer_element_move", {e}).error, "layer_element_move() - takes two parameters");
}

TEST_F(LayerElementBuiltinTest, InstancesGoOnLayersAndAnswerTheTests)
{
    ObjectInfo_Define(1, -1, "obj_parent");
    // Object 2 has object 1 as its parent, which lets the table below ask for the child by its
    // parent's index.
    ObjectInfo_Define(2, 1, "obj_child");
    CInstance* child = OnLayer(ground, 2);
    OnLayer(middle, 7); // of an object the game does not have
    Call("layer_add_instance", {std::string("top"), double(child->id)});
    EXPECT_EQ(child->layer_id, top->id);
    EXPECT_EQ(Call("layer_add_instance", {std::string("top"), 99.0}).error,
              "layer_add_instance() - could not find specified instance");
    EXPECT_EQ(Call("layer_add_instance", {std::string("none"), double(child->id)}).error,
              "layer_add_instance() - could not find specified layer in current room");

    struct Row {
        const char* layer;
        // The number may be an instance id or an object index. The child on the top layer matches
        // its own id, its object 2 and the parent object 1, but not object 0. An instance of
        // object 7 is on the middle layer, yet the answer is false because that object is not
        // defined.
        double what;
        bool has;
    } rows[] = {{"top", double(child->id), true}, {"ground", double(child->id), false},
                {"top", 1, true},  {"top", 2, true}, {"top", 0, false}, {"ground", 2, false},
                {"middle", 7, false}};
    for (const Row& row : rows) {
        Outcome o = Call("layer_has_instance", {std::string(row.layer), row.what});
        EXPECT_EQ(o.Kind(), RV_BOOL);
        EXPECT_EQ(o.Number() != 0, row.has) << row.layer << " " << row.what;
    }
    // A number that is neither a known instance nor an object is reported on the console, while
    // layer_add_instance raises an error for an unknown instance.
    EXPECT_EQ(Call("layer_has_instance", {std::string("top"), 123456.0}).console,
              "layer_has_instance() - could not find specified instance\n");

    const double e = ElementOf(room, child);
    Outcome ref = Call("layer_instance_get_instance", {e});
    EXPECT_EQ(RValue_RefTag(&ref.value), REFKIND_INSTANCE);
    EXPECT_EQ(ref.RefIndex(), child->id);
    // An element of another kind has no instance to give, and the answer is then the plain number
    // -4, not a reference.
    EXPECT_EQ(Call("layer_instance_get_instance", {double(Sprite(top))}).Number(), -4);

    // A room that is not running keeps a record without an instance.
    Room_ResizeList(2);
    Room_SetTemplate(1, new CRoom(), "rm_other");
    CRoom* other = Room_Data(1);
    CLayer* far = CLayerManager::AddLayer(other, 0, "far");
    CLayer* far2 = CLayerManager::AddLayer(other, 10, "far2");
    Call("layer_set_target_room", {1.0});
    // No instance has this id. In the current room that would be an error, but a room that is not
    // running accepts it and stores only the id.
    Call("layer_add_instance", {std::string("far"), 100500.0});
    Call("layer_add_instance", {std::string("far2"), 100500.0});
    // Adding the same id to a second layer moves it: the record on the first layer is gone, so an
    // instance is never on two layers of the room.
    EXPECT_EQ(far->elements.count, 0);
    ASSERT_EQ(far2->elements.count, 1);
    EXPECT_EQ(static_cast<CInstanceElement*>(far2->elements.head)->instance, nullptr);
    EXPECT_EQ(child->layer_id, top->id); // the current room is untouched

    // A record whose layer is not the one its layer's id names stays, with a console line; the
    // new record is still made.
    const int32_t far2Id = far2->id;
    // Both layers now carry the same id. The old record sits on far2, but looking up that layer's
    // id leads to far, so the check that the record is on its layer fails.
    far2->id = far->id;
    EXPECT_EQ(Call("layer_add_instance", {std::string("far"), 100500.0}).console,
              "Layer system integrity compromised, instance 100500 not on layer " + std::to_string(far->id) + "\n");
    EXPECT_EQ(far2->elements.count, 1);
    EXPECT_EQ(far->elements.count, 1);
    // The real id is put back so that the room is consistent again before it is freed.
    far2->id = far2Id;
}

// The sprite element on the same layer is there to show that these builtins act on instances only
// and leave other elements alone.
TEST_F(LayerElementBuiltinTest, LayerInstancesAreDestroyedAndSwitched)
{
    CInstance* a = OnLayer(middle);
    CInstance* b = OnLayer(middle);
    CInstance* c = OnLayer(middle);
    Sprite(middle);
    // The counter may already hold changes from earlier work, so only the growth of three, one for
    // each instance, is compared.
    const int32_t before = Instance_ActivationChangeCount(1);
    Call("instance_deactivate_layer", {std::string("middle")});
    for (CInstance* i : {a, b, c}) EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_DEACTIVATED);
    EXPECT_EQ(Instance_ActivationChangeCount(1), before + 3);
    // Already deactivated at the head: the walk stops at once.
    Call("instance_deactivate_layer", {std::string("middle")});
    Call("instance_activate_layer", {std::string("middle")});
    for (CInstance* i : {a, b, c}) EXPECT_FALSE(i->instanceFlags & INSTANCE_FLAG_DEACTIVATED);

    Call("layer_destroy_instances", {std::string("middle")});
    // The instances are only marked at this point, so their flags can still be read through the
    // pointers. Their elements have left the layer already, as the count of one below shows.
    for (CInstance* i : {a, b, c}) EXPECT_TRUE(i->instanceFlags & INSTANCE_FLAG_DESTROYED);
    ASSERT_EQ(middle->elements.count, 1);
    EXPECT_EQ(middle->elements.head->kind, LAYER_ELEMENT_SPRITE);
}

// Includes instance_activate_layer and instance_deactivate_layer, which act on layers although
// their names do not start with "layer_".
TEST_F(LayerElementBuiltinTest, EveryElementNameIsRegisteredWithItsCount)
{
    struct Row {
        const char* name;
        int argc;
    } rows[] = {
        {"layer_destroy_instances", 1}, {"layer_add_instance", 2},        {"layer_has_instance", 2},
        {"layer_get_all_elements", 1},  {"layer_get_element_layer", 1},   {"layer_get_element_type", 1},
        {"layer_element_move", 2},      {"instance_activate_layer", 1},   {"instance_deactivate_layer", 1},
        {"layer_instance_get_instance", 1},
    };
    for (const Row& row : rows) EXPECT_EQ(RegisteredArgc(row.name), row.argc) << row.name;
}
