// The live-wallpaper link's reader and message handler: length-prefixed
// messages in random cuts, with a declared config and subscriptions so that
// updates, resets and data reach the held structs. Input: a byte choosing
// whether the pieces are wrapped as whole messages, then pieces (a length
// byte and its bytes).
#include <cstdlib>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/value.h"
#include "files/json.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "net/wallpaper_link.h"
#include "platform/command_line.h"

namespace {

// Takes the events the link posts and drops them, so this target needs no game to receive them.
void NoEvent(int32_t, int32_t) {}

// Prefixes the text with its size as four bytes, lowest byte first. The size leaves out the prefix
// itself: 300 bytes of text give 2C 01 00 00.
std::string Framed(const std::string& text)
{
    std::string out(4, '\0');
    const uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(n >> (8 * i));
    return out + text;
}

// The game's declarations, as a script makes them once.
void Declare()
{
    RValue definition, result;
    definition.flags = result.flags = 0;
    RValue_InitUndefined(&definition);
    RValue_InitUndefined(&result);
    std::string error;
    // One plain value, one section with an empty child list, and one section that has a value but
    // no children.
    JSONTextToRValue(&definition, R"([{"name":"speed","value":2},{"type":"section","name":"a","children":[]},)"
                              R"({"type":"section","name":"b","value":1}])", &error);
    RValue names;
    names.flags = 0;
    RValue_InitUndefined(&names);
    JSONTextToRValue(&names, R"(["weather"])", &error);
    int id = -1;
    // Found by name, so the functions must be registered before this runs; an unknown name skips
    // the call.
    if (Code_FunctionIdByName("wallpaper_set_config", &id)) {
        RValue* args[] = {&definition};
        VM_CallBuiltin(nullptr, nullptr, result, 1, id, args);
    }
    if (Code_FunctionIdByName("wallpaper_set_subscriptions", &id)) {
        RValue* args[] = {&names};
        VM_CallBuiltin(nullptr, nullptr, result, 1, id, args);
    }
    RValue_FreeIfRef(&definition);
    RValue_FreeIfRef(&names);
    RValue_FreeIfRef(&result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs once per process, and later inputs reuse the same runtime.
    static const bool started = [] {
        Fuzz_StartRuntime();
        Wallpaper_RegisterFunctions();
        Wallpaper_SetEventSink(NoEvent);
        g_CommandLine.wallpaper = true;
        return true;
    }();
    (void)started;
    // Reset comes before the declarations, so each input sets them up afresh.
    Wallpaper_Reset();
    Declare();
    FuzzInput in(data, size);
    const bool wrap = in.Below(2) == 1;
    while (!in.Empty()) {
        std::string piece = in.Text(255);
        if (wrap) piece = Framed(piece);
        // A refused piece does not end the input; the loop moves on to the next one either way.
        if (!Wallpaper_Receive(reinterpret_cast<const uint8_t*>(piece.data()), piece.size())) continue;
    }
    Wallpaper_Reset();
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](uint8_t wrap, const std::vector<std::string>& pieces) {
        // Mirrors how the target reads its input. A piece must stay within 255 bytes, or its
        // length byte would wrap.
        std::vector<uint8_t> s{wrap};
        for (const std::string& p : pieces) {
            s.push_back(static_cast<uint8_t>(p.size()));
            s.insert(s.end(), p.begin(), p.end());
        }
        seeds.push_back(s);
    };
    add(1, {R"({"type":"connected","value":{"speed":5}})", R"({"type":"config_update","value":{"a":{}}})",
            R"({"type":"config_reset"})", R"({"type":"subscription_data","value":{"rain":[1,2]}})"});
    const std::string update = Framed(R"({"type":"config_update","value":{"speed":9}})");
    // The first cut falls inside the four-byte prefix. The second piece completes that message and
    // carries nine bytes of the next, which the third completes.
    add(0, {update.substr(0, 3), update.substr(3) + update.substr(0, 9), update.substr(9)});
    // A prefix announcing 2147483647 bytes with two behind it, then an array and broken JSON, both
    // correctly framed in one piece.
    add(0, {std::string("\xff\xff\xff\x7f", 4) + "{}", Framed("[1,2]") + Framed("{not json")});
    add(1, {R"({"type":"connected","value":4})", R"({"type":"config_reset"})"});
}
