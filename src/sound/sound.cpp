#include "sound/sound.h"

#include "audio/vval.h"
#include "runner/audio_service.h"
#include "runner/startup.h"
#include "sound/audio_builtins.h"
#include "sound/audio_chunks.h"
#include "sound/audio_events.h"
#include "sound/audio_front.h"

namespace {

bool IsAvailable()
{
    return Audio_Ask<uint8_t>("Audio_EngineIsAvailable", 0, [](uint8_t* o) { return VVAL_EngineIsAvailable(o); });
}

} // namespace

void Sound_Register()
{
    Audio_InstallHooks();
    Runner_AddToBuiltinFamily("Sound..", &Audio_RegisterBuiltins);
    AudioService_Install(AudioService{
        .init = &Audio_Init,
        .quit = &Audio_Quit,
        .loadChunk = &Audio_LoadChunk,
        .isAvailable = &IsAvailable,
        .postStatusEvent = &Audio_GenerateSystemStatusEvent,
        .tick = &Audio_Tick,
        .subTick = &Audio_SubTick,
        .stopAll = [] { Audio_SoundStopAll(true); },
    });
}
