// Flex panels: the table of layout nodes scripts name by "flexpanel"
// references, each with a name and a data struct, the style keys of the
// struct and JSON forms, the building of a node tree from a struct and the
// writing of a tree back as a struct.
//
// Invariants:
// - Ids are given out from 0 and never reused; a deleted node leaves an
//   empty slot, and its handle stays invalid.
// - A node's data struct is kept alive by the object container while attached.
// - Building follows at most kFlexPanelMaxDepth levels and makes at most
//   kFlexPanelMaxBuildNodes nodes, and refuses a struct that holds itself;
//   writing writes the whole tree (at most flex::kMaxTreeDepth levels).
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "world/flex_layout.h"

struct RValue;
class VVObjectBase;

constexpr uint32_t kFlexPanelRefTag = 0x8000007;
constexpr int32_t kFlexPanelMaxDepth = 128;
constexpr int32_t kFlexPanelMaxBuildNodes = 16384;

struct FlexPanelNode {
    FlexPanelNode(const FlexPanelNode&) = delete;
    FlexPanelNode& operator=(const FlexPanelNode&) = delete;
    ~FlexPanelNode();

    std::unique_ptr<char[]> name; // null: no name
    VVObjectBase* data = nullptr;
    int32_t nameHash = 0;
    int32_t id = -1;
    flex::Node node;

private:
    friend FlexPanelNode* FlexPanel_CreateNode();
    FlexPanelNode() = default;
};

// A new node with the next id; null when the ids are used up.
FlexPanelNode* FlexPanel_CreateNode();
// The live node of an id, or null.
FlexPanelNode* FlexPanel_Get(int32_t id);
// The next id to be given out (references below it were given out).
int32_t FlexPanel_NextId();
// Frees the node (with its descendants when recursive) and empties the slots.
void FlexPanel_DeleteNode(FlexPanelNode* node, bool recursive);
// Every node freed and the ids started again (shut-down and tests).
void FlexPanel_FreeAll();

// The panel node of a layout node of the table.
inline FlexPanelNode* FlexPanel_Of(const flex::Node* node)
{
    return node ? static_cast<FlexPanelNode*>(node->context) : nullptr;
}

void FlexPanel_SetName(FlexPanelNode* node, const char* name);
// Attaches a struct (null detaches); the previous one leaves the object container.
void FlexPanel_SetData(FlexPanelNode* node, VVObjectBase* data);

// Applies a description's members. false when it met an unknown key anywhere
// in the tree, a struct holding itself, or a tree past the bounds; *message
// is then the last such message. A "data" that is no struct is reported as an
// error.
bool FlexPanel_NodeFromStruct(FlexPanelNode* node, const RValue* value, std::string* message);
// Parses the text as JSON (through JsonService) and applies it; false with
// "json parsing error - " and the parser's text, or as FlexPanel_NodeFromStruct.
bool FlexPanel_NodeFromJson(FlexPanelNode* node, const char* text, std::string* message);
// out := the tree as a struct (only what differs from the defaults).
void FlexPanel_NodeToStruct(FlexPanelNode* node, RValue* out);
// Depth-first, pre-order: the node whose name is `name` (or, with no name,
// whose name hash is `hash`), the node itself included; null when none.
FlexPanelNode* FlexPanel_FindNode(FlexPanelNode* node, const char* name, int32_t hash);

// The style getters' and setters' view of the properties, by the numbers the
// builtins use (edges and gutters for the edge and gap properties).
enum class FlexProp : int32_t {
    AlignContent, AlignItems, AlignSelf, Display, FlexDirection, FlexWrap, JustifyContent, Direction,
    PositionType, // enumerations
    AspectRatio, Flex, FlexGrow, FlexShrink, Gap, Border, // numbers
    FlexBasis, Width, Height, MinWidth, MaxWidth, MinHeight, MaxHeight, Margin, Padding, Position // values
};
// An enumeration's value; a value outside its table leaves it unchanged.
int32_t FlexPanel_GetEnum(const flex::Style& style, FlexProp prop);
void FlexPanel_SetEnum(flex::Style& style, FlexProp prop, int32_t value);
// A number (NaN when undefined; grow and shrink read 0 then). `index` is the
// edge or gutter; out of range reads NaN and writes nothing.
float FlexPanel_GetNumber(const flex::Style& style, FlexProp prop, int32_t index);
void FlexPanel_SetNumber(flex::Style& style, FlexProp prop, int32_t index, float value);
flex::Value FlexPanel_GetValue(const flex::Style& style, FlexProp prop, int32_t index);
void FlexPanel_SetValue(flex::Style& style, FlexProp prop, int32_t index, flex::Value value);
