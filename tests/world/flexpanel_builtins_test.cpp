// The flexpanel_ builtins: their registration order, the insertion errors and
// the refusal of cycles, deleted handles, names and searches, positions
// relative to the parent and to the root, style values with their units, and
// descriptions as structs: built, written back, unknown keys, data, a struct
// that holds itself and one nested too deep.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/support.h"
#include "core/variable.h"
#include "platform/console.h"
#include "world/flexpanel.h"
#include "world/flexpanel_builtins.h"
#include "support/builtin_routine.h"

namespace flexpaneltest
{
namespace
{

// A value released at the end of its scope.
struct Val {
    RValue v;
    Val() { v.flags = 0, RValue_InitUndefined(&v); }
    explicit Val(double d) : Val() { RValue_InitReal(&v, d); }
    explicit Val(const char* s) : Val() { RValue_InitString(&v, s); }
    // Builds a handle from a bare id without asking whether such a node exists, which is how a
    // handle that was never given out is made.
    static Val Node(int32_t id)
    {
        Val h;
        RValue_InitRefTag(&h.v, kFlexPanelRefTag, id);
        return h;
    }
    // The source is set to undefined, so its destructor does not release the value that has moved
    // here.
    Val(Val&& o) noexcept : v(o.v) { RValue_InitUndefined(&o.v); }
    Val(const Val& o) : Val() { RValue_CopyConstruct(&v, &o.v); }
    // Takes its argument by value and swaps, so the old value is released only when o ends, after
    // the new one is in place. This allows a value to be replaced by something built from itself,
    // as the nesting loops do.
    Val& operator=(Val o)
    {
        std::swap(v, o.v);
        return *this;
    }
    ~Val() { RValue_FreeIfRef(&v); }
    // Null for any value that is not a struct; operator[] relies on this to give undefined instead
    // of failing.
    VVObjectBase* obj() const { return RValue_Kind(&v) == RV_OBJECT ? v.obj : nullptr; }
    // A member of a struct, undefined when absent.
    Val operator[](const char* name) const
    {
        // Starts undefined and is filled only when the member is found. A loop can therefore walk
        // down by asking for "nodes" until the kind is no longer an array.
        Val m;
        if (RValue* cell = obj() ? obj()->FindMemberByName(name) : nullptr) RValue_CopyConstruct(&m.v, cell);
        return m;
    }
    double num() const { return RValue_AsReal(&v); }
    std::string text() const { return RValue_GetText(&v); }
    uint32_t kind() const { return RValue_Kind(&v); }
};

// Names that the runtime does not know as style keys are accepted here; only the builtins judge
// them.
Val Struct(std::vector<std::pair<const char*, Val>> members)
{
    Val s;
    RValue_NewStruct(&s.v);
    for (auto& [name, value] : members) s.obj()->AddRValue(name, &value.v);
    return s;
}

// The array is created at its full length first and then filled by index, so the order of items
// becomes the order of the child nodes.
Val Array(std::vector<Val> items)
{
    Val a;
    RValue_NewArray(&a.v, static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) Array_SetElementInPlace(&a.v, &items[i].v, nullptr, static_cast<int32_t>(i));
    return a;
}

// The output callback captures nothing, so what it receives has to go to a global.
std::string g_console;

struct Result {
    Val value;
    std::string error;
};

// Runs a builtin by name as a script would and turns a thrown error into text. An empty error
// means that the call returned normally. When it throws, value still holds whatever the builtin
// had stored before, which the test of too deep descriptions uses.
Result Call(const char* name, std::vector<Val> args)
{
    Result r;
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) {
        // An unknown name fails the test here but leaves error empty, so a check for "" would
        // still pass on its own.
        ADD_FAILURE() << "no builtin " << name;
        return r;
    }
    // These point into args, which must not grow after this; it is a by-value parameter and so
    // lives until the call is over.
    std::vector<RValue*> ptrs;
    for (Val& a : args) ptrs.push_back(&a.v);
    try {
        VM_CallBuiltin(nullptr, nullptr, r.value.v, static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        r.error = e.Message();
    }
    return r;
}

class FlexPanelBuiltinsTest : public coretest::InstanceFixture
{
protected:
    // The base fixture is set up first and torn down last, so the runtime is there both for the
    // registration and for freeing the nodes.
    void SetUp() override
    {
        InstanceFixture::SetUp();
        testsupport::RegisterOnce("flexpanel_create_node", &FlexPanel_RegisterBuiltins);
        g_console.clear();
        g_ConsoleSettings.outputCallback = [](const char* text) { g_console += text; };
        // The setting is global to the program, so its old value is kept here and put back in
        // TearDown.
        savedStdoutOff = g_ConsoleSettings.stdoutOff;
        g_ConsoleSettings.stdoutOff = true;
    }
    void TearDown() override
    {
        g_ConsoleSettings.outputCallback = nullptr;
        g_ConsoleSettings.stdoutOff = savedStdoutOff;
        // Nodes belong to the module and not to their handles: the Vals of a test are gone by now,
        // but its nodes would remain for the next test.
        FlexPanel_FreeAll();
        InstanceFixture::TearDown();
    }
    // A new node's handle.
    Val Make(Val description = Val())
    {
        Result r = Call("flexpanel_create_node", {description});
        EXPECT_EQ(r.error, "");
        // The value is a member of a local and would be copied by a plain return, so the move is
        // written out.
        return std::move(r.value);
    }
    bool savedStdoutOff = false;
};

TEST_F(FlexPanelBuiltinsTest, TheSixtySixRegisterInTheirOrder)
{
    static const char* const kOrder[] = {
        "flexpanel_create_node", "flexpanel_delete_node", "flexpanel_node_insert_child",
        "flexpanel_node_remove_child", "flexpanel_node_remove_all_children", "flexpanel_node_get_num_children",
        "flexpanel_node_get_child", "flexpanel_node_get_child_hash", "flexpanel_node_get_struct",
        "flexpanel_node_get_parent", "flexpanel_node_get_name", "flexpanel_node_set_name",
        "flexpanel_node_get_data", "flexpanel_node_set_data", "flexpanel_calculate_layout",
        "flexpanel_node_layout_get_position", "flexpanel_node_style_get_align_content",
        "flexpanel_node_style_get_align_items", "flexpanel_node_style_get_align_self",
        "flexpanel_node_style_get_aspect_ratio", "flexpanel_node_style_get_display", "flexpanel_node_style_get_flex",
        "flexpanel_node_style_get_flex_grow", "flexpanel_node_style_get_flex_shrink",
        "flexpanel_node_style_get_flex_basis", "flexpanel_node_style_get_flex_direction",
        "flexpanel_node_style_get_flex_wrap", "flexpanel_node_style_get_gap", "flexpanel_node_style_get_position",
        "flexpanel_node_style_get_justify_content", "flexpanel_node_style_get_direction",
        "flexpanel_node_style_get_margin", "flexpanel_node_style_get_padding", "flexpanel_node_style_get_border",
        "flexpanel_node_style_get_position_type", "flexpanel_node_style_get_min_width",
        "flexpanel_node_style_get_max_width", "flexpanel_node_style_get_min_height",
        "flexpanel_node_style_get_max_height", "flexpanel_node_style_get_width", "flexpanel_node_style_get_height",
        "flexpanel_node_style_set_align_content", "flexpanel_node_style_set_align_items",
        "flexpanel_node_style_set_align_self", "flexpanel_node_style_set_aspect_ratio",
        "flexpanel_node_style_set_display", "flexpanel_node_style_set_flex", "flexpanel_node_style_set_flex_grow",
        "flexpanel_node_style_set_flex_shrink", "flexpanel_node_style_set_flex_basis",
        "flexpanel_node_style_set_flex_direction", "flexpanel_node_style_set_flex_wrap",
        "flexpanel_node_style_set_gap", "flexpanel_node_style_set_position",
        "flexpanel_node_style_set_justify_content", "flexpanel_node_style_set_direction",
        "flexpanel_node_style_set_margin", "flexpanel_node_style_set_padding", "flexpanel_node_style_set_border",
        "flexpanel_node_style_set_position_type", "flexpanel_node_style_set_min_width",
        "flexpanel_node_style_set_max_width", "flexpanel_node_style_set_min_height",
        "flexpanel_node_style_set_max_height", "flexpanel_node_style_set_width", "flexpanel_node_style_set_height",
    };
    // The loops below use the literal 66; this ties it to the length of the list, so a name added
    // or dropped does not compile until the number follows.
    static_assert(sizeof(kOrder) / sizeof(kOrder[0]) == 66);
    int first = -1;
    ASSERT_TRUE(Code_FunctionIdByName(kOrder[0], &first));
    // Ids are handed out one after another at registration, so the builtin at place i must have
    // the id first + i. A new one put in the middle would shift every id after it.
    for (int i = 0; i < 66; ++i) {
        const BuiltinEntry* e = Code_Function_Entry(first + i);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, kOrder[i]) << i;
    }
    // The indices below are places in kOrder: 2 is insert_child, 14 calculate_layout, 15
    // layout_get_position and 65 style_set_height. A count of -1 leaves the number of arguments
    // open: layout_get_position is called with one and with two further down.
    int argc[66];
    for (int i = 0; i < 66; ++i) argc[i] = Code_Function_Entry(first + i)->argc;
    EXPECT_EQ(argc[0], -1);
    EXPECT_EQ(argc[2], 3);
    EXPECT_EQ(argc[14], 4);
    EXPECT_EQ(argc[15], -1);
    EXPECT_EQ(argc[28], 1) << "get_position is registered with one argument";
    EXPECT_EQ(argc[53], 4) << "set_position";
    EXPECT_EQ(argc[65], 3);
}

TEST_F(FlexPanelBuiltinsTest, InsertionErrorsAndTheRefusalOfCycles)
{
    // Builds a, b, c as a chain, with d left alone. All the refusals below run against this one
    // tree, so they also rely on each refused call changing nothing.
    Val a = Make(), b = Make(), c = Make(), d = Make();
    EXPECT_EQ(Call("flexpanel_node_insert_child", {a, b, Val(0.0)}).error, "");
    EXPECT_EQ(Call("flexpanel_node_insert_child", {b, c, Val(0.0)}).error, "");
    struct Row {
        const char* label;
        Val parent, child;
        double index;
        const char* error;
    };
    const Row rows[] = {
        {"a child with a parent", d, c, 0, "cannot insert child that is already added to another flexpanel node"},
        {"into itself", a, a, 0, "cannot insert a flexpanel node into itself or its own descendant"},
        {"a root into its descendant", c, a, 0, "cannot insert a flexpanel node into itself or its own descendant"},
        {"below zero", a, d, -1, "cannot insert child at index -1, only 1 children in this node"},
        {"past the end", a, d, 2, "cannot insert child at index 2, only 1 children in this node"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(Call("flexpanel_node_insert_child", {r.parent, r.child, Val(r.index)}).error, r.error);
    }
    // Still only b: none of the refused insertions left a child behind.
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {a}).value.num(), 1);
    // At the child count it appends.
    EXPECT_EQ(Call("flexpanel_node_insert_child", {a, d, Val(1.0)}).error, "");
    // Handles are compared by their 64-bit payload, since two handles to the same node are
    // separate values.
    EXPECT_EQ(Call("flexpanel_node_get_child", {a, Val(1.0)}).value.v.v64, d.v.v64);
    // The refused tree still lays out and deletes.
    EXPECT_EQ(Call("flexpanel_calculate_layout", {a, Val(100.0), Val(100.0), Val(1.0)}).error, "");
    // The 1 asks for the descendants to be deleted too, so b, c and d go with a. Without that
    // argument the children survive as roots, as the test of deleted handles shows.
    EXPECT_EQ(Call("flexpanel_delete_node", {a, Val(1.0)}).error, "");
    EXPECT_EQ(FlexPanel_Get(RValue_RefIndex(&c.v)), nullptr) << "deleted with its ancestors";
}

TEST_F(FlexPanelBuiltinsTest, InsertionKeepsTheTreeWithinItsDepth)
{
    // A chain whose last node lies 256 levels below its root is the deepest a tree gets.
    std::vector<Val> chain{Make()};
    // Runs up to and including the limit, which makes 257 nodes: chain[0] at level 0 and the last
    // one at level 256.
    for (int i = 1; i <= flex::kMaxTreeDepth; ++i) {
        chain.push_back(Make());
        ASSERT_EQ(Call("flexpanel_node_insert_child", {chain[i - 1], chain[i], Val(0.0)}).error, "") << i;
    }
    const std::string refused = "cannot insert child: the flexpanel tree would be deeper than 256 levels";
    Val leaf = Make();
    // The leaf would lie at level 257, one too deep.
    EXPECT_EQ(Call("flexpanel_node_insert_child", {chain.back(), leaf, Val(0.0)}).error, refused);
    // A child brings its own levels: a pair does not go in one level short of the end.
    Val pair = Make(), below = Make();
    Call("flexpanel_node_insert_child", {pair, below, Val(0.0)});
    // This parent lies at level 255. The pair itself would fit at 256, but the node below it would
    // land at 257, so the height of the inserted tree has to count. The index is 1 because the
    // parent already holds the last node of the chain.
    EXPECT_EQ(Call("flexpanel_node_insert_child", {chain[chain.size() - 2], pair, Val(1.0)}).error, refused);
    // The refusal came before any link was made, so the pair is still a root.
    EXPECT_EQ(Call("flexpanel_node_get_parent", {pair}).value.kind(), RV_UNDEFINED);
    EXPECT_EQ(Call("flexpanel_calculate_layout", {chain[0], Val(), Val(), Val(1.0)}).error, "");
    // The written struct holds the whole tree, every one of its levels.
    Val written = Call("flexpanel_node_get_struct", {chain[0]}).value;
    // Counts the "nodes" arrays on the way down. The last node writes none, so 257 nodes give 256
    // levels.
    int levels = 0;
    for (Val at = written; at["nodes"].kind() == RV_ARRAY; ++levels) {
        Val next;
        // The item belongs to the struct held by at, so it is copied out before at is overwritten
        // and may release that struct.
        RValue_CopyConstruct(&next.v, at["nodes"].v.arr->ItemAt(0));
        at = next;
    }
    EXPECT_EQ(levels, flex::kMaxTreeDepth);
    // A direction outside the three is laid out left to right and kept as the resolved direction.
    EXPECT_EQ(Call("flexpanel_calculate_layout", {chain[0], Val(100.0), Val(100.0), Val(5.0)}).error, "");
    EXPECT_EQ(Call("flexpanel_node_layout_get_position", {chain[1]}).value["direction"].num(), 5);
}

TEST_F(FlexPanelBuiltinsTest, DeletedHandlesAreReported)
{
    Val a = Make(), b = Make(), c = Make();
    EXPECT_EQ(Call("flexpanel_node_insert_child", {a, b, Val(0.0)}).error, "");
    // Called without the second argument, so only a is deleted and b is cut loose.
    EXPECT_EQ(Call("flexpanel_delete_node", {a}).error, "");
    // A deleted handle gets its own message from delete_node, while the other builtins name the
    // argument at fault, counted from 0.
    EXPECT_EQ(Call("flexpanel_delete_node", {a}).error, "Flexpanel node has already been deleted");
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {a}).error, "invalid flexpanel node at argument 0");
    EXPECT_EQ(Call("flexpanel_node_get_parent", {b}).value.kind(), RV_UNDEFINED) << "a root again";
    EXPECT_EQ(Call("flexpanel_node_insert_child", {c, a, Val(0.0)}).error, "invalid flexpanel node at argument 1");
    EXPECT_EQ(Call("flexpanel_node_remove_child", {c, a}).error, "invalid flexpanel node at argument 1");
    // Only the presence of an error is checked here and in the next line, not its wording.
    EXPECT_NE(Call("flexpanel_node_get_name", {Val::Node(99)}).error, "") << "never given out";
    EXPECT_NE(Call("flexpanel_node_set_name", {b}).error, "") << "too few arguments";
}

TEST_F(FlexPanelBuiltinsTest, NamesSearchesAndData)
{
    Val root = Make(), kid = Make(), grandkid = Make();
    Call("flexpanel_node_insert_child", {root, kid, Val(0.0)});
    Call("flexpanel_node_insert_child", {kid, grandkid, Val(0.0)});
    // The root and the grandchild get names and the node between them stays without one, so a
    // search by name has to pass through it.
    Call("flexpanel_node_set_name", {root, Val("top")});
    Call("flexpanel_node_set_name", {grandkid, Val("deep")});
    EXPECT_EQ(Call("flexpanel_node_get_name", {grandkid}).value.text(), "deep");
    EXPECT_EQ(Call("flexpanel_node_get_name", {kid}).value.kind(), RV_UNDEFINED);
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Val("top")}).value.v.v64, root.v.v64) << "the node itself";
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Val("deep")}).value.v.v64, grandkid.v.v64);
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Val("none")}).value.kind(), RV_UNDEFINED);
    // The type of the second argument picks the lookup: a number is an index among the direct
    // children, a text is searched through the whole tree below. A number past the end gives
    // undefined and no error.
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Val(0.0)}).value.v.v64, kid.v.v64);
    EXPECT_EQ(Call("flexpanel_node_get_child", {root, Val(1.0)}).value.kind(), RV_UNDEFINED);
    // The hash of a name is the id that the runtime's variable table gives to it, so it is
    // obtained the same way here.
    const double hash = Code_Variable_FindAlloc("deep");
    EXPECT_EQ(Call("flexpanel_node_get_child_hash", {root, Val(hash)}).value.v.v64, grandkid.v.v64);
    // A node without a name has the hash 0.
    EXPECT_EQ(Call("flexpanel_node_get_child_hash", {root, Val(0.0)}).value.v.v64, kid.v.v64);
    // A name given as a number in a description is its text.
    Val numbered = Make(Struct({{"name", Val(7.0)}}));
    EXPECT_EQ(Call("flexpanel_node_get_name", {numbered}).value.text(), "7");
    EXPECT_EQ(Call("flexpanel_node_get_parent", {grandkid}).value.v.v64, kid.v.v64);

    Result data = Call("flexpanel_node_get_data", {kid});
    ASSERT_NE(data.value.obj(), nullptr) << "made on first read";
    // The same object comes back, so what a script stores in it on one read is there on the next.
    EXPECT_EQ(Call("flexpanel_node_get_data", {kid}).value.obj(), data.value.obj());
    Call("flexpanel_node_set_data", {kid, Val(5.0)});
    EXPECT_EQ(Call("flexpanel_node_get_data", {kid}).value.obj(), data.value.obj()) << "no struct: ignored";
    Val other = Struct({{"hp", Val(3.0)}});
    Call("flexpanel_node_set_data", {kid, other});
    EXPECT_EQ(Call("flexpanel_node_get_data", {kid}).value["hp"].num(), 3);
}

TEST_F(FlexPanelBuiltinsTest, LayoutPositionsRelativeToTheParentOrTheRoot)
{
    // The margin only matters for positions relative to the root, and the padding shifts the
    // child, so the two can be told apart in the results.
    Val parent = Make(Struct({{"margin", Val(5.0)}, {"width", Val(100.0)}, {"height", Val(100.0)},
                              {"padding", Val(2.0)}}));
    Val child = Make(Struct({{"left", Val(8.0)}, {"top", Val(18.0)}, {"width", Val(20.0)}, {"height", Val(30.0)},
                             {"marginTop", Val(0.0)}}));
    Call("flexpanel_node_insert_child", {parent, child, Val(0.0)});
    EXPECT_EQ(Call("flexpanel_calculate_layout", {parent, Val(), Val(), Val(1.0)}).error, "");
    Val rel = Call("flexpanel_node_layout_get_position", {child}).value;
    // The child's left of 8 moves it from its place in the flow, which starts at the parent's
    // padding: 2 + 8 = 10. The top is 2 + 18 = 20 in the same way.
    EXPECT_EQ(rel["left"].num(), 10);
    EXPECT_EQ(rel["top"].num(), 20);
    EXPECT_EQ(rel["width"].num(), 20);
    EXPECT_EQ(rel["height"].num(), 30);
    // The distance from the child's right edge to the parent's right edge, 100 - 10 - 20 = 70, and
    // not a coordinate. The bottom is 100 - 20 - 30 = 50.
    EXPECT_EQ(rel["right"].num(), 70);
    EXPECT_EQ(rel["bottom"].num(), 50);
    EXPECT_EQ(rel["hadOverflow"].kind(), RV_BOOL);
    EXPECT_EQ(rel["direction"].num(), 1);
    // The 0 turns off the default of positions relative to the parent. The parent's own offset is
    // added, its margin of 5, so left 10 becomes 15 and top 20 becomes 25.
    Val abs = Call("flexpanel_node_layout_get_position", {child, Val(0.0)}).value;
    EXPECT_EQ(abs["left"].num(), 15);
    EXPECT_EQ(abs["top"].num(), 25);
    Val top = Call("flexpanel_node_layout_get_position", {parent}).value;
    EXPECT_EQ(top["marginLeft"].num(), 5);
    EXPECT_EQ(top["paddingBottom"].num(), 2);
}

TEST_F(FlexPanelBuiltinsTest, StyleValuesKeepTheirUnits)
{
    // One node serves all the rows, so their order matters: a row whose setter is refused expects
    // the value left by the row before it.
    Val n = Make();
    struct Row {
        const char* setter;
        // Sizes take a value and a unit; margin and padding take an edge and a value, always in
        // points; position takes an edge, a value and a unit. Unit 1 is points, 2 percent and 3
        // auto.
        std::vector<double> args; // after the node
        const char* getter;
        std::vector<double> getArgs;
        double value; // NaN: undefined
        double unit;
    };
    // Unknown units differ by property: a width set with unit 7 becomes auto, which reads as NaN
    // with unit 3, while a minimum width given unit 3 keeps its earlier 30 points. An edge outside
    // the table, such as margin 12, stores nothing and reads as NaN with unit 0.
    const Row rows[] = {
        {"flexpanel_node_style_set_width", {50, 2}, "flexpanel_node_style_get_width", {}, 50, 2},
        {"flexpanel_node_style_set_width", {50, 7}, "flexpanel_node_style_get_width", {}, NAN, 3},
        {"flexpanel_node_style_set_height", {12, 1}, "flexpanel_node_style_get_height", {}, 12, 1},
        {"flexpanel_node_style_set_min_width", {30, 1}, "flexpanel_node_style_get_min_width", {}, 30, 1},
        {"flexpanel_node_style_set_min_width", {40, 3}, "flexpanel_node_style_get_min_width", {}, 30, 1},
        {"flexpanel_node_style_set_flex_basis", {0, 3}, "flexpanel_node_style_get_flex_basis", {}, NAN, 3},
        {"flexpanel_node_style_set_flex_basis", {20, 0}, "flexpanel_node_style_get_flex_basis", {}, NAN, 3},
        {"flexpanel_node_style_set_margin", {12, 7}, "flexpanel_node_style_get_margin", {12}, NAN, 0},
        {"flexpanel_node_style_set_margin", {1, 9}, "flexpanel_node_style_get_margin", {1}, 9, 1},
        {"flexpanel_node_style_set_padding", {8, 4}, "flexpanel_node_style_get_padding", {8}, 4, 1},
        {"flexpanel_node_style_set_position", {2, 25, 2}, "flexpanel_node_style_get_position", {2}, 25, 2},
        {"flexpanel_node_style_set_position", {0, 5, 3}, "flexpanel_node_style_get_position", {0}, NAN, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.setter) + " then " + r.getter);
        std::vector<Val> set{n}, get{n};
        for (double a : r.args) set.emplace_back(a);
        for (double a : r.getArgs) get.emplace_back(a);
        EXPECT_EQ(Call(r.setter, set).error, "");
        Result out = Call(r.getter, get);
        EXPECT_EQ(out.error, "");
        // NaN is unequal to itself, so an undefined value cannot be checked with EXPECT_EQ.
        if (std::isnan(r.value)) EXPECT_TRUE(std::isnan(out.value["value"].num()));
        else EXPECT_EQ(out.value["value"].num(), r.value);
        EXPECT_EQ(out.value["unit"].num(), r.unit);
    }
    // Numbers and enumerations; a value outside its table leaves the property.
    Call("flexpanel_node_style_set_gap", {n, Val(1.0), Val(6.0)});
    EXPECT_EQ(Call("flexpanel_node_style_get_gap", {n, Val(1.0)}).value.num(), 6);
    // Only gutter 1 was set; a gutter without a value reads as NaN and not as 0.
    EXPECT_TRUE(std::isnan(Call("flexpanel_node_style_get_gap", {n, Val(0.0)}).value.num()));
    EXPECT_TRUE(std::isnan(Call("flexpanel_node_style_get_border", {n, Val(99.0)}).value.num()));
    EXPECT_EQ(Call("flexpanel_node_style_get_flex_grow", {n}).value.num(), 0);
    // The default, stretch, is 4. Below, 2 is stored and 42 is ignored, so the getter still gives
    // 2.
    EXPECT_EQ(Call("flexpanel_node_style_get_align_items", {n}).value.num(), 4);
    Call("flexpanel_node_style_set_align_items", {n, Val(2.0)});
    Call("flexpanel_node_style_set_align_items", {n, Val(42.0)});
    EXPECT_EQ(Call("flexpanel_node_style_get_align_items", {n}).value.num(), 2);
}

TEST_F(FlexPanelBuiltinsTest, DescriptionsBuildTreesAndWriteBack)
{
    // Several keys are read under one name and written back under another: a text in "position"
    // becomes "positionType", "borderWidth" becomes "border" and "rowGap" becomes "gapRow".
    // "marginInline" sets both the left and the right margin.
    Val desc = Struct({
        {"width", Val("50%")},
        {"position", Val("absolute")},
        {"marginLeft", Val("10px")},
        {"marginTop", Val("auto")},
        {"borderWidth", Val(2.0)},
        {"flexDirection", Val("row")},
        {"alignItems", Val("initial")},
        {"justifyContent", Val("sideways")},
        {"nodes", Array({Struct({{"name", Val("a")}, {"flexGrow", Val(1.0)}, {"height", Val("auto")}}),
                         Struct({{"gap", Val(4.0)}, {"rowGap", Val(6.0)}, {"marginInline", Val(3.0)}})})},
    });
    Val root = Make(desc);
    EXPECT_EQ(Call("flexpanel_node_get_num_children", {root}).value.num(), 2);
    Val s = Call("flexpanel_node_get_struct", {root}).value;
    EXPECT_EQ(s["width"].text(), "50%");
    EXPECT_EQ(s["positionType"].text(), "absolute");
    // Points are written as a plain number, so the "px" does not come back; only percentages are
    // written as text.
    EXPECT_EQ(s["marginLeft"].num(), 10);
    EXPECT_EQ(s["marginTop"].num(), 0) << "auto is 0 points but for sizes";
    EXPECT_EQ(s["border"].num(), 2);
    EXPECT_EQ(s["flexDirection"].text(), "row");
    EXPECT_EQ(s["alignItems"].kind(), RV_UNDEFINED) << "initial is stretch, the default";
    EXPECT_EQ(s["justifyContent"].kind(), RV_UNDEFINED) << "an unknown text leaves the default";
    // The text given as "position" set the type and no inset, so nothing is written under the key
    // it came from.
    EXPECT_EQ(s["position"].kind(), RV_UNDEFINED);
    Val kids = s["nodes"];
    ASSERT_EQ(kids.kind(), RV_ARRAY);
    ASSERT_EQ(kids.v.arr->Length(), 2);
    Val first, second;
    RValue_CopyConstruct(&first.v, kids.v.arr->ItemAt(0));
    RValue_CopyConstruct(&second.v, kids.v.arr->ItemAt(1));
    EXPECT_EQ(first["name"].text(), "a");
    EXPECT_EQ(first["flexGrow"].num(), 1);
    EXPECT_EQ(first["height"].kind(), RV_UNDEFINED) << "auto is the default";
    EXPECT_EQ(second["gap"].num(), 4);
    EXPECT_EQ(second["gapRow"].num(), 6);
    EXPECT_EQ(second["marginLeft"].num(), 3);
    EXPECT_EQ(second["marginRight"].num(), 3);

    // The written struct builds the same tree again.
    Val again = Make(s);
    Val s2 = Call("flexpanel_node_get_struct", {again}).value;
    EXPECT_EQ(s2["width"].text(), "50%");
    EXPECT_EQ(s2["nodes"].v.arr->Length(), 2);

    // An all-edges position is written as "position"; a new node writes nothing.
    Val p = Make();
    Call("flexpanel_node_style_set_position", {p, Val(8.0), Val(10.0), Val(1.0)});
    Call("flexpanel_node_style_set_width", {p, Val(12.5), Val(2.0)});
    Val ps = Call("flexpanel_node_get_struct", {p}).value;
    EXPECT_EQ(ps["position"].num(), 10);
    EXPECT_EQ(ps["width"].text(), "12.50%") << "the runtime's text of the real";
    // Properties at their defaults are left out, so exactly the two that were set appear.
    EXPECT_EQ(ps.obj()->MemberCount(), 2);
    EXPECT_EQ(Call("flexpanel_node_get_struct", {Make()}).value.obj()->MemberCount(), 0);

    // Align 5 is written as "baseline" and read back from it.
    Val b = Make();
    Call("flexpanel_node_style_set_align_items", {b, Val(5.0)});
    EXPECT_EQ(Call("flexpanel_node_get_struct", {b}).value["alignItems"].text(), "baseline");
    Val fromText = Make(Struct({{"alignSelf", Val("baseline")}}));
    EXPECT_EQ(Call("flexpanel_node_style_get_align_self", {fromText}).value.num(), 5);
}

TEST_F(FlexPanelBuiltinsTest, BadDescriptionsReportAndKeepTheNode)
{
    // The failing call gives no handle through the usual path, so the id it is about to hand out
    // is noted first and used to look the node up afterwards.
    const int32_t before = FlexPanel_NextId();
    Result unknown = Call("flexpanel_create_node", {Struct({{"width", Val(10.0)}, {"colour", Val(1.0)}})});
    EXPECT_EQ(unknown.error, "unknown flexpanel style key colour");
    EXPECT_NE(g_console.find("unknown flexpanel style key colour\n"), std::string::npos);
    FlexPanelNode* made = FlexPanel_Get(before);
    ASSERT_NE(made, nullptr) << "the node stays";
    // The width was applied although the call ended in an error, so a bad key does not undo the
    // good ones.
    EXPECT_EQ(made->node.style().width.value, 10);

    EXPECT_EQ(Call("flexpanel_create_node", {Struct({{"data", Val(1.0)}})}).error, "flexpanel data must be a struct");

    // A struct that holds itself: refused, not followed.
    Val loop = Struct({});
    // The array holds loop, and the next line makes loop hold the array, which closes the circle.
    // Following it would never end.
    Val holder = Array({loop});
    loop.obj()->AddRValue("nodes", &holder.v);
    EXPECT_EQ(Call("flexpanel_create_node", {loop}).error, "flexpanel description holds itself");
    loop.obj()->RemoveMember(Code_Variable_FindAlloc("nodes")); // the cycle would outlive the test otherwise

    // Nested past the bound.
    Val deep = Struct({});
    // Each round wraps the last struct in a new one, so the result has 5 levels more than the
    // bound allows. The assignment is safe for deep itself, because the new struct is complete
    // before the old value is released.
    for (int i = 0; i < kFlexPanelMaxDepth + 5; ++i) deep = Struct({{"nodes", Array({deep})}});
    Result tooDeep = Call("flexpanel_create_node", {deep});
    EXPECT_EQ(tooDeep.error, "flexpanel description nests deeper than 128 levels");
    // Uses the value stored before the error was thrown: the node is handed back together with
    // everything built down to the bound.
    Val built = Call("flexpanel_node_get_struct", {tooDeep.value}).value;
    int levels = 0;
    for (Val at = built; at["nodes"].kind() == RV_ARRAY; ++levels) {
        Val next;
        RValue_CopyConstruct(&next.v, at["nodes"].v.arr->ItemAt(0));
        at = next;
    }
    EXPECT_EQ(levels, kFlexPanelMaxDepth) << "every level the build made is written";

    // Shared (not circular) structs make nodes until the bound.
    Val leaf = Struct({});
    Val wide = Struct({{"nodes", Array(std::vector<Val>(8, leaf))}});
    // Every round refers to the same struct eight times, so a handful of structs describes 8 to
    // the power of 7, over two million, nodes at the lowest level alone. The nesting is only 7
    // deep, far from the depth limit, so the count of nodes has to stop the build.
    for (int i = 0; i < 6; ++i) wide = Struct({{"nodes", Array(std::vector<Val>(8, wide))}});
    const int32_t start = FlexPanel_NextId();
    EXPECT_EQ(Call("flexpanel_create_node", {wide}).error, "flexpanel description makes more than 16384 nodes");
    // The ids used up show where the build stopped: one past the bound, and not after walking the
    // whole description.
    EXPECT_EQ(FlexPanel_NextId() - start, kFlexPanelMaxBuildNodes + 1);
}

} // namespace
} // namespace flexpaneltest
