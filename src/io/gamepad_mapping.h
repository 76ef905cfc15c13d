// The gamepad mapping database: which raw axis, button or hat of a controller
// is the standard A button, the left stick and so on, in the one-line mapping
// text "GUID,name,key:value,...". Filled at start-up from the system's own
// mappings, "gamecontrollerdb.txt" and SDL_GAMECONTROLLERCONFIG; scripts add
// to it.
//
// Invariants:
// - Mapping text is outside input: an entry's index and hat mask are checked
//   when parsed (items that fail are skipped), and again against the raw
//   counts when read; nothing from the text indexes an array unchecked.
// - The list only grows; newest first, so a later mapping hides an earlier one
//   with the same GUID. Database mappings live until the database is cleared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

constexpr int32_t kMappingInputs = 40;   // input numbers 0 to 39; 40 names none
constexpr int32_t kMappingMaxIndex = 255; // raw axis, button and hat numbers above are refused

enum GamepadMappingKind : int32_t { MAP_NONE = 0, MAP_AXIS = 1, MAP_BUTTON = 2, MAP_HAT = 3 };
enum GamepadMappingFlag : int32_t { MAP_POSITIVE = 1, MAP_NEGATIVE = 2, MAP_INVERTED = 4 };
// Platform codes of the text's "platform" item; the running platform's is 0.
constexpr int32_t kMappingPlatformHere = 0;

struct GamepadMappingEntry {
    int32_t kind = MAP_NONE;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;
};

struct GamepadMapping {
    std::string guidText;
    std::string name;
    int32_t platform = kMappingPlatformHere;
    bool inDatabase = false;
    GamepadMappingEntry entries[kMappingInputs];

    // "GUID,name,platform:Name,key:value,...," (signs and "~" are not written).
    std::string ToString() const;
};

// The key of an input number ("" outside 0 to 39).
const char* GamepadMapping_KeyName(int32_t input);
// One mapping from a one-line text; null (with "Unable to parse mapping
// string - %s\n" when report) when the line is not a mapping.
std::unique_ptr<GamepadMapping> GamepadMapping_Parse(const char* text, size_t length, bool report = true);
// Every mapping of a multi-line text ("#" lines are comments), each put at
// the head of the database; answers the number added.
int32_t GamepadMapping_ParseText(const char* text, size_t length);
// One mapping put at the head of the database; false (reported) when it does not parse.
bool GamepadMapping_AddText(const char* text);
// The file from the save area, else the game's folder; the number added (0 unreadable).
int32_t GamepadMapping_LoadFile(const char* name);
// The newest database mapping of this platform whose GUID text equals the
// bytes as 32 hex digits (any case); null when none.
const GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]);
// 32 lower-case hex digits and a terminator.
void GamepadMapping_GuidText(const uint8_t guid[16], char out[33]);
// The database's text form, each mapping followed by "\n", newest first.
std::string GamepadMapping_DatabaseText();
int32_t GamepadMapping_DatabaseCount();
// Empties the database (shut-down, tests).
void GamepadMapping_ClearDatabase();
// Start-up load order: the system's mappings (their GUIDs brought into the
// database's form), "gamecontrollerdb.txt", then the environment variable.
void GamepadMapping_LoadDefaults();
// Sets flags[i] = 1 for every raw axis (MarkAxes) or button index below length that an entry names.
void GamepadMapping_MarkAxes(const GamepadMapping& m, uint8_t* flags, int32_t length);
void GamepadMapping_MarkButtons(const GamepadMapping& m, uint8_t* flags, int32_t length);
// One standard input's value from the raw readings (input 40 gives 0).
float getMappedPadValueForMappingInput(const GamepadMapping& m, int32_t input, const float* axes, int32_t axisCount,
                                       const float* buttons, int32_t buttonCount, const int32_t* hats,
                                       int32_t hatCount);
