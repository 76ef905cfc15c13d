// Builder of the object chunk OBJT: object records with their physics block
// (format version 6 and above) and their event lists.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

// One event: written as {subtype, 0, action offset}; the action record's
// ninth word is the code index.
struct EventDesc {
    uint32_t type = 0;
    int32_t subtype = 0;
    int32_t codeIndex = -1;  // -1: the event has no code
    bool hasAction = true;   // false: the action offset 0
};

struct PhysicsDesc {
    int32_t enabled = 0, sensor = 0, shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;                        // version 9 and above
    int32_t awake = 1, kinematic = 0;             // version 9 and above
    std::vector<std::pair<float, float>> points{};
};

struct ObjectDesc {
    OptText name{};
    int32_t sprite = -1;
    bool visible = true, managed = false, solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    PhysicsDesc physics{};
    std::vector<EventDesc> events{};     // grouped by type when written, in this order within a type
    uint32_t eventTypeCount = 15;      // lists written; raised to cover every event's type
};

struct ObjtLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for absent objects
};
// Absent objects write the offset 0.
ObjtLabels AddObjt(Writer& w, const std::vector<std::optional<ObjectDesc>>& objects);

} // namespace DataFile
