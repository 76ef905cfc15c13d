// The comparison of two states: a table of state pairs, each made from a room
// before and after a change, and the lines the comparison prints for them.
#include <cmath>
#include <functional>
#include <sstream>

#include "builtins/type.h"
#include "rollback/rollback_fixture.h"
#include "rollback/state_diff.h"
#include "rollback/state_format.h"
#include "runner/runner_test_support.h"
#include "world/room.h"
#include "world/room_list.h"

using namespace rbtest;

namespace
{

// Turns room states into bytes and checks the text that comparing two such byte vectors produces.
// A test makes instances, calls State() for the base, changes the same instances and calls State()
// again, so the first call must come before the change. The shared helpers build the values that
// are hardest to set up (a struct with two holders, a bound method) and strip the report down to
// the lines that name a difference. The tests share no rooms or states of their own; within the
// table test, each case clears the room for the next.
class StateDiffTest : public RollbackTest
{
  protected:
    std::vector<uint8_t> State()
    {
        // Save fills the id list, but the comparison works from the bytes alone, so the list is
        // dropped here.
        ManagedVector<int32_t> ids;
        return Save(ids);
    }
    // A new struct {n: 1} as the member "shared" of both instances.
    static void ShareStruct(CInstance* a, CInstance* b)
    {
        RValue s = NewStruct();
        SetMember(s.obj, "n", Number(1));
        SetMember(a, "shared", s);
        SetMember(b, "shared", s);
        // Frees only the local reference. The members keep the struct alive, which the
        // shared-struct cases rely on when they later reach it through Member.
        RValue_FreeIfRef(&s);
    }
    // A method over the test function bound to self (undefined: unbound), as the member "fn".
    static void SetMethod(CInstance* holder, const RValue& self)
    {
        RValue args[2];
        // The array is declared without an initialiser, so the flags are cleared by hand and
        // args[0] gets a kind before RValue_Assign writes over it.
        args[0].flags = args[1].flags = 0;
        RValue_InitUndefined(&args[0]);
        RValue_Assign(&args[0], &self);
        RValue_InitReal(&args[1], TestFunctionIndex());
        RValue method{};
        RValue_InitUndefined(&method);
        F_Method(method, nullptr, nullptr, 2, args);
        SetMember(holder, "fn", method);
        RValue_FreeIfRef(&method);
        // Only args[0] can hold a reference; args[1] is a plain real and needs no release.
        RValue_FreeIfRef(&args[0]);
    }
    static RValue ObjectOf(VVObjectBase* o)
    {
        RValue v{};
        RValue_InitObject(&v, o);
        return v;
    }
    static std::string InstanceRef(const CInstance* i)
    {
        // The tag fills the upper 32 bits and the id the lower 32: id 100000 gives
        // 288230380446779040. The tag is widened before the shift so that no bits are lost, and
        // the id goes through uint32_t so that a negative one can't sign-extend over the tag.
        return std::to_string((uint64_t{0x4000001} << 32) | static_cast<uint32_t>(i->id));
    }
    std::string DiffBody(const std::vector<uint8_t>& base, const std::vector<uint8_t>& rollback)
    {
        // The base goes first, so its value is the left one of each printed pair.
        return Body(Rollback_DiffStates(base.data(), static_cast<int32_t>(base.size()), rollback.data(),
                                        static_cast<int32_t>(rollback.size())));
    }
    // The report without its banners and its byte-position and length lines.
    static std::string Body(const std::string& report)
    {
        std::istringstream in(report);
        std::string line, body;
        // rfind with position 0 matches only at the start of a line. Other lines beginning with
        // "Diff in", such as the instance count or paths, are therefore kept. Positions and
        // lengths are dropped because they shift with the layout of the state. A report without
        // differences gives an empty string.
        while (std::getline(in, line))
            if (line.rfind("=====", 0) != 0 && line.rfind("=========== End", 0) != 0 &&
                line.rfind("Diff at byte position", 0) != 0 && line.rfind("Diff in state len", 0) != 0)
                body += line + "\n";
        return body;
    }
};

TEST_F(StateDiffTest, IdenticalStatesPrintTheBannersAndTheirLength)
{
    // A NaN, in a field or a variable, is reported even against itself.
    CInstance* i = Make(OBJ_MOVER);
    SetMember(i, "hp", Number(NAN));
    i->x = NAN;
    const std::vector<uint8_t> a = State();
    // The whole report is checked here, not its Body. With the same buffer on both sides the byte
    // scan runs to the end, so the position equals the size, while the NaN lines come from
    // comparing values, where NaN never equals itself.
    EXPECT_EQ(Rollback_DiffStates(a.data(), static_cast<int32_t>(a.size()), a.data(),
                                  static_cast<int32_t>(a.size())),
              "============= Diff =============\nDiff at byte position " + std::to_string(a.size()) +
                  "\nInstance 0 (obj_rb_mover) diff in i_x: nan nan\nInstance 0 (obj_rb_mover) diff in "
                  "varMap.hp: nan nan\n=========== End Diff ===========\n");
}

// A damaged state whose reading raises an error: the report so far, banner
// included, is on the console before the error goes on.
TEST_F(StateDiffTest, AnErrorWhileComparingLeavesTheReportSoFarOnTheConsole)
{
    CInstance* i = Make(OBJ_MOVER);
    SetMember(i, "hp", Number(3));
    SetMember(i, "name", NewStruct());
    const std::vector<uint8_t> good = State();
    int32_t raised = 0;
    // Damages one byte after the header at a time and stops at the first damage that raises.
    for (size_t k = kStateHeaderBytes; k < good.size() && raised == 0; ++k) {
        std::vector<uint8_t> bad = good;
        // XOR with a nonzero value always changes the byte, and each round starts from a new copy,
        // so k is the only position where the two states differ.
        bad[k] ^= 0x5A;
        // A new capture for each round keeps reports of earlier, harmless damage out of the text
        // checked below.
        runner_test::ConsoleCapture console;
        bool threw = false;
        try {
            DiffStates(good.data(), static_cast<int32_t>(good.size()), bad.data(), static_cast<int32_t>(bad.size()));
        } catch (...) {
            threw = true;
        }
        // Some changed bytes still read as a valid state; those rounds prove nothing about errors
        // and are passed over.
        if (!threw) continue;
        ++raised;
        EXPECT_EQ(console.Text().rfind("============= Diff =============\nDiff at byte position " + std::to_string(k), 0),
                  0u)
            << console.Text();
    }
    EXPECT_EQ(raised, 1) << "some damage raises an error while reading";
}

TEST_F(StateDiffTest, EachKindOfDifferenceIsPrintedAsItsLine)
{
    using Change = std::function<void(CInstance * first)>;
    const struct {
        const char* name;
        // Both changes act on the same instance, the second on top of the first.
        Change before, after;
        std::string lines;
    } cases[] = {
        {"one variable", [](CInstance* i) { SetMember(i, "hp", Number(5)); },
         [](CInstance* i) { SetMember(i, "hp", Number(6)); },
         "Instance 0 (obj_rb_mover) diff in varMap.hp: 5.000000 6.000000\n"},
        {"a difference beyond single precision", [](CInstance* i) { SetMember(i, "hp", Number(1.0)); },
         [](CInstance* i) { SetMember(i, "hp", Number(1.0000000001)); }, ""},
        {"NaN against a number", [](CInstance* i) { SetMember(i, "hp", Number(NAN)); },
         [](CInstance* i) { SetMember(i, "hp", Number(1)); },
         "Instance 0 (obj_rb_mover) diff in varMap.hp: nan 1.000000\n"},
        {"a field", [](CInstance*) {}, [](CInstance* i) { i->x = 3; },
         "Instance 0 (obj_rb_mover) diff in i_x: 0.000000 3.000000\n"},
        {"kinds", [](CInstance* i) { SetMember(i, "hp", Number(5)); },
         [](CInstance* i) {
             RValue s{};
             RValue_InitString(&s, "5");
             SetMember(i, "hp", s);
             RValue_FreeIfRef(&s);
         },
         // Reported, then compared by the base value's kind: a text is no number.
         "Instance 0 (obj_rb_mover) diff in kind of rvalues of varMap.hp: 0 1\n"
         "Instance 0 (obj_rb_mover) diff in varMap.hp: 5.000000 0.000000\n"},
        {"instance counts", [](CInstance*) {}, [this](CInstance*) { Make(OBJ_TOKEN); },
         "Diff in number of instances: 1 != 2\n"},
        {"a path record on one side", [](CInstance*) {}, [](CInstance* i) { i->PathState(); },
         "Diff in paths 0: orig path exists: 0 rollback path exists: 1\n"},
        {"variables on one side only", [](CInstance* i) { SetMember(i, "hp", Number(5)); },
         [](CInstance* i) { i->RemoveMember(Code_Variable_FindAlloc("hp")); },
         "Diff in varMaps [0]: orig varMap exists: 1 rollback varMap exists: 0\n"},
        {"a struct shared by two instances, compared once",
         [this](CInstance* i) { ShareStruct(i, Make(OBJ_TOKEN)); },
         [](CInstance* i) { SetMember(Member(i, "shared")->obj, "n", Number(2)); },
         "Instance 0 (obj_rb_mover) diff in varMap.shared.varMap.n: 1.000000 2.000000\n"},
        {"a struct shared in one state and not in the other",
         [this](CInstance* i) { ShareStruct(i, Make(OBJ_TOKEN)); }, [](CInstance* i) { ShareStruct(i, i); },
         "Instance 1 (obj_rb_token) diff in graph structure: orig instance seen: 1 rollback instance seens: "
         "0\n"},
        {"an array element's struct member",
         [](CInstance* i) {
             // Only the last of three elements is set, so the expected path must carry index 2 and
             // not merely the first element.
             RValue list = NewArray(3);
             RValue s = NewStruct();
             SetMember(s.obj, "n", Number(1));
             RValue_Assign(&list.arr->items[2], &s);
             SetMember(i, "list", list);
             RValue_FreeIfRef(&s);
             RValue_FreeIfRef(&list);
         },
         [](CInstance* i) { SetMember(Member(i, "list")->arr->items[2].obj, "n", Number(4)); },
         "Instance 0 (obj_rb_mover) diff in varMap.list[2].varMap.n: 1.000000 4.000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CInstance* first = Make(OBJ_MOVER);
        c.before(first);
        const std::vector<uint8_t> base = State();
        c.after(first);
        const std::vector<uint8_t> rollback = State();
        EXPECT_EQ(Body(Rollback_DiffStates(base.data(), static_cast<int32_t>(base.size()), rollback.data(),
                                           static_cast<int32_t>(rollback.size()))),
                  c.lines);
        // Each case counts on an empty room: its mover must be Instance 0, and the instance-count
        // case expects exactly 1 against 2.
        Room_Current()->RemoveManagedInstances();
    }
}

TEST_F(StateDiffTest, MethodSelvesAreComparedAsMethodGetSelfAnswersThem)
{
    // Bound to its own instance: a reference to the same id on both sides,
    // so the instance's variables are compared once, under their own paths.
    CInstance* mover = Make(OBJ_MOVER);
    SetMethod(mover, ObjectOf(mover));
    // Ten equal variables surround the method, and only hp changes afterwards. Following the bound
    // self as an object would show up as extra lines under varMap.fn.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "hp", "i", "j"})
        SetMember(mover, name, Number(5));
    std::vector<uint8_t> base = State();
    SetMember(mover, "hp", Number(6));
    EXPECT_EQ(DiffBody(base, State()), "Instance 0 (obj_rb_mover) diff in varMap.hp: 5.000000 6.000000\n");

    // Bound to one instance and then to another: the two references, not the
    // instances' variables.
    CInstance* one = Make(OBJ_TOKEN);
    CInstance* two = Make(OBJ_TOKEN);
    SetMember(one, "n", Number(1));
    // The differing n would add a line of its own if the comparison went into the two instances.
    SetMember(two, "n", Number(2));
    SetMethod(mover, ObjectOf(one));
    // Taken again after both tokens exist; the earlier base would also report a different number
    // of instances.
    base = State();
    SetMethod(mover, ObjectOf(two));
    EXPECT_EQ(DiffBody(base, State()),
              "Instance 0 (obj_rb_mover) diff in varMap.fn: " + InstanceRef(one) + " " + InstanceRef(two) + "\n");

    // Unbound against bound to a struct: undefined (5) against a struct (6).
    RValue unbound{};
    RValue_InitUndefined(&unbound);
    SetMethod(mover, unbound);
    base = State();
    RValue s = NewStruct();
    SetMethod(mover, s);
    RValue_FreeIfRef(&s);
    // Unlike the number against text in the table, only the kinds line follows: the comparison
    // goes on by the base value's kind, and undefined holds nothing more to compare.
    EXPECT_EQ(DiffBody(base, State()), "Instance 0 (obj_rb_mover) diff in kind of rvalues of varMap.fn: 5 6\n");
}

} // namespace
