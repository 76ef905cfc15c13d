/*
 * Turns a text script of held keys, mouse buttons and mouse places into fixed-size binary records,
 * one per frame, and turns such records back into text. Parse fills a Script with frame ranges,
 * which may overlap; WriteRecords replays them through StateSweep, which merges them into one
 * state per frame, and EncodeRecord compares that state with the frame before to add presses and
 * releases. In the other direction RecordsToText decodes the held state of each record and joins
 * equal neighbours into one range. Both directions take key names from one table. Failures return
 * false with a message in the caller's string.
 */
#include "input_script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/compiled_constants.h"
#include "io/buffer_io.h"
#include "io/input_poll.h"

namespace InputScript {
namespace {

struct NamedKey {
    const char* name;
    int32_t code;
};
// The runtime's key constants under their script names without "vk_".
constexpr NamedKey kNamedKeys[] = {
    {"backspace", hvl::vk_backspace}, {"tab", hvl::vk_tab},       {"enter", hvl::vk_enter},
    {"shift", hvl::vk_shift},         {"control", hvl::vk_control}, {"alt", hvl::vk_alt},
    {"pause", hvl::vk_pause},         {"escape", hvl::vk_escape}, {"space", hvl::vk_space},
    {"pageup", hvl::vk_pageup},       {"pagedown", hvl::vk_pagedown}, {"end", hvl::vk_end},
    {"home", hvl::vk_home},           {"left", hvl::vk_left},     {"up", hvl::vk_up},
    {"right", hvl::vk_right},         {"down", hvl::vk_down},     {"printscreen", hvl::vk_printscreen},
    {"insert", hvl::vk_insert},       {"delete", hvl::vk_delete}, {"numpad0", hvl::vk_numpad0},
    {"numpad1", hvl::vk_numpad1},     {"numpad2", hvl::vk_numpad2}, {"numpad3", hvl::vk_numpad3},
    {"numpad4", hvl::vk_numpad4},     {"numpad5", hvl::vk_numpad5}, {"numpad6", hvl::vk_numpad6},
    {"numpad7", hvl::vk_numpad7},     {"numpad8", hvl::vk_numpad8}, {"numpad9", hvl::vk_numpad9},
    {"multiply", hvl::vk_multiply},   {"add", hvl::vk_add},       {"subtract", hvl::vk_subtract},
    {"decimal", hvl::vk_decimal},     {"divide", hvl::vk_divide}, {"f1", hvl::vk_f1},
    {"f2", hvl::vk_f2},               {"f3", hvl::vk_f3},         {"f4", hvl::vk_f4},
    {"f5", hvl::vk_f5},               {"f6", hvl::vk_f6},         {"f7", hvl::vk_f7},
    {"f8", hvl::vk_f8},               {"f9", hvl::vk_f9},         {"f10", hvl::vk_f10},
    {"f11", hvl::vk_f11},             {"f12", hvl::vk_f12},       {"lshift", hvl::vk_lshift},
    {"rshift", hvl::vk_rshift},       {"lcontrol", hvl::vk_lcontrol}, {"rcontrol", hvl::vk_rcontrol},
    {"lalt", hvl::vk_lalt},           {"ralt", hvl::vk_ralt},
};
constexpr int32_t kScriptButtons = 3;  // mouse1..mouse3

bool Idle(const FrameState& s) { return s == FrameState{}; }

// A whole decimal number of the text, within [low, high].
bool Number(std::string_view text, int64_t low, int64_t high, int64_t& out)
{
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    // Requiring the parse to stop at the end rejects "12x", and a value too large for 64 bits
    // fails through r.ec. `out` may already be changed when the range test fails.
    return r.ec == std::errc() && r.ptr == end && out >= low && out <= high;
}

// The words are views into the caller's text, so they must not outlive it.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        // Trailing blanks leave end equal to at, and no empty word may be added.
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::string LineError(int32_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// One line's words after the range; false with the reason.
bool ParseNames(const std::vector<std::string_view>& words, ScriptLine& line, std::string& error)
{
    // Word 0 is the frame range, which ParseLine has already read.
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (w == "mouse") {
            int64_t x = 0, y = 0;
            constexpr int64_t low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
            // The bound is tested first, so the two words are read only if they exist: "1-5 mouse
            // 10" has three words, and i + 2 = 3 fails.
            if (i + 2 >= words.size() || !Number(words[i + 1], low, high, x) || !Number(words[i + 2], low, high, y)) {
                error = "\"mouse\" needs two whole numbers (x y)";
                return false;
            }
            if (line.placesMouse) {
                error = "the mouse is placed twice";
                return false;
            }
            line.placesMouse = true;
            line.held.mouseX = int32_t(x);
            line.held.mouseY = int32_t(y);
            i += 2;
            continue;
        }
        // "mouse2" sets bit 1, the value 2. A digit outside the scripted buttons, as in "mouse4",
        // falls through to KeyCode and is reported as an unknown name.
        if (w.size() == 6 && w.substr(0, 5) == "mouse" && w[5] >= '1' && w[5] < '1' + kScriptButtons) {
            line.held.buttons |= uint8_t(1u << (w[5] - '1'));
            continue;
        }
        const int32_t code = KeyCode(w);
        if (code < 0) {
            error = "unknown key name \"" + std::string(w) + "\"";
            return false;
        }
        line.held.keys.set(size_t(code));
    }
    return true;
}

// Adds at most one ScriptLine; a blank or comment-only line succeeds and adds none. Nothing is
// added to the script unless the range and the names are both good.
bool ParseLine(std::string_view text, int32_t number, Script& out, std::string& error)
{
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) text = text.substr(0, hash);
    const std::vector<std::string_view> words = Words(text);
    if (words.empty()) return true;
    ScriptLine line;
    line.lineNumber = number;
    const size_t dash = words[0].find('-');
    // Both ends are inclusive and count from 1, so "3-5" covers three frames. Blanks around the
    // dash are not allowed, because Words has already split there, and a missing number, as in
    // "5-", fails in Number.
    if (dash == std::string_view::npos || !Number(words[0].substr(0, dash), 1, kMaxFrames, line.from) ||
        !Number(words[0].substr(dash + 1), 1, kMaxFrames, line.to) || line.to < line.from) {
        std::string text = "\"";
        text.append(words[0]).append("\" is not a frame range from-to (1 to ");
        error = LineError(number, text + std::to_string(kMaxFrames) + ")");
        return false;
    }
    std::string why;
    if (!ParseNames(words, line, why)) {
        error = LineError(number, why);
        return false;
    }
    // A range without names still counts here, so "1-600" alone makes a script of 600 idle frames.
    out.frames = std::max(out.frames, line.to);
    out.lines.push_back(line);
    return true;
}

// Two lines that place the mouse on the same frame would leave its place open.
bool CheckMousePlaces(const Script& script, std::string& error)
{
    std::vector<const ScriptLine*> placing;
    for (const ScriptLine& l : script.lines)
        if (l.placesMouse) placing.push_back(&l);
    std::sort(placing.begin(), placing.end(), [](const ScriptLine* a, const ScriptLine* b) { return a->from < b->from; });
    const ScriptLine* reach = nullptr; // the line that reaches furthest so far
    for (const ScriptLine* l : placing) {
        // The lines are sorted by start, so comparing with the furthest end is enough to find an
        // overlap. Ends are inclusive: 1-5 and 5-9 clash on frame 5, while 1-5 and 6-9 do not.
        if (reach && l->from <= reach->to) {
            error = LineError(l->lineNumber, "the mouse is already placed on frame " + std::to_string(l->from) +
                                                 " (line " + std::to_string(reach->lineNumber) + ")");
            return false;
        }
        if (!reach || l->to > reach->to) reach = l;
    }
    return true;
}

// The frames' states in order, from the lines' starts and ends.
class StateSweep {
public:
    explicit StateSweep(const Script& script)
    {
        for (size_t i = 0; i < script.lines.size(); ++i) {
            edges_.push_back({script.lines[i].from, true, &script.lines[i]});
            edges_.push_back({script.lines[i].to + 1, false, &script.lines[i]});
        }
        // Ends before starts on the same frame, so a line that follows another keeps its keys held.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
            // The mouse place depends on this order, since it is not counted: if the end of 1-5
            // came after the start of 6-9, it would reset the place just set.
            return a.frame != b.frame ? a.frame < b.frame : a.start < b.start;
        });
    }
    // The first call gives frame 1 and each later call the next frame. The result refers to the
    // sweep's own state, which the following call changes in place, so a caller that needs it
    // longer must copy it.
    const FrameState& Next()
    {
        ++frame_;
        while (next_ < edges_.size() && edges_[next_].frame <= frame_) Apply(edges_[next_++]);
        return state_;
    }

private:
    struct Edge {
        int64_t frame;
        bool start;
        const ScriptLine* line;
    };
    // Keys and buttons are counted, so overlapping lines can hold the same one. With 1-10 and 5-20
    // both holding a key, its count is 1 on frame 1, 2 on frame 5, 1 on frame 11 and 0 on frame
    // 21, where it is released.
    void Apply(const Edge& e)
    {
        const int32_t step = e.start ? 1 : -1;
        const FrameState& held = e.line->held;
        for (size_t k = 0; k < keyCount_.size(); ++k)
            if (held.keys.test(k)) state_.keys.set(k, (keyCount_[k] += step) > 0);
        for (int32_t b = 0; b < kScriptButtons; ++b) {
            if (!(held.buttons & (1u << b))) continue;
            if ((buttonCount_[size_t(b)] += step) > 0) state_.buttons |= uint8_t(1u << b);
            else state_.buttons &= uint8_t(~(1u << b));
        }
        // The place needs no count because CheckMousePlaces allows one placing line per frame.
        // When that line ends, the place goes back to 0, 0.
        if (e.line->placesMouse) {
            state_.mouseX = e.start ? held.mouseX : 0;
            state_.mouseY = e.start ? held.mouseY : 0;
        }
    }
    std::vector<Edge> edges_;
    size_t next_ = 0;
    int64_t frame_ = 0;
    FrameState state_;
    std::array<int32_t, 256> keyCount_{};
    std::array<int32_t, kScriptButtons> buttonCount_{};
};

void AppendLine(std::string& text, int64_t from, int64_t to, const FrameState& s)
{
    text += std::to_string(from) + "-" + std::to_string(to);
    for (size_t k = 0; k < s.keys.size(); ++k)
        if (s.keys.test(k)) {
            text += ' ';
            text += KeyName(int32_t(k));
        }
    for (int32_t b = 0; b < kScriptButtons; ++b)
        if (s.buttons & (1u << b)) text += " mouse" + std::to_string(b + 1);
    // The place 0, 0 is left out, as it is also where the sweep leaves the mouse when a placing
    // line ends.
    if (s.mouseX != 0 || s.mouseY != 0) text += " mouse " + std::to_string(s.mouseX) + " " + std::to_string(s.mouseY);
    text += '\n';
}

} // namespace

// The table is searched first, then letters and digits stand for themselves. Other codes get their
// number after "key", a form KeyCode reads back to the same code.
std::string KeyName(int32_t code)
{
    for (const NamedKey& k : kNamedKeys)
        if (k.code == code) return k.name;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, char(code));
    return "key" + std::to_string(code);
}

// Table names must match exactly, case included, but a single letter works in both cases: "a" and
// "A" both give 65. The numbered form is limited to 0 to 255, and -1 means the name is unknown.
int32_t KeyCode(std::string_view name)
{
    for (const NamedKey& k : kNamedKeys)
        if (name == k.name) return k.code;
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    }
    int64_t code = 0;
    if (name.size() > 3 && name.substr(0, 3) == "key" && Number(name.substr(3), 0, 255, code)) return int32_t(code);
    return -1;
}

// On failure `out` may hold the lines read before the bad one. The mouse check waits until the end
// because lines may stand in any order of frames.
bool Parse(std::string_view text, Script& out, std::string& error)
{
    out = Script{};
    if (text.size() > kMaxScriptBytes) {
        error = "the script is longer than " + std::to_string(kMaxScriptBytes) + " bytes";
        return false;
    }
    int32_t number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank and comment lines are numbered too, so the number in a message matches the line in
        // the text.
        if (!ParseLine(line, ++number, out, error)) return false;
        at = end + 1;
    }
    return CheckMousePlaces(out, error);
}

// `memory` carries the current and last key and button from record to record, so records must be
// encoded in frame order with the same memory.
void EncodeRecord(const FrameState& now, const FrameState& before, RecordMemory& memory, uint8_t* record)
{
    // The caller's buffer is reused, and bytes that no field below sets must be zero.
    std::memset(record, 0, size_t(kInputRecordBytes));
    // Releasing the current key clears it even if another is still down: press 65, then 66,
    // release 66, and key is 0 while lastKey stays 66. This runs before the loop so that a press
    // on the same frame can take its place.
    if (memory.key != 0 && !now.keys.test(size_t(memory.key))) memory.key = 0;
    for (size_t k = 0; k < now.keys.size(); ++k) {
        const bool down = now.keys.test(k), was = before.keys.test(k);
        record[kRecKeyDown + k] = down;
        record[kRecKeyPressed + k] = down && !was;
        record[kRecKeyReleased + k] = !down && was;
        // When several keys go down on one frame, the highest code wins, as the loop ends with it.
        if (down && !was) memory.key = memory.lastKey = int32_t(k);
    }
    // Buttons are remembered from 1, with 0 for none, hence the shift by one less.
    if (memory.button != 0 && !(now.buttons & (1u << (memory.button - 1)))) memory.button = 0;
    for (int32_t b = 0; b < kScriptButtons; ++b) {
        const bool down = now.buttons & (1u << b), was = before.buttons & (1u << b);
        record[kRecMouseDown + b] = down; // device 0: flags 0..4
        record[kRecMousePressed + b] = down && !was;
        record[kRecMouseReleased + b] = !down && was;
        if (down && !was) memory.button = memory.lastButton = b + 1;
    }
    Bytes_PutI32(record + kRecLastKey, memory.lastKey);
    Bytes_PutI32(record + kRecKey, memory.key);
    Bytes_PutI32(record + kRecLastButton, memory.lastButton);
    Bytes_PutI32(record + kRecButton, memory.button);
    Bytes_PutI32(record + kRecMouseX, now.mouseX);
    Bytes_PutI32(record + kRecMouseY, now.mouseY);
}

// Reads only what is held and the mouse place. The pressed and released flags and the remembered
// keys are dropped, since EncodeRecord works them out again from successive states.
FrameState DecodeRecord(const uint8_t* record)
{
    FrameState s;
    for (size_t k = 0; k < s.keys.size(); ++k) s.keys.set(k, record[kRecKeyDown + k] != 0);
    for (int32_t b = 0; b < kScriptButtons; ++b)
        if (record[kRecMouseDown + b] != 0) s.buttons |= uint8_t(1u << b);
    s.mouseX = Bytes_GetI32(record + kRecMouseX);
    s.mouseY = Bytes_GetI32(record + kRecMouseY);
    return s;
}

bool WriteRecords(const Script& script, std::FILE* out, std::string& error)
{
    StateSweep sweep(script);
    // Starting from a default state makes a key held on frame 1 count as pressed there.
    FrameState before;
    RecordMemory memory;
    std::array<uint8_t, kInputRecordBytes> record;
    for (int64_t frame = 1; frame <= script.frames; ++frame) {
        const FrameState& now = sweep.Next();
        EncodeRecord(now, before, memory, record.data());
        if (std::fwrite(record.data(), 1, record.size(), out) != record.size()) {
            error = "cannot write record " + std::to_string(frame) + ": " + std::strerror(errno);
            return false;
        }
        // This must be a copy: `now` refers to the sweep's state, and a reference kept to it would
        // equal the next frame too, hiding every press and release.
        before = now;
    }
    return true;
}

bool RecordsToText(std::FILE* in, std::string& text, std::string& error)
{
    text.clear();
    std::array<uint8_t, kInputRecordBytes> record;
    FrameState run;
    int64_t runFrom = 1, frame = 0;
    for (;;) {
        const size_t got = std::fread(record.data(), 1, record.size(), in);
        // Zero bytes can mean the end or a read error; the ferror test after the loop tells them
        // apart.
        if (got == 0) break;
        if (got < record.size()) {
            error = std::ferror(in) ? std::string("cannot read: ") + std::strerror(errno)
                                    : "the file ends inside record " + std::to_string(frame + 1) + " (" +
                                          std::to_string(got) + " of " + std::to_string(kInputRecordBytes) + " bytes)";
            return false;
        }
        if (++frame > kMaxFrames) {
            error = "more than " + std::to_string(kMaxFrames) + " records";
            return false;
        }
        const FrameState now = DecodeRecord(record.data());
        // A run is written only when the state changes. For states A, A, B, frame 3 writes 1-2 for
        // A and starts a new run, and the call after the loop writes 3-3 for B.
        if (frame > 1 && !(now == run)) {
            // Idle runs in the middle need no line, because frames that no line covers play back
            // as idle.
            if (!Idle(run)) AppendLine(text, runFrom, frame - 1, run);
            runFrom = frame;
        }
        run = now;
    }
    if (std::ferror(in)) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    if (frame > 0) AppendLine(text, runFrom, frame, run); // idle too: it gives the run's length
    return true;
}

} // namespace InputScript
