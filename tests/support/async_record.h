// An asynchronous event as a test sees it: its code and the members of the map
// it is being delivered with, texts apart from numbers. Fixtures read one from
// the event hook, while the map is still the current asynchronous map.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "builtins/ds_map.h"
#include "builtins/ds_registry.h"
#include "core/value.h"
#include "runner/game_state.h"

namespace testsupport {

struct AsyncRecord {
    int32_t code = 0;
    std::map<std::string, double> number;
    std::map<std::string, std::string> text;
    std::string bytes; // a buffer member's contents, where the fixture keeps them

    // -999 for a member the map lacks, so a test's comparison fails plainly.
    double Num(const char* key) const
    {
        const auto it = number.find(key);
        return it == number.end() ? -999 : it->second;
    }
};

// Fills out from the current asynchronous map; false when there is none.
// onNumber(key, value, out) sees each member that is not a text after it is
// stored, for what a fixture keeps beyond the number.
template <typename OnNumber>
bool AsyncRecord_Read(int32_t code, AsyncRecord* out, OnNumber&& onNumber)
{
    out->code = code;
    DsLock lock;
    const CDS_Map* map = DS_GetMap(Game_State().asyncLoad);
    if (!map) return false;
    map->ForEach([&](const DSMapNode* node) {
        const std::string key = RValue_GetText(&node->key);
        if (RValue_Kind(&node->value) == RV_STRING) {
            out->text[key] = RValue_GetText(&node->value);
            return;
        }
        out->number[key] = RValue_AsReal(&node->value); // a reference's index
        onNumber(key, node->value, out);
    });
    return true;
}

inline bool AsyncRecord_Read(int32_t code, AsyncRecord* out)
{
    return AsyncRecord_Read(code, out, [](const std::string&, const RValue&, AsyncRecord*) {});
}

} // namespace testsupport
