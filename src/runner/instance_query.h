// Instance queries by shape and place: the strategy chooser (search the
// collision trees or walk the instance lists), the tree visitors, the line
// search of the trees, the command-layer queries (point, ellipse, rectangle,
// line, position) and the place tests of an instance (InstancePlace,
// PlaceMeeting, PlaceEmpty, PlaceFree, declared with CInstance).
//
// Invariants:
// - Queries run no script code: a walk follows the lists directly, and every
//   candidate must be an instance, live (flags AND 0x100003 zero) and match
//   the target; -1 and -2 match nothing here.
// - A query box that is not finite meets nothing (it never reaches a tree).
// - A place test leaves the instance exactly as it found it: position, box,
//   dirty flag and its links on the moved and candidate lists.
// - Each search carries its own state (CollisionQuery), so a visitor never
//   reads another search's state. Main thread only.
#pragma once

#include <cstdint>

#include "world/collision_tree.h"

class CInstance;
class CObject;
class CDS_List;
class VVObjectBase;

// What one search shares with its visitor.
struct CollisionQuery {
    int32_t target = -3;       // -3 all, an object index or an instance id
    CDS_List* list = nullptr;  // every hit appended (as a pointer value), else the first stops
    CInstance* result = nullptr;
    bool placeResult = true;   // the place visitors only ever clear it
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool precise = false, notMe = false;
    CInstance* caller = nullptr; // the calling instance, or the moving one
};

// -1 nothing can match, 1 search the trees, 2 walk the lists; objectOut gets
// the target's object for object targets (null when none).
constexpr int32_t QUERY_NOTHING = -1;
constexpr int32_t QUERY_TREE = 1;
constexpr int32_t QUERY_WALK = 2;
int32_t Collision_ChooseStrategy(int32_t target, CObject** objectOut);

// The visitors (false stops the search).
bool CollisionQuery_LineVisitor(CInstance* found, void* query);
bool CollisionQuery_RectangleVisitor(CInstance* found, void* query);
bool CollisionQuery_InstanceVisitor(CInstance* found, void* query);
bool CollisionQuery_PlaceMeetingVisitor(CInstance* found, void* query);
bool CollisionQuery_PlaceFreeVisitor(CInstance* found, void* query);

// Whether the pointer names a game instance (not a struct, not null).
bool Query_IsInstance(const CInstance* inst);
// The target match of the queries; other negative targets print the message
// (when given) and match nothing.
bool Query_TargetMatches(const CInstance* inst, int32_t target, const char* message);

// A line box (x, y, width, height) against a box; conservative: an overlap
// it answers may still miss, the exact test follows.
bool Query_LineOverlapsBox(const float line[4], const RTree::Rect& box);
// Every leaf entry whose box passes the line test; the number visited.
int32_t Query_SearchLine(RTree* tree, const float line[4], RTree::Visitor visitor, void* context);

// The command-layer queries: without a list the first match, with one every
// match appended (pointer values) and null answered. No current room: null.
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CDS_List* list);
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CDS_List* list);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t kind,
                                      int32_t target, bool precise, bool notMe, CDS_List* list);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t kind,
                                 int32_t target, bool precise, bool notMe, CDS_List* list);
CInstance* Command_InstancePosition(float x, float y, int32_t kind, int32_t target, CDS_List* list);
bool Command_PositionOccupied(float x, float y, int32_t kind, int32_t target);

// The collision kind of the caller: self's when an instance, else that of the
// running code's self when that is one, else 0.
int32_t Query_CallerKind(CInstance* self);

// Copies a creation struct's members onto a new instance; methods bound to
// the struct are rebound to the instance (the struct's own too).
void Instance_CopyStructMembers(CInstance* inst, VVObjectBase* source);
