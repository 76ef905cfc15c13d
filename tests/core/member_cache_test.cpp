// Member reads of byte code through their caches: each read keeps the object
// and cell it last found, so a read after the object's members changed must
// still give what a cold read (a unit run for the first time) gives.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "world/instance.h"
#include "bytecode_fixture.h"

using namespace bctest;
using bcasm::Asm;

namespace {

// A value holding an object (structs and instances alike).
hvl::Value Holding(VVObjectBase* o)
{
    hvl::Value v;
    v.obj = o;
    v.flags = 0;
    v.kind = RV_OBJECT;
    return v;
}

class MemberCacheTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        x = Code_Variable_FindAlloc("mc_x");
        w = Code_Variable_FindAlloc("mc_w");
    }
    void Set(VVObjectBase* o, int32_t id, const hvl::Value& v)
    {
        hvl::Set(reinterpret_cast<CInstance*>(o), VariableSlot{id == x ? "mc_x" : "mc_w", id}, v);
    }
    // The four member reads of byte code, each a unit of its own reading
    // x of the object given (argument 0, or self).
    std::vector<std::pair<const char*, std::function<std::unique_ptr<CCode>()>>> Reads()
    {
        const int32_t id = x;
        return {
            {"the struct on top", [id] {
                 Asm a; // a local pushed first: the member push runs on its own
                 a.PushArg(0).PopLocal(0).PushLocal(0).PushVar(VM_SCOPE_STACKTOP, id).Ret();
                 return a.Unit(1, 1);
             }},
            {"an argument's member", [id] {
                 Asm a;
                 a.PushArg(0).PushVar(VM_SCOPE_STACKTOP, id).Ret();
                 return a.Unit(0, 1);
             }},
            {"self's member", [id] {
                 Asm a;
                 a.PushVar(VARIABLE_TARGET_SELF, id).Ret();
                 return a.Unit(0, 1);
             }},
            {"an argument's member accumulated", [id] {
                 Asm a; // s = 0; s = s + o.x; return s
                 a.PushD(0).PopLocal(0);
                 a.PushLocal(0).PushArg(0).PushVar(VM_SCOPE_STACKTOP, id).Op(VM_OP_ADD).PopLocal(0);
                 a.PushLocal(0).Ret();
                 return a.Unit(1, 1);
             }},
        };
    }
    std::string Read(CCode* unit, VVObjectBase* o)
    {
        return Outcome([&] { return Exec(unit, {Holding(o)}, reinterpret_cast<CInstance*>(o)); });
    }
    int32_t x = -1, w = -1;
};

// Each row: the object's members before the first read, a change between
// the first read (which fills the caches) and the second, and what the
// second read gives, which a cold read must give too.
TEST_F(MemberCacheTest, ReadsAfterLayoutChangesGiveWhatAColdReadGives)
{
    struct Row {
        const char* name;
        bool instance;
        std::function<void(VVObjectBase*&)> before, change;
        const char* expected;
        const char* accumulated = nullptr; // when 0 + x gives another outcome
    };
    auto struct0 = [](VVObjectBase*& o) { o = hvl::NewStruct().obj; };
    auto inMap = [&](VVObjectBase*& o) { // x behind another member: in the member map
        struct0(o);
        Set(o, w, hvl::Value(1));
        Set(o, x, hvl::Value(5));
    };
    auto manyMore = [&](VVObjectBase*& o) { // the map grows past its first block
        for (int i = 0; i < 40; ++i) {
            const std::string name = "mc_many" + std::to_string(i);
            Set(o, Code_Variable_FindAlloc(name.c_str()), hvl::Value(i));
        }
    };
    const Row rows[] = {
        {"unchanged", false, inMap, [](VVObjectBase*&) {}, "number 5"},
        {"the inline member", false, [&](VVObjectBase*& o) { struct0(o); Set(o, x, hvl::Value(4)); },
         [&](VVObjectBase*& o) { Set(o, x, hvl::Value(6)); }, "number 6"},
        {"a member added", false, inMap, [&](VVObjectBase*& o) { Set(o, Code_Variable_FindAlloc("mc_y"), hvl::Value(2)); },
         "number 5"},
        {"the member stored again", false, inMap, [&](VVObjectBase*& o) { Set(o, x, hvl::Value(8)); }, "number 8"},
        {"removed and added again", false, inMap,
         [&](VVObjectBase*& o) {
             o->RemoveMember(x);
             Set(o, Code_Variable_FindAlloc("mc_z"), hvl::Value(3)); // takes the freed cell
             Set(o, x, hvl::Value(7));
         },
         "number 7"},
        {"inline removed, then in the map", false, [&](VVObjectBase*& o) { struct0(o); Set(o, x, hvl::Value(4)); },
         [&](VVObjectBase*& o) {
             o->RemoveMember(x);
             Set(o, w, hvl::Value(1)); // takes the inline place
             Set(o, x, hvl::Value(9));
         },
         "number 9"},
        {"the map rehashed past its first block", false, inMap, manyMore,
         "number 5"},
        {"rehashed, then removed and added", false, inMap,
         [&](VVObjectBase*& o) {
             manyMore(o);
             o->RemoveMember(x);
             Set(o, x, hvl::Value(11));
         },
         "number 11"},
        {"a string member", false, inMap, [&](VVObjectBase*& o) { Set(o, x, hvl::String("s")); }, "string s", "error: "},
        {"removed", false, inMap, [&](VVObjectBase*& o) { o->RemoveMember(x); }, "error: Variable "},
        {"freed, a new object at its address", false, inMap,
         [&](VVObjectBase*& o) {
             VVObjectBase* old = o;
             VVObjectBase::Destroy(old);
             o = hvl::NewStruct().obj;
             ASSERT_EQ(o, old) << "the struct's reuse list gives the freed block back";
             Set(o, x, hvl::Value(12)); // inline this time
             Set(o, w, hvl::Value(99)); // in the map: the freed cell of x again
         },
         "number 12"},
        {"an instance", true, [&](VVObjectBase*& o) {
             o = reinterpret_cast<VVObjectBase*>(Instance_Create(0, 0, 0));
             Set(o, w, hvl::Value(1));
             Set(o, x, hvl::Value(5));
         },
         [&](VVObjectBase*& o) {
             o->RemoveMember(x);
             Set(o, x, hvl::Value(13));
         },
         "number 13"},
    };
    // Singly: the second read steps instruction by instruction (a breakpoint
    // is set elsewhere), through the plain handlers, which share the caches
    // the runs filled.
    Asm other;
    other.PushD(0).Ret();
    std::unique_ptr<CCode> elsewhere = other.Unit();
    for (const Row& row : rows)
        for (auto& [readName, make] : Reads())
            for (const bool singly : {false, true}) {
                const char* expected = row.accumulated && readName == Reads().back().first ? row.accumulated : row.expected;
                VVObjectBase* o = nullptr;
                row.before(o);
                hvl::Value keep = Holding(o);
                std::unique_ptr<CCode> warm = make();
                Read(warm.get(), o); // fills the caches
                row.change(o);
                keep = Holding(o);
                std::unique_ptr<CCode> cold = make();
                if (singly) {
                    ASSERT_TRUE(Breakpoint_Add(elsewhere.get(), 0, nullptr));
                }
                const std::string got = Read(warm.get(), o);
                VM_ClearBreakpoints();
                const std::string where = std::string(row.name) + ", " + readName + (singly ? " singly" : "");
                EXPECT_EQ(got, Read(cold.get(), o)) << where;
                EXPECT_EQ(got.substr(0, std::strlen(expected)), expected) << where;
            }
}

// A read alternating between two objects of one unit refills its cache each
// time and gives each object's own member.
TEST_F(MemberCacheTest, ReadsOfTwoObjectsInTurnGiveEachItsOwn)
{
    hvl::Value a = hvl::NewStruct(), b = hvl::NewStruct();
    Set(a.obj, w, hvl::Value(1));
    Set(a.obj, x, hvl::Value(20));
    Set(b.obj, x, hvl::Value(30));
    for (auto& [readName, make] : Reads()) {
        std::unique_ptr<CCode> unit = make();
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(Read(unit.get(), a.obj), "number 20") << readName;
            EXPECT_EQ(Read(unit.get(), b.obj), "number 30") << readName;
        }
    }
}

} // namespace
