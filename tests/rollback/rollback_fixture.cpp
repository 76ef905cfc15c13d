/*
 * Loads a small game of four objects into a fresh runtime for a rollback test and supplies the
 * scripted events, value builders and comparison the tests work with. SetUp ties registered
 * functions to the events of the mover and the listener by name; these write short codes to
 * g_events, which tests clear and compare. The mover's Step changes the room only while g_stepping
 * is set. Encode and Decode carry single values through the state writer and reader, Save and
 * LoadState whole states, and SameValue compares what comes back. TearDown frees lists, instances
 * and room before it stops the runtime.
 */
#include "rollback/rollback_fixture.h"

#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/method.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "rollback/game_state.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_session.h"
#include "rollback/state_reader.h"
#include "rollback/state_writer.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/instance_commands.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace DataFile;

namespace rbtest
{

// Event functions append here in the order they run: D or C with the instance id, E with the
// rollback event id, S with the first_start flag, and a bare T.
std::vector<std::string> g_events;
bool g_stepping = false;
// Called from the mover's CleanUp after the event has been logged. TearDown empties it, since a
// lambda set by a test may refer to that test's locals.
std::function<void(CInstance* self)> g_onCleanUp;

namespace
{

void Heard(char what, CInstance* self)
{
    g_events.push_back(what + std::to_string(self->id));
}

HVL_FUNCTION(hvl_Object_obj_rb_mover_Destroy_0)
{
    HVL_FRAME("hvl_Object_obj_rb_mover_Destroy_0", 0);
    Heard('D', self);
    return result;
}
// The string has to match the one SetUp passes to CodeIndexOf, as that lookup ties the function to
// the object's event.
HVL_REGISTER(hvl_Object_obj_rb_mover_Destroy_0, "hvl_Object_obj_rb_mover_Destroy_0");

HVL_FUNCTION(hvl_Object_obj_rb_mover_CleanUp_0)
{
    HVL_FRAME("hvl_Object_obj_rb_mover_CleanUp_0", 0);
    Heard('C', self);
    if (g_onCleanUp) g_onCleanUp(self);
    return result;
}
HVL_REGISTER(hvl_Object_obj_rb_mover_CleanUp_0, "hvl_Object_obj_rb_mover_CleanUp_0");

// While a test lets it, each Step of a mover changes the room: it moves,
// counts, keeps a variable per tick and an array, makes a token every third
// tick (with a struct) and destroys the oldest token every fourth.
HVL_FUNCTION(hvl_Object_obj_rb_mover_Step_0)
{
    HVL_FRAME("hvl_Object_obj_rb_mover_Step_0", 0);
    if (!g_stepping) return result;
    self->x += 1.5f;
    RValue* ticks = self->FindOrCreateMemberByName("ticks");
    // On the first Step ticks holds no number yet, so counting starts at 1.
    const int32_t t = RValue_Kind(ticks) == RV_NUMBER ? static_cast<int32_t>(ticks->val) + 1 : 1;
    self->AddReal("ticks", t);
    // Tick 3 adds tick_3 = 0.75. A new variable on each Step makes the set of members differ from
    // frame to frame.
    self->AddReal(("tick_" + std::to_string(t)).c_str(), t * 0.25);
    // Lengths run 1, 2, 0 and round again, so empty arrays occur too.
    RValue list = NewArray(t % 3);
    self->AddRValue("list", &list);
    RValue_FreeIfRef(&list);
    if (t % 3 == 0) {
        CInstance* token = Room_Current()->CreateInstance(self->x, self->y, OBJ_TOKEN);
        token->instanceFlags |= INSTANCE_FLAG_ACTIVE;
        RValue memo = NewStruct();
        memo.obj->AddReal("made_at", t);
        token->AddRValue("memo", &memo);
        RValue_FreeIfRef(&memo);
    }
    // Tick 4 destroys the token made at tick 3. Tokens already marked gone can still be linked in
    // the active list, so they are passed over, and the walk stops after one destruction.
    if (t % 4 == 0)
        for (CInstance* i = Room_Current()->active.head; i; i = i->room_list_next)
            if (i->objectIndex == OBJ_TOKEN && !(i->instanceFlags & INSTANCE_FLAGS_GONE)) {
                Instance_Destroy(i, i, -1, true, false);
                break;
            }
    return result;
}
HVL_REGISTER(hvl_Object_obj_rb_mover_Step_0, "hvl_Object_obj_rb_mover_Step_0");

// The rollback event heard, as "E<rollback_event_id>".
HVL_FUNCTION(hvl_Object_obj_rb_listener_Other_78)
{
    HVL_FRAME("hvl_Object_obj_rb_listener_Other_78", 0);
    g_events.push_back("E" + std::to_string(Rollback_Front().eventId));
    return result;
}
HVL_REGISTER(hvl_Object_obj_rb_listener_Other_78, "hvl_Object_obj_rb_listener_Other_78");

// The rollback start event heard, as "S<first_start>"; the listener's steps as "T".
HVL_FUNCTION(hvl_Object_obj_rb_listener_Other_77)
{
    HVL_FRAME("hvl_Object_obj_rb_listener_Other_77", 0);
    const RValue* first = Rollback_Front().eventParam ? Rollback_Front().eventParam->FindMemberByName("first_start")
                                                      : nullptr;
    g_events.push_back(std::string("S") + (first && RValue_AsBool(first) ? "1" : "0"));
    return result;
}
HVL_REGISTER(hvl_Object_obj_rb_listener_Other_77, "hvl_Object_obj_rb_listener_Other_77");

HVL_FUNCTION(hvl_Object_obj_rb_listener_Step_0)
{
    HVL_FRAME("hvl_Object_obj_rb_listener_Step_0", 0);
    g_events.push_back("T");
    return result;
}
HVL_REGISTER(hvl_Object_obj_rb_listener_Step_0, "hvl_Object_obj_rb_listener_Step_0");

// Same-shape walk of two graphs: things met on one side pair with things on the other.
class Same
{
  public:
    bool Values(const RValue& a, const RValue& b)
    {
        if (a.kind != b.kind) return false;
        switch (RValue_Kind(&a)) {
        case RV_NUMBER:
        case RV_BOOL:
            // NaN is unequal to itself, which the second half uses: two NaNs count as the same
            // value.
            return a.val == b.val || (a.val != a.val && b.val != b.val);
        case RV_INT32:
            return a.v32 == b.v32;
        case RV_PTR:
        case RV_INT64:
        case RV_REF:
            return a.v64 == b.v64;
        case RV_STRING:
            return std::string(RValue_GetText(&a)) == RValue_GetText(&b);
        case RV_ARRAY: {
            // With both null the values match; with one null the other must have length 0, so a
            // missing array equals an empty one.
            if (!a.arr || !b.arr)
                return !a.arr == !b.arr || (!a.arr ? b.arr->length == 0 : a.arr->length == 0);
            // Pairing before the elements are walked stops a list that holds itself: at the second
            // meeting Pair answers false and only the partner is compared.
            if (!Pair(a.arr->owner, b.arr->owner)) return Paired(a.arr->owner, b.arr->owner);
            if (a.arr->length != b.arr->length) return false;
            for (int32_t i = 0; i < a.arr->length; ++i)
                if (!Values(a.arr->items[i], b.arr->items[i])) return false;
            return true;
        }
        case RV_OBJECT:
            return Objects(a.obj, b.obj);
        default:
            return true;
        }
    }

  private:
    bool Objects(VVObjectBase* a, VVObjectBase* b)
    {
        if (!a || !b) return a == b;
        if (a->OBJECT_KIND != b->OBJECT_KIND) return false;
        // Instances must be the very same object; their members are not walked.
        if (a->OBJECT_KIND == OBJKIND_INSTANCE) return a == b;
        if (!Pair(a, b)) return Paired(a, b);
        if (a->OBJECT_KIND == OBJKIND_METHOD) {
            auto* ma = static_cast<CScriptRef*>(a);
            auto* mb = static_cast<CScriptRef*>(b);
            if (ma->nativeRoutine != mb->nativeRoutine || ma->compiledFunction != mb->compiledFunction)
                return false;
            if (RValue_Kind(&ma->boundSelf) != RValue_Kind(&mb->boundSelf)) return false;
            if (RValue_Kind(&ma->boundSelf) != RV_UNSET && !Values(ma->boundSelf, mb->boundSelf))
                return false;
        }
        // Equal counts are needed because the walk below goes over a's members alone and would not
        // see an extra one in b.
        if (a->MemberCount() != b->MemberCount()) return false;
        bool same = true;
        a->ForEachMember([&](int32_t id, RValue* cell) {
            RValue* other = b->FindOwnMember(id);
            if (!other || !Values(*cell, *other)) same = false;
        });
        return same;
    }
    // True the first time a is met (and pairs it with b).
    bool Pair(const void* a, const void* b)
    {
        for (auto& p : m_pairs)
            if (p.first == a) return false;
        m_pairs.emplace_back(a, b);
        return true;
    }
    bool Paired(const void* a, const void* b)
    {
        for (auto& p : m_pairs)
            if (p.first == a) return p.second == b;
        return false;
    }
    std::vector<std::pair<const void*, const void*>> m_pairs;
};

} // namespace

void RbTestFunction(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_InitReal(&result, 7);
}

int32_t TestFunctionIndex()
{
    int id = -1;
    // Registers the function on the first call; later calls find it by name, so it is not added
    // twice.
    if (!Code_FunctionIdByName("rb_test_function", &id)) {
        Code_Function_Add("rb_test_function", RbTestFunction, 0);
        Code_FunctionIdByName("rb_test_function", &id);
    }
    return id;
}

RValue NewStruct()
{
    RValue v{};
    RValue_NewStruct(&v);
    InitStructObject(v.obj);
    return v;
}

RValue NewArray(int32_t n)
{
    RValue v{};
    RValue_InitUndefined(&v);
    RValue_NewArray(&v, n);
    return v;
}

void SetMember(VVObjectBase* object, const char* name, const RValue& value)
{
    object->AddRValue(name, &value);
}

RValue* Member(VVObjectBase* object, const char* name)
{
    return object->FindMemberByName(name);
}

bool SameValue(const RValue& a, const RValue& b)
{
    return Same().Values(a, b);
}

std::vector<uint8_t> Encode(const RValue& value, CInstance* self)
{
    IBuffer buffer(0, BUFFER_GROW, 1);
    RollbackStateWriter writer(nullptr, 0);
    writer.WriteValue(&buffer, self, &value);
    // Only the bytes up to the position were written, and the growing buffer may be larger. They
    // are copied out because the buffer ends with this call.
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.position);
}

bool Decode(const std::vector<uint8_t>& bytes, RValue* out, CInstance* self)
{
    IBuffer buffer(const_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1,
                   false);
    // The buffer wraps bytes that are already there, so its used size is set by hand to the whole
    // size.
    buffer.usedSize = buffer.size;
    RollbackStateReader reader(nullptr, 0);
    return reader.ReadValue(&buffer, self, nullptr, out);
}

void RollbackTest::SetUp()
{
    LoaderTest::SetUp();
    StartCompiledRuntime();
    ObjectDesc mover;
    mover.name = "obj_rb_mover";
    mover.managed = true;
    mover.events = {{EVENT_DESTROY, 0, hvl::CodeIndexOf("hvl_Object_obj_rb_mover_Destroy_0")},
                    {EVENT_CLEANUP, 0, hvl::CodeIndexOf("hvl_Object_obj_rb_mover_CleanUp_0")},
                    {EVENT_STEP, 0, hvl::CodeIndexOf("hvl_Object_obj_rb_mover_Step_0")}};
    ObjectDesc token;
    token.name = "obj_rb_token";
    token.managed = true;
    ObjectDesc plain;
    plain.name = "obj_rb_plain";
    ObjectDesc listener;
    listener.name = "obj_rb_listener";
    listener.events = {{EVENT_STEP, 0, hvl::CodeIndexOf("hvl_Object_obj_rb_listener_Step_0")},
                       {EVENT_OTHER, 77, hvl::CodeIndexOf("hvl_Object_obj_rb_listener_Other_77")},
                       {EVENT_OTHER, 78, hvl::CodeIndexOf("hvl_Object_obj_rb_listener_Other_78")}};
    Writer w;
    AddGen8(w, Gen8Desc{});
    // The position in this list is the object's index, so the order has to agree with the OBJ_
    // constants the tests use.
    AddObjt(w, {mover, token, plain, listener});
    ASSERT_TRUE(LoaderTest::Load(w.Build()));
    ObjectLists_Build();
    // A room with the layer player objects go on when none is named.
    CLayerManager::AddLayer(Room_StandInEnter(640, 480), 0, "Instances");
    g_NewRoomRequest = -1;
    Run_SetRollbackFrame(0);
    // Cleared last, so that the test's log starts empty whatever setting up has raised.
    g_events.clear();
}

void RollbackTest::TearDown()
{
    g_stepping = false;
    // The hook goes before the instances do, so that no CleanUp run below can call into a finished
    // test.
    g_onCleanUp = nullptr;
    ObjectLists_Free();
    Rollback_ResetManaged();
    Instance_Reset();
    Room_StandInReset();
    g_events.clear();
    StopCompiledRuntime();
}

CInstance* RollbackTest::Make(int32_t object, float x, float y)
{
    CInstance* inst = Room_Current()->CreateInstance(x, y, object);
    inst->instanceFlags |= INSTANCE_FLAG_ACTIVE; // as after its creation events
    return inst;
}

std::vector<uint8_t> RollbackTest::Save(ManagedVector<int32_t>& ids, uint64_t frame)
{
    IBuffer buffer(0, BUFFER_GROW, 1);
    const uint8_t input[2] = {0xAB, 0xCD};
    // ids receives the instance ids that LoadState can later be given. The fixed input bytes AB CD
    // turn up again in the state summary.
    EXPECT_TRUE(Rollback_SaveState(&buffer, frame, input, 2, ids));
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.position);
}

std::string RollbackTest::LoadState(const std::vector<uint8_t>& state, const ManagedVector<int32_t>* ids)
{
    // Same size as the input Save stores. What is read back into it is dropped, as the answer is
    // the report: an empty text when there was none.
    uint8_t input[2] = {0, 0};
    return ReportOf([&] {
        Rollback_LoadState(state.data(), static_cast<int32_t>(state.size()), ids ? ids->data() : nullptr,
                           ids ? static_cast<int32_t>(ids->size()) : 0, input, 2);
    });
}

} // namespace rbtest
