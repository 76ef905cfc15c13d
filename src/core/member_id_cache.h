// The member id of a name held in a string value, remembered per string
// holder: compiled code reads `s[$ name]` with the same few names every frame
// (a player's verbs, a pad's constants), and hashing the text each time costs
// more than the read. Entries hold a reference to their string, so a cached
// holder's address names the same text while it is cached; any change to the
// name tables (a name added or given another id, the tables made or freed,
// the builtin variables registered) empties the cache. Main thread only, as
// the name tables.
#pragma once

#include <cstdint>

struct RefString;

// Code_Variable_MemberId of the string's text, from the cache when it holds
// the string (-1 when the name has no id; such answers are not kept).
int32_t MemberIdCache_Find(RefString* name);
// Forgets every entry (their strings released).
void MemberIdCache_Clear();
