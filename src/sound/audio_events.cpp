/*
 * Connects the audio library to the runtime: it supplies the memory, log, mutex and thread hooks,
 * starts and stops the library, and turns what the library reports into async events for scripts.
 * Audio_Tick advances the library, then drains ended playbacks, queue events, group loads and
 * input data in that order. A group's file image waits in s_pending until Audio_ProcessGroupFiles
 * hands it to the library, and comes back to be freed through the released-data pops.
 */
#include "sound/audio_events.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_group.h"
#include "audio/audio_input.h"
#include "audio/compressed_stream.h"
#include "audio/play_queue.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/byte_order.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "files/buffer_table.h"
#include "platform/console.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "runner/async_events.h"
#include "runner/startup.h"
#include "sound/audio_front.h"
#include "sound/audio_structs.h"

namespace {

// ---- the runtime's hooks -----------------------------------------------------------------

void* HookAlloc(size_t bytes) { return MEM_ALLOC(bytes ? bytes : 1); }
// The library never reallocates; a plain reallocation serves the slot.
void* HookRealloc(void* block, size_t bytes) { return MEM_REALLOC(block, bytes ? bytes : 1); }
void HookFree(void* block) { MEM_FREE(block); }

// The text is cut at 1023 characters and printed through "%s", so a percent sign in it is not
// taken as a format.
void HookLog(int, const char* text)
{
    char line[1024];
    std::snprintf(line, sizeof line, "%s", text);
    g_DebugConsole.Output("%s", line);
}

void* HookMutexCreate() { return std::make_unique<Mutex>("").release(); }
// Takes back the ownership that HookMutexCreate released; the temporary deletes the mutex at the
// end of the statement.
void HookMutexDestroy(void* m) { std::unique_ptr<Mutex>(static_cast<Mutex*>(m)); }
void HookMutexLock(void* m) { static_cast<Mutex*>(m)->Lock(); }
void HookMutexUnlock(void* m) { static_cast<Mutex*>(m)->Unlock(); }

void* HookThreadCreate(int64_t (*entry)(void*), void* argument)
{
    auto t = std::make_unique<Thread>();
    if (!t->Start(entry, argument, "", 1)) return nullptr;
    return t.release();
}
// The order matters: Join waits for the thread function to return, which it is to do after seeing
// the request through HookStopRequested. The Thread is deleted only after the join.
void HookThreadStop(void* handle)
{
    std::unique_ptr<Thread> t(static_cast<Thread*>(handle));
    t->RequestStop();
    t->Join();
}
void HookSleep(int milliseconds) { Thread::Sleep(milliseconds); }
bool HookStopRequested(void* handle) { return static_cast<Thread*>(handle)->stop.load() != 0; }

// ---- pending group files -----------------------------------------------------------------

struct PendingGroupFile {
    std::string path;
    int32_t state = 2;
    void* image = nullptr; // memory-manager block, the whole file
    size_t size = 0;
    int32_t group = 0;
};
// Each entry owns its image but has no destructor to free it: code that removes an entry must hand
// the image to the library or call MEM_FREE.
std::vector<PendingGroupFile> s_pending;

void Post(int32_t code, std::initializer_list<DSMapTriple> entries)
{
    CreateAsyncEventContext(DS_MapBuild(int32_t(entries.size()), entries.begin()), code);
}

void GenerateEndOfPlaybackEvents()
{
    if (!Audio_Open("Audio_GenerateEndOfPlaybackEvents")) return;
    VVAL_EndOfPlaybackEvent e{};
    while (Audio_CheckResult(VVAL_AudioPopEndedEvent(&e)) == VVAL_OK)
        Post(80, {{"sound_id", double(e.voiceId), nullptr},
                  {"asset_id", double(e.soundId), nullptr},
                  {"was_stopped", double(e.stopped), nullptr}});
}

void TickGroups()
{
    if (!Audio_Open("Audio_TickGroups")) return;
    Audio_ProcessGroupFiles();
    int32_t group = -1;
    while (Audio_CheckResult(VVAL_GroupPopLoadedEvent(&group)) == VVAL_OK)
        Post(72, {{"type", 0, "audiogroup_load"}, {"group_id", double(group), nullptr}});
    // Group images the library has finished with; they came from the memory manager, so MEM_FREE
    // returns them.
    const uint8_t* block = nullptr;
    while (Audio_CheckResult(VVAL_GroupPopReleasedData(&block)) == VVAL_OK) MEM_FREE(const_cast<uint8_t*>(block));
}

// Handles are reused oldest-freed first, so an active input may hold a
// handle of n or more: the walk goes on until n active handles were seen,
// over at most the handles ever possible.
constexpr int32_t kMaxInputHandles = 1024;

void TickInputs()
{
    if (!Audio_Open("Audio_TickInputs")) return;
    int32_t active = 0;
    if (Audio_CheckResult(VVAL_InputGetActiveCount(&active)) != VVAL_OK) return;
    // With two active inputs on handles 0 and 5, the walk passes over 1 to 4 and stops after 5.
    for (int32_t handle = 0, seen = 0; handle < kMaxInputHandles && seen < active; ++handle) {
        int32_t bytes = 0;
        // Not passed to Audio_CheckResult, since an unused handle is expected here and is no error
        // to report.
        const int32_t code = VVAL_InputGetAvailable(handle, &bytes);
        if (code == VVAL_ERR_INVALID_HANDLE) continue; // not an active input
        // Counted before the data test, so that an input that fails or has no data still brings
        // the walk to its end.
        ++seen;
        if (code != VVAL_OK || bytes <= 0) continue;
        const int32_t buffer = CreateBuffer(bytes, 3, 0);
        IBuffer* b = GetIBuffer(buffer);
        if (!b) return;
        if (VVAL_InputGetData(handle, b->data, bytes) != VVAL_OK) {
            g_DebugConsole.Output("Error: Failed to fetch data for audio input handle %d\n", handle);
            FreeBuffer(buffer);
            return;
        }
        b->usedSize = bytes < b->size ? bytes : b->size;
        const DSMapTriple entries[] = {{"buffer_id", double(buffer), nullptr},
                                       {"channel_index", double(handle), nullptr},
                                       {"data_len", double(bytes), nullptr}};
        // The buffer goes along with the event and is not freed here, unlike after the failed
        // fetch above.
        CreateAsyncEventContextWithBuffer(DS_MapBuild(3, entries), buffer, 73);
    }
}

} // namespace

void Audio_InstallHooks()
{
    // Static, so the hook tables stay valid for as long as the library may hold their addresses.
    static const VVAL_AllocatorHooks allocator{HookAlloc, HookRealloc, HookFree};
    static const VVAL_LogHook log{HookLog};
    static const VVAL_MutexHooks mutex{HookMutexCreate, HookMutexDestroy, HookMutexLock, HookMutexUnlock};
    static const VVAL_ThreadHooks thread{HookThreadCreate, HookThreadStop, HookSleep, HookStopRequested};
    Audio_CheckResult(VVAL_SetAllocatorHooks(&allocator));
    Audio_CheckResult(VVAL_SetFileHooks(nullptr)); // the C library's files: UTF-8 paths opened "rb"
    Audio_CheckResult(VVAL_SetLogHook(&log));
    Audio_CheckResult(VVAL_SetMutexHooks(&mutex));
    Audio_CheckResult(VVAL_SetThreadHooks(&thread));
}

void Audio_Init()
{
    if (Audio_NoAudio() || Audio_IsInitialised()) return;
    Audio_ThrowOnErrorFromOptions();
    Audio_CheckResult(VVAL_Init());
    Audio_SetInitialised(true);
    AudioBusStruct_CreateMain();
}

void Audio_Quit()
{
    if (!Audio_Open("Audio_Quit")) return;
    // Images the library still holds are popped once it has shut down; those left in s_pending
    // never reached it and are freed directly.
    Audio_CheckResult(VVAL_Quit());
    // The groups' file images come back at shut-down too.
    const uint8_t* block = nullptr;
    while (VVAL_GroupPopReleasedData(&block) == VVAL_OK) MEM_FREE(const_cast<uint8_t*>(block));
    for (PendingGroupFile& p : s_pending) MEM_FREE(p.image);
    s_pending.clear();
    Audio_SetInitialised(false);
    AudioStructs_Shutdown();
}

void Audio_Tick()
{
    if (!Audio_Open("Audio_Tick")) return;
    // Runs before the event passes so that what it raises can go out in the same tick.
    Audio_CheckResult(VVAL_Tick());
    GenerateEndOfPlaybackEvents();
    Audio_GenerateQueueEvents();
    TickGroups();
    TickInputs();
}

void Audio_SubTick() { Audio_Do("Audio_SubTick", [] { return VVAL_SubTick(); }); }

void Audio_GenerateQueueEvents()
{
    if (!Audio_Open("Audio_GenerateQueueEvents")) return;
    int32_t count = 0;
    if (Audio_CheckResult(VVAL_QueueGetEventCount(&count)) != VVAL_OK || count <= 0) return;
    // VVAL_QueueGetEvents is given no length, so the array must be sized by the count asked for
    // just before.
    std::vector<VVAL_QueueEvent> events(static_cast<size_t>(count));
    if (Audio_CheckResult(VVAL_QueueGetEvents(events.data())) != VVAL_OK) return;
    for (const VVAL_QueueEvent& e : events) {
        Audio_BufferUseRelease(e.scriptBuffer);
        Post(74, {{"queue_id", double(e.queueId), nullptr},
                  {"buffer_id", double(e.scriptBuffer), nullptr},
                  {"queue_shutdown", double(e.shutdown), nullptr}});
    }
}

void Audio_GenerateSystemStatusEvent()
{
    uint8_t available = 0;
    // The event is posted even when audio is not open; available then stays 0 and the status reads
    // "unavailable".
    if (Audio_Open("Audio_EngineIsAvailable")) Audio_CheckResult(VVAL_EngineIsAvailable(&available));
    Post(75, {{"event_type", 0, "audio_system_status"}, {"status", 0, available ? "available" : "unavailable"}});
}

bool Audio_GroupLoad(int32_t group)
{
    if (!Audio_Open("Audio_GroupLoad")) return false;
    int32_t count = 0;
    Audio_CheckResult(VVAL_GroupGetCount(&count));
    // Group 0 gets its audio from the AUDO chunk, not from a group file. With a count of 3, groups
    // 1 and 2 pass; a failed count query leaves 0, which refuses every positive id.
    if (group == 0 || group >= count) return false;
    // Group loading reports only through its own lines, never a script error:
    // a negative id is refused here quietly.
    int32_t state = 0;
    if (VVAL_GroupGetState(group, &state) != VVAL_OK) return false;
    if (state != 0) {
        const char* name = "";
        if (VVAL_GroupGetName(group, &name) != VVAL_OK || !name) name = "";
        static constexpr const char* kStates[] = {"", "currently loading", "already loaded", "currently unloading"};
        g_DebugConsole.Output("audio_group_load() -> Group '%s' is %s\n", name,
                              state >= 1 && state <= 3 ? kStates[state] : "in an unknown state");
        return false;
    }
    char path[128];
    std::snprintf(path, sizeof path, "audiogroup%d.dat", group);
    SandboxBlock image;
    size_t size = 0;
    if (!LoadSave_ReadFromGameFolder(path, image, &size)) {
        Console_Printf("Failed to load %s\n", path);
        return false;
    }
    // Release moves the image into the pending entry, which is processed at once below. True
    // therefore means that the file was read: a format error found there does not change the
    // answer.
    s_pending.insert(s_pending.begin(), PendingGroupFile{path, 2, image.Release(), size, group});
    Audio_ProcessGroupFiles();
    return true;
}

void Audio_ProcessGroupFiles()
{
    for (auto it = s_pending.begin(); it != s_pending.end();) {
        if (it->state != 2) {
            ++it;
            continue;
        }
        // Taken out of the list before parsing, so no entry is handled twice. From here the image
        // ends either with the library, when it accepts the group, or in the MEM_FREE below.
        PendingGroupFile p = std::move(*it);
        it = s_pending.erase(it);
        const uint8_t* bytes = static_cast<const uint8_t*>(p.image);
        std::vector<AudioGroupEntry> entries;
        std::string reason;
        if (AudioGroupFile_Parse(bytes, p.size, &entries, &reason)) {
            // The library takes the image; each sound takes its entry on the loading thread.
            if (Audio_CheckResult(VVAL_GroupLoad(p.group, bytes, p.size)) == VVAL_OK) continue;
        } else {
            // A short file prints zeros for the words it lacks: 14 bytes give an id but a size of
            // 0.
            const uint32_t tag = p.size >= 12 ? Bytes_ReadU32(bytes + 8) : 0;
            const uint32_t chunk = p.size >= 16 ? Bytes_ReadU32(bytes + 12) : 0;
            Console_Printf("Format error loading %s, id=%08x, size=%08x\n", p.path.c_str(), tag, chunk);
        }
        MEM_FREE(p.image);
    }
}
