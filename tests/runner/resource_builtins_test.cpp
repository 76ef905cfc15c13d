// The resource builtin family: its names in order, asset lookups of every
// kind, script_execute and script_execute_ext, the tag builtins over the
// TAGS chunk, the LANG chunk, and the room resource builtins, all over a
// data file built with the writer.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_table.h"
#include "core/value.h"
#include "datafile/backgrounds.h"
#include "datafile/code.h"
#include "datafile/damage.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/paths.h"
#include "datafile/rooms.h"
#include "datafile/timelines.h"
#include "datafile/tags.h"
#include "loader_fixture.h"
#include "runner/asset_registry.h"
#include "runner/language.h"
#include "runner/resource_builtins.h"
#include "runner/resource_groups.h"
#include "runner/tag_manager.h"
#include "runner_test_support.h"
#include "runner_values.h"
#include "support/resource_family.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"
#include "world/timeline.h"
#include "support/builtin_routine.h"

// function rb_digits() { var s = 0; for (var i = 0; i < argument_count; i++) s = s * 10 + argument[i]; return s; }
HVL_SCRIPT(rb_digits)
{
    // Each argument shifts the sum one decimal place, so the answer shows both how many arguments
    // arrived and in what order: 4 and 2 give 42, the items of [1, 2, 3] give 123, and no argument
    // at all gives 0.
    double s = 0;
    for (int i = 0; i < argument.Count(); ++i) s = s * 10 + RValue_AsReal(&argument[i]);
    return hvl::Return(result, s);
}

// function rb_Thing() constructor { }
HVL_CONSTRUCTOR(rb_Thing)
{
    return result;
}

// function rb_Broken() constructor { throw "broken"; }
HVL_CONSTRUCTOR(rb_Broken)
{
    // The report reaches Call as a VVHVLException with the text "broken", so the constructor is
    // left before it has finished. The test of PendingNewCount depends on that early exit.
    Runtime_ReportError("broken");
    return result;
}

namespace resource_test {

using namespace DataFile;

using runner_test::Val;

Val N(double d) { return Val::Num(d); }
Val S(const char* s) { return Val::Str(s); }
// Takes the bare asset kind and adds the tag base, so kind 3 and index 2 show as ref1000003:2.
// Instance references do not use this base and are built with Val::Ref directly.
Val Ref(uint32_t kind, int32_t index) { return Val::Ref(kAssetRefTagBase + kind, index); }

// The value as short text: numbers, strings in quotes, refs as kind:index,
// int64 as i64:hex, arrays in brackets, structs as "struct".
std::string Show(const RValue* v)
{
    // Turns a value into one string so that a whole answer, nested arrays included, can be
    // compared with a single EXPECT_EQ. The kinds are written differently on purpose: a number 1,
    // a bool true and an int64 i64:1 never compare equal.
    std::ostringstream out;
    switch (RValue_Kind(v)) {
    case RV_NUMBER: {
        char text[32];
        // With %.15g a whole number prints without a decimal point, so 42.0 reads "42" and can be
        // matched against std::to_string of an integer.
        std::snprintf(text, sizeof text, "%.15g", v->val);
        out << text;
        break;
    }
    case RV_STRING: out << '"' << RValue_GetText(v) << '"'; break;
    // The tag is written in hex and the stream is set back to decimal before the index, otherwise
    // index 100000 would print as 186a0.
    case RV_REF: out << std::hex << "ref" << RValue_RefTag(v) << std::dec << ':' << RValue_RefIndex(v); break;
    case RV_INT64: out << std::hex << "i64:" << v->v64; break;
    case RV_BOOL: out << (v->val != 0 ? "true" : "false"); break;
    case RV_UNDEFINED: out << "undefined"; break;
    case RV_ARRAY: {
        out << '[';
        // Show calls itself for each item, so arrays within arrays are bracketed at each level.
        // The separator goes before each item but the first, which leaves an empty array as "[]".
        for (int32_t i = 0; i < v->arr->length; ++i) out << (i ? ", " : "") << Show(v->arr->ItemAt(i));
        out << ']';
        break;
    }
    case RV_OBJECT: out << "struct"; break;
    default: out << "kind" << RValue_Kind(v);
    }
    return out.str();
}

// A builtin called with arguments and what it must answer (Got::Text).
struct Row {
    const char* builtin;
    std::vector<Val> args;
    std::string want;
};

struct Got {
    Val value;
    std::string error;
    // An error takes precedence over the value: after a throw the value may hold anything the
    // builtin wrote before it failed. The "error: " prefix lets one expected string cover both
    // outcomes.
    std::string Text() const { return error.empty() ? Show(value.get()) : "error: " + error; }
    // A member of a struct result, shown ("absent" when missing).
    std::string Member(const char* name) const
    {
        // Checking the kind first keeps a builtin that answered undefined or an error from being
        // read as an object; the comparison then fails with a readable text instead of a crash.
        if (RValue_Kind(value.get()) != RV_OBJECT) return "not a struct";
        RValue* m = value.get()->obj->FindMemberByName(name);
        return m ? Show(m) : "absent";
    }
};

Got Call(const char* name, std::vector<Val> args);

void ExpectRows(std::initializer_list<Row> rows);

Got Call(const char* name, std::vector<Val> args)
{
    Got g;
    int id = -1;
    // An unknown name is recorded as a test failure and the call is skipped, because id would
    // still be -1 and names no builtin.
    if (!Code_FunctionIdByName(name, &id)) {
        ADD_FAILURE() << "no builtin named " << name;
        return g;
    }
    std::vector<RValue*> ptrs;
    // The pointers refer to the elements of args, which is this function's own copy. It must not
    // grow or shrink after this loop, or the pointers handed to the builtin would dangle.
    for (Val& v : args) ptrs.push_back(v.get());
    try {
        // The call goes through VM_CallBuiltin by number and not straight to the entry's routine,
        // with neither a self nor an other instance. A reported error arrives as an exception and
        // is kept as text, so rows can expect errors like any other answer.
        VM_CallBuiltin(nullptr, nullptr, *g.value.get(), static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        g.error = e.Message();
    }
    return g;
}

void ExpectRows(std::initializer_list<Row> rows)
{
    // Rows run from top to bottom against the same loaded game, so a row sees what earlier rows
    // changed, and moving one can alter the answers after it. A failure names the builtin and its
    // argument count.
    for (const Row& r : rows) EXPECT_EQ(Call(r.builtin, r.args).Text(), r.want) << r.builtin << " " << r.args.size();
}

// Objects: 0 obj_a, 1 obj_b (child of obj_a), 2 shared (also a sprite's name), 3 obj_c (child of obj_b).
enum : int32_t { OBJ_A, OBJ_B, OBJ_SHARED, OBJ_C };

// The kind fills the top byte and the index the low 24 bits: kind 1 with index 2 is 0x01000002.
// The index must be at least 0 and below 2^24, or its bits would run into the kind.
constexpr uint32_t TagKey(int32_t kind, int32_t index) { return uint32_t(kind) << 24 | uint32_t(index); }

struct GameOptions {
    // The default chunk has version 1, a list of three tags and four tagged assets of three kinds.
    // obj_b carries two tags, so "all" and "any" lookups can differ. Setting the member to nullopt
    // leaves the chunk out of the file.
    std::optional<TagsDesc> tags = TagsDesc{
        1,
        {"enemy", "boss", "level"},
        {{TagKey(ASSET_OBJECT, OBJ_A), {"enemy"}},
         {TagKey(ASSET_OBJECT, OBJ_B), {"enemy", "boss"}},
         {TagKey(ASSET_ROOM, 0), {"level"}},
         {TagKey(ASSET_SPRITE, 0), {"enemy"}}}};
    // Each language gives its texts in the order of the entry names, so "hello" pairs with "Hello"
    // and "Hallo", and "bye" with the second text of each.
    std::optional<LangDesc> lang = LangDesc{{"hello", "bye"}, {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschuess"}}}};
};

Image BuildGame(const GameOptions& o = {})
{
    // Indexes in the built game follow the order in which the records are listed, and the expected
    // strings of nearly every test quote them. Adding an object, room or script anywhere but at
    // the end shifts those numbers.
    Writer w;
    AddGen8(w, {});
    ObjectDesc a;
    a.name = "obj_a";
    ObjectDesc b;
    b.name = "obj_b";
    // With obj_c below obj_b below obj_a, an ancestor lookup from obj_c has to climb two steps to
    // reach obj_a.
    b.parent = OBJ_A;
    ObjectDesc shared;
    shared.name = "shared";
    ObjectDesc c;
    c.name = "obj_c";
    c.parent = OBJ_B;
    AddObjt(w, {a, b, shared, c});

    RoomDesc plain;
    plain.name = "rm_plain";
    RoomViewDesc followsObject;
    followsObject.visible = true;
    // A view can follow an object, as here with index 3, or one placed instance, as the next view
    // does with id 100007. The room info test expects a different reference tag for each.
    followsObject.object = 3;
    followsObject.portWidth = 320;
    RoomViewDesc followsInstance;
    followsInstance.object = 100007;
    plain.views = {followsObject, followsInstance};
    RoomInstanceDesc placed;
    placed.x = 12;
    placed.y = -3;
    placed.object = OBJ_B;
    placed.id = 100010;
    plain.instances = {placed};
    RoomDesc tiled;
    tiled.name = "rm_tiled";
    // The room that carries layers is written with record version 2.
    tiled.recordVersion = 2;
    RoomLayerDesc run;
    run.name = "run";
    run.id = 5;
    run.type = 4;
    // A single run of four cells holding 5 fills the 4 by 1 map exactly; the next layer's run is
    // longer than its map.
    run.tilemap = {0, 4, 1, {0x83, 5, 0, 0, 0}};
    RoomLayerDesc shortRun;
    shortRun.name = "short";
    shortRun.id = 6;
    shortRun.type = 4;
    shortRun.depth = 10;
    shortRun.tilemap = {0, 3, 1, {0xFF, 9, 0, 0, 0}}; // a run of 128 cells into a map of 3
    RoomLayerDesc empty;
    empty.name = "empty";
    empty.id = 7;
    empty.type = 4;
    empty.depth = 20;
    // A map of width 0 and height 5 has no cells, so it needs no tile data even though one of its
    // sides is not zero.
    empty.tilemap = {0, 0, 5, {}};
    tiled.layers = {run, shortRun, empty};
    // The middle room is an empty slot: index 1 lies in range but has no room, while rm_tiled
    // keeps index 2. This lets the tests tell a missing room from an index past the end.
    AddRoom(w, {plain, std::nullopt, tiled});

    BackgroundDesc tiles;
    tiles.name = "ts_ground";
    AddBgnd(w, {tiles});
    PathDesc path;
    path.name = "pth_loop";
    // Two points 10 apart on one line. The path tests read the length as 20 while the path is
    // closed, and as 10 once it is open.
    path.points = {{0, 0, 100}, {10, 0, 100}};
    AddPath(w, {path});
    TimelineDesc timeline;
    timeline.name = "tl_a";
    timeline.moments = {{0, -1, false}, {10, -1, false}};
    AddTmln(w, {timeline});
    // The slots give the script ids: slot 0 becomes 100000, slot 1 is empty, and slots 2 and 3
    // hold the constructors, which are marked by the last field. The code index is looked up from
    // the compiled name, so it does not depend on the order in which units are linked.
    std::vector<std::optional<ScriptDesc>> scripts = {
        ScriptDesc{"hvl_Script_rb_digits", uint32_t(hvl::CodeIndexOf("hvl_Script_rb_digits")), false},
        std::nullopt,
        ScriptDesc{"hvl_Script_rb_Thing", uint32_t(hvl::CodeIndexOf("hvl_Script_rb_Thing")), true},
        ScriptDesc{"hvl_Script_rb_Broken", uint32_t(hvl::CodeIndexOf("hvl_Script_rb_Broken")), true}};
    AddScpt(w, scripts);
    // A chunk is written only when its option is set.
    if (o.tags) AddTags(w, *o.tags);
    if (o.lang) AddLang(w, *o.lang);
    return w.Build();
}

// A script's id is its slot plus 100000. These values must be kept in step with the script list in
// BuildGame, and 100001 is left out because that slot is empty.
enum : int32_t { SCRIPT_DIGITS = 100000, SCRIPT_THING = 100002, SCRIPT_BROKEN = 100003 };

class ResourceBuiltinsTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        StartCompiledRuntime();
        // A load registers every family once; without one the family registers here.
        testsupport::RegisterOnce("asset_get_index", &Function_Resource_Init);
        testsupport::RegisterOnce("tag_get_assets", &TagBuiltins_Register);
    }
    void TearDown() override
    {
        // LoadGame puts sprites into their slots by hand, so they are released here along with the
        // rooms, before the runtime stops. Otherwise the next test would start with names that its
        // own game does not define.
        Sprite_FreeAll();
        Room_FreeAll();
        StopCompiledRuntime();
    }
    void LoadGame(const GameOptions& o = {})
    {
        // The ASSERT macros return from the enclosing function without a value, which is why this
        // helper returns void.
        ASSERT_TRUE(Load(BuildGame(o))) << Error();
        // The scripts are prepared only after a successful load. Tests that run no script and need
        // no sprite call Load on its own.
        ASSERT_TRUE(Script_PrepareAll());
        // Sprite 0 shares its name with object 2; sprite 1 is an empty slot.
        Sprite_SetSlot(0, std::make_unique<CSprite>(), "shared");
        // Filling slot 2 and leaving slot 1 out gives the id listing a gap to skip: the sprites
        // are 0 and 2.
        Sprite_SetSlot(2, std::make_unique<CSprite>(), "spr_hero");
    }
};

// The runner's rows of the family: from the scripts to the asset lookups, and
// the tags, each run registered in the family's order with its argument
// counts (the whole family, with the parts the areas above register, where
// every area registers: tests/io/builtin_families_test.cpp).
TEST_F(ResourceBuiltinsTest, TheRunnersRowsRegisterInTheFamilysOrderWithTheirArgumentCounts)
{
    std::vector<std::pair<std::string, int>> family;
    std::istringstream in(testsupport::kResourceFamily);
    std::string name, count;
    while (in >> name >> count) family.emplace_back(name, std::stoi(count));
    // This is an ASSERT because the rows below are indexed without a bounds check; a table that
    // came out short must end the test here.
    ASSERT_EQ(family.size(), 192u);
    // Gives the position of a name in the table, or family.size() when it is missing. The names
    // that bound a run must therefore exist in the table, as the loop goes on to index with them.
    auto at = [&family](const char* n) {
        return size_t(std::find_if(family.begin(), family.end(), [n](const auto& row) { return row.first == n; }) -
                      family.begin());
    };
    int32_t checked = 0;
    for (const auto& [from, to] : {std::pair{"script_exists", "asset_get_ids"}, {"tag_get_asset_ids", "asset_clear_tags"}}) {
        int first = -1;
        ASSERT_TRUE(Code_FunctionIdByName(from, &first)) << from;
        // Within a run the builtin numbers must be consecutive: the row i places after the first
        // name is looked up as number first + i. One builtin registered in between, or one left
        // out, shifts all that follow and shows up as a wrong name.
        for (size_t row = at(from), i = 0; row <= at(to); ++row, ++i, ++checked) {
            const BuiltinEntry* e = Code_Function_Entry(first + int(i));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->name, family[row].first);
            EXPECT_EQ(e->argc, family[row].second) << e->name;
            EXPECT_NE(e->routine, nullptr) << e->name;
        }
    }
    // Guards the loop itself. If the two names of a run were swapped, row <= at(to) would be false
    // at once and the test would pass without having compared anything.
    EXPECT_EQ(checked, 81 + 8);
    int color = -1, colour = -1;
    ASSERT_TRUE(Code_FunctionIdByName("room_set_background_color", &color));
    ASSERT_TRUE(Code_FunctionIdByName("room_set_background_colour", &colour));
    // Both spellings must lead to the same routine, so they cannot drift apart in behaviour.
    EXPECT_EQ(Code_Function_Entry(color)->routine, Code_Function_Entry(colour)->routine);
}

TEST_F(ResourceBuiltinsTest, AssetsAreFoundByNameAndKind)
{
    LoadGame();
    // Hides the namespace's Row for the rest of this test, so the rows here are checked by their
    // own loop and not by ExpectRows.
    struct Row {
        const char* name;
        std::string index;
        std::string type;
    };
    // The hex digits after "ref" are the tag base plus the kind, so a tileset, kind 13, shows as
    // ref100000d. A name that is unknown or empty gives -1 for both the index and the type,
    // without an error.
    const Row rows[] = {
        {"obj_b", "ref1000000:1", "0"},     {"shared", "ref1000000:2", "0"}, // the object before the sprite
        {"spr_hero", "ref1000001:2", "1"},  {"rm_tiled", "ref1000003:2", "3"},
        {"pth_loop", "ref1000004:0", "4"},  {"rb_digits", "ref1000005:100000", "5"},
        {"tl_a", "ref1000007:0", "7"},
        {"ts_ground", "ref100000d:0", "13"}, {"nothing", "-1", "-1"},
        {"", "-1", "-1"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Call("asset_get_index", {S(r.name)}).Text(), r.index) << r.name;
        EXPECT_EQ(Call("asset_get_type", {S(r.name)}).Text(), r.type) << r.name;
    }
    // For a reference the kind is read from its tag alone: there is no sprite 40, yet the answer
    // is 1. An instance reference has no asset tag and gives -1.
    EXPECT_EQ(Call("asset_get_type", {Ref(ASSET_SPRITE, 40)}).Text(), "1");
    EXPECT_EQ(Call("asset_get_type", {Val::Ref(REFKIND_INSTANCE, 100001)}).Text(), "-1");

    // Empty slots of sprites and rooms are skipped, but the script listing includes 100001, whose
    // slot is empty. A kind with no assets, or a number that is no listed kind such as 14 or -1,
    // gives an empty array and not an error.
    const std::pair<int32_t, std::string> ids[] = {
        {ASSET_OBJECT, "[ref1000000:0, ref1000000:1, ref1000000:2, ref1000000:3]"},
        {ASSET_SPRITE, "[ref1000001:0, ref1000001:2]"},
        {ASSET_ROOM, "[ref1000003:0, ref1000003:2]"},
        {ASSET_SCRIPT, "[ref1000005:100000, ref1000005:100001, ref1000005:100002, ref1000005:100003]"},
        {ASSET_TILESET, "[ref100000d:0]"},
        {ASSET_TIMELINE, "[ref1000007:0]"},
        {ASSET_FONT, "[]"}, // fonts are another area's: absent here
        {ASSET_TILEMAP, "[]"},
        {14, "[]"},
        {-1, "[]"},
    };
    for (const auto& [kind, want] : ids) EXPECT_EQ(Call("asset_get_ids", {N(kind)}).Text(), want) << kind;

    // The C++ lookup answers a null pointer for an empty slot and for a kind without names. For
    // scripts it takes the full id, with 100000 added.
    EXPECT_STREQ(Asset_GetName(1, ASSET_SPRITE), nullptr);
    EXPECT_STREQ(Asset_GetName(2, ASSET_SPRITE), "spr_hero");
    EXPECT_STREQ(Asset_GetName(100000, ASSET_SCRIPT), "rb_digits");
    EXPECT_STREQ(Asset_GetName(0, ASSET_TILEMAP), nullptr);
}

TEST_F(ResourceBuiltinsTest, ScriptsRunByIdReferenceAndBuiltinIndex)
{
    LoadGame();
    int absId = -1;
    // The number is looked up because it depends on the order of registration. script_execute and
    // script_get_name accept it where a script id is expected.
    ASSERT_TRUE(Code_FunctionIdByName("abs", &absId));
    // Slot numbers and full ids are both accepted: 0 and 100000 name the same script, 1 and 100001
    // the same empty slot. A room reference with index 0 is refused although a plain 0 passes,
    // because its tag has the wrong kind.
    const std::pair<Val, bool> exists[] = {{N(SCRIPT_DIGITS), true}, {N(0), true}, {N(1), false},
                                           {N(100001), false},       {N(-1), false}, {Ref(ASSET_SCRIPT, SCRIPT_THING), true},
                                           {Val(), false},           {Ref(ASSET_ROOM, 0), false}};
    for (const auto& [id, want] : exists) EXPECT_EQ(Call("script_exists", {id}).Text(), want ? "1" : "0") << Show(id.get());

    // The first argument only picks the script and is not handed on; had it been passed too, the
    // digits would not read 42.
    EXPECT_EQ(Call("script_execute", {N(SCRIPT_DIGITS), N(4), N(2)}).Text(), "42");
    EXPECT_EQ(Call("script_execute", {Ref(ASSET_SCRIPT, SCRIPT_DIGITS), N(7)}).Text(), "7");
    EXPECT_EQ(Call("script_execute", {N(absId), N(-3)}).Text(), "3");
    EXPECT_EQ(Call("script_execute", {N(SCRIPT_DIGITS + 1)}).Text(), "error: Trying to execute non-existing script.");
    // A call without any argument gives the same error as an empty slot, not one about the
    // argument count.
    EXPECT_EQ(Call("script_execute", {}).Text(), "error: Trying to execute non-existing script.");
    // The existence check takes an id with or without its offset: an id one
    // offset past a script passes it, runs nothing and gives undefined.
    EXPECT_EQ(Call("script_execute", {N(SCRIPT_DIGITS + 100000), N(4)}).Text(), "undefined");
    // 200001 less the offset is 100001, the empty slot, so this id fails the check that 200000
    // passes.
    EXPECT_EQ(Call("script_execute", {N(SCRIPT_DIGITS + 100001)}).Text(), "error: Trying to execute non-existing script.");
    // A constructor runs without the direct-call error.
    EXPECT_EQ(Call("script_execute", {N(SCRIPT_THING)}).error, "");

    // The tail is the optional offset into the array, followed by the optional number of items to
    // pass.
    struct Row {
        std::vector<Val> tail; // after the function and the array [1, 2, 3]
        std::string want;
    };
    const Val list = Val::ArrayOf({N(1), N(2), N(3)});
    // The offset may equal the array's length: 3 is accepted and passes nothing, giving 0, while 4
    // and -1 are errors. The count is limited to what is left, so 9 from offset 0 passes all three
    // items, and a negative count passes none.
    const Row rows[] = {
        {{}, "123"},
        {{N(1)}, "23"},
        {{N(3)}, "0"},
        {{N(4)}, "error: array base offset 4 is out of range 0..3"},
        {{N(-1)}, "error: array base offset -1 is out of range 0..3"},
        {{N(1), N(1)}, "2"},
        {{N(0), N(9)}, "123"},
        {{N(0), N(-5)}, "0"},
    };
    for (const Row& r : rows) {
        std::vector<Val> args = {N(SCRIPT_DIGITS), list};
        args.insert(args.end(), r.tail.begin(), r.tail.end());
        EXPECT_EQ(Call("script_execute_ext", args).Text(), r.want) << r.tail.size();
    }
    EXPECT_EQ(Call("script_execute_ext", {N(SCRIPT_DIGITS), N(5)}).Text(),
              "error: script_execute_ext : argument 2 is not an array");
    // A non-array is an empty list for the offset, which is checked first.
    EXPECT_EQ(Call("script_execute_ext", {N(SCRIPT_DIGITS), N(5), N(2)}).Text(),
              "error: array base offset 2 is out of range 0..0");
    // Offset 0 fits the range 0..0 of the empty list, so the offset check passes and the complaint
    // about the array comes through, with a count given or not.
    EXPECT_EQ(Call("script_execute_ext", {N(SCRIPT_DIGITS), N(5), N(0), N(3)}).Text(),
              "error: script_execute_ext : argument 2 is not an array");
    // Leaving the array out altogether is allowed and calls the script with no arguments, unlike
    // giving something that is not an array.
    EXPECT_EQ(Call("script_execute_ext", {N(SCRIPT_DIGITS)}).Text(), "0");
    EXPECT_EQ(Call("script_execute_ext", {N(absId), Val::ArrayOf({N(-8)})}).Text(), "8");
    // The builtin that script_execute calls names its own errors; through
    // script_execute_ext they keep that builtin's name.
    EXPECT_EQ(Call("script_execute", {N(absId), S("x")}).error.rfind("abs argument 1 ", 0), 0u);
    // rfind with position 0 can match only at the very start, so comparing its result with 0 is a
    // test for a prefix. The rest of the message is left open.
    EXPECT_EQ(Call("script_execute_ext", {N(absId), Val::ArrayOf({S("x")})}).error.rfind("script_execute_ext argument 1 ", 0),
              0u);

    EXPECT_EQ(Call("script_get_name", {N(SCRIPT_DIGITS)}).Text(), "\"rb_digits\"");
    EXPECT_EQ(Call("script_get_name", {N(absId)}).Text(), "\"abs\"");
    // 99999 is the last number below the script ids and names no builtin here. It gets a different
    // placeholder from the negative id that follows.
    EXPECT_EQ(Call("script_get_name", {N(99999)}).Text(), "\"<unknown>\"");
    EXPECT_EQ(Call("script_get_name", {N(-1)}).Text(), "\"<undefined>\"");
}

TEST_F(ResourceBuiltinsTest, ThePendingNewCountComesBackOnEveryExit)
{
    LoadGame();
    // Starting from a known 0 makes any count left behind by a failed constructor call visible.
    // The value is checked after each call, so a leak is pinned to the exit that caused it.
    PendingNewCount = 0;
    EXPECT_EQ(Call("script_execute", {N(SCRIPT_BROKEN)}).error, "broken");
    EXPECT_EQ(PendingNewCount, 0);
    EXPECT_EQ(Call("script_execute_ext", {N(SCRIPT_BROKEN), Val::ArrayOf({N(1)})}).error, "broken");
    EXPECT_EQ(PendingNewCount, 0);
    // Offset 7 lies outside the range 0..1 of a one-item array, so this is the exit where the
    // arguments are refused, as opposed to the throw inside the constructor in the two calls
    // before. Only the presence of an error is checked.
    EXPECT_NE(Call("script_execute_ext", {N(SCRIPT_BROKEN), Val::ArrayOf({N(1)}), N(7)}).error, "");
    EXPECT_EQ(PendingNewCount, 0);
}

TEST_F(ResourceBuiltinsTest, TagsComeFromTheChunkAndScriptsEditThem)
{
    LoadGame();
    const Val enemy = S("enemy");
    // A name identifies an asset by itself, while a bare number needs the kind as well. Adding
    // answers 1 only if at least one tag was new, so giving "hero" twice in one call holds it once
    // and a second call answers 0. Tag items that are not strings are passed over: in the list of
    // "level" and 4 only "level" counts. Later rows rely on the tags that earlier rows gave
    // spr_hero.
    ExpectRows({
        {"asset_get_tags", {S("obj_b")}, "[\"enemy\", \"boss\"]"},
        {"asset_get_tags", {N(OBJ_B), N(ASSET_OBJECT)}, "[\"enemy\", \"boss\"]"},
        {"asset_get_tags", {N(OBJ_B)}, "error: asset_get_tags() - asset type argument is required"},
        {"asset_get_tags", {}, "error: tag_get_assets() - wrong number of arguments"},
        {"asset_has_tags", {S("obj_b"), Val::ArrayOf({S("enemy"), S("boss")})}, "1"},
        {"asset_has_tags", {S("obj_b"), Val::ArrayOf({S("enemy"), S("never")})}, "0"},
        {"asset_has_any_tag", {S("obj_b"), Val::ArrayOf({S("never"), S("boss")})}, "1"},
        {"asset_has_tags", {S("obj_b"), Val::ArrayOf({})}, "1"},
        {"asset_has_any_tag", {S("obj_b"), Val::ArrayOf({})}, "0"},
        {"asset_has_tags", {N(OBJ_B), S("boss"), N(9)}, "0"}, // the type makes another asset
        {"asset_add_tags", {S("spr_hero"), Val::ArrayOf({S("hero"), S("hero")})}, "1"},
        {"asset_add_tags", {S("spr_hero"), S("hero")}, "0"},
        {"asset_get_tags", {S("spr_hero")}, "[\"hero\"]"},
        {"asset_add_tags", {S("nothing"), S("x")}, "0"},
        {"asset_add_tags", {N(1), S("x")}, "error: asset_add_tags() - asset type argument is required"},
        {"asset_add_tags", {S("obj_a")}, "error: asset_add_tags() - wrong number of arguments"},
        {"asset_add_tags", {S("obj_a"), N(3)}, "0"},
        // A reference without a type keys the asset under kind 255.
        {"asset_add_tags", {Ref(ASSET_SPRITE, 2), S("ref_tag")}, "1"},
        {"asset_has_tags", {Ref(ASSET_SPRITE, 2), S("ref_tag")}, "1"},
        {"asset_has_tags", {S("spr_hero"), S("ref_tag")}, "0"},
        {"tag_get_assets", {S("boss")}, "[\"obj_b\"]"},
        {"tag_get_assets", {S("never")}, "[]"},
        {"tag_get_asset_ids", {Val::ArrayOf({S("level"), N(4)}), N(ASSET_ROOM)}, "[ref1000003:0]"},
        {"tag_get_asset_ids", {S("never"), N(ASSET_ROOM)}, "[]"},
        {"tag_get_asset_ids", {S("level")}, "error: tag_get_asset_ids() - wrong number of arguments"},
    });

    // Kind -1: each reference says its own asset's kind.
    const std::string any = Call("tag_get_asset_ids", {enemy, N(-1)}).Text();
    // Each reference is searched for separately because the order of the answer is not fixed by
    // this test. The three are the assets that the chunk tags as "enemy".
    for (const char* ref : {"ref1000000:0", "ref1000000:1", "ref1000001:0"})
        EXPECT_NE(any.find(ref), std::string::npos) << any;

    // Removing the first of three tags moves the last into its place.
    Call("asset_add_tags", {S("obj_c"), Val::ArrayOf({S("a1"), S("a2"), S("a3")})});
    EXPECT_EQ(Call("asset_remove_tags", {S("obj_c"), S("a1")}).Text(), "1");
    EXPECT_EQ(Call("asset_get_tags", {S("obj_c")}).Text(), "[\"a3\", \"a2\"]");
    EXPECT_EQ(Call("asset_clear_tags", {S("obj_c")}).Text(), "1");
    EXPECT_EQ(Call("asset_get_tags", {S("obj_c")}).Text(), "[]");
    // rm_tiled was never given a tag and has no list to clear, so the answer is 0, where obj_c
    // answered 1.
    EXPECT_EQ(Call("asset_clear_tags", {S("rm_tiled")}).Text(), "0");

    // Keys that agree once the sign bit is cleared stay two assets.
    const char* tag[] = {"signed"};
    // The arguments are the index and then the kind. Kind 0x80 with index 5 packs to 0x80000005,
    // and with the top bit cleared that is 5, the key of kind 0 with index 5. The tag must be
    // found under the first key and not under the second.
    EXPECT_TRUE(TagManager_AddTags(5, 0x80, tag, 1));
    EXPECT_FALSE(TagManager_HasTags(5, 0, tag, 1, true));
    EXPECT_TRUE(TagManager_HasTags(5, 0x80, tag, 1, true));
}

// An asset given no tags still gets its (empty) list, from the chunk or a
// script: clearing it answers 1, and "has all of none" is true.
TEST_F(ResourceBuiltinsTest, AnAssetGivenNoTagsHasAnEmptyList)
{
    GameOptions o;
    // Adds a record for obj_c that names no tags. "shared" has no record, so the rows can compare
    // an empty list with no list at all.
    o.tags->assets.push_back({TagKey(ASSET_OBJECT, OBJ_C), {}});
    ASSERT_TRUE(Load(BuildGame(o))) << Error();
    ExpectRows({
        {"asset_has_tags", {S("obj_c"), Val::ArrayOf({})}, "1"},
        {"asset_has_any_tag", {S("obj_c"), Val::ArrayOf({})}, "0"},
        {"asset_get_tags", {S("obj_c")}, "[]"},
        {"asset_clear_tags", {S("obj_c")}, "1"},
        {"asset_has_tags", {S("shared"), Val::ArrayOf({})}, "0"}, // no list yet
        {"asset_add_tags", {S("shared"), Val::ArrayOf({})}, "0"}, // nothing added ...
        {"asset_has_tags", {S("shared"), Val::ArrayOf({})}, "1"}, // ... but the list is made
        {"asset_clear_tags", {S("shared")}, "1"},
        {"asset_has_tags", {S("shared"), S("never")}, "0"},
    });
}

// A record's tags are the pool's texts, each once: one named twice is held
// once (and one removal takes it), one the chunk's tag list lacks joins the
// pool and is found like any other.
TEST_F(ResourceBuiltinsTest, ARecordsTagsArePooledAndHeldOnce)
{
    GameOptions o;
    // The record names three tags but two distinct ones, and "elite" is not among the three in the
    // chunk's own list.
    o.tags->assets.push_back({TagKey(ASSET_OBJECT, OBJ_C), {"enemy", "enemy", "elite"}});
    ASSERT_TRUE(Load(BuildGame(o))) << Error();
    ExpectRows({
        {"asset_get_tags", {S("obj_c")}, "[\"enemy\", \"elite\"]"},
        {"asset_has_tags", {S("obj_c"), S("elite")}, "1"},
        {"tag_get_assets", {S("elite")}, "[\"obj_c\"]"},
        {"asset_remove_tags", {S("obj_c"), S("enemy")}, "1"},
        {"asset_has_tags", {S("obj_c"), S("enemy")}, "0"},
    });
}

TEST_F(ResourceBuiltinsTest, TagsChunkOfAnotherVersionOrDamagedLeavesNoTags)
{
    GameOptions v2;
    v2.tags->version = 2;
    // The capture has to exist before the load, since the message about the version is printed
    // while the chunk is read.
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(Load(BuildGame(v2))) << Error();
    EXPECT_TRUE(console.Has("unknown TAGS_VERSION:2 expected:1")) << console.Text();
    // obj_b has two tags in this file, so an empty answer shows that the chunk was passed over
    // even though the load itself succeeded.
    EXPECT_TRUE(TagManager_GetTags(OBJ_B, ASSET_OBJECT).empty());
    RunnerFreeGame();

    // A record offset that points outside the chunk, then a tag count past its end.
    for (int damage = 0; damage < 2; ++damage) {
        Writer w;
        AddGen8(w, {});
        // The labels mark places in the chunk that become byte addresses only once the image is
        // built, so the damage is done after Build. One tag and one record are enough to reach
        // both fields.
        TagsLabels labels = AddTags(w, {1, {"t"}, {{TagKey(0, 0), {"t"}}}});
        Image image = w.Build();
        // Both targets lie four bytes past a label: the first record offset follows the asset
        // count, and the tag count follows the record's key.
        const uint32_t at = damage == 0 ? image.AddressOf(labels.assetCount) + 4 : image.AddressOf(labels.records[0]) + 4;
        const uint32_t value = damage == 0 ? 8 : 0x40000000u;
        // Copying bytes avoids writing through a pointer that may not be aligned for a uint32_t.
        std::memcpy(image.bytes.data() + at, &value, 4);
        EXPECT_FALSE(Load(image)) << damage;
        EXPECT_NE(Error().find("TAGS chunk"), std::string::npos) << Error();
        // A refused chunk must leave nothing half read: the file does tag asset 0, yet no tag may
        // be found for it.
        EXPECT_TRUE(TagManager_GetTags(0, 0).empty());
        RunnerFreeGame();
    }
}

TEST_F(ResourceBuiltinsTest, LanguageTablesAreReadAndCheckedAgainstTheChunk)
{
    LoadGame();
    // State 0 means that the tables were read. The file without languages and the damaged one
    // below both give -1.
    ASSERT_EQ(Language_State(), 0);
    ASSERT_EQ(Language_Count(), 2);
    EXPECT_STREQ(Language_EntryNames()[1], "bye");
    const Language de = Language_At(1);
    EXPECT_STREQ(de.name, "Deutsch");
    EXPECT_STREQ(de.region, "DE");
    EXPECT_STREQ(de.texts[0], "Hallo");
    // Index 2 is one past the last of the two languages and gives an entry with a null name, so
    // callers can test the name instead of the count.
    EXPECT_EQ(Language_At(2).name, nullptr);
    RunnerFreeGame();

    GameOptions none;
    // The chunk is there and names an entry, but holds no language. That is no damage: the load
    // succeeds and only the state says that there is nothing to use.
    none.lang = LangDesc{{"hello"}, {}};
    ASSERT_TRUE(Load(BuildGame(none))) << Error();
    EXPECT_EQ(Language_State(), -1);
    RunnerFreeGame();

    Writer w;
    AddGen8(w, {});
    LangLabels labels = AddLang(w, {{"a", "b"}, {{"L", "R", {"x", "y"}}}});
    Image image = w.Build();
    const uint32_t huge = 0x10000000u;
    // Only the count is overwritten, and the single language behind it stays intact. The refusal
    // therefore comes from checking the count against the chunk's size.
    std::memcpy(image.bytes.data() + image.AddressOf(labels.languageCount), &huge, 4);
    EXPECT_FALSE(Load(image));
    EXPECT_NE(Error().find("LANG chunk"), std::string::npos) << Error();
    EXPECT_EQ(Language_State(), -1);
}

TEST_F(ResourceBuiltinsTest, RoomInfoDescribesViewsInstancesLayersAndTiles)
{
    LoadGame();
    const Got all = Call("room_get_info", {N(0)});
    EXPECT_EQ(all.Member("width"), "640");
    EXPECT_EQ(all.Member("creationCode"), "-1");
    EXPECT_NE(all.Member("views"), "absent");
    EXPECT_NE(all.Member("layers"), "absent");
    RValue* views = all.value.get()->obj->FindMemberByName("views");
    ASSERT_NE(views, nullptr);
    // The room was written with two views, but the answer has eight entries. This is an ASSERT
    // because the checks below index into the array.
    ASSERT_EQ(views->arr->length, 8);
    // The lookup result goes to Show unchecked, so the name must be one that each view has.
    const auto viewMember = [&](int i, const char* name) { return Show(views->arr->ItemAt(i)->obj->FindMemberByName(name)); };
    // The followed target is packed into an int64 with the reference tag in the high 32 bits and
    // the index in the low 32. Object 3 becomes tag 1000000 and 00000003, while instance 100007
    // becomes tag 4000001 and 000186a7, which is 100007 in hex.
    EXPECT_EQ(viewMember(0, "object"), "i64:100000000000003");
    EXPECT_EQ(viewMember(1, "object"), "i64:4000001000186a7");
    EXPECT_EQ(viewMember(0, "wport"), "320");
    EXPECT_EQ(viewMember(0, "visible"), "true");
    RValue* instances = all.value.get()->obj->FindMemberByName("instances");
    ASSERT_NE(instances, nullptr);
    ASSERT_EQ(instances->arr->length, 1);
    // The object is given by its name as text and not by its index, whereas the instance's id is a
    // reference.
    EXPECT_EQ(Show(instances->arr->ItemAt(0)->obj->FindMemberByName("object_index")), "\"obj_b\"");
    EXPECT_EQ(Show(instances->arr->ItemAt(0)->obj->FindMemberByName("id")), "ref4000001:100010");
    EXPECT_EQ(Show(instances->arr->ItemAt(0)->obj->FindMemberByName("x")), "12");

    // The arguments after the room are switches for parts of the answer, in a fixed order: the
    // first is for the views, the third for the layers and the fifth for the tiles. A part that is
    // switched off is missing from the struct, not empty, and a switch left out counts as on.
    const Got noViews = Call("room_get_info", {N(0), N(0)});
    EXPECT_EQ(noViews.Member("views"), "absent");
    EXPECT_NE(noViews.Member("instances"), "absent");
    const Got noLayers = Call("room_get_info", {N(2), N(1), N(1), N(0)});
    EXPECT_EQ(noLayers.Member("layers"), "absent");
    // Room 1 is the empty slot and gives undefined, while 3 is out of range and an error. The
    // "max" in the message is the first index that is not allowed.
    EXPECT_EQ(Call("room_get_info", {N(1)}).Text(), "undefined");
    EXPECT_EQ(Call("room_get_info", {N(3)}).Text(),
              "error: room_get_info argument 1 invalid reference to (room) - requested 3 max is 3");

    // Tiles: a run of four, a run clamped to the map, an empty map.
    const Got tiled = Call("room_get_info", {N(2)});
    RValue* layers = tiled.value.get()->obj->FindMemberByName("layers");
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->arr->length, 3);
    // One text for each layer in the order of the file. The second asks for 128 cells but its map
    // is 3 wide and 1 high, so only three come back.
    const std::string want[] = {"[i64:5, i64:5, i64:5, i64:5]", "[i64:9, i64:9, i64:9]", "[]"};
    for (int i = 0; i < 3; ++i) {
        RValue* elements = layers->arr->ItemAt(i)->obj->FindMemberByName("elements");
        ASSERT_NE(elements, nullptr);
        ASSERT_EQ(elements->arr->length, 1);
        VVObjectBase* map = elements->arr->ItemAt(0)->obj;
        EXPECT_EQ(Show(map->FindMemberByName("type")), "5");
        EXPECT_EQ(Show(map->FindMemberByName("tileset_index")), "ref100000d:0");
        EXPECT_EQ(Show(map->FindMemberByName("tiles")), want[i]) << i;
    }
    const Got noTiles = Call("room_get_info", {N(2), N(1), N(1), N(1), N(1), N(0)});
    RValue* first = noTiles.value.get()->obj->FindMemberByName("layers")->arr->ItemAt(0)->obj->FindMemberByName("elements");
    // The tilemap element is still listed when the tiles are switched off; only its "tiles" member
    // is missing, hence the null pointer.
    EXPECT_EQ(first->arr->ItemAt(0)->obj->FindMemberByName("tiles"), nullptr);
}

TEST_F(ResourceBuiltinsTest, RoomsAreEditedAddedDuplicatedAndAssigned)
{
    LoadGame();
    // The rooms grow as the rows run: room_add takes index 3, the next after the loaded ones, and
    // the duplicate takes 4. Views run from 0 to 7, so setting view 8 is ignored, and reading view
    // 8, view -1 or the empty room gives zeros. An index outside the table is an error instead.
    // The instance row aimed at the empty room answers with index -1 and adds nothing.
    ExpectRows({
        {"room_exists", {N(0)}, "1"},
        {"room_exists", {N(1)}, "0"},
        {"room_exists", {N(99)}, "0"},
        {"room_exists", {Val()}, "0"},
        {"room_get_name", {Ref(ASSET_ROOM, 2)}, "\"rm_tiled\""},
        {"room_get_name", {N(99)}, "\"<undefined>\""},
        {"room_set_width", {N(0), N(800)}, "undefined"},
        {"room_set_height", {N(0), N(600)}, "undefined"},
        {"room_set_persistent", {N(0), N(1)}, "undefined"},
        {"room_set_background_colour", {N(0), N(0x123456), N(0)}, "undefined"},
        {"room_set_view_enabled", {N(0), N(1)}, "undefined"},
        {"room_set_viewport", {N(0), N(2), N(1), N(1), N(2), N(3), N(4)}, "undefined"},
        {"room_set_viewport", {N(0), N(8), N(1), N(9), N(9), N(9), N(9)}, "undefined"},
        {"room_get_viewport", {N(0), N(2)}, "[1, 1, 2, 3, 4]"},
        {"room_get_viewport", {N(0), N(8)}, "[0, 0, 0, 0, 0]"},
        {"room_get_viewport", {N(0), N(-1)}, "[0, 0, 0, 0, 0]"},
        {"room_get_viewport", {N(1), N(0)}, "[0, 0, 0, 0, 0]"},
        {"room_set_camera", {N(0), N(3), N(17)}, "undefined"},
        {"room_get_camera", {N(0), N(3)}, "17"},
        {"room_get_camera", {N(0), N(9)}, "-1"},
        {"room_set_width", {N(5), N(1)}, "error: room_set_width argument 1 invalid reference to (room) - requested 5 max is 3"},
        {"room_add", {}, "3"},
        {"room_get_name", {N(3)}, "\"__newroom3\""},
        {"room_duplicate", {N(0)}, "4"},
        {"room_duplicate", {N(1)}, "-1"},
        {"room_assign", {N(3), N(2)}, "undefined"},
        {"room_assign", {N(1), N(2)}, "error: Error assigning a room."},
        {"room_instance_add", {N(1), N(1), N(1), N(0)}, "ref4000001:-1"},
        {"room_instance_clear", {N(0)}, "undefined"},
    });

    const Got info = Call("room_get_info", {N(0)});
    EXPECT_EQ(info.Member("width"), "800");
    EXPECT_EQ(info.Member("height"), "600");
    EXPECT_EQ(info.Member("persistent"), "true");
    EXPECT_EQ(info.Member("colour"), std::to_string(0x123456));
    EXPECT_EQ(info.Member("enableViews"), "true");
    EXPECT_EQ(info.Member("instances"), "[]");
    // The last argument of the background colour row was 0, which turns the colour off but still
    // stores it, as the check of "colour" shows.
    EXPECT_FALSE(Room_Data(0)->showColour);
    // The duplicate was taken before the edits that followed it.
    EXPECT_EQ(Room_Data(4)->width, 800);
    // Room 3 was added new and then assigned from rm_tiled, so the three layers show that the
    // assignment carried them over.
    EXPECT_EQ(Room_Data(3)->layers.count, 3);

    const Got added = Call("room_instance_add", {N(3), N(7.9), N(-2.5), N(OBJ_A)});
    ASSERT_EQ(RValue_Kind(added.value.get()), RV_REF);
    const int32_t id = RValue_RefIndex(added.value.get());
    EXPECT_GE(id, 100000);
    // rm_tiled has no placed instances, so the entry just added is the only one and sits at
    // position 0.
    ASSERT_EQ(Room_Data(3)->definitionCount, 1);
    EXPECT_EQ(Room_Data(3)->definitions[0].x, 7);
    // Fractions are cut towards zero: 7.9 becomes 7 and -2.5 becomes -2, where rounding down would
    // give -3.
    EXPECT_EQ(Room_Data(3)->definitions[0].y, -2);
    EXPECT_EQ(Room_Data(3)->definitions[0].id, id);
    // An added entry runs no code unit (0 would name the game's first one).
    EXPECT_EQ(Room_Data(3)->definitions[0].creationCode, -1);
    EXPECT_EQ(Room_Data(3)->definitions[0].preCreationCode, -1);
}

} // namespace resource_test

namespace resource_test {

TEST_F(ResourceBuiltinsTest, ObjectsAnswerForTheirRecordsAndSettersKeepTheForest)
{
    LoadGame();
    // object_exists answers a bool, shown as true or false, while the other yes-or-no lookups here
    // answer 1 or 0. A root's parent is an object reference with index -1, and an object is not
    // its own ancestor. Each setter is followed by its getter, so the order of these rows matters.
    ExpectRows({
        {"object_exists", {N(OBJ_C)}, "true"},
        {"object_exists", {N(40)}, "false"},
        {"object_exists", {Val()}, "false"},
        {"object_get_name", {Ref(ASSET_OBJECT, OBJ_B)}, "\"obj_b\""},
        {"object_get_name", {N(40)}, "\"<undefined>\""},
        {"object_get_parent", {N(OBJ_C)}, "ref1000000:1"},
        {"object_get_parent", {N(OBJ_A)}, "ref1000000:-1"},
        {"object_is_ancestor", {N(OBJ_C), N(OBJ_A)}, "1"},
        {"object_is_ancestor", {N(OBJ_C), N(OBJ_B)}, "1"},
        {"object_is_ancestor", {N(OBJ_A), N(OBJ_A)}, "0"},
        {"object_is_ancestor", {N(OBJ_A), N(OBJ_C)}, "0"},
        {"object_is_ancestor", {N(OBJ_A), N(-1)}, "error: object_is_ancestor argument 2 invalid reference to (object) - requested -1 max is 5"},
        {"object_get_visible", {N(OBJ_A)}, "1"},
        {"object_set_visible", {N(OBJ_A), N(0)}, "undefined"},
        {"object_get_visible", {N(OBJ_A)}, "0"},
        {"object_set_solid", {N(OBJ_B), N(1)}, "undefined"},
        {"object_get_solid", {N(OBJ_B)}, "1"},
        {"object_set_persistent", {N(OBJ_B), N(1)}, "undefined"},
        {"object_get_persistent", {N(OBJ_B)}, "1"},
        {"object_get_sprite", {N(OBJ_A)}, "-1"},
        {"object_set_sprite", {N(OBJ_A), N(2)}, "undefined"},
        {"object_get_sprite", {N(OBJ_A)}, "2"},
        {"object_set_mask", {N(OBJ_A), N(0)}, "undefined"},
        {"object_get_mask", {N(OBJ_A)}, "0"},
        {"object_get_physics", {N(OBJ_A)}, "0"},
        {"object_get_sprite", {N(9)}, "error: object_get_sprite argument 1 invalid reference to (object) - requested 9 max is 5"},
    });
    // With errors suppressed the bad ancestor reads as -1, which a root's
    // parent index equals.
    g_bSuppressErrors = true;
    // The answer is kept as text and both flags are put back before it is compared. Later calls in
    // this test expect a thrown error again, which would not come while errors are suppressed.
    const std::string suppressed = Call("object_is_ancestor", {N(OBJ_A), N(-1)}).Text();
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    EXPECT_EQ(suppressed, "1");

    // A file whose parents would make a cycle is refused, so no walk up the parents can loop.
    Writer w;
    AddGen8(w, {});
    ObjectDesc a;
    a.name = "loop_a";
    // loop_a names object 1 as its parent and loop_b names object 0, so each would be above the
    // other.
    a.parent = 1;
    ObjectDesc b;
    b.name = "loop_b";
    b.parent = 0;
    AddObjt(w, {a, b});
    RunnerFreeGame();
    EXPECT_FALSE(Load(w.Build()));
    // The refused file leaves no objects behind, so even index 0 is out of range and the first
    // argument is the one reported.
    EXPECT_EQ(Call("object_is_ancestor", {N(0), N(1)}).Text(),
              "error: object_is_ancestor argument 1 invalid reference to (object) - requested 0 max is 0");
}

TEST_F(ResourceBuiltinsTest, TimelinesAreAddedEditedAndDeleted)
{
    LoadGame();
    // The timeline starts with moments at 0 and 10. Adding at 5 makes three, and adding at 5 again
    // keeps three. Clearing 10 removes that moment and lowers the maximum to 5, while clearing 11
    // changes nothing. A deleted timeline keeps its slot: index 1 then gives a size of -1, whereas
    // index 2 lies past the end and is an error.
    ExpectRows({
        {"timeline_exists", {N(0)}, "1"},
        {"timeline_exists", {N(5)}, "0"},
        {"timeline_exists", {Ref(ASSET_ROOM, 0)}, "0"},
        {"timeline_exists", {S("tl_a")}, "error: timeline_exists argument 1 incorrect type (string) expecting a Number (VVGI32)"},
        {"timeline_get_name", {Ref(ASSET_TIMELINE, 0)}, "\"tl_a\""},
        {"timeline_size", {N(0)}, "2"},
        {"timeline_max_moment", {N(0)}, "10"},
        {"timeline_moment_add_script", {N(0), N(5), N(SCRIPT_DIGITS)}, "undefined"},
        {"timeline_moment_add_script", {N(0), N(5), N(SCRIPT_THING)}, "undefined"},
        {"timeline_size", {N(0)}, "3"},
        {"timeline_moment_clear", {N(0), N(10)}, "undefined"},
        {"timeline_moment_clear", {N(0), N(11)}, "undefined"},
        {"timeline_max_moment", {N(0)}, "5"},
        {"timeline_add", {}, "ref1000007:1"},
        {"timeline_get_name", {N(1)}, "\"__newtimeline1\""},
        {"timeline_max_moment", {N(1)}, "0"},
        {"timeline_clear", {N(0)}, "undefined"},
        {"timeline_size", {N(0)}, "0"},
        {"timeline_delete", {N(1)}, "1"},
        {"timeline_delete", {N(1)}, "error: Trying to delete non-existing timeline."},
        {"timeline_size", {N(1)}, "-1"},
        // Without a timeline the time is not read at all.
        {"timeline_moment_clear", {N(1), S("x")}, "undefined"},
        {"timeline_size", {N(2)}, "error: timeline_size argument 1 invalid reference to (timeline) - requested 2 max is 2"},
    });

    // A second script for one time replaces the moment's code.
    Call("timeline_moment_add_script", {N(0), N(3), N(SCRIPT_DIGITS)});
    Call("timeline_moment_add_script", {N(0), N(3), N(SCRIPT_THING)});
    // The rows above cleared timeline 0, so the two scripts added at time 3 must share one moment.
    ASSERT_EQ(TimeLine_Data(0)->MomentCount(), 1);
    // The argument is the moment's position in the list, not its time: the moment at time 3 is at
    // position 0.
    EXPECT_EQ(MomentCode_Script(TimeLine_Data(0)->MomentEvent(0)), SCRIPT_THING);
}

TEST_F(ResourceBuiltinsTest, PathsAreQueriedEditedAndCopied)
{
    LoadGame();
    // Positions run from 0 to 1 over the whole length: 0.25 of the closed length 20 is 5, hence x
    // 5. Adding and inserting bring the points to four, and deleting point 3 takes the one added
    // at (10, 10). The shift then moves each point by (1, 2), so point 1 reads y 2. After path 2
    // is deleted its getters answer -1 or 0, but deleting, duplicating, appending or assigning it
    // is an error, as is index 9, which is out of range.
    ExpectRows({
        {"path_exists", {N(0)}, "1"},
        {"path_exists", {N(3)}, "0"},
        {"path_get_name", {Ref(ASSET_PATH, 0)}, "\"pth_loop\""},
        {"path_get_length", {N(0)}, "20"}, // closed: there and back
        {"path_get_kind", {N(0)}, "0"},
        {"path_get_closed", {N(0)}, "1"},
        {"path_get_precision", {N(0)}, "4"},
        {"path_get_number", {N(0)}, "2"},
        {"path_get_point_x", {N(0), N(1)}, "10"},
        {"path_get_point_speed", {N(0), N(1)}, "100"},
        {"path_get_x", {N(0), N(0.25)}, "5"},
        {"path_get_y", {N(0), N(0.25)}, "0"},
        {"path_set_closed", {N(0), N(0)}, "undefined"},
        {"path_get_length", {N(0)}, "10"},
        {"path_add_point", {N(0), N(10), N(10), N(50)}, "undefined"},
        {"path_get_number", {N(0)}, "3"},
        {"path_insert_point", {N(0), N(0), N(-10), N(0), N(100)}, "undefined"},
        {"path_get_point_x", {N(0), N(0)}, "-10"},
        {"path_change_point", {N(0), N(0), N(-20), N(0), N(100)}, "undefined"},
        {"path_delete_point", {N(0), N(3)}, "undefined"},
        {"path_get_number", {N(0)}, "3"},
        {"path_shift", {N(0), N(1), N(2)}, "undefined"},
        {"path_get_point_y", {N(0), N(1)}, "2"},
        {"path_add", {}, "ref1000004:1"},
        {"path_get_length", {N(1)}, "0"},
        {"path_append", {N(1), N(0)}, "undefined"},
        {"path_get_number", {N(1)}, "3"},
        {"path_duplicate", {N(1)}, "2"},
        {"path_assign", {N(2), N(2)}, "error: ERROR: Can not assign a path to itself!"},
        {"path_clear_points", {N(2)}, "undefined"},
        {"path_get_number", {N(2)}, "0"},
        {"path_delete", {N(2)}, "1"},
        {"path_delete", {N(2)}, "error: Trying to delete non-existing path."},
        {"path_duplicate", {N(2)}, "error: Trying to duplicate non-existing path."},
        {"path_append", {N(2), N(0)}, "error: Appending to non-existing path."},
        {"path_append", {N(0), N(2)}, "error: Appending a non-existing path."},
        {"path_assign", {N(0), N(2)}, "error: Error assigning a path."},
        {"path_get_kind", {N(2)}, "-1"},
        {"path_get_closed", {N(2)}, "0"},
        {"path_get_point_x", {N(2), N(0)}, "-1"},
        {"path_get_length", {N(9)}, "error: path_get_length argument 1 invalid reference to (path) - requested 9 max is 3"},
    });
}

} // namespace resource_test
