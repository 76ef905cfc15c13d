// Shared set-up of the query, collision, instance and motion builtin tests:
// a game of four objects (a solid wall, a ball with a child object, a probe),
// a current room, a 16 x 16 sprite, the builtins registered, and calls of
// builtins by name with a chosen self.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "builtins/ds_list.h"
#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/value.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "loader_fixture.h"
#include "runner/event.h"
#include "runner/event_lists.h"
#include "runner/instance_builtins.h"
#include "runner/instance_commands.h"
#include "runner/motion_grid.h"
#include "world/collision_shape.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "world/sprite_fixture.h"
#include "support/builtin_routine.h"

namespace query_test
{

enum : int32_t { QOBJ_WALL = 0, QOBJ_BALL = 1, QOBJ_CHILD = 2, QOBJ_PROBE = 3 };

// Script arguments owned by the test.
class ScriptArgs
{
  public:
    ScriptArgs& Num(double d)
    {
        RValue v{};
        RValue_InitReal(&v, d);
        m_values.push_back(v);
        return *this;
    }
    ScriptArgs& Str(const char* s)
    {
        RValue v{};
        v.flags = 0;
        RValue_InitString(&v, s);
        m_values.push_back(v);
        return *this;
    }
    ScriptArgs& Ref(uint32_t tag, int32_t index)
    {
        RValue v{};
        RValue_InitRefTag(&v, tag, index);
        m_values.push_back(v);
        return *this;
    }
    ScriptArgs& Value(const RValue& source)
    {
        RValue v{};
        RValue_InitUndefined(&v);
        RValue_Assign(&v, &source);
        m_values.push_back(v);
        return *this;
    }
    ~ScriptArgs()
    {
        for (RValue& v : m_values) RValue_FreeIfRef(&v);
    }
    RValue* Data() { return m_values.data(); }
    int Count() const { return int(m_values.size()); }

  private:
    std::vector<RValue> m_values;
};

// A builtin's answer and the error it reported ("" for none).
struct CallResult {
    RValue value{};
    std::string error;
    CallResult() { RValue_InitUndefined(&value); }
    ~CallResult() { RValue_FreeIfRef(&value); }
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    // Undefined reads as NaN (no conversion error).
    double Num() const { return RValue_Kind(&value) == RV_UNDEFINED ? std::nan("") : RValue_AsReal(&value); }
    bool IsInstance(int32_t id) const
    {
        return RValue_Kind(&value) == RV_REF && RValue_RefTag(&value) == REFKIND_INSTANCE &&
               RValue_RefIndex(&value) == id;
    }
    bool IsNoone() const { return RValue_Kind(&value) == RV_NUMBER && value.val == -4; }
};

inline void CallInto(CallResult& r, CInstance* self, const char* name, ScriptArgs& args, CInstance* other = nullptr)
{
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) {
        ADD_FAILURE() << "no builtin named " << name;
        return;
    }
    const BuiltinEntry* e = Code_Function_Entry(id);
    try {
        e->routine(r.value, self, other, args.Count(), args.Data());
    } catch (const VVHVLException& ex) {
        r.error = ex.Message();
    }
}

class QueryTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();
        DataFile::ObjectDesc wall;
        wall.name = "obj_qwall";
        wall.solid = true;
        DataFile::ObjectDesc ball;
        ball.name = "obj_qball";
        ball.events = BallEvents();
        DataFile::ObjectDesc child;
        child.name = "obj_qchild";
        child.parent = QOBJ_BALL;
        DataFile::ObjectDesc probe;
        probe.name = "obj_qprobe";
        DataFile::Writer w;
        DataFile::AddGen8(w, DataFile::Gen8Desc{});
        DataFile::AddObjt(w, {wall, ball, child, probe});
        ASSERT_TRUE(Load(w.Build())) << Error();
        CreateColPairs();
        room = Room_StandInEnter(640, 480);
        g_NewRoomRequest = -1;
        TestSprite_Define(0, 16, 16, 0, 0, 1);
        Collision_Reset();
        testsupport::RegisterOnce("place_meeting", &InstanceBuiltins_Register);
        testsupport::RegisterOnce("ds_list_create", &Function_Data_Structures_Init);
    }
    void TearDown() override
    {
        Collision_Reset();
        Instance_Reset();
        Room_StandInReset();
        Sprite_FreeAll();
        Command_ReleaseCaches();
        Grid_FreeAll();
        g_InstanceTrackAll = false;
        g_CollisionCompatMode = false;
        StopCompiledRuntime();
    }
    // Events of obj_qball; a test that wants them defines the handlers.
    virtual std::vector<DataFile::EventDesc> BallEvents() { return {}; }

    // An instance of the object at (x, y) with the 16 x 16 sprite, its box current.
    static CInstance* Make(float x, float y, int32_t object)
    {
        CInstance* i = Instance_Create(x, y, object);
        i->sprite_index = 0;
        i->RefreshBoundingBox();
        return i;
    }
    // A new ds_list's index.
    static int32_t NewList()
    {
        ScriptArgs none;
        CallResult r;
        CallInto(r, nullptr, "ds_list_create", none);
        return int32_t(r.Num());
    }
    static CDS_List* ListOf(int32_t index)
    {
        DsLock lock;
        return DS_GetList(index);
    }
    // The instance ids a ds_list holds, in order.
    static std::vector<int32_t> ListIds(int32_t index)
    {
        std::vector<int32_t> ids;
        CDS_List* l = ListOf(index);
        for (int32_t i = 0; l && i < l->Size(); ++i) ids.push_back(RValue_RefIndex(l->GetItem(i)));
        return ids;
    }

    CRoom* room = nullptr;
};

} // namespace query_test
