/*
 * Keeps every flex panel node in one table and moves styles between nodes, script structs and JSON
 * text. A description enters as a struct, or as JSON parsed into one; BuildNode walks its members,
 * creates child nodes and passes each style key to ApplyKey, which ends in the numbered property
 * setters. WriteNode goes the other way through the same key table and leaves out what is at its
 * default. The table owns the nodes while the flex tree only links them, and a node's id is its
 * index in the table. The key ids must be registered before members can be matched, so creating a
 * node registers them first.
 */
#include "world/flexpanel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/array.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "world/json_service.h"
#include "platform/console.h"

using flex::Value;

namespace
{

// ---- the node table ------------------------------------------------------------

std::vector<std::unique_ptr<FlexPanelNode>> s_nodes;

// ---- the style keys --------------------------------------------------------------

struct EnumText {
    // Several spellings may share one value: reading accepts all of them, while writing uses the
    // first one listed for that value.
    const char* text;
    int32_t value;
};
// "stretch" and "initial" both mean 4, and "stretch" has to come first so that an alignSelf of 4
// is written as "stretch".
constexpr EnumText kAlignTexts[] = {{"auto", 0},          {"stretch", 4},       {"center", 2},
                                    {"flex-start", 1},    {"flex-end", 3},      {"space-between", 6},
                                    {"space-around", 7},  {"space-evenly", 8},  {"initial", 4},
                                    {"baseline", 5}};
constexpr EnumText kDisplayTexts[] = {{"flex", 0}, {"none", 1}};
constexpr EnumText kFlexDirectionTexts[] = {{"row", 2}, {"row-reverse", 3}, {"column", 0}, {"column-reverse", 1}};
constexpr EnumText kWrapTexts[] = {{"initial", 0}, {"no-wrap", 0}, {"wrap", 1}, {"wrap-reverse", 2}};
constexpr EnumText kJustifyTexts[] = {{"flex-start", 0},    {"flex-end", 2},     {"center", 1},
                                      {"space-between", 3}, {"space-around", 4}, {"space-evenly", 5}};
constexpr EnumText kDirectionTexts[] = {{"ltr", 1}, {"rtl", 2}, {"inherit", 0}};
constexpr EnumText kPositionTypeTexts[] = {{"static", 0}, {"relative", 1}, {"absolute", 2}};

// Pointer and count instead of an array type, so that TableOf can return tables of different
// lengths as one type.
struct EnumTable {
    const EnumText* texts;
    int32_t count;
};
template <size_t N>
constexpr EnumTable Table(const EnumText (&t)[N])
{
    return {t, static_cast<int32_t>(N)};
}

EnumTable TableOf(FlexProp prop)
{
    // A property that is no enumeration falls through to the position table. FlexPanel_SetEnum may
    // look it up that way, but its own switch then stores nothing.
    switch (prop) {
    case FlexProp::AlignContent:
    case FlexProp::AlignItems:
    case FlexProp::AlignSelf: return Table(kAlignTexts);
    case FlexProp::Display: return Table(kDisplayTexts);
    case FlexProp::FlexDirection: return Table(kFlexDirectionTexts);
    case FlexProp::FlexWrap: return Table(kWrapTexts);
    case FlexProp::JustifyContent: return Table(kJustifyTexts);
    case FlexProp::Direction: return Table(kDirectionTexts);
    default: return Table(kPositionTypeTexts);
    }
}

// This and IsNumber depend on the declared order of FlexProp: enumerations come first up to
// PositionType, and plain numbers run from AspectRatio to Border. A property that is neither is
// handled as a Value with a unit, so a new enumerator put in the wrong range would be read and
// written as the wrong kind.
bool IsEnum(FlexProp p) { return p <= FlexProp::PositionType; }
bool IsNumber(FlexProp p) { return p >= FlexProp::AspectRatio && p <= FlexProp::Border; }

// How a key is read from a description besides its property.
enum class Read : uint8_t { Normal, Alias, PositionType, MarginInline };

// One row per key a description may use. Several rows can lead to the same field, such as "gapRow"
// and "rowGap", and the read mode decides which of them is written back.
struct StyleKey {
    const char* name;
    FlexProp prop;
    // Stays 0 for properties that have neither edges nor gutters; the slot lookups ignore it
    // there.
    int32_t index; // edge or gutter
    Read read;
};

// In the order a struct is written; aliases and read-only keys are never written.
constexpr StyleKey kStyleKeys[] = {
    {"alignContent", FlexProp::AlignContent, 0, Read::Normal},
    {"alignItems", FlexProp::AlignItems, 0, Read::Normal},
    {"alignSelf", FlexProp::AlignSelf, 0, Read::Normal},
    {"aspectRatio", FlexProp::AspectRatio, 0, Read::Normal},
    {"display", FlexProp::Display, 0, Read::Normal},
    {"flex", FlexProp::Flex, 0, Read::Normal},
    {"flexGrow", FlexProp::FlexGrow, 0, Read::Normal},
    {"flexShrink", FlexProp::FlexShrink, 0, Read::Normal},
    {"flexBasis", FlexProp::FlexBasis, 0, Read::Normal},
    {"flexDirection", FlexProp::FlexDirection, 0, Read::Normal},
    {"flexWrap", FlexProp::FlexWrap, 0, Read::Normal},
    {"gapColumn", FlexProp::Gap, flex::kGutterColumn, Read::Normal},
    {"gapRow", FlexProp::Gap, flex::kGutterRow, Read::Normal},
    {"rowGap", FlexProp::Gap, flex::kGutterRow, Read::Alias},
    {"gap", FlexProp::Gap, flex::kGutterAll, Read::Normal},
    {"justifyContent", FlexProp::JustifyContent, 0, Read::Normal},
    {"direction", FlexProp::Direction, 0, Read::Normal},
    {"marginLeft", FlexProp::Margin, flex::kLeft, Read::Normal},
    {"marginRight", FlexProp::Margin, flex::kRight, Read::Normal},
    {"marginBottom", FlexProp::Margin, flex::kBottom, Read::Normal},
    {"marginTop", FlexProp::Margin, flex::kTop, Read::Normal},
    {"marginStart", FlexProp::Margin, flex::kStart, Read::Normal},
    {"marginEnd", FlexProp::Margin, flex::kEnd, Read::Normal},
    {"marginHorizontal", FlexProp::Margin, flex::kHorizontal, Read::Normal},
    {"marginVertical", FlexProp::Margin, flex::kVertical, Read::Normal},
    {"margin", FlexProp::Margin, flex::kAll, Read::Normal},
    {"marginInline", FlexProp::Margin, flex::kLeft, Read::MarginInline},
    {"paddingLeft", FlexProp::Padding, flex::kLeft, Read::Normal},
    {"paddingRight", FlexProp::Padding, flex::kRight, Read::Normal},
    {"paddingBottom", FlexProp::Padding, flex::kBottom, Read::Normal},
    {"paddingTop", FlexProp::Padding, flex::kTop, Read::Normal},
    {"paddingStart", FlexProp::Padding, flex::kStart, Read::Normal},
    {"paddingEnd", FlexProp::Padding, flex::kEnd, Read::Normal},
    {"paddingHorizontal", FlexProp::Padding, flex::kHorizontal, Read::Normal},
    {"paddingVertical", FlexProp::Padding, flex::kVertical, Read::Normal},
    {"padding", FlexProp::Padding, flex::kAll, Read::Normal},
    {"left", FlexProp::Position, flex::kLeft, Read::Normal},
    {"right", FlexProp::Position, flex::kRight, Read::Normal},
    {"bottom", FlexProp::Position, flex::kBottom, Read::Normal},
    {"top", FlexProp::Position, flex::kTop, Read::Normal},
    {"start", FlexProp::Position, flex::kStart, Read::Normal},
    {"end", FlexProp::Position, flex::kEnd, Read::Normal},
    {"horizontal", FlexProp::Position, flex::kHorizontal, Read::Normal},
    {"vertical", FlexProp::Position, flex::kVertical, Read::Normal},
    {"position", FlexProp::Position, flex::kAll, Read::PositionType},
    {"borderLeft", FlexProp::Border, flex::kLeft, Read::Normal},
    {"borderRight", FlexProp::Border, flex::kRight, Read::Normal},
    {"borderBottom", FlexProp::Border, flex::kBottom, Read::Normal},
    {"borderTop", FlexProp::Border, flex::kTop, Read::Normal},
    {"borderStart", FlexProp::Border, flex::kStart, Read::Normal},
    {"borderEnd", FlexProp::Border, flex::kEnd, Read::Normal},
    {"borderHorizontal", FlexProp::Border, flex::kHorizontal, Read::Normal},
    {"borderVertical", FlexProp::Border, flex::kVertical, Read::Normal},
    {"border", FlexProp::Border, flex::kAll, Read::Normal},
    {"borderWidth", FlexProp::Border, flex::kAll, Read::Alias},
    {"positionType", FlexProp::PositionType, 0, Read::Normal},
    {"minWidth", FlexProp::MinWidth, 0, Read::Normal},
    {"maxWidth", FlexProp::MaxWidth, 0, Read::Normal},
    {"minHeight", FlexProp::MinHeight, 0, Read::Normal},
    {"maxHeight", FlexProp::MaxHeight, 0, Read::Normal},
    {"width", FlexProp::Width, 0, Read::Normal},
    {"height", FlexProp::Height, 0, Read::Normal},
};
constexpr int32_t kStyleKeyCount = static_cast<int32_t>(sizeof(kStyleKeys) / sizeof(kStyleKeys[0]));

// Slot ids of the member names, registered before the first node is made.
struct KeyIds {
    std::unordered_map<int32_t, int32_t> styleKey; // slot id -> index in kStyleKeys
    int32_t nodes = 0, name = 0, data = 0;
};
// Registered again after FlexPanel_FreeAll, as the variable names may have been too.
std::unique_ptr<KeyIds> s_keys;

const KeyIds& Keys()
{
    // Built on first use and kept until FlexPanel_FreeAll, which ends the life of any reference
    // returned here.
    if (s_keys) return *s_keys;
    s_keys = std::make_unique<KeyIds>();
    KeyIds& k = *s_keys;
    for (int32_t i = 0; i < kStyleKeyCount; ++i) k.styleKey.emplace(Code_Variable_FindAlloc(kStyleKeys[i].name), i);
    k.nodes = Code_Variable_FindAlloc("nodes");
    k.name = Code_Variable_FindAlloc("name");
    k.data = Code_Variable_FindAlloc("data");
    // These names are only registered; their ids are not kept, because no description key is
    // matched against them.
    for (const char* other : {"hadOverflow", "value", "unit"}) Code_Variable_FindAlloc(other);
    return k;
}

// Which defaults are not written.
int32_t EnumDefault(FlexProp prop)
{
    // Has to agree with the initial values in flex::Style. A default is left out of the written
    // struct, so a new node built from that struct must already start with it. For example
    // flexDirection column is 0 and is omitted, while row is 2 and is written as "row".
    switch (prop) {
    case FlexProp::AlignContent: return flex::kAlignFlexStart;
    case FlexProp::AlignItems: return flex::kAlignStretch;
    case FlexProp::PositionType: return flex::kRelative;
    default: return 0;
    }
}

bool IsStruct(const RValue* v)
{
    // The null test comes before the object's kind is asked for, since a value of object kind may
    // hold no object.
    return RValue_Kind(v) == RV_OBJECT && v->obj && VVObjectBase_Kind(v->obj) == OBJKIND_STRUCT;
}

// A size or edge from a description: a number in points, or a text with its
// leading number in percent ("%" after it) or points; "auto" where allowed.
Value ReadValue(const RValue* v, bool allowAuto)
{
    // Anything but a string is converted to a real and taken as points.
    if (RValue_Kind(v) != RV_STRING) return Value{static_cast<float>(RValue_AsReal(v)), flex::kUnitPoint};
    const char* text = RValue_GetText(v);
    // Only the first four characters are compared. Where auto is not allowed, the same text goes
    // on to the number parsing, finds no digits and gives 0 points.
    if (allowAuto && std::strncmp(text, "auto", 4) == 0) return flex::kAutoValue;
    char* rest = nullptr;
    // strtod stops at the first character that is not part of the number, and that character alone
    // decides the unit: "50%" gives 50 percent, "12px" gives 12 points, and "50 %" gives 50 points
    // because a space follows the number. A text without a leading number gives 0.
    const double number = std::strtod(text, &rest);
    return Value{static_cast<float>(number), rest && *rest == '%' ? flex::kUnitPercent : flex::kUnitPoint};
}

void ApplyEnumText(flex::Style& style, FlexProp prop, const RValue* v)
{
    // The match is exact and case-sensitive. A text that is not in the table leaves the style as
    // it was and does not fail the build.
    const char* text = RValue_GetText(v);
    const EnumTable table = TableOf(prop);
    for (int32_t i = 0; i < table.count; ++i)
        if (std::strcmp(table.texts[i].text, text) == 0) {
            FlexPanel_SetEnum(style, prop, table.texts[i].value);
            return;
        }
}

void ApplyKey(flex::Style& style, const StyleKey& key, const RValue* v)
{
    // The two special read modes must be handled before the property kind is looked at. Their rows
    // name Position and Margin, so "position": "absolute" would otherwise be parsed as an edge
    // length instead of setting the position type to 2.
    if (key.read == Read::PositionType) return ApplyEnumText(style, FlexProp::PositionType, v);
    // One key sets two edges, left and right, which a single table row cannot express.
    if (key.read == Read::MarginInline) {
        const Value value = ReadValue(v, false);
        FlexPanel_SetValue(style, FlexProp::Margin, flex::kLeft, value);
        FlexPanel_SetValue(style, FlexProp::Margin, flex::kRight, value);
        return;
    }
    if (IsEnum(key.prop)) return ApplyEnumText(style, key.prop, v);
    if (IsNumber(key.prop)) return FlexPanel_SetNumber(style, key.prop, key.index, static_cast<float>(RValue_AsReal(v)));
    // Of the properties that reach this point, only these three accept "auto" from a description.
    const bool allowAuto = key.prop == FlexProp::FlexBasis || key.prop == FlexProp::Width || key.prop == FlexProp::Height;
    FlexPanel_SetValue(style, key.prop, key.index, ReadValue(v, allowAuto));
}

// What one description build has met, and the bounds it keeps.
struct Build {
    // Holds only the chain from the outermost struct to the current one, so a struct used by two
    // siblings is allowed and builds two nodes; only a struct nested within itself is refused.
    std::vector<const VVObjectBase*> path; // the structs being built, outermost first
    // Counts the nodes created over all levels of one build; the node passed in by the caller is
    // not included.
    int32_t made = 0;
    bool ok = true;
    bool stopped = false; // past the node bound: nothing more is made
    // Not owned, and must not be null, because a failure writes through it. It stays untouched
    // when the build succeeds.
    std::string* message;

    void Fail(std::string text)
    {
        // Printed before the text is moved into the message. When a build fails more than once,
        // the console shows each text but the message keeps the last one.
        g_DebugConsole.Output("%s\n", text.c_str());
        *message = std::move(text);
        ok = false;
    }
};

void BuildNode(FlexPanelNode* node, const RValue* value, Build& build)
{
    // Not counted as a failure: an array element that is no struct still leaves its new child in
    // place, with the default style.
    if (!IsStruct(value)) return;
    VVObjectBase* object = value->obj;
    // Both bounds are checked before the struct is pushed, so an early return here leaves the path
    // as the caller had it.
    for (const VVObjectBase* on : build.path)
        if (on == object) return build.Fail("flexpanel description holds itself");
    if (static_cast<int32_t>(build.path.size()) >= kFlexPanelMaxDepth)
        return build.Fail("flexpanel description nests deeper than " + std::to_string(kFlexPanelMaxDepth) + " levels");
    build.path.push_back(object);
    const KeyIds& keys = Keys();
    // Members are applied in the order the object yields them. A failure in one does not end the
    // walk, so the remaining keys still take effect.
    object->ForEachMember([&](int32_t id, const RValue* member) {
        if (id == keys.nodes) {
            // A "nodes" member that is not an array is ignored and the present children stay.
            if (RValue_Kind(member) != RV_ARRAY || !member->arr) return;
            // The child list is emptied first so that the array index equals the child count at
            // each insertion, as insert accepts only an index within 0..childCount. The former
            // children stay in the node table as roots.
            node->node.removeAll();
            const ArrayRecord* items = member->arr;
            // The stopped flag is tested at each level, so reaching the node bound deep in the
            // tree also ends the loops of all the levels above.
            for (int32_t i = 0; i < items->Length() && !build.stopped; ++i) {
                if (build.made >= kFlexPanelMaxBuildNodes) {
                    build.Fail("flexpanel description makes more than " + std::to_string(kFlexPanelMaxBuildNodes) +
                               " nodes");
                    build.stopped = true;
                    return;
                }
                FlexPanelNode* child = FlexPanel_CreateNode();
                if (!child) return;
                ++build.made;
                // Linked before it is filled, so the tree grows from the top down.
                node->node.insert(&child->node, i);
                BuildNode(child, items->ItemAt(i), build);
            }
        } else if (id == keys.name) {
            // Read as text: a member of another kind gives its text form.
            if (RValue_Kind(member) == RV_STRING) FlexPanel_SetName(node, RValue_GetText(member));
            else FlexPanel_SetName(node, ValueText(member, 64).Text());
        } else if (id == keys.data) {
            if (IsStruct(member)) FlexPanel_SetData(node, member->obj);
            else Runtime_ReportError("flexpanel data must be a struct");
        } else if (const auto key = keys.styleKey.find(id); key != keys.styleKey.end()) {
            ApplyKey(node->node.style(), kStyleKeys[key->second], member);
        } else {
            // An unknown key makes the build report failure, yet the members after it are still
            // read.
            const char* name = Code_Variable_GetName(id);
            build.Fail(std::string("unknown flexpanel style key ") + (name ? name : ""));
        }
    });
    build.path.pop_back();
}

// A percent as its text: the runtime's text of the real (the whole number
// when it is whole), then "%".
void FlexPanel_WriteValue(VVObjectBase* out, const char* name, Value v)
{
    // Each form is one that ReadValue takes back: points as a plain real, 50 percent as "50%". An
    // undefined unit writes nothing.
    switch (v.unit) {
    case flex::kUnitPoint: out->AddReal(name, v.value); break;
    case flex::kUnitPercent: {
        RValue real;
        real.flags = 0;
        RValue_InitReal(&real, v.value);
        const ValueText text(&real, 64);
        out->AddString(name, (std::string(text.Text()) + "%").c_str());
        break;
    }
    case flex::kUnitAuto: out->AddString(name, "auto"); break;
    default: break;
    }
}

// Owns one runtime value for a scope. It starts as undefined so that the destructor has a valid
// value to release even if nothing was ever stored, and it cannot be copied so that a reference is
// released once.
struct HeldValue {
    RValue v;
    HeldValue()
    {
        v.flags = 0;
        RValue_InitUndefined(&v);
    }
    ~HeldValue() { RValue_FreeIfRef(&v); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

void WriteNode(FlexPanelNode* node, RValue* out)
{
    RValue_NewStruct(out);
    VVObjectBase* object = out->obj;
    if (node->name) object->AddString("name", node->name.get());
    if (node->data) {
        HeldValue data;
        RValue_InitObject(&data.v, node->data);
        object->AddRValue("data", &data.v);
    }
    const flex::Style& style = node->node.style();
    for (const StyleKey& key : kStyleKeys) {
        // These rows share their fields with other rows, so writing them too would repeat the same
        // value under a second name.
        if (key.read == Read::Alias || key.read == Read::MarginInline) continue;
        if (IsEnum(key.prop)) {
            const int32_t value = FlexPanel_GetEnum(style, key.prop);
            if (value == EnumDefault(key.prop)) continue;
            const EnumTable table = TableOf(key.prop);
            // Takes the first text with this value, which is what gives the order of the text
            // tables its meaning.
            for (int32_t i = 0; i < table.count; ++i)
                if (table.texts[i].value == value) {
                    object->AddString(key.name, table.texts[i].text);
                    break;
                }
        } else if (IsNumber(key.prop)) {
            const float value = FlexPanel_GetNumber(style, key.prop, key.index);
            // FlexPanel_GetNumber reports an unset grow or shrink as 0 rather than NaN, so for
            // these two 0 is what gets left out. The other numbers use NaN for unset, and an
            // explicit 0 is written for them.
            const bool grows = key.prop == FlexProp::FlexGrow || key.prop == FlexProp::FlexShrink;
            if (grows ? value != 0 : !std::isnan(value)) object->AddReal(key.name, value);
        } else {
            const Value value = FlexPanel_GetValue(style, key.prop, key.index);
            // Unset and auto values both carry NaN, so this one test leaves out both.
            if (!std::isnan(value.value)) FlexPanel_WriteValue(object, key.name, value);
        }
    }
    const int32_t count = node->node.childCount();
    // A leaf gets no "nodes" member at all rather than an empty array.
    if (count == 0) return; // every level: insertion keeps a tree within flex::kMaxTreeDepth
    HeldValue nodes;
    RValue_NewArray(&nodes.v, count);
    HeldValue child;
    for (int32_t i = 0; i < count; ++i) {
        WriteNode(FlexPanel_Of(node->node.child(i)), &child.v);
        Array_SetElementInPlace(&nodes.v, &child.v, nullptr, i);
    }
    object->AddRValue("nodes", &nodes.v);
}

} // namespace

// ---- nodes -----------------------------------------------------------------------

FlexPanelNode::~FlexPanelNode()
{
    // Matches the GCObjectContainer_Keep in FlexPanel_SetData. Unlinking from the tree is left to
    // the destructor of the flex node member.
    if (data) GCObjectContainer_Remove(data);
}

FlexPanelNode* FlexPanel_CreateNode()
{
    // Called for its registration only; the result is not needed here.
    Keys();
    // Ids are int32_t, so the table may not grow past what they can number. Callers have to handle
    // the null.
    if (s_nodes.size() >= static_cast<size_t>(INT32_MAX)) return nullptr;
    // Grows by half, starting at 10: capacities run 10, 15, 22, 33. Growth moves only the owning
    // pointers, so node addresses and the context pointers set below stay valid.
    if (s_nodes.size() == s_nodes.capacity()) s_nodes.reserve(std::max<size_t>(10, s_nodes.capacity() * 3 / 2));
    std::unique_ptr<FlexPanelNode> made(new FlexPanelNode());
    // The id is the slot index. Deleting a node empties its slot without removing it, so ids are
    // not reused and the others do not shift until FlexPanel_FreeAll.
    made->id = static_cast<int32_t>(s_nodes.size());
    made->node.context = made.get();
    s_nodes.push_back(std::move(made));
    return s_nodes.back().get();
}

FlexPanelNode* FlexPanel_Get(int32_t id)
{
    // Null both for an id that was never given out and for one whose node has been deleted.
    return id >= 0 && static_cast<size_t>(id) < s_nodes.size() ? s_nodes[static_cast<size_t>(id)].get() : nullptr;
}

// Also one past the highest id given out so far, deleted nodes included, so it can bound a walk
// over all ids.
int32_t FlexPanel_NextId() { return static_cast<int32_t>(s_nodes.size()); }

void FlexPanel_DeleteNode(FlexPanelNode* node, bool recursive)
{
    if (!node) return;
    // Everything is collected before anything is destroyed, because destroying a node turns its
    // children into roots and they could no longer be reached from it. For a node A with children
    // B and C the list grows from A to A, B, C. Without recursive only A goes, and B and C live on
    // as roots.
    std::vector<FlexPanelNode*> doomed{node};
    // The tree has no cycle, so the walk ends; it needs no stack of its own depth.
    for (size_t i = 0; recursive && i < doomed.size(); ++i)
        for (int32_t c = 0; c < doomed[i]->node.childCount(); ++c) doomed.push_back(FlexPanel_Of(doomed[i]->node.child(c)));
    for (FlexPanelNode* n : doomed) s_nodes[static_cast<size_t>(n->id)].reset();
}

void FlexPanel_FreeAll()
{
    // Children first is not needed: a node unlinks itself from both sides.
    s_nodes.clear();
    s_nodes.shrink_to_fit();
    // The next FlexPanel_CreateNode then registers the names anew instead of using ids that may
    // have lost their meaning.
    s_keys.reset();
}

void FlexPanel_SetName(FlexPanelNode* node, const char* name)
{
    node->name.reset();
    // Cleared along with the text, so an unnamed node always has hash 0.
    node->nameHash = 0;
    if (!name) return;
    const size_t length = std::strlen(name);
    node->name.reset(new char[length + 1]);
    std::memcpy(node->name.get(), name, length + 1);
    // Despite its name this is the variable slot id of the text, not a hash computed from its
    // characters. A search by hash must pass an id from the same registration.
    node->nameHash = Code_Variable_FindAlloc(name);
}

void FlexPanel_SetData(FlexPanelNode* node, VVObjectBase* data)
{
    // Setting the same struct again must not release it first, so nothing happens. Otherwise the
    // old struct is given up before the new one is kept, which leaves one Keep for each struct
    // held.
    if (node->data == data) return;
    if (node->data) GCObjectContainer_Remove(node->data);
    node->data = data;
    if (data) GCObjectContainer_Keep(data);
}

bool FlexPanel_NodeFromStruct(FlexPanelNode* node, const RValue* value, std::string* message)
{
    // A value that is no struct changes nothing and returns true. When false is returned, whatever
    // was applied before or after the failure stays on the node; nothing is rolled back.
    Build build{{}, 0, true, false, message};
    BuildNode(node, value, build);
    return build.ok;
}

bool FlexPanel_NodeFromJson(FlexPanelNode* node, const char* text, std::string* message)
{
    // Holds the parsed tree until the build has finished reading it and releases it on both return
    // paths.
    HeldValue parsed;
    std::string error;
    if (!JsonService_Get().parse(&parsed.v, text, &error)) {
        *message = "json parsing error - " + error;
        return false;
    }
    return FlexPanel_NodeFromStruct(node, &parsed.v, message);
}

void FlexPanel_NodeToStruct(FlexPanelNode* node, RValue* out) { WriteNode(node, out); }

FlexPanelNode* FlexPanel_FindNode(FlexPanelNode* node, const char* name, int32_t hash)
{
    // Searches depth first with the node itself before its children, so the first match in that
    // order wins. A non-null name is compared as text and the hash is then ignored.
    if (!node) return nullptr;
    // By hash a node without a name has hash 0.
    if (name ? (node->name && std::strcmp(node->name.get(), name) == 0) : node->nameHash == hash)
        return node;
    for (int32_t i = 0; i < node->node.childCount(); ++i)
        if (FlexPanelNode* found = FlexPanel_FindNode(FlexPanel_Of(node->node.child(i)), name, hash)) return found;
    return nullptr;
}

// ---- properties by number ---------------------------------------------------------

int32_t FlexPanel_GetEnum(const flex::Style& s, FlexProp prop)
{
    switch (prop) {
    case FlexProp::AlignContent: return s.alignContent;
    case FlexProp::AlignItems: return s.alignItems;
    case FlexProp::AlignSelf: return s.alignSelf;
    case FlexProp::Display: return s.display;
    case FlexProp::FlexDirection: return s.flexDirection;
    case FlexProp::FlexWrap: return s.flexWrap;
    case FlexProp::JustifyContent: return s.justifyContent;
    case FlexProp::Direction: return s.direction;
    case FlexProp::PositionType: return s.positionType;
    default: return 0;
    }
}

void FlexPanel_SetEnum(flex::Style& s, FlexProp prop, int32_t value)
{
    const EnumTable table = TableOf(prop);
    bool known = false;
    // Only numbers listed for this property pass, so the casts below cannot store a value outside
    // the enumeration. A flexWrap of 3, for example, is ignored.
    for (int32_t i = 0; i < table.count; ++i) known = known || table.texts[i].value == value;
    if (!known) return;
    switch (prop) {
    case FlexProp::AlignContent: s.alignContent = static_cast<flex::Align>(value); break;
    case FlexProp::AlignItems: s.alignItems = static_cast<flex::Align>(value); break;
    case FlexProp::AlignSelf: s.alignSelf = static_cast<flex::Align>(value); break;
    case FlexProp::Display: s.display = static_cast<flex::Display>(value); break;
    case FlexProp::FlexDirection: s.flexDirection = static_cast<flex::FlexDirection>(value); break;
    case FlexProp::FlexWrap: s.flexWrap = static_cast<flex::Wrap>(value); break;
    case FlexProp::JustifyContent: s.justifyContent = static_cast<flex::Justify>(value); break;
    case FlexProp::Direction: s.direction = static_cast<flex::Direction>(value); break;
    case FlexProp::PositionType: s.positionType = static_cast<flex::PositionType>(value); break;
    default: break;
    }
}

namespace
{

// The field of a property in a style (const or not), or null.
template <class S>
auto NumberSlot(S& s, FlexProp prop, int32_t index) -> decltype(&s.flex)
{
    // The return type follows the constness of the style, so getter and setter share one lookup.
    // The index is checked only for gaps and borders, the two array fields here.
    switch (prop) {
    case FlexProp::AspectRatio: return &s.aspectRatio;
    case FlexProp::Flex: return &s.flex;
    case FlexProp::FlexGrow: return &s.flexGrow;
    case FlexProp::FlexShrink: return &s.flexShrink;
    case FlexProp::Gap: return index >= 0 && index < flex::kGutterCount ? &s.gap[index] : nullptr;
    case FlexProp::Border: return index >= 0 && index < flex::kEdgeCount ? &s.border[index] : nullptr;
    default: return nullptr;
    }
}

template <class S>
auto ValueSlot(S& s, FlexProp prop, int32_t index) -> decltype(&s.width)
{
    // Computed for every property but consulted only for the three edge arrays; sizes and the
    // basis ignore the index.
    const bool edge = index >= 0 && index < flex::kEdgeCount;
    switch (prop) {
    case FlexProp::FlexBasis: return &s.flexBasis;
    case FlexProp::Width: return &s.width;
    case FlexProp::Height: return &s.height;
    case FlexProp::MinWidth: return &s.minWidth;
    case FlexProp::MaxWidth: return &s.maxWidth;
    case FlexProp::MinHeight: return &s.minHeight;
    case FlexProp::MaxHeight: return &s.maxHeight;
    case FlexProp::Margin: return edge ? &s.margin[index] : nullptr;
    case FlexProp::Padding: return edge ? &s.padding[index] : nullptr;
    case FlexProp::Position: return edge ? &s.position[index] : nullptr;
    default: return nullptr;
    }
}

} // namespace

float FlexPanel_GetNumber(const flex::Style& s, FlexProp prop, int32_t index)
{
    const float* slot = NumberSlot(s, prop, index);
    // A property that is no number and an index out of range both read as undefined.
    if (!slot) return flex::kUndefined;
    // This reads the raw field, without consulting the flex shorthand as Node::flexGrow and
    // Node::flexShrink do.
    if ((prop == FlexProp::FlexGrow || prop == FlexProp::FlexShrink) && std::isnan(*slot)) return 0;
    return *slot;
}

void FlexPanel_SetNumber(flex::Style& s, FlexProp prop, int32_t index, float value)
{
    // Storing NaN makes the number unset again; a wrong property or index is ignored.
    if (float* slot = NumberSlot(s, prop, index)) *slot = value;
}

Value FlexPanel_GetValue(const flex::Style& s, FlexProp prop, int32_t index)
{
    const Value* slot = ValueSlot(s, prop, index);
    // Without a slot the result is the empty Value, NaN with an undefined unit, the same as an
    // edge that was never set.
    return slot ? *slot : Value{};
}

void FlexPanel_SetValue(flex::Style& s, FlexProp prop, int32_t index, Value value)
{
    Value* slot = ValueSlot(s, prop, index);
    if (!slot) return;
    // A NaN in points or percent is no value at all.
    if (value.unit != flex::kUnitAuto && std::isnan(value.value)) value = Value{};
    // Auto always carries NaN, whatever number came with it, because WriteNode tests only the
    // number to decide whether there is a value to write.
    if (value.unit == flex::kUnitAuto) value.value = flex::kUndefined;
    *slot = value;
}
