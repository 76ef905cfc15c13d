/*
 * Connects the audio code to the rest of the runner at start-up. One registration call installs
 * the library hooks and device events, files sounds as an asset kind, adds the builtins and the
 * main bus variable, and hands over a table of service functions. Control later arrives through
 * those callbacks, and the small functions here fit library calls to the signatures they need. No
 * state is kept here; the callbacks ask the library or the front when called.
 */
#include "sound/sound.h"

#include <vector>

#include "audio/vval.h"
#include "audio/emitters.h"
#include "audio/output_device.h"
#include "core/builtin_variable.h"
#include "core/value.h"
#include "runner/asset_registry.h"
#include "builtins/audio_service.h"
#include "runner/startup.h"
#include "sound/audio_builtins.h"
#include "sound/audio_chunks.h"
#include "sound/audio_events.h"
#include "sound/audio_front.h"
#include "sound/audio_structs.h"

namespace {

bool IsAvailable()
{
    return Audio_Ask<uint8_t>("Audio_EngineIsAvailable", 0, [](uint8_t* o) { return VVAL_EngineIsAvailable(o); });
}

// audio_bus_main: the main bus struct, undefined while audio does not run.
bool GetMainBus(CInstance*, int32_t, RValue* out)
{
    // The old value is let go before the result overwrites it, or a reference held there would be
    // lost.
    RValue_FreeIfRef(out);
    out->flags = 0;
    if (AudioBusStruct* bus = Audio_GetMainBusStruct())
        RValue_InitObject(out, bus);
    else
        RValue_InitUndefined(out);
    return true;
}

int32_t CountEmitters(int32_t* maxIndex, int32_t* allocated)
{
    return Audio_EngineGetNumEmitters(maxIndex, allocated);
}

} // namespace

void Sound_Register()
{
    Audio_InstallHooks();
    OutputDevice_InstallDeviceEvents();
    Asset_RegisterKind(ASSET_SOUND, {&Audio_AssetFind, &Audio_AssetExists, &Audio_AssetName, [](std::vector<int32_t>& out) {
                           const std::vector<int32_t> ids = Audio_SoundList();
                           // Appends at the end, so ids already in the caller's vector stay.
                           out.insert(out.end(), ids.begin(), ids.end());
                       }});
    Runner_AddToBuiltinFamily("Sound..", &Audio_RegisterBuiltins);
    Variable_BuiltIn_Bind("audio_bus_main", &GetMainBus, nullptr);
    AudioService_Install(AudioService{
        .init = &Audio_Init,
        .quit = &Audio_Quit,
        .loadChunk = &Audio_LoadChunk,
        .isAvailable = &IsAvailable,
        .postStatusEvent = &Audio_GenerateSystemStatusEvent,
        .tick = &Audio_Tick,
        .subTick = &Audio_SubTick,
        .stopAll = [] { Audio_SoundStopAll(true); },
        .countEmitters = &CountEmitters,
    });
}
