// Input scripts: a text form of the frame records that the program's -record
// writes and -playback reads (io/input_poll.h), so a run can be kept and
// reviewed as text.
//
// A script is lines "from-to name..." (frames counted from 1, both ends
// included): each name holds a key over the frames ("enter", "shift", "left",
// "f1", ... as the vk_ constants without the prefix; "A" to "Z"; "0" to "9";
// "key<code>" for any code 0..255), "mouse1" to "mouse3" hold the mouse
// buttons, "mouse x y" puts the pointer there (0 0 where no line says). Lines
// that cover the same frame add up; two positions for one frame are refused.
// A line without names only makes the run that long. "#" starts a comment.
// The run is as long as the highest frame named.
//
// The text written back from records is one line per run of frames with the
// same held keys, buttons and position (idle frames only as the last line),
// so a script in that form comes back unchanged. Pressed and released flags,
// the key and button numbers are derived from what is held; typed text,
// buttons 4 and 5, wheels and other devices have no text form.
//
// Invariants:
// - Every refusal names the line (text) or the record (records); nothing
//   from outside is trusted: a script is at most kMaxScriptBytes, a run at
//   most kMaxFrames frames.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace InputScript {

constexpr int64_t kMaxFrames = 216000; // an hour at 60 frames a second
constexpr size_t kMaxScriptBytes = 1 << 20;

// What one frame holds.
struct FrameState {
    std::bitset<256> keys;
    uint8_t buttons = 0; // bit b-1 for mouse button b (1..3)
    int32_t mouseX = 0, mouseY = 0;
    bool operator==(const FrameState&) const = default;
};

struct ScriptLine {
    int64_t from = 0, to = 0;
    FrameState held;
    bool placesMouse = false;
    int32_t lineNumber = 0;
};

struct Script {
    std::vector<ScriptLine> lines;
    int64_t frames = 0;
};

// Reads a script; false with "line N: ..." in error.
bool Parse(std::string_view text, Script& out, std::string& error);
// The state of a frame (1..frames) as the lines add it up.
FrameState StateAt(const Script& script, int64_t frame);

// One record from the state of its frame and the one before (the derived
// flags and numbers need both; lastKey and lastButton carry on through
// `memory`, which starts zeroed).
struct RecordMemory {
    int32_t lastKey = 0, key = 0, lastButton = 0, button = 0;
};
void EncodeRecord(const FrameState& now, const FrameState& before, RecordMemory& memory, uint8_t* record);
FrameState DecodeRecord(const uint8_t* record);

// Writes the script's records; false with the reason when the file fails.
bool WriteRecords(const Script& script, std::FILE* out, std::string& error);
// Reads records to the end and answers their text; false with the reason
// (a file cut inside a record, a run longer than kMaxFrames, a read error).
bool RecordsToText(std::FILE* in, std::string& text, std::string& error);

// The text name of a key code and back (-1: no such name).
std::string KeyName(int32_t code);
int32_t KeyCode(std::string_view name);

} // namespace InputScript
