/*
 * Carries the runtime's audio requests into the VVAL library and turns the answers into plain ids,
 * lists and maps. A request meets the guard first, then the argument checks where buffers or files
 * are involved, then the library, and the code that comes back decides between silence, console
 * text and a script error. The initialised flag, the error mode and the set of known streams are
 * shared by these steps. Asset lookups take a quieter path that skips both the warning and the
 * error report.
 */
#include "sound/audio_front.h"

#include <cstdint>
#include <unordered_set>

#include "audio/audio_group.h"
#include "audio/audio_input.h"
#include "audio/buses.h"
#include "audio/emitters.h"
#include "audio/play_queue.h"
#include "audio/sound_asset.h"
#include "core/debugger_service.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "files/buffer_table.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "runner/game_options.h"
#include "sound/audio_events.h"

namespace {

struct FrontState {
    bool initialised = false;
    bool throwOnError = true;
    // Ids whose file was found once, or which Audio_StreamCreate opened; Audio_SoundPlay does no
    // file test for an id in this set.
    std::unordered_set<int32_t> knownStreams;
};
FrontState s_front;
// Kept out of FrontState so that a reset cannot turn it back: an object stamped with run 1 would
// otherwise match the first run after the reset.
uint32_t s_run = 0;

constexpr int32_t kBufferGrow = 1;

} // namespace

bool Audio_NoAudio() { return !g_CommandLine.audio; }

bool Audio_Open(const char* name)
{
    // Tested before the initialised flag, so a run with -noaudio gets no warning for the calls it
    // drops.
    if (Audio_NoAudio()) return false;
    if (s_front.initialised) return true;
    // Every call before start-up or after shut-down is marked.
    g_DebugConsole.Output("Warning: Prevented call into an uninitialised vval from %s\n", name);
    return false;
}

bool Audio_IsInitialised() { return s_front.initialised; }

uint32_t Audio_RunId() { return s_run; }

void Audio_SetInitialised(bool on)
{
    // Only the step from off to on counts as a new run: on, on, off, on raises the number by 2.
    if (on && !s_front.initialised) ++s_run;
    s_front.initialised = on;
}

// Besides the flag, this empties the known streams and puts the error mode back to throwing, so a
// mode taken from the options has to be applied again afterwards.
void Audio_ResetFront()
{
    s_front = FrontState{};
}

// Hands the code back unchanged, so callers can report and branch in one expression.
// VVAL_NOTHING_PENDING passes without a report but still fails a comparison with VVAL_OK.
int32_t Audio_CheckResult(int32_t code)
{
    switch (code) {
    case VVAL_OK:
    case VVAL_NOTHING_PENDING: break;
    case VVAL_ERR_FAILED:
    case VVAL_ERR_NOT_INITIALISED:
    case VVAL_ERR_NULL:
    case VVAL_ERR_NO_VOICE: g_DebugConsole.Output("Error: %s", VVAL_GetLastError()); break;
    default: {
        const bool known = code == VVAL_ERR_STATE || code == VVAL_ERR_INVALID_HANDLE || code == VVAL_ERR_RANGE;
        const char* text = known ? VVAL_GetLastError() : "Unknown vval error - please report this as a bug!\n";
        if (s_front.throwOnError)
            Runtime_ReportErrorText(text);
        else
            g_DebugConsole.Output("Error: %s", text);
        break;
    }
    }
    return code;
}

void Audio_SetThrowOnError(bool on) { s_front.throwOnError = on; }
bool Audio_ThrowOnError() { return s_front.throwOnError; }
void Audio_ThrowOnErrorFromOptions() { s_front.throwOnError = !Options_Flag(OPTION_AUDIO_ERRORS_PRINTED); }

// ---- buffer use counts ---------------------------------------------------------------------

void Audio_BufferUseAdd(int32_t buffer)
{
    if (IBuffer* b = GetIBuffer(buffer)) ++b->userCount;
}

void Audio_BufferUseRelease(int32_t buffer)
{
    IBuffer* b = GetIBuffer(buffer);
    if (!b) return;
    if (--b->userCount < 0) {
        g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
        // A negative count would let a buffer that audio still reads be deleted later.
        b->userCount = 0;
    }
}

// ---- sounds and voices ---------------------------------------------------------------------

int32_t Audio_SoundPlay(const SoundPlayParams& params)
{
    // The no-sound id is tested before the guard, so playing it before start-up prints no warning.
    if (params.sound == kAudioNoSound || !Audio_Open("Audio_SoundPlay")) return -1;
    const char* path = nullptr;
    // The path query's code is not handed to Audio_CheckResult: a sound that yields no path is no
    // fault and goes straight on to play. With a path, the file test is repeated at each play
    // until it succeeds once for that id.
    if (VVAL_AudioGetStreamPath(params.sound, &path) == VVAL_OK && path &&
        !s_front.knownStreams.count(params.sound)) {
        if (LoadSave_ExistsInGameFolder(path))
            s_front.knownStreams.insert(params.sound);
        else
            Runtime_ReportError("Failed to find streamed sound with path '%s'\n", path);
    }
    int32_t voice = -1;
    Audio_CheckResult(VVAL_AudioPlay(&params, &voice));
    return voice;
}

bool Audio_SoundIsPlaying(int32_t id)
{
    if (id == kAudioNoSound) return false;
    return Audio_Ask<uint8_t>("Audio_SoundIsPlaying", 0, [&](uint8_t* o) { return VVAL_AudioIsPlaying(id, o); });
}

bool Audio_SoundIsPaused(int32_t id)
{
    if (id == kAudioNoSound) return false;
    return Audio_Ask<uint8_t>("Audio_SoundIsPaused", 0, [&](uint8_t* o) { return VVAL_AudioIsPaused(id, o); });
}

bool Audio_SoundExists(int32_t id)
{
    if (id == kAudioNoSound) return false;
    return Audio_Ask<uint8_t>("Audio_SoundExists", 0, [&](uint8_t* o) { return VVAL_AudioExists(id, o); });
}

bool Audio_EmitterExists(int32_t emitter)
{
    return Audio_Ask<uint8_t>("Audio_EmitterExists", 0, [&](uint8_t* o) { return VVAL_EmitterExists(emitter, o); });
}

uint32_t Audio_EmitterGetListenerMask(int32_t emitter)
{
    return Audio_Ask<uint32_t>("Audio_EmitterGetListenerMask", 1,
                               [&](uint32_t* o) { return VVAL_EmitterGetListenerMask(emitter, o); });
}

void Audio_EngineDebug(bool on)
{
    if (Audio_Open("Audio_EngineDebug")) DebuggerService_Get().overlaySetVisibility(on ? 0x40000010u : 0u);
}

void Audio_SoundStopAll(bool immediate)
{
    Audio_Do("Audio_SoundStopAll", [&] { return VVAL_AudioStopAll(immediate ? 1 : 0); });
}

// ---- buffer sounds, queues and streams -----------------------------------------------------

namespace {

// The checks buffer sounds and queued buffers share; the first failure is a
// script error. The buffer must exist, not grow and hold data.
IBuffer* UsableBuffer(const char* builtin, int32_t buffer)
{
    // The comma expressions below run the report first and then yield nullptr, so the caller also
    // stops when the report returns.
    IBuffer* b = GetIBuffer(buffer);
    if (!b) return Runtime_ReportError("%s: invalid buffer id: %d\n", builtin, buffer), nullptr;
    if (b->kind == kBufferGrow) return Runtime_ReportError("%s: unsupported buffer type (buffer_grow)\n", builtin), nullptr;
    if (b->usedSize == 0) return Runtime_ReportError("%s: buffer with index %d is empty\n", builtin, buffer), nullptr;
    return b;
}

// The range must start inside the data and end by its used size (in 64 bits:
// offset + length never wraps).
bool RangeFits(const char* builtin, const char* verb, const IBuffer* b, int32_t offset, int32_t length, bool withAnd)
{
    if (offset < 0) return Runtime_ReportError("%s: offset cannot be a negative value\n", builtin), false;
    // For a used size of 120, offset 100 with length 20 fits and with length 21 does not. A length
    // below zero can pass here (offset 100, length -50 gives 50), which is why both callers also
    // run PositiveLength.
    if (int64_t(offset) + int64_t(length) <= int64_t(b->usedSize)) return true;
    Runtime_ReportError("%s: not enough data in buffer to %s sound with offset %d%s length %d", builtin, verb, offset,
                        withAnd ? " and" : "", length);
    return false;
}

bool PositiveLength(const char* builtin, int32_t length)
{
    if (length > 0) return true;
    Runtime_ReportError("%s: length must be greater than zero", builtin);
    return false;
}

bool CheckRate(const char* builtin, int32_t rate)
{
    if (rate >= 8000 && rate <= 48000) return true;
    Runtime_ReportError("%s: unsupported sample rate (use a value between 8kHz and 48kHz)\n", builtin);
    return false;
}

bool CheckChannels(const char* builtin, int32_t channels)
{
    // The cast folds both limits into one test: 0, 1 and 2 pass, while -1 becomes 4294967295 and
    // is refused.
    if (uint32_t(channels) <= 2) return true;
    Runtime_ReportError("%s: channels should be audio_mono, audio_stereo, or audio_3d", builtin);
    return false;
}

} // namespace

int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    if (!Audio_Open("Audio_BufferSoundCreate")) return -1;
    const char* const name = "audio_create_buffer_sound";
    IBuffer* b = UsableBuffer(name, buffer);
    if (!b) return -1;
    if (format != 1 && format != 4) {
        Runtime_ReportError("%s: unsupported format (use buffer_u8 or buffer_s16)\n", name);
        return -1;
    }
    if (!CheckRate(name, rate) || !RangeFits(name, "create", b, offset, length, false) ||
        !CheckChannels(name, channels) || !PositiveLength(name, length))
        return -1;
    int32_t id = -1;
    // The format check left just 1 and 4, so the library receives 1 or 2. It is handed the
    // buffer's own data pointer, and also the buffer id that Audio_BufferSoundFree gets back
    // later.
    Audio_CheckResult(VVAL_BufferSoundCreate(b->data, b->usedSize, buffer, format == 1 ? 1 : 2, rate, offset, length,
                                             channels, &id));
    // Counted only once a sound exists; a use added for a refused call would have no matching free
    // to take it away.
    if (id != -1) Audio_BufferUseAdd(buffer);
    return id;
}

bool Audio_BufferSoundFree(int32_t sound)
{
    if (!Audio_Open("Audio_BufferSoundFree")) return false;
    int32_t buffer = -1;
    // The library names the buffer the sound was made from. After a refused free the use count is
    // left alone, otherwise a second free of the same sound could release the buffer twice.
    if (Audio_CheckResult(VVAL_BufferSoundFree(sound, &buffer)) != VVAL_OK) return false;
    Audio_BufferUseRelease(buffer);
    return true;
}

int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool reportEvents)
{
    if (!Audio_Open("Audio_QueueCreate")) return -1;
    const char* const name = "audio_create_play_queue";
    if (!CheckChannels(name, channels) || !CheckRate(name, rate)) return -1;
    if (format != 1 && format != 4) {
        Runtime_ReportError("%s: unsupported format (use buffer_u8 or buffer_s16)", name);
        return -1;
    }
    int32_t id = -1;
    Audio_CheckResult(VVAL_QueueCreate(format == 1 ? 1 : 2, rate, channels, reportEvents ? 1 : 0, &id));
    return id;
}

int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length)
{
    if (!Audio_Open("Audio_QueueBuffer")) return -1;
    const char* const name = "audio_queue_sound";
    IBuffer* b = UsableBuffer(name, buffer);
    // UsableBuffer has to come first, because RangeFits reads the used size through the pointer.
    if (!b || !RangeFits(name, "queue", b, offset, length, true) || !PositiveLength(name, length)) return -1;
    int32_t result = -1;
    Audio_CheckResult(VVAL_QueueBuffer(queue, b->data, b->usedSize, buffer, offset, length, &result));
    // A buffer queued twice is counted twice, one use for each accepted call.
    if (result != -1) Audio_BufferUseAdd(buffer);
    return result;
}

bool Audio_QueueFree(int32_t queue)
{
    if (!Audio_Open("Audio_QueueFree")) return false;
    if (Audio_CheckResult(VVAL_QueueFree(queue)) != VVAL_OK) return false;
    Audio_GenerateQueueEvents();
    return true;
}

int32_t Audio_StreamCreate(const char* name)
{
    if (!Audio_Open("Audio_StreamCreate")) return -1;
    char path[1024] = {};
    // The save area is searched first, so a file there hides one of the same name in the game
    // folder.
    if (LoadSave_ExistsInSaveArea(name))
        LoadSave_MapToSaveArea(path, sizeof path, name);
    else if (LoadSave_ExistsInGameFolder(name))
        LoadSave_MapToGameFolder(path, sizeof path, name);
    else {
        Runtime_ReportError("audio_create_stream: could not find file '%s'\n", name ? name : "");
        return -1;
    }
    int32_t id = -1;
    // Marked as known at once: the file may lie in the save area, where the game-folder test in
    // Audio_SoundPlay would not find it and would report it missing.
    if (Audio_CheckResult(VVAL_StreamCreate(path, &id)) == VVAL_OK) s_front.knownStreams.insert(id);
    return id;
}

int32_t Audio_StreamFree(int32_t stream)
{
    if (!Audio_Open("Audio_StreamFree")) return -1;
    if (Audio_CheckResult(VVAL_StreamFree(stream)) != VVAL_OK) return -1;
    // Forgotten so that, should the id be handed out again, the new sound's file is checked
    // afresh.
    s_front.knownStreams.erase(stream);
    return 1;
}

// ---- lists and maps --------------------------------------------------------------------------

namespace {

// Asks for the count, sizes the vector to it and lets the library fill it, so count and fill must
// describe the same list. The fill needs no guard of its own: behind a closed guard Audio_Ask
// answers 0 and the function returns before reaching it.
template <class Count, class Fill>
std::vector<int32_t> IdList(const char* name, Count count, Fill fill)
{
    std::vector<int32_t> ids;
    const int32_t n = Audio_Ask<int32_t>(name, 0, count);
    if (n <= 0) return ids;
    ids.assign(size_t(n), 0);
    // A failed fill could leave zeros that look like ids, so the list is emptied instead.
    if (Audio_CheckResult(fill(ids.data())) != VVAL_OK) ids.clear();
    return ids;
}

bool AssetsReadable() { return !Audio_NoAudio() && Audio_IsInitialised(); }

} // namespace

int32_t Audio_AssetFind(const char* name)
{
    int32_t index = -1;
    // A name the library does not know answers a range code: no sound, not an error.
    if (!AssetsReadable() || VVAL_AudioFind(name, &index) != VVAL_OK) return -1;
    return index;
}

bool Audio_AssetExists(int32_t id)
{
    uint8_t known = 0;
    // The range test comes before the library call, so a voice id, from kVoiceIdBase up, is turned
    // away without being looked up.
    return AssetsReadable() && id >= 0 && id < kVoiceIdBase && VVAL_AudioExists(id, &known) == VVAL_OK && known;
}

const char* Audio_AssetName(int32_t id)
{
    const char* name = nullptr;
    // An unknown id, a failed lookup and a null name all end in the empty string, so the answer is
    // never nullptr.
    if (Audio_AssetExists(id) && VVAL_AudioGetName(id, &name) == VVAL_OK && name) return name;
    return "";
}

std::vector<int32_t> Audio_SoundList()
{
    return IdList("Audio_SoundList", VVAL_AudioGetCount, VVAL_AudioGetIds);
}

// When the guard refuses, lastIndex and slotCount are not written, so a caller that reads them has
// to set them beforehand.
int32_t Audio_EngineGetNumEmitters(int32_t* lastIndex, int32_t* slotCount)
{
    int32_t active = 0;
    Audio_Do("Audio_EngineGetNumEmitters",
             [&] { return VVAL_EngineGetNumEmitters(lastIndex, slotCount, &active); });
    return active;
}

std::vector<VVAL_DebugSourceInfo> Audio_EngineGetDebugInfo()
{
    std::vector<VVAL_DebugSourceInfo> voices;
    const int32_t n = Audio_Ask<int32_t>("Audio_EngineGetDebugInfo", 0, VVAL_EngineGetDebugInfoCount);
    if (n <= 0) return voices;
    voices.resize(size_t(n));
    if (Audio_CheckResult(VVAL_EngineGetDebugInfo(voices.data())) != VVAL_OK) voices.clear();
    return voices;
}

std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group)
{
    return IdList(
        "Audio_GroupGetAssetIds", [&](int32_t* o) { return VVAL_GroupGetAssetCount(group, o); },
        [&](int32_t* ids) { return VVAL_GroupGetAssetIds(group, ids); });
}

std::vector<int32_t> Audio_BusGetEmitterIds(int32_t bus)
{
    return IdList(
        "Audio_BusGetEmitterIds", [&](int32_t* o) { return VVAL_BusGetEmitterCount(bus, o); },
        [&](int32_t* ids) { return VVAL_BusGetEmitterIds(bus, ids); });
}

int32_t Audio_ListenerGetInfo(int32_t listener)
{
    if (!Audio_Open("Audio_ListenerGetInfo")) return -1;
    VVAL_ListenerInfo info{};
    if (Audio_CheckResult(VVAL_ListenerGetInfo(listener, &info)) != VVAL_OK) return -1;
    const DSMapTriple entries[] = {{"name", 0, info.name ? info.name : ""},
                                   {"mask", double(info.mask), nullptr},
                                   {"index", double(info.index), nullptr}};
    return DS_MapBuild(3, entries);
}

int32_t Audio_ListenerGetData(int32_t listener)
{
    if (!Audio_Open("Audio_ListenerGetData")) return -1;
    float data[12] = {};
    if (Audio_CheckResult(VVAL_ListenerGetData(listener, data)) != VVAL_OK) return -1;
    // The order must match the twelve floats the library writes, since key and value are paired by
    // position alone: data[3] goes to vx, data[6] to lookat_x.
    static constexpr const char* kKeys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                                              "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    DSMapTriple entries[12];
    for (int i = 0; i < 12; ++i) entries[i] = {kKeys[i], double(data[i]), nullptr};
    return DS_MapBuild(12, entries);
}

int32_t Audio_InputGetInfo(int32_t device)
{
    if (!Audio_Open("Audio_InputGetInfo")) return -1;
    const char* name = nullptr;
    if (Audio_CheckResult(VVAL_InputGetInfo(device, &name)) != VVAL_OK) return -1;
    // Only the name comes from the library; index repeats the argument and the other three values
    // are fixed here.
    const DSMapTriple entries[] = {{"name", 0, name ? name : ""},
                                   {"index", double(device), nullptr},
                                   {"data_format", 4, nullptr},
                                   {"sample_rate", 16000, nullptr},
                                   {"channels", 0, nullptr}};
    return DS_MapBuild(5, entries);
}
