/*
 * Gives scripts the flexpanel_ functions as thin wrappers over the node table and the flex layout.
 * A call checks its argument count, turns the handle in argument 0 into a live node and then reads
 * or changes that node, its tree or its style. Nodes travel to and from scripts as references
 * holding an id, so a handle can outlive its node and is looked up again on each call. Style
 * access is made from a few templates, one instance per property, and a single table binds names
 * to routines. Positions are read from the results that the layout builtin stores in the nodes.
 */
#include "world/flexpanel_builtins.h"

#include <cmath>
#include <string>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "world/flexpanel.h"

namespace
{

using Routine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Only a shortage is an error; surplus arguments pass and are ignored. The message takes its name
// from g_pCurrentBuiltin, so this may be called only while a builtin is running.
bool EnoughArguments(int argc, int needed)
{
    if (argc >= needed) return true;
    Runtime_ReportError("%s expects %d arguments, got %d", Builtin_GetName(g_pCurrentBuiltin), needed, argc);
    return false;
}

// The node an argument names; reports an empty slot with the given position.
FlexPanelNode* NodeAt(RValue* args, int index, int reported)
{
    // The next id serves as the upper bound of the reference, since ids below it have been given
    // out. Such an id can still belong to a deleted node, which is why the lookup below is tested
    // as well.
    const int32_t id = Arg_GetRef(args, index, kFlexPanelRefTag, FlexPanel_NextId(), nullptr, false);
    FlexPanelNode* node = FlexPanel_Get(id);
    // The position in the message comes from the caller and counts from 0: the node a builtin
    // works on is argument 0, a child handed to insert or remove is argument 1.
    if (!node) Runtime_ReportError("invalid flexpanel node at argument %d", reported);
    return node;
}

// The node of argument 0 once `needed` arguments are there.
FlexPanelNode* OpenNode(int argc, RValue* args, int needed)
{
    // The count is tested before args[0] is read, because with too few arguments that element may
    // not exist. Null means an error has already been reported, so callers just return, and a
    // getter then leaves result as it was.
    return EnoughArguments(argc, needed) ? NodeAt(args, 0, 0) : nullptr;
}

// A null node becomes undefined, which is how scripts see the parent of a root, a search without a
// match, or a creation that found no id left.
void SetNodeHandle(RValue& result, const FlexPanelNode* node)
{
    if (node) RValue_InitRefTag(&result, kFlexPanelRefTag, node->id);
    else RValue_InitUndefined(&result);
}

// NaN for undefined (no limit), else the number.
float FloatOrUndefined(RValue* args, int index)
{
    // Lets a script pass undefined for a width or height it does not want to limit; converting it
    // with Arg_GetFloat would treat it as an ordinary number argument.
    return RValue_Kind(&args[index]) == RV_UNDEFINED ? flex::kUndefined : Arg_GetFloat(args, index);
}


// ---- nodes -----------------------------------------------------------------------

void F_FlexpanelCreateNode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = FlexPanel_CreateNode();
    // The handle is stored before the description is applied, so the script receives the node even
    // when the description is refused. Such a node is not deleted here; it stays in the table
    // until the script deletes it.
    SetNodeHandle(result, node);
    // No argument and an explicit undefined both give a plain node with default style.
    if (!node || argc < 1 || RValue_Kind(&args[0]) == RV_UNDEFINED) return;
    const RValue* description = &args[0];
    // An object counts as a description only if it is a struct. Every other value is read as a
    // string and parsed as JSON, so a parse failure also ends in the error below.
    const bool isStruct = RValue_Kind(description) == RV_OBJECT && description->obj &&
                          VVObjectBase_Kind(description->obj) == OBJKIND_STRUCT;
    std::string message;
    // Both forms return false on failure and fill the message, hence the negation in each branch.
    // The text goes through "%s" because it can contain percent signs from the script's own keys
    // or JSON.
    if (isStruct ? !FlexPanel_NodeFromStruct(node, description, &message)
                 : !FlexPanel_NodeFromJson(node, Arg_GetString(args, 0), &message))
        Runtime_ReportError("%s", message.c_str());
}

// Looks the node up itself instead of using OpenNode, so that deleting the same handle twice gives
// its own message rather than the general one about an invalid node.
void F_FlexpanelDeleteNode(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!EnoughArguments(argc, 1)) return;
    FlexPanelNode* node = FlexPanel_Get(Arg_GetRef(args, 0, kFlexPanelRefTag, FlexPanel_NextId(), nullptr, false));
    if (!node) {
        Runtime_ReportError("Flexpanel node has already been deleted");
        return;
    }
    // Without a second argument the deletion is not recursive, so descendants are freed only when
    // the script asks for it.
    FlexPanel_DeleteNode(node, argc > 1 && Arg_GetBool(args, 1));
}

// Links an existing node under a parent. A child is never moved implicitly: one that still has a
// parent must first be taken out with flexpanel_node_remove_child.
void F_FlexpanelNodeInsertChild(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* parent = OpenNode(argc, args, 3);
    // The child is looked up only when the parent was found, so a call with two bad handles
    // reports just the first.
    FlexPanelNode* child = parent ? NodeAt(args, 1, 1) : nullptr;
    if (!child) return;
    // Valid positions run from 0 to the child count, the last one appending. With 2 children, 0, 1
    // and 2 are accepted and 3 is refused.
    const int32_t index = Arg_GetInt32(args, 2);
    flex::Node& p = parent->node;
    flex::Node& c = child->node;
    // The tests form one chain, so at most one error is reported and the tree changes only after
    // all of them have passed. The cycle test has to precede the insertion, since walks up the
    // parents, such as the one in the position getter, would never end in a loop. The depth test
    // adds the height of the child's subtree, because its descendants come along with it.
    if (c.parent()) Runtime_ReportError("cannot insert child that is already added to another flexpanel node");
    else if (c.isAncestorOf(&p)) Runtime_ReportError("cannot insert a flexpanel node into itself or its own descendant");
    else if (index < 0 || index > p.childCount())
        Runtime_ReportError("cannot insert child at index %d, only %d children in this node", index, p.childCount());
    else if (p.depth() + 1 + c.height() > flex::kMaxTreeDepth)
        Runtime_ReportError("cannot insert child: the flexpanel tree would be deeper than %d levels", flex::kMaxTreeDepth);
    else p.insert(&c, index);
}

void F_FlexpanelNodeRemoveChild(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* parent = OpenNode(argc, args, 2);
    // The two nodes are only unlinked; the child keeps its slot in the table and its handle, so it
    // can be inserted elsewhere.
    if (FlexPanelNode* child = parent ? NodeAt(args, 1, 1) : nullptr) parent->node.remove(&child->node);
}

void F_FlexpanelNodeRemoveAllChildren(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Like removing a single child, this calls no deletion: the script still has to delete the
    // former children it no longer needs.
    if (FlexPanelNode* node = OpenNode(argc, args, 1)) node->node.removeAll();
}

void F_FlexpanelNodeGetNumChildren(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Gives the same count that bounds the index in an insertion, so passing it as the index
    // appends.
    if (FlexPanelNode* node = OpenNode(argc, args, 1)) RValue_InitReal(&result, node->node.childCount());
}

// A text is a name searched in the tree; a number is a child index (or, by
// hash, a name's hash searched in the tree).
void GetChild(RValue& result, int argc, RValue* args, bool byHash)
{
    FlexPanelNode* node = OpenNode(argc, args, 2);
    if (!node) return;
    FlexPanelNode* found = nullptr;
    // Text is searched by name in both builtins, so flexpanel_node_get_child_hash accepts a name
    // too. The search covers the whole tree below the node and the node itself, so the result need
    // not be a direct child.
    if (RValue_Kind(&args[1]) == RV_STRING) found = FlexPanel_FindNode(node, RValue_GetText(&args[1]), 0);
    else if (byHash) found = FlexPanel_FindNode(node, nullptr, Arg_GetInt32(args, 1));
    else found = FlexPanel_Of(node->node.child(Arg_GetInt32(args, 1)));
    // A search without a match reports no error; the script gets undefined.
    SetNodeHandle(result, found);
}

void F_FlexpanelNodeGetChild(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetChild(result, argc, args, false);
}

void F_FlexpanelNodeGetChildHash(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    GetChild(result, argc, args, true);
}

void F_FlexpanelNodeGetStruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (FlexPanelNode* node = OpenNode(argc, args, 1)) FlexPanel_NodeToStruct(node, &result);
}

void F_FlexpanelNodeGetParent(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // FlexPanel_Of passes null through, so a root's missing parent reaches SetNodeHandle as null
    // and comes back as undefined.
    if (FlexPanelNode* node = OpenNode(argc, args, 1)) SetNodeHandle(result, FlexPanel_Of(node->node.parent()));
}

void F_FlexpanelNodeGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = OpenNode(argc, args, 1);
    // For a node without a name the result is not written, which differs from returning an empty
    // string.
    if (node && node->name) RValue_InitString(&result, node->name.get());
}

void F_FlexpanelNodeSetName(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (FlexPanelNode* node = OpenNode(argc, args, 2)) FlexPanel_SetName(node, Arg_GetString(args, 1));
}

// Returns the struct attached to the node and makes one on first use. Asking for the data
// therefore changes a node that had none.
void F_FlexpanelNodeGetData(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = OpenNode(argc, args, 1);
    if (!node) return;
    if (node->data) RValue_InitObject(&result, node->data);
    else {
        RValue_NewStruct(&result);
        // The new struct is attached as well as returned, so what the script writes into it is
        // found again by the next call. The node's attachment also keeps it alive once the script
        // drops its own reference.
        FlexPanel_SetData(node, result.obj);
    }
}

void F_FlexpanelNodeSetData(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = OpenNode(argc, args, 2);
    // Anything but a struct is ignored without an error and the old data stays, so undefined does
    // not detach it.
    if (node && RValue_Kind(&args[1]) == RV_OBJECT && args[1].obj && VVObjectBase_Kind(args[1].obj) == OBJKIND_STRUCT)
        FlexPanel_SetData(node, args[1].obj);
}

// ---- layout ----------------------------------------------------------------------

void F_FlexpanelCalculateLayout(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // All four arguments must be present; a size without a limit is passed as undefined, not left
    // out.
    FlexPanelNode* node = OpenNode(argc, args, 4);
    if (!node) return;
    const float width = FloatOrUndefined(args, 1), height = FloatOrUndefined(args, 2);
    const int32_t direction = Arg_GetInt32(args, 3);
    // Any number is a direction: those other than 0 (inherit) and 2 (right to
    // left) lay out left to right, and the layout keeps the number.
    flex::CalculateLayout(&node->node, width, height, static_cast<flex::Direction>(direction));
}

// Returns the node's computed box as a new struct. Offsets are relative to the parent unless
// argument 1 is given and false.
void F_FlexpanelNodeLayoutGetPosition(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = OpenNode(argc, args, 1);
    if (!node) return;
    const bool relative = argc < 2 || RValue_Kind(&args[1]) == RV_UNDEFINED || Arg_GetBool(args, 1);
    const flex::Layout& l = node->node.layout();
    // A root has no parent box to measure against, so its right and bottom stay 0 in the relative
    // form.
    double left = l.left, top = l.top, right = 0, bottom = 0;
    if (const flex::Node* parent = node->node.parent()) {
        // The distance from the node's right edge to the parent's: in a parent 200 wide, a node at
        // left 30 with width 50 has 200 - 30 - 50 = 120. Bottom works the same way with top and
        // height.
        right = parent->layout().width - l.left - l.width;
        bottom = parent->layout().height - l.top - l.height;
    }
    if (!relative)
        for (const flex::Node* a = node->node.parent(); a; a = a->parent()) {
            // Each layout offset is relative to its own parent, so the sum runs up to and includes
            // the root. A node at 30 in a parent at 10 under a root at 0 gets left 40.
            left += a->layout().left;
            right += a->layout().left;
            top += a->layout().top;
            bottom += a->layout().top;
        }
    RValue_NewStruct(&result);
    VVObjectBase* out = result.obj;
    out->AddReal("left", left);
    out->AddReal("top", top);
    out->AddReal("width", l.width);
    out->AddReal("height", l.height);
    out->AddReal("bottom", bottom);
    out->AddReal("right", right);
    out->AddBool("hadOverflow", l.hadOverflow ? 1 : 0);
    // Taken from the layout's result, whereas flexpanel_node_style_get_direction reads the style.
    out->AddReal("direction", l.direction);
    // Indexed by the edge constants, so the names must stand in the order of those constants, not
    // in the order in which the loops below add the members.
    static constexpr const char* kPaddings[4] = {"paddingLeft", "paddingTop", "paddingRight", "paddingBottom"};
    static constexpr const char* kMargins[4] = {"marginLeft", "marginTop", "marginRight", "marginBottom"};
    // In the struct's order: left, right, top, bottom.
    for (int e : {flex::kLeft, flex::kRight, flex::kTop, flex::kBottom}) out->AddReal(kPaddings[e], l.padding[e]);
    for (int e : {flex::kLeft, flex::kRight, flex::kTop, flex::kBottom}) out->AddReal(kMargins[e], l.margin[e]);
}

// ---- styles ----------------------------------------------------------------------

template <FlexProp P>
void F_GetEnum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The property is a template argument, so each instance has the plain Routine signature the
    // table needs.
    if (FlexPanelNode* node = OpenNode(argc, args, 1)) RValue_InitReal(&result, FlexPanel_GetEnum(node->node.style(), P));
}

// A number outside the property's table is dropped by FlexPanel_SetEnum without an error, leaving
// the style as it was.
template <FlexProp P>
void F_SetEnum(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (FlexPanelNode* node = OpenNode(argc, args, 2)) FlexPanel_SetEnum(node->node.style(), P, Arg_GetInt32(args, 1));
}

// Numbers: with Indexed, argument 1 is the gutter or edge.
template <FlexProp P, bool Indexed>
void F_GetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The needed count grows by one with the index. Properties without edges or gutters pass 0,
    // which nothing in the script's call has to supply.
    FlexPanelNode* node = OpenNode(argc, args, Indexed ? 2 : 1);
    if (node) RValue_InitReal(&result, FlexPanel_GetNumber(node->node.style(), P, Indexed ? Arg_GetInt32(args, 1) : 0));
}

// Takes (node, value), or (node, index, value) when Indexed, so the value moves from argument 1 to
// argument 2.
template <FlexProp P, bool Indexed>
void F_SetNumber(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = OpenNode(argc, args, Indexed ? 3 : 2);
    if (node)
        FlexPanel_SetNumber(node->node.style(), P, Indexed ? Arg_GetInt32(args, 1) : 0,
                            Arg_GetFloat(args, Indexed ? 2 : 1));
}

// Returns a struct with "value" and "unit", since the number alone would not tell 50 points from
// 50 percent.
template <FlexProp P, bool Indexed>
void F_GetValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    FlexPanelNode* node = OpenNode(argc, args, Indexed ? 2 : 1);
    if (!node) return;
    const flex::Value v = FlexPanel_GetValue(node->node.style(), P, Indexed ? Arg_GetInt32(args, 1) : 0);
    RValue_NewStruct(&result);
    result.obj->AddReal("value", v.value);
    result.obj->AddReal("unit", v.unit);
}

// Edges set in points: (node, edge, value).
template <FlexProp P>
void F_SetEdgePoints(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The unit is fixed to points: these builtins have no unit argument, so a percentage cannot be
    // set through them.
    if (FlexPanelNode* node = OpenNode(argc, args, 3))
        FlexPanel_SetValue(node->node.style(), P, Arg_GetInt32(args, 1),
                           flex::Value{Arg_GetFloat(args, 2), flex::kUnitPoint});
}

// What a unit other than points and percent does.
enum class OtherUnit { Nothing, AutoOnly3, Auto };

// (node, [edge,] value, unit).
template <FlexProp P, OtherUnit Other, bool Indexed = false>
void F_SetUnitValue(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Position of the value; the unit follows it. Without an edge the call needs 3 arguments
    // (node, value, unit), with one it needs 4.
    const int first = Indexed ? 2 : 1;
    FlexPanelNode* node = OpenNode(argc, args, first + 2);
    if (!node) return;
    const float value = Arg_GetFloat(args, first);
    const int32_t unit = Arg_GetInt32(args, first + 1);
    // Starts out as points, so the branches below only deal with the other units.
    flex::Value v{value, flex::kUnitPoint};
    if (unit == flex::kUnitPercent) v.unit = flex::kUnitPercent;
    else if (unit != flex::kUnitPoint) {
        // For a unit that is neither points, percent nor auto, a width becomes auto, while a flex
        // basis and a minimum width keep their old value. For the auto unit itself, width and flex
        // basis become auto and the minimum width is still unchanged.
        if (Other == OtherUnit::Nothing || (Other == OtherUnit::AutoOnly3 && unit != flex::kUnitAuto)) return;
        // Replaces the number as well as the unit, so the value the script passed along with auto
        // is dropped.
        v = flex::kAutoValue;
    }
    FlexPanel_SetValue(node->node.style(), P, Indexed ? Arg_GetInt32(args, 1) : 0, v);
}

// One row of the registration table: the script name, the routine and the argument count handed to
// Code_Function_Add.
struct Entry {
    const char* name;
    Routine routine;
    // -1 stands on the three builtins with optional arguments: the description on creation, the
    // recursive flag on deletion and the relative flag of the layout position. Those routines look
    // at argc themselves.
    int argc;
};

// Rows are registered from top to bottom, so moving one changes the registration order.
constexpr Entry kBuiltins[] = {
    {"flexpanel_create_node", F_FlexpanelCreateNode, -1},
    {"flexpanel_delete_node", F_FlexpanelDeleteNode, -1},
    {"flexpanel_node_insert_child", F_FlexpanelNodeInsertChild, 3},
    {"flexpanel_node_remove_child", F_FlexpanelNodeRemoveChild, 2},
    {"flexpanel_node_remove_all_children", F_FlexpanelNodeRemoveAllChildren, 1},
    {"flexpanel_node_get_num_children", F_FlexpanelNodeGetNumChildren, 1},
    {"flexpanel_node_get_child", F_FlexpanelNodeGetChild, 2},
    {"flexpanel_node_get_child_hash", F_FlexpanelNodeGetChildHash, 2},
    {"flexpanel_node_get_struct", F_FlexpanelNodeGetStruct, 1},
    {"flexpanel_node_get_parent", F_FlexpanelNodeGetParent, 1},
    {"flexpanel_node_get_name", F_FlexpanelNodeGetName, 1},
    {"flexpanel_node_set_name", F_FlexpanelNodeSetName, 2},
    {"flexpanel_node_get_data", F_FlexpanelNodeGetData, 1},
    {"flexpanel_node_set_data", F_FlexpanelNodeSetData, 2},
    {"flexpanel_calculate_layout", F_FlexpanelCalculateLayout, 4},
    {"flexpanel_node_layout_get_position", F_FlexpanelNodeLayoutGetPosition, -1},
    {"flexpanel_node_style_get_align_content", F_GetEnum<FlexProp::AlignContent>, 1},
    {"flexpanel_node_style_get_align_items", F_GetEnum<FlexProp::AlignItems>, 1},
    {"flexpanel_node_style_get_align_self", F_GetEnum<FlexProp::AlignSelf>, 1},
    {"flexpanel_node_style_get_aspect_ratio", F_GetNumber<FlexProp::AspectRatio, false>, 1},
    {"flexpanel_node_style_get_display", F_GetEnum<FlexProp::Display>, 1},
    {"flexpanel_node_style_get_flex", F_GetNumber<FlexProp::Flex, false>, 1},
    {"flexpanel_node_style_get_flex_grow", F_GetNumber<FlexProp::FlexGrow, false>, 1},
    {"flexpanel_node_style_get_flex_shrink", F_GetNumber<FlexProp::FlexShrink, false>, 1},
    {"flexpanel_node_style_get_flex_basis", F_GetValue<FlexProp::FlexBasis, false>, 1},
    {"flexpanel_node_style_get_flex_direction", F_GetEnum<FlexProp::FlexDirection>, 1},
    {"flexpanel_node_style_get_flex_wrap", F_GetEnum<FlexProp::FlexWrap>, 1},
    {"flexpanel_node_style_get_gap", F_GetNumber<FlexProp::Gap, true>, 2},
    {"flexpanel_node_style_get_position", F_GetValue<FlexProp::Position, true>, 1},
    {"flexpanel_node_style_get_justify_content", F_GetEnum<FlexProp::JustifyContent>, 1},
    {"flexpanel_node_style_get_direction", F_GetEnum<FlexProp::Direction>, 1},
    {"flexpanel_node_style_get_margin", F_GetValue<FlexProp::Margin, true>, 2},
    {"flexpanel_node_style_get_padding", F_GetValue<FlexProp::Padding, true>, 2},
    {"flexpanel_node_style_get_border", F_GetNumber<FlexProp::Border, true>, 2},
    {"flexpanel_node_style_get_position_type", F_GetEnum<FlexProp::PositionType>, 1},
    {"flexpanel_node_style_get_min_width", F_GetValue<FlexProp::MinWidth, false>, 1},
    {"flexpanel_node_style_get_max_width", F_GetValue<FlexProp::MaxWidth, false>, 1},
    {"flexpanel_node_style_get_min_height", F_GetValue<FlexProp::MinHeight, false>, 1},
    {"flexpanel_node_style_get_max_height", F_GetValue<FlexProp::MaxHeight, false>, 1},
    {"flexpanel_node_style_get_width", F_GetValue<FlexProp::Width, false>, 1},
    {"flexpanel_node_style_get_height", F_GetValue<FlexProp::Height, false>, 1},
    {"flexpanel_node_style_set_align_content", F_SetEnum<FlexProp::AlignContent>, 2},
    {"flexpanel_node_style_set_align_items", F_SetEnum<FlexProp::AlignItems>, 2},
    {"flexpanel_node_style_set_align_self", F_SetEnum<FlexProp::AlignSelf>, 2},
    {"flexpanel_node_style_set_aspect_ratio", F_SetNumber<FlexProp::AspectRatio, false>, 2},
    {"flexpanel_node_style_set_display", F_SetEnum<FlexProp::Display>, 2},
    {"flexpanel_node_style_set_flex", F_SetNumber<FlexProp::Flex, false>, 2},
    {"flexpanel_node_style_set_flex_grow", F_SetNumber<FlexProp::FlexGrow, false>, 2},
    {"flexpanel_node_style_set_flex_shrink", F_SetNumber<FlexProp::FlexShrink, false>, 2},
    {"flexpanel_node_style_set_flex_basis", F_SetUnitValue<FlexProp::FlexBasis, OtherUnit::AutoOnly3>, 3},
    {"flexpanel_node_style_set_flex_direction", F_SetEnum<FlexProp::FlexDirection>, 2},
    {"flexpanel_node_style_set_flex_wrap", F_SetEnum<FlexProp::FlexWrap>, 2},
    {"flexpanel_node_style_set_gap", F_SetNumber<FlexProp::Gap, true>, 3},
    {"flexpanel_node_style_set_position", F_SetUnitValue<FlexProp::Position, OtherUnit::Nothing, true>, 4},
    {"flexpanel_node_style_set_justify_content", F_SetEnum<FlexProp::JustifyContent>, 2},
    {"flexpanel_node_style_set_direction", F_SetEnum<FlexProp::Direction>, 2},
    {"flexpanel_node_style_set_margin", F_SetEdgePoints<FlexProp::Margin>, 3},
    {"flexpanel_node_style_set_padding", F_SetEdgePoints<FlexProp::Padding>, 3},
    {"flexpanel_node_style_set_border", F_SetNumber<FlexProp::Border, true>, 3},
    {"flexpanel_node_style_set_position_type", F_SetEnum<FlexProp::PositionType>, 2},
    {"flexpanel_node_style_set_min_width", F_SetUnitValue<FlexProp::MinWidth, OtherUnit::Nothing>, 3},
    {"flexpanel_node_style_set_max_width", F_SetUnitValue<FlexProp::MaxWidth, OtherUnit::Nothing>, 3},
    {"flexpanel_node_style_set_min_height", F_SetUnitValue<FlexProp::MinHeight, OtherUnit::Nothing>, 3},
    {"flexpanel_node_style_set_max_height", F_SetUnitValue<FlexProp::MaxHeight, OtherUnit::Nothing>, 3},
    {"flexpanel_node_style_set_width", F_SetUnitValue<FlexProp::Width, OtherUnit::Auto>, 3},
    {"flexpanel_node_style_set_height", F_SetUnitValue<FlexProp::Height, OtherUnit::Auto>, 3},
};
// Adding or dropping a row stops the build until this number is changed too, which catches a row
// lost by accident.
static_assert(sizeof(kBuiltins) / sizeof(kBuiltins[0]) == 66);

} // namespace

void FlexPanel_RegisterBuiltins()
{
    // The table is constant and outlives the call, so the name pointers stay valid however long
    // they are kept.
    for (const Entry& e : kBuiltins) Code_Function_Add(e.name, e.routine, e.argc);
}
