// The overlay's script side without drawing: debug references as a table of
// forms, views and sections with their handles, Copy and Paste through the
// headless clipboard, the dbg_ builtins as calls and what they add or raise,
// and the control arithmetic that must not overflow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "builtins/call_by_name.h"
#include "builtins/debug_builtins.h"
#include "builtins/sandbox.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/variable.h"
#include "debug/dbg_builtins.h"
#include "debug/debug_ref.h"
#include "debug/overlay_controls.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_views.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "support/builtin_routine.h"

namespace {

using callbyname::Arr;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;
using callbyname::Value;

// Console text gathered for the running test. SetUp empties it, so a test that searches it sees
// none of an earlier test's output.
std::string s_output;
void KeepOutput(const char* text) { s_output += text; }

class OverlayScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs before each test within one process, so the registration goes through
        // RegisterOnce while the overlay, the references and the state words are reset each time.
        // The collector must be up before the arrays and structs below are made. Tests also rely
        // on an empty reference table: the first reference they create has index 0.
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        Backend_Init(BackendChoice::Headless);
        testsupport::RegisterOnce("dbg_view", &DbgBuiltins_AddAll);
        DebugOverlay_ResetForTests();
        DbgBuiltins_Reset();
        DebugBuiltins_OverlayState() = DebugOverlayState{};
        s_output.clear();
        g_ConsoleSettings.outputCallback = KeepOutput;
        // hp = [10, 20, 30, 40, 50], n = 7, idx = 1, s = {x: 1.5}
        std::vector<Value> items;
        // hp[i] holds 10 * (i + 1), so the index can be told from the value read: 40 can only have
        // come from hp[3].
        for (int i = 1; i <= 5; ++i) items.push_back(Num(10.0 * i));
        SetGlobal("hp", *Arr(items).get());
        SetGlobal("n", *Num(7).get());
        SetGlobal("idx", *Num(1).get());
        RValue s{};
        RValue_NewStruct(&s);
        RValue x{};
        RValue_InitReal(&x, 1.5);
        s.obj->AddRValue("x", &x);
        SetGlobal("s", s);
        // Drops the local hold once the global has the struct. From here the variable s is what
        // keeps it alive.
        RValue_FreeIfRef(&s);
    }
    void TearDown() override
    {
        // Detached before the reset, so text printed while the overlay is torn down does not reach
        // s_output.
        g_ConsoleSettings.outputCallback = nullptr;
        DebugOverlay_ResetForTests();
    }

    // Tests also pass names that were never set, such as "choice" and "y", so the lookup has to
    // give a slot for those as well.
    static int32_t Slot(const char* name) { return Code_Variable_FindAlloc(name); }
    static void SetGlobal(const char* name, const RValue& v) { Variable_SetGlobal(Slot(name), ARRAY_INDEX_NONE, &v); }
    // A new struct {v: 1} in *out, and a reference to its member v.
    static int32_t StructWithV(RValue* out)
    {
        RValue_NewStruct(out);
        RValue one{};
        RValue_InitReal(&one, 1);
        out->obj->AddRValue("v", &one);
        // The reference does not keep the struct alive. The caller owns *out and must release it,
        // and the reference reads only for as long as something else holds the struct.
        return DebugRef_Create("v", out->obj, Slot("v"), kDebugRefNoIndex);
    }
    // A collection of generation g to its end.
    static void Collect(int32_t g)
    {
        GC_Collect(g);
        // The first call may leave the collection under way, so it is stepped on while the phase
        // reads 1. The guard ends the loop after 100000 steps, turning a collection that never
        // finishes into a failed check instead of a hang.
        for (int guard = 0; GC_Phase() == 1 && guard < 100000; ++guard) GC_Collect(-1);
    }
    // Reads through the variable functions and not through a debug reference, which makes it an
    // independent check of where a write landed. Pass an index only for a variable that holds an
    // array and only within its length, because v.arr is used without looking at the kind.
    static double GlobalNumber(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue v{};
        RValue_InitUndefined(&v);
        Variable_GetGlobal(Slot(name), ARRAY_INDEX_NONE, &v, false, false);
        // The number is taken before v is released, since the element belongs to the array that v
        // holds.
        double d = index == ARRAY_INDEX_NONE ? RValue_AsReal(&v) : RValue_AsReal(v.arr->ItemAt(index));
        RValue_FreeIfRef(&v);
        return d;
    }
    // Each call adds an entry to the table, even for a name used before: fifteen calls for "n"
    // take the indexes 0 to 14.
    static int32_t Global(const char* name, int32_t index = kDebugRefNoIndex)
    {
        return DebugRef_Create(name, GC_GlobalObject(), Slot(name), index);
    }
    // Counts over all views and sections, so a control shows up wherever it was put. Tests compare
    // the count before and after a call.
    static int32_t ControlCount()
    {
        int32_t n = 0;
        for (const auto& v : DebugOverlay_Views())
            for (const auto& s : v->sections) n += int32_t(s->controls.size());
        return n;
    }
    // A builtin's call: the error it raised ("" for none) and its result.
    static std::string Call(const char* name, std::vector<Value> args, Value* out = nullptr)
    {
        RValue result{};
        RValue_InitUndefined(&result);
        bool raised = false;
        std::string error;
        callbyname::CallInto(name, args, result, &raised, &error);
        // Copied out before the local result is released. This also happens when the call raised,
        // so out then receives whatever the result holds, which starts as undefined.
        if (out) RValue_Assign(out->get(), &result);
        RValue_FreeIfRef(&result);
        return raised ? error : "";
    }
};

// ---- references ---------------------------------------------------------------------------

struct RefRow {
    const char* what;
    std::function<int32_t()> make;
    const char* name;
    // Expected outcome of the read and of the write alike: where the read fails, the write must
    // fail too and leave the place unchanged.
    bool reads;
    double value;      // when the read gives a number
    double write;      // written back (NaN: no write)
    // May be null only in a row whose write is NaN, because the write check calls it without
    // testing it.
    std::function<double()> place; // where the write must land
};

// The rows run in order on the same globals, so a write in one row is seen by the next ones.
// "element chosen by a reference" writes 21 into hp[1], which is why the row after it expects to
// read 21 and not 20.
TEST_F(OverlayScripts, ReferenceFormsReadAndWriteTheirPlaces)
{
    const double none = std::nan("");
    const RefRow rows[] = {
        {"variable", [] { return Global("n"); }, "n", true, 7, 9, [] { return GlobalNumber("n"); }},
        {"variable element", [] { return Global("hp", 3); }, "hp@3", true, 40, 41, [] { return GlobalNumber("hp", 3); }},
        {"element at a fixed index", [] { return DebugRef_CreateElement(Global("hp"), 2); }, "hp@2", true, 30, 31,
         [] { return GlobalNumber("hp", 2); }},
        {"element chosen by a reference", [] { return DebugRef_CreateElementByRef(Global("hp"), Global("idx")); },
         "hp@idx", true, 20, 21, [] { return GlobalNumber("hp", 1); }},
        {"variable indexed by a reference",
         [] { return DebugRef_CreateIndexed("hp", GC_GlobalObject(), Slot("hp"), Global("idx")); }, "hp@idx", true, 21,
         22, [] { return GlobalNumber("hp", 1); }},
        {"member of a struct", [] { return DebugRef_CreateMember(Global("s"), Slot("x"), kDebugRefNoIndex); }, "s",
         true, 1.5, 2.5, [] {
             // Looks the member up on the struct itself, so the result does not depend on the
             // member reference being tested.
             RValue s{};
             RValue_InitUndefined(&s);
             Variable_GetGlobal(Slot("s"), ARRAY_INDEX_NONE, &s, false, false);
             const double d = RValue_AsReal(s.obj->FindMemberByName("x"));
             RValue_FreeIfRef(&s);
             return d;
         }},
        {"element of a base that holds no array", [] { return DebugRef_CreateElement(Global("n"), 0); }, "n@0", false,
         0, 5, [] { return GlobalNumber("n"); }},
        {"element past the array's end", [] { return DebugRef_CreateElement(Global("hp"), 99); }, "hp@99", false, 0,
         none, nullptr},
        {"negative element index", [] { return Global("hp", -4); }, "hp", false, 0, 3, [] { return GlobalNumber("hp", 0); }},
    };
    for (const RefRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Taken before the write, as the value that a refused write must leave behind. For the row
        // "n@0" it is 9, written by the first row.
        const double before = row.place ? row.place() : 0;
        // References are made here and not while the table is built, so each one is created after
        // the writes of the rows before it.
        const int32_t ref = row.make();
        ASSERT_NE(DebugRef_At(ref), nullptr);
        // An index is shown as "@2", or "@idx" when a reference supplies it. A negative index
        // leaves the bare name "hp", and a member reference shows its base "s", not "x".
        EXPECT_EQ(DebugRef_At(ref)->name, row.name);
        DebugValue v;
        EXPECT_EQ(DebugRef_Read(ref, &v.v), row.reads);
        if (row.reads) {
            EXPECT_EQ(RValue_AsReal(&v.v), row.value);
        }
        // NaN compares unequal even to itself, so the no-write mark has to be tested with isnan.
        if (std::isnan(row.write)) continue;
        DebugValue w;
        RValue_AssignReal(&w.v, row.write);
        EXPECT_EQ(DebugRef_Write(ref, &w.v), row.reads);
        EXPECT_EQ(row.place(), row.reads ? row.write : before) << "the write landed elsewhere";
    }
}

TEST_F(OverlayScripts, WholeArrayAndChangingIndexSource)
{
    const int32_t whole = Global("hp");
    DebugValue v;
    ASSERT_TRUE(DebugRef_Read(whole, &v.v));
    ASSERT_EQ(RValue_Kind(&v.v), RV_ARRAY);
    EXPECT_EQ(v.v.arr->Length(), 5);

    const int32_t chosen = DebugRef_CreateElementByRef(whole, Global("idx"));
    // The reference was made while idx held 1. Reading hp[4], which is 50, shows that the index is
    // fetched at each read and not stored at creation.
    SetGlobal("idx", *Num(4).get());
    DebugValue e;
    ASSERT_TRUE(DebugRef_Read(chosen, &e.v));
    EXPECT_EQ(RValue_AsReal(&e.v), 50);
    // An index source holding the no-index value chooses the whole array.
    SetGlobal("idx", *Num(double(INT32_MIN)).get());
    DebugValue all;
    ASSERT_TRUE(DebugRef_Read(chosen, &all.v));
    ASSERT_EQ(RValue_Kind(&all.v), RV_ARRAY);
    EXPECT_EQ(all.v.arr->Length(), 5);

    const int32_t a = DebugRef_CreateMember(Global("s"), Slot("x"), kDebugRefNoIndex);
    // y is not a member of s. Only the name is compared here, so the second reference is created
    // but not read.
    const int32_t b = DebugRef_CreateMember(DebugRef_At(a)->base, Slot("y"), kDebugRefNoIndex);
    EXPECT_EQ(DebugRef_At(a)->name, DebugRef_At(b)->name) << "member references carry the base's name";
}

// Two references depend on one struct: ref names its member v directly, and built goes through ref
// as its base. Once the struct is collected both must report failure, and the write must be
// refused as well.
TEST_F(OverlayScripts, FreedTargetReadsAndWritesFalse)
{
    RValue lost{};
    const int32_t ref = StructWithV(&lost);
    const int32_t built = DebugRef_CreateElement(ref, kDebugRefNoIndex);
    DebugValue v;
    EXPECT_TRUE(DebugRef_Read(ref, &v.v));
    // The last hold on the struct. The read above had to come first, to show that the reference
    // worked while the struct was alive.
    RValue_FreeIfRef(&lost);
    // The struct was just made and has been through no collection, so a pass over generation 0 is
    // enough to reach it.
    Collect(0);
    RValue one{};
    RValue_InitReal(&one, 1);
    DebugValue after;
    EXPECT_FALSE(DebugRef_Read(ref, &after.v));
    EXPECT_FALSE(DebugRef_Read(built, &after.v));
    EXPECT_FALSE(DebugRef_Write(ref, &one));
}

// A drop-down's valued items keep a struct among them for the collector as
// long as the list lives, and let it go with the list.
TEST_F(OverlayScripts, ADropDownKeepsItsStructItemsWhileItLives)
{
    RValue item{};
    // Serves as a probe: reading it succeeds only while the struct is alive, so the test can watch
    // the struct without holding it.
    const int32_t member = StructWithV(&item);
    const int32_t bound = DebugRef_Create("choice", GC_GlobalObject(), Slot("choice"), kDebugRefNoIndex);
    RValue values[2] = {};
    RValue_CopyConstruct(&values[0], &item);
    RValue_InitReal(&values[1], 2);
    DebugOverlay_AddDropDownValues(nullptr, bound, {}, values, 2);
    // Both local holds go before the collection. What still keeps the struct must then be the
    // list's own copy of the value.
    RValue_FreeIfRef(&values[0]);
    RValue_FreeIfRef(&item);
    Collect(4);
    DebugValue v;
    EXPECT_TRUE(DebugRef_Read(member, &v.v)) << "the list keeps its struct";
    DebugOverlay_ClearViews();
    // Generation 4 again, because a struct that has lived through the first collection may have
    // moved on to an older generation.
    Collect(4);
    DebugValue after;
    EXPECT_FALSE(DebugRef_Read(member, &after.v)) << "and lets it go with the list";
}

// Fifteen references fit the first capacity and the sixteenth, with index 15, makes the table grow
// to 22, half as much again: 15 + 7.
TEST_F(OverlayScripts, TableGrowsAtTheSixteenthReference)
{
    std::vector<int32_t> made;
    for (int i = 0; i < 15; ++i) made.push_back(Global("n"));
    EXPECT_EQ(DebugRef_Capacity(), 15);
    made.push_back(Global("hp", 1));
    EXPECT_EQ(DebugRef_Capacity(), 22);
    EXPECT_EQ(made.back(), 15);
    // Reads the old entries as well as the new one, since a growth that lost or damaged the first
    // fifteen would not show in the capacity.
    for (int32_t r : made) {
        DebugValue v;
        EXPECT_TRUE(DebugRef_Read(r, &v.v)) << "reference " << r << " after growth";
    }
}

// ---- views and sections ---------------------------------------------------------------------

TEST_F(OverlayScripts, ControlsFindTheirViewAndSection)
{
    const int32_t n = Global("n");
    // No view exists yet, so adding the first control has to create both a view and a section,
    // each named "Default".
    DebugOverlay_AddCheckBox(nullptr, n);
    ASSERT_EQ(DebugOverlay_Views().size(), 1u);
    // The list holds its views through pointers, so this reference stays good while more views are
    // added below.
    const DBGView& def = *DebugOverlay_Views()[0];
    EXPECT_EQ(def.name, "Default");
    EXPECT_EQ(def.x, -1);
    EXPECT_EQ(def.y, -1);
    EXPECT_EQ(def.width, 500);
    EXPECT_EQ(def.height, 400);
    ASSERT_EQ(def.sections.size(), 1u);
    EXPECT_EQ(def.sections[0]->name, "Default");
    EXPECT_TRUE(def.sections[0]->open);
    // Both bits of the mask must be set, and other bits are ignored. SetUp cleared the state, so
    // they were set by adding the control.
    EXPECT_EQ(DebugBuiltins_OverlayState().flags & 0x40000100u, 0x40000100u);

    // A second view takes the next controls; the first keeps its section.
    DBGView* second = DebugOverlay_AddView("Same", true, -1, 200, 300, 200);
    DBGView* third = DebugOverlay_AddView("Same", true, -1, -1, 300, 200);
    EXPECT_NE(second->controlId, third->controlId) << "equal names are separate views";
    DBGSection* a = DebugOverlay_AddSection("A", true);
    DBGSection* b = DebugOverlay_AddSection("B", false);
    EXPECT_EQ(def.sections.size(), 1u);
    // Kept as a number because the section is gone after its deletion, when a can no longer be
    // used to ask for its id.
    const int32_t aId = a->controlId;
    // Deleting the current section: the next control goes to the new last one.
    EXPECT_TRUE(DebugOverlay_DeleteSection(b->controlId));
    // B was current and has been deleted, so the watch must go to A, now the last section of the
    // third view.
    DebugOverlay_AddWatch(nullptr, n);
    EXPECT_EQ(third->sections.back()->controlId, aId);
    EXPECT_EQ(third->sections.back()->controls.size(), 1u);
    EXPECT_TRUE(DebugOverlay_DeleteSection(aId));
    EXPECT_FALSE(DebugOverlay_DeleteSection(aId)) << "deleting twice";
    // The third view is still current but has no section left, so a "Default" one is created in it
    // for this watch.
    DebugOverlay_AddWatch(nullptr, n);
    ASSERT_EQ(third->sections.size(), 1u);
    EXPECT_EQ(third->sections[0]->name, "Default");
    // Deleting the current view: the previous one takes the controls.
    EXPECT_TRUE(DebugOverlay_DeleteView(third->controlId));
    DebugOverlay_AddWatch(nullptr, n);
    EXPECT_EQ(second->sections.size(), 1u);
    // What remains is the check box in the first view and the last watch in the second. Of the two
    // watches put in the third view, one went with section A and the other with the view.
    EXPECT_EQ(ControlCount(), 2) << "the deleted sections took their controls";
}

TEST_F(OverlayScripts, StaleHandlesNameNothing)
{
    Value first, second;
    ASSERT_EQ(Call("dbg_view", {Str("one"), Num(1)}, &first), "");
    ASSERT_EQ(RValue_Kind(first.get()), RV_PTR);
    Value section;
    ASSERT_EQ(Call("dbg_section", {Str("sec")}, &section), "");
    Value yes;
    Call("dbg_view_exists", {first}, &yes);
    EXPECT_TRUE(RValue_AsBool(yes.get()));
    Call("dbg_view_delete", {first});
    Call("dbg_view_exists", {first}, &yes);
    EXPECT_FALSE(RValue_AsBool(yes.get()));
    Call("dbg_section_exists", {section}, &yes);
    EXPECT_FALSE(RValue_AsBool(yes.get())) << "the view's sections went with it";
    // A new view never answers to the old handle.
    ASSERT_EQ(Call("dbg_view", {Str("two"), Num(1)}, &second), "");
    // Deletes through the old handle a second time, now that a new view exists. The call must not
    // remove "two", even if that view took the place of "one" in the list.
    Call("dbg_view_delete", {first});
    Call("dbg_view_exists", {second}, &yes);
    EXPECT_TRUE(RValue_AsBool(yes.get()));
    Call("dbg_view_exists", {Num(1)}, &yes);
    EXPECT_FALSE(RValue_AsBool(yes.get())) << "only pointer values are handles";
}

TEST_F(OverlayScripts, CopyAndPasteMoveValuesAsJson)
{
    SetGlobal("paused", *callbyname::Bool(false).get());
    SetGlobal("speed", *Num(2.5).get());
    DebugOverlay_AddCheckBox(nullptr, Global("paused"));
    DebugOverlay_AddSlider(nullptr, Global("speed"), 0, 10, -1);
    // A button has no value of its own, so Copy must leave it out although it was created with a
    // reference to n.
    DebugOverlay_AddButton("no value", Global("n"), 150, 25);
    DBGSection& section = *DebugOverlay_Views()[0]->sections[0];
    section.Copy();
    const std::string text = Platform_Backend().GetClipboardText();
    // Members are keyed by the reference's name and stand in the order the controls were added.
    EXPECT_EQ(text, "{\n  \"paused\":false,\n  \"speed\":2.5\n}");

    // Both globals are changed first, so finding false and 2.5 again proves that Paste wrote them.
    SetGlobal("paused", *callbyname::Bool(true).get());
    SetGlobal("speed", *Num(9).get());
    section.Paste();
    EXPECT_EQ(GlobalNumber("paused"), 0);
    EXPECT_EQ(GlobalNumber("speed"), 2.5);

    // Text that is no JSON object changes nothing.
    for (const char* bad : {"", "not json", "[1, 2]", "{\"speed\": 1", "{\"Speed\": 4}"}) {
        Platform_Backend().SetClipboardText(bad);
        section.Paste();
        EXPECT_EQ(GlobalNumber("speed"), 2.5) << bad;
    }
}

TEST_F(OverlayScripts, CommandLineShowsTheOverlay)
{
    // The two options add up: 0x40000002 and 0x40000010 together give 0x40000012. Only -debug also
    // changes windowState, so the last row has the same collapsed value as -debug alone.
    const struct {
        const char* line;
        uint32_t flags, collapsed;
    } rows[] = {{"zindle", 0, 0},
                {"zindle -debug", 0x40000002u, 0x40000002u},
                {"zindle -audiodebug", 0x40000010u, 0},
                {"zindle -debug -audiodebug", 0x40000012u, 0x40000002u}};
    for (const auto& row : rows) {
        DebugBuiltins_OverlayState() = DebugOverlayState{};
        g_CommandLine = CommandLineSettings{}; // each line a run of its own: -debug's words outlive a parse
        CommandLine_ParseInto(g_CommandLine, row.line);
        DebugOverlay_TakeCommandLine();
        EXPECT_EQ(DebugBuiltins_OverlayState().flags, row.flags) << row.line;
        EXPECT_EQ(DebugBuiltins_OverlayState().windowState, row.collapsed) << row.line;
    }
    CommandLine_ParseInto(g_CommandLine, "zindle");
    DebugBuiltins_OverlayState() = DebugOverlayState{};
}

// ---- the builtins ------------------------------------------------------------------------------

TEST_F(OverlayScripts, BuiltinsAddControlsOrRaiseTheirErrors)
{
    Value r;
    // The scope -5 stands for the global variables, so r refers to the global n.
    ASSERT_EQ(Call("ref_create", {Num(-5), Str("n")}, &r), "");
    ASSERT_EQ(RValue_Kind(r.get()), RV_REF);
    Value other = Ref(0x1000001, 0); // a sprite
    Value script = Ref(0x1000005, 99999);
    Value plainStruct;
    RValue_NewStruct(plainStruct.get());
    struct Row {
        const char* builtin;
        std::vector<Value> args;
        // Also checked for calls that raise: a list of references is worked through in order, and
        // controls added before the bad entry stay.
        int32_t controls; // added by the call
        // Empty when nothing may be raised, otherwise a piece of the expected message.
        const char* error;
    };
    // In Arr({r, Num(-1)}) the first check box is added before the second entry raises, and
    // "argument 2" is that entry's place in the array. The "max is 15" matches the table's
    // capacity, not the number of references made. An empty item array and a button naming no
    // function add nothing and raise nothing, whereas a struct in the function's place raises.
    // Slider bounds of 1e12 and a step of 3e9 lie outside 32 bits and must still be accepted.
    const Row rows[] = {
        {"dbg_checkbox", {Arr({r, r, r})}, 3, ""},
        {"dbg_colour", {r, Str("tint")}, 1, ""},
        {"dbg_color", {r}, 1, ""},
        {"dbg_watch", {r}, 1, ""},
        {"dbg_slider", {r, Num(0), Num(10), Str("s"), Num(0)}, 1, ""},
        {"dbg_slider", {r}, 1, ""},
        {"dbg_slider_int", {r, Num(-1e12), Num(1e12), Value(), Num(3e9)}, 1, ""},
        {"dbg_slider_int", {r}, 1, ""},
        {"dbg_text", {Num(42)}, 1, ""},
        {"dbg_text", {r}, 1, ""},
        {"dbg_text_separator", {Str("title"), Num(1)}, 1, ""},
        {"dbg_text_input", {r, Str("lbl"), Str("i")}, 1, ""},
        {"dbg_same_line", {}, 1, ""},
        {"dbg_drop_down", {r, Str("Easy,Normal,Hard")}, 1, ""},
        {"dbg_drop_down", {r, Arr({Str("a"), Str("b")}), Arr({Str("A"), Str("B")}), Str("pick")}, 1, ""},
        {"dbg_drop_down", {r, Arr({})}, 0, ""},
        {"dbg_drop_down", {r, Str("a,b"), Arr({Str("x")})}, 0,
         "dbg_drop_down :: when value array is not provided, label array is not supported."},
        {"dbg_button", {Str("Go"), Str("not a function")}, 0, ""},
        {"dbg_button", {Str("Go"), script}, 0, "argument 1 needs to be function"},
        {"dbg_button", {Str("Go"), plainStruct}, 0, "argument 1 needs to be function"},
        {"dbg_sprite_button", {plainStruct, r, r}, 0, "argument 0 needs to be function"},
        {"dbg_sprite_button", {script, r, r}, 0, "argument 0 needs to be function"},
        {"dbg_button", {Str("Go"), r}, 1, ""},
        {"dbg_sprite", {r, r}, 1, ""},
        {"dbg_checkbox", {Num(99)}, 0, "dbg_checkbox argument 1 invalid reference to (dbgref) - requested 99 max is 15"},
        {"dbg_checkbox", {Arr({r, Num(-1)})}, 1, "dbg_checkbox argument 2 invalid reference to (dbgref) - requested -1 max is 15"},
        {"dbg_checkbox", {other}, 0, "dbg_checkbox argument 1 incorrect type (sprite) expecting a dbgref"},
        {"ref_create", {other, Str("n")}, 0, "argument 0 invalid handle, expecting dbgref got sprite"},
        {"ref_create", {r, other}, 0, "argument 1 invalid handle, expecting dbgref got sprite"},
        {"ref_create", {Num(-4), Str("n")}, 0, "Unable to create a ref"},
        {"ref_create", {}, 0, "Unable to create a ref"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.builtin);
        // Controls from earlier rows stay in the overlay, so only the difference counts for this
        // row.
        const int32_t before = ControlCount();
        const std::string error = Call(row.builtin, row.args);
        EXPECT_NE(error.find(row.error), std::string::npos) << "raised: " << error;
        // Searching for an empty text succeeds in any string, so the check above cannot catch an
        // unexpected error. Rows that expect none are compared exactly.
        if (!*row.error) {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(ControlCount() - before, row.controls);
    }
}

TEST_F(OverlayScripts, RefCreateBuildsOnReferences)
{
    Value hp, elem, member, byRef, idx;
    Call("ref_create", {Num(-5), Str("hp"), Num(2)}, &hp);
    EXPECT_EQ(DebugRef_At(RValue_RefIndex(hp.get()))->name, "hp@2");
    Value whole;
    Call("ref_create", {Num(-5), Str("hp")}, &whole);
    // The base is now a reference and not a scope. A number after it picks an element (3 gives
    // 40), a second reference supplies the index (idx holds 1, giving 20), and a string names a
    // struct member.
    Call("ref_create", {whole, Num(3)}, &elem);
    Call("ref_create", {Num(-5), Str("idx")}, &idx);
    Call("ref_create", {whole, idx}, &byRef);
    Value s;
    Call("ref_create", {Num(-5), Str("s")}, &s);
    Call("ref_create", {s, Str("x")}, &member);
    const struct {
        Value* ref;
        double want;
    } reads[] = {{&hp, 30}, {&elem, 40}, {&byRef, 20}, {&member, 1.5}};
    for (const auto& r : reads) {
        DebugValue v;
        // The value handed to scripts carries the table index, which is what the DebugRef
        // functions take.
        ASSERT_TRUE(DebugRef_Read(RValue_RefIndex(r.ref->get()), &v.v));
        EXPECT_EQ(RValue_AsReal(&v.v), r.want);
    }
    EXPECT_EQ(DebugRef_At(RValue_RefIndex(member.get()))->name, "s");
}

TEST_F(OverlayScripts, FontFilesAreCheckedBeforeTheyAreQueued)
{
    // The process id in the name keeps test runs side by side from sharing a folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hv_overlay_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Only the folder of this path matters here; no data.win is written.
    Sandbox_InitWorkingDirectory((dir / "data.win").c_str());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // builtin looks at the file.
    std::ofstream(dir / "junk.ttf") << "this is not a font";
    EXPECT_EQ(Call("dbg_add_font_glyphs", {Str("missing.ttf")}), "");
    EXPECT_EQ(Call("dbg_add_font_glyphs", {Str("junk.ttf"), Num(16), Num(5)}), "");
    // The path climbs out of the game's folder, and it is turned down as quietly as a missing file
    // or one that is no font.
    EXPECT_EQ(Call("dbg_add_font_glyphs", {Str("../../etc/passwd")}), "");
    EXPECT_EQ(DbgFont_QueuedCount(), 0);
    EXPECT_EQ(s_output.find("dbg_add_font_glyphs"), std::string::npos) << "refusals are silent: " << s_output;
    // Needs the DejaVu font installed at this path; without it copy_file throws and the test
    // fails.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "real.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Call("dbg_add_font_glyphs", {Str("real.ttf"), Num(13), Num(0)}), "");
    EXPECT_EQ(DbgFont_QueuedCount(), 1);

    // The save area is looked at before the game's folder: its font is queued
    // although the game's file of that name is no font.
    const std::filesystem::path save = dir / "save";
    std::filesystem::create_directories(save);
    const std::string saveText = save.string() + "/";
    // savePrefix is a bare pointer into saveText, so the old one must be put back before that
    // string goes out of scope. The checks in between are EXPECTs, so a failing one does not skip
    // the restore.
    const char* const savedPrefix = Sandbox_Paths().savePrefix;
    Sandbox_Paths().savePrefix = saveText.c_str();
    std::filesystem::copy_file(dir / "real.ttf", save / "junk.ttf");
    EXPECT_EQ(Call("dbg_add_font_glyphs", {Str("junk.ttf"), Num(13), Num(0)}), "");
    // The game's junk.ttf was refused earlier, so a second queued font can only be the copy in the
    // save area.
    EXPECT_EQ(DbgFont_QueuedCount(), 2);
    Sandbox_Paths().savePrefix = savedPrefix;
    DbgBuiltins_Reset();
    std::filesystem::remove_all(dir);
}

// ---- arithmetic of the controls --------------------------------------------------------------

TEST_F(OverlayScripts, SliderStepsFramesAndTextsStayInRange)
{
    int32_t steps = -1, count = -1;
    EXPECT_FALSE(DebugOverlay_SliderSteps(1, 0, 10, 0, &steps, &count)) << "step 0 is continuous";
    // The range divided by the step is about 1.8e308, far beyond what the 32-bit count can hold.
    EXPECT_FALSE(DebugOverlay_SliderSteps(1, 2.2250738585072014e-308, 1.7976931348623157e308, 1, &steps, &count));
    EXPECT_FALSE(DebugOverlay_SliderSteps(1, 0, 1e10, 1, &steps, &count)) << "more than 2^31 - 1 steps";
    // count is the range over the step, 10 / 0.5 = 20, and steps is the value's distance from the
    // minimum, 2.5 / 0.5 = 5.
    ASSERT_TRUE(DebugOverlay_SliderSteps(2.5, 0, 10, 0.5, &steps, &count));
    EXPECT_EQ(count, 20);
    EXPECT_EQ(steps, 5);
    // The count of 20 is in range but the value lies 2e299 steps away, so steps is clamped instead
    // of being converted out of range.
    ASSERT_TRUE(DebugOverlay_SliderSteps(1e300, 0, 100, 5, &steps, &count));
    EXPECT_EQ(steps, INT32_MAX) << "saturated";
    // A maximum below the minimum is still stepped, the slider running the other way.
    ASSERT_TRUE(DebugOverlay_SliderSteps(8, 10, 0, 2, &steps, &count));
    // (0 - 10) / 2 = -5 and (8 - 10) / 2 = -1, so both keep the sign of the reversed range.
    EXPECT_EQ(count, -5);
    EXPECT_EQ(steps, -1);

    // Colours by their low 32 bits, whatever kind holds them.
    RValue colour{};
    // As a number this is 2164195328, above INT32_MAX, so a direct conversion to a signed 32-bit
    // integer would be out of range.
    RValue_InitReal(&colour, double(0x80FF0000u));
    EXPECT_EQ(DebugOverlay_ColourBits(&colour), 0x80FF0000u);
    RValue_InitInt64(&colour, 0x1FFEEDDCCLL);
    EXPECT_EQ(DebugOverlay_ColourBits(&colour), 0xFFEEDDCCu);
    RValue_InitReal(&colour, 255);
    EXPECT_EQ(DebugOverlay_ColourBits(&colour), 255u);

    const struct {
        int32_t frame, count, want;
    } frames[] = {{7, 4, 3}, {-1, 4, 3}, {-8, 4, 0}, {3, 0, -1}, {INT32_MIN, 3, 1}};
    // The result lies in 0 to count - 1 for negative frames too: -1 % 4 is -1 in C++, and adding 4
    // gives 3. INT32_MIN % 3 is -2, which becomes 1. With no frames the answer is -1, and no
    // division by zero may happen.
    for (const auto& f : frames) EXPECT_EQ(DebugOverlay_WrapFrame(f.frame, f.count), f.want) << f.frame;

    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
    const std::string cut = DebugOverlay_FitTextInput(accents);
    // The input is 600 characters of two bytes each. 1022 bytes hold exactly 511 of them, so the
    // cut does not split a character.
    EXPECT_EQ(cut.size(), 1022u);
    EXPECT_EQ(DebugOverlay_FitTextInput("short"), "short");

    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
    DebugOverlay_ParseItems("Low:10,Mid,High:50", &texts, &numbers);
    EXPECT_EQ(texts, (std::vector<std::string>{"Low", "Mid", "High"}));
    // An item without a number takes the previous one plus 1, so Mid gets 11 after Low's 10.
    EXPECT_EQ(numbers, (std::vector<int64_t>{10, 11, 50}));
    DebugOverlay_ParseItems(" a , b:x", &texts, &numbers);
    EXPECT_EQ(texts, (std::vector<std::string>{" a ", " b"}));
    // Spaces in the texts are kept. The "x" after the colon is no number and gives 0, where an
    // item without a colon would have received 1. Both vectors are reused, so the call must
    // replace their old contents.
    EXPECT_EQ(numbers, (std::vector<int64_t>{0, 0}));
}

} // namespace
