/*
 * Records the frame side of the input into a growing memory buffer and later plays such a stream
 * back over it. A recording runs start, one step per poll, save; a playback runs load, start, one
 * step per poll until the stream runs out. One static Replay holds the mode, both buffers and the
 * counters, so what a call may do depends on what earlier calls left there. The stream is a header
 * followed by unlabelled 32-bit values, so the frame writer and the frame reader must keep exactly
 * the same order.
 */
#include "io/input_replay.h"

#include <memory>
#include <string>
#include <zlib.h>

#include "builtins/ds_map.h"
#include "builtins/random.h"
#include "builtins/sandbox.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "io/buffer_io.h"
#include "platform/console.h"
#include "io/input_state.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/program_entry.h"

namespace {

// The save area of the builtins, or the runtime's save folder when none was set.
const char* SaveArea()
{
    const char* area = Sandbox_SaveArea();
    return area && *area ? area : Platform_GetSavePrefix();
}

struct Replay {
    std::unique_ptr<IBuffer> record;
    std::unique_ptr<IBuffer> play;
    // The total that goes into the file at save. Starting a recording does not zero it and loading
    // a replay overwrites it: a loaded replay of 100 frames followed by a recording of 20 saves
    // 120.
    int32_t frameCount = 0;
    // Byte offset of the frame count in the record buffer. The field holds 0 until
    // InputReplay_Save patches it.
    int32_t frameCountPos = 0;
    // Stays 0 while a loaded header has not passed its checks, so a rejected stream gives
    // InputReplay_PlayFrame nothing to play.
    int32_t playSize = 0;
    int32_t flags = 0;
    int32_t framesDone = 0;
    bool playing = false;
    bool recording = false;
    bool named = false;      // a loaded replay's name, written into the next recording
    std::string name;
};
Replay s_replay;

// The all-devices bit wins over the single-mouse bit: flags 3 cover every device, flags 1 device
// 0, and flags 4 no device at all.
int32_t Devices(int32_t flags)
{
    if (flags & kReplayAllDevices) return kInputDevices;
    return (flags & kReplayMouse) ? 1 : 0;
}

// A device takes 21 values (4 numbers, 5 buttons of 3 flags, 2 wheel flags) and the keyboard 773
// (2 codes, 256 keys of 3 flags, 3 summary flags). With flags 5 a frame is therefore 794 values,
// or 3176 bytes. A change to this order or count must be made in ReadFrame too, and makes older
// files unreadable under the same version number.
bool WriteFrame(IBuffer* b)
{
    const InputFrameSide& f = Input_State().frame;
    bool ok = true;
    auto put = [&](int32_t v) { ok = ok && BufferIO_WriteI32(b, v); };
    for (int32_t d = 0; d < Devices(s_replay.flags); ++d) {
        put(f.deviceX[d]);
        put(f.deviceY[d]);
        put(f.mouseLastButton[d]);
        put(f.mouseButton[d]);
        for (int32_t button = 1; button <= kInputMouseButtons; ++button) {
            const int32_t i = Input_MouseFlagIndex(button, d);
            put(f.mouseDown[i] != 0);
            put(f.mouseReleased[i] != 0);
            put(f.mousePressed[i] != 0);
        }
        put(f.wheelUp[d] != 0);
        put(f.wheelDown[d] != 0);
    }
    if (s_replay.flags & kReplayKeyboard) {
        put(f.lastKey);
        put(f.key);
        for (int32_t k = 0; k < kInputKeys; ++k) {
            put(f.keyDown[k] != 0);
            put(f.keyReleased[k] != 0);
            put(f.keyPressed[k] != 0);
        }
        put(f.anyKeyPressed != 0);
        put(f.anyKeyReleased != 0);
        put(f.anyKeyHeld != 0);
    }
    return ok;
}

// One frame over the frame side; false (frame side untouched) when the stream is cut.
bool ReadFrame(IBuffer* b)
{
    // Works on a copy, so a stream that breaks off halfway leaves no mixed frame behind. Starting
    // from the current frame also keeps the fields a replay does not carry, such as the typed text
    // and the key map.
    InputFrameSide next = Input_State().frame;
    bool ok = true;
    auto get = [&]() {
        int32_t v = 0;
        ok = ok && BufferIO_ReadI32(b, &v);
        return v;
    };
    // A number out of range becomes 0, meaning no button, rather than being clamped to the nearest
    // one: 7 reads as 0, not as 5.
    auto button = [](int32_t v) { return v >= 0 && v <= kInputMouseButtons ? v : 0; };
    auto key = [](int32_t v) { return v >= 0 && v < kInputKeys ? v : 0; };
    for (int32_t d = 0; d < Devices(s_replay.flags); ++d) {
        next.deviceX[d] = get();
        next.deviceY[d] = get();
        next.mouseLastButton[d] = button(get());
        next.mouseButton[d] = button(get());
        for (int32_t k = 1; k <= kInputMouseButtons; ++k) {
            const int32_t i = Input_MouseFlagIndex(k, d);
            next.mouseDown[i] = get() != 0;
            next.mouseReleased[i] = get() != 0;
            next.mousePressed[i] = get() != 0;
        }
        next.wheelUp[d] = get() != 0;
        next.wheelDown[d] = get() != 0;
    }
    if (s_replay.flags & kReplayKeyboard) {
        next.lastKey = key(get());
        next.key = key(get());
        for (int32_t k = 0; k < kInputKeys; ++k) {
            next.keyDown[k] = get() != 0;
            next.keyReleased[k] = get() != 0;
            next.keyPressed[k] = get() != 0;
        }
        next.anyKeyPressed = get() != 0;
        next.anyKeyReleased = get() != 0;
        next.anyKeyHeld = get() != 0;
    }
    if (ok) Input_State().frame = next;
    return ok;
}

void EndPlayback()
{
    // Playback is switched off before the event is queued, so InputReplay_Playing already answers
    // false when the event is handled.
    s_replay.playing = false;
    const DSMapTriple stopped[] = {{"type", 0, "ReplayPlaybackStopped"}};
    CreateAsyncEventContext(DS_MapBuild(1, stopped), EVENT_OTHER_ASYNC_SYSTEM);
}

// zlib's inflate of the whole stream, up to the cap.
bool Inflate(const uint8_t* in, size_t size, std::unique_ptr<IBuffer>& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    // A first guess that doubles when full: 1000 packed bytes start with 5024 and go on to 10048.
    // Near the cap the doubling is cut to the cap itself, and a stream still unfinished there
    // leaves the loop with Z_OK and is refused below.
    size_t capacity = size * 4 + 1024;
    if (capacity > kReplayMaxBytes) capacity = kReplayMaxBytes;
    auto buffer = std::make_unique<IBuffer>(static_cast<int32_t>(capacity), BUFFER_GROW, 1);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uInt>(size);
    size_t used = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (used == capacity) {
            if (capacity >= kReplayMaxBytes) break;
            capacity = capacity * 2 > kReplayMaxBytes ? kReplayMaxBytes : capacity * 2;
            buffer->Resize(static_cast<int32_t>(capacity));
        }
        // Set again in every round from the buffer's current data pointer, because Resize may have
        // moved the block.
        z.next_out = buffer->data + used;
        z.avail_out = static_cast<uInt>(capacity - used);
        status = inflate(&z, Z_NO_FLUSH);
        used = capacity - z.avail_out;
        if (status == Z_BUF_ERROR && z.avail_in == 0) break; // the stream is cut
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return false;
    // The decoded length, not the capacity, becomes the used size; InputReplay_LoadBytes takes the
    // end of playback from it.
    buffer->usedSize = static_cast<int32_t>(used);
    buffer->kind = BUFFER_FIXED;
    out = std::move(buffer);
    return true;
}

} // namespace

bool InputReplay_StartRecording(int32_t flags)
{
    if (s_replay.playing) {
        g_DebugConsole.Output("Input already playing back, can't record\n");
        return false;
    }
    if (s_replay.recording) {
        g_DebugConsole.Output("Input already recording, can't record\n");
        return false;
    }
    // A recording whose save failed still sits here. It has to be saved by another
    // InputReplay_Save or dropped by InputReplay_Reset before a new one can start.
    if (s_replay.record) {
        g_DebugConsole.Output("Record buffer already set, can't record\n");
        return false;
    }
    auto b = std::make_unique<IBuffer>(1024, BUFFER_GROW, 1);
    RandomState random;
    Random_GetState(random);
    // Header order: version, seed, index, the generator's words, a zero, the frame count, the
    // flags, the name. With 16 words of 4 bytes the count lands at offset 80. The generator's
    // state is taken at the start so that playback draws the same random numbers.
    bool ok = BufferIO_WriteI32(b.get(), kReplayVersion) && BufferIO_Write(b.get(), DT_U32, random.seed) &&
              BufferIO_Write(b.get(), DT_U32, random.index);
    for (const uint32_t word : random.words) ok = ok && BufferIO_Write(b.get(), DT_U32, word);
    ok = ok && BufferIO_WriteI32(b.get(), 0);
    s_replay.frameCountPos = b->position;
    ok = ok && BufferIO_WriteI32(b.get(), 0) && BufferIO_WriteI32(b.get(), flags) &&
         b->WriteString(s_replay.named ? s_replay.name.c_str() : nullptr) == BUFFER_OK;
    if (!ok) return false;
    // The shared state changes only after the whole header was written, so a failed start leaves
    // the recorder idle.
    s_replay.record = std::move(b);
    s_replay.recording = true;
    s_replay.flags = flags;
    // The frame count goes on from the recordings and playbacks before.
    s_replay.framesDone = 0;
    return true;
}

void InputReplay_RecordFrame()
{
    if (!s_replay.recording) {
        g_DebugConsole.Output("Not recording, can't record frame\n");
        return;
    }
    if (!s_replay.record) {
        g_DebugConsole.Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++s_replay.frameCount;
    ++s_replay.framesDone;
    WriteFrame(s_replay.record.get());
}

bool InputReplay_Save(const char* file)
{
    // Recording stops even if the save then fails. The buffer survives such a failure, so the same
    // frames can be saved again, perhaps under another name.
    s_replay.recording = false;
    IBuffer* b = s_replay.record.get();
    if (!b) {
        g_DebugConsole.Output("Unable to find RecordBuffer, can't save recording\n");
        return false;
    }
    // The count is known only now, so it is written over the placeholder; the stream keeps its
    // length, and the second Seek returns to the end.
    b->Seek(0, s_replay.frameCountPos);
    BufferIO_WriteI32(b, s_replay.frameCount);
    b->Seek(2, 0);
    // compressBound gives the worst case, so compress2 cannot run out of room. It then lowers
    // packedSize to the real length, which is what goes to disk.
    uLongf packedSize = compressBound(static_cast<uLong>(b->usedSize));
    SandboxBlock packed;
    packed.Reset(MEM_ALLOC(packedSize));
    if (!packed.get() ||
        compress2(static_cast<Bytef*>(packed.get()), &packedSize, b->data, static_cast<uLong>(b->usedSize),
                  Z_DEFAULT_COMPRESSION) != Z_OK ||
        packedSize == 0) {
        g_DebugConsole.Output("Unable to Compress buffer\n");
        return false;
    }
    char path[kSandboxMaxPath];
    if (!Sandbox_MapInto(SaveArea(), file ? file : "", path, false) ||
        !Sandbox_WriteFileAtomic(path, packed.get(), packedSize)) {
        g_DebugConsole.Output("Unable to save input recording %s\n", file ? file : "");
        return false;
    }
    s_replay.record.reset();
    return true;
}

bool InputReplay_LoadBytes(const uint8_t* compressed, size_t size)
{
    std::unique_ptr<IBuffer> play;
    if (!Inflate(compressed, size, play)) {
        g_DebugConsole.Output("Unable to decompress input playback\n");
        return false;
    }
    IBuffer* b = play.get();
    // From here the earlier replay is gone, even if this one is refused. A stream that fails to
    // inflate returns before this point and leaves the earlier one loaded.
    s_replay.play = std::move(play);
    s_replay.playSize = 0;
    int32_t version = 0;
    BufferIO_ReadI32(b, &version);
    if (version != kReplayVersion) {
        g_DebugConsole.Output("Version mismatch in input playback %d to %d \n", version, kReplayVersion);
        return false;
    }
    RandomState random{};
    double seed = 0, index = 0;
    bool ok = BufferIO_Read(b, DT_U32, &seed) && BufferIO_Read(b, DT_U32, &index);
    for (uint32_t& word : random.words) {
        double w = 0;
        ok = ok && BufferIO_Read(b, DT_U32, &w);
        // Exact: a double holds any 32-bit integer without rounding.
        word = static_cast<uint32_t>(w);
    }
    int32_t reserved = 0, frames = 0, flags = 0;
    ok = ok && BufferIO_ReadI32(b, &reserved) && BufferIO_ReadI32(b, &frames) && BufferIO_ReadI32(b, &flags);
    char* name = ok ? b->ReadString() : nullptr;
    const bool named = name != nullptr;
    if (named) {
        s_replay.name = name;
        s_replay.named = true;
    }
    MEM_FREE(name);
    // The generator's position must name one of its 16 words.
    if (!ok || !named || index > 15) {
        g_DebugConsole.Output("The input playback is damaged\n");
        return false;
    }
    random.seed = static_cast<uint32_t>(seed);
    random.index = static_cast<uint32_t>(index);
    // The generator is touched only after every header check passed, so a damaged file does not
    // disturb the running game's random numbers.
    Random_SetState(random);
    s_replay.frameCount = frames;
    s_replay.flags = flags;
    s_replay.playSize = b->usedSize;
    s_replay.framesDone = 0;
    g_DebugConsole.Output("Found input playback of %d frames \n", frames);
    return true;
}

bool InputReplay_LoadPlayback(const char* file)
{
    const char* name = file ? file : "";
    char path[kSandboxMaxPath];
    SandboxBlock bytes;
    size_t size = 0;
    // The game's folder is tried first, so a file there hides one of the same name in the save
    // area.
    const bool found = (Sandbox_MapInto(Sandbox_GameFolder(), name, path, true) &&
                        LoadSave_ReadWholeFile(path, bytes, &size)) ||
                       (Sandbox_MapInto(SaveArea(), name, path, true) &&
                        LoadSave_ReadWholeFile(path, bytes, &size));
    if (!found) {
        g_DebugConsole.Output("Unable to load file unable to playback input %s\n", name);
        return false;
    }
    return InputReplay_LoadBytes(static_cast<const uint8_t*>(bytes.get()), size);
}

bool InputReplay_StartPlayback()
{
    if (s_replay.playing) {
        g_DebugConsole.Output("Input already playing back\n");
        return false;
    }
    if (s_replay.recording) {
        g_DebugConsole.Output("Input already recording, can't playback\n");
        return false;
    }
    // Does not ask whether a replay is loaded; the first InputReplay_PlayFrame finds out and ends
    // the playback.
    s_replay.playing = true;
    return true;
}

void InputReplay_PlayFrame()
{
    if (s_replay.recording) {
        g_DebugConsole.Output("Recording, can't playback frame\n");
        return;
    }
    IBuffer* b = s_replay.play.get();
    if (!b) {
        // Nothing was loaded: the playback ends instead of failing every frame.
        g_DebugConsole.Output("Unable to find PlayBuffer, can't playback frame\n");
        s_replay.playing = false;
        return;
    }
    // Playback ends once 16 bytes or fewer are left: with a playSize of 10000, at position 9984.
    // With a playSize of 0 the limit is -16, so it ends at the first frame.
    if (b->position >= s_replay.playSize - 16) {
        g_DebugConsole.Output("Ending playback as we have reached the end of the buffer %d\n", s_replay.playSize);
        EndPlayback();
        return;
    }
    if (!ReadFrame(b)) {
        g_DebugConsole.Output("The input playback ends inside a frame\n");
        EndPlayback();
        return;
    }
    ++s_replay.framesDone;
}

void InputReplay_Frame()
{
    // Testing the mode here keeps idle frames silent, since the two functions called print a
    // message when used in the wrong mode.
    if (s_replay.recording) InputReplay_RecordFrame();
    else if (s_replay.playing) InputReplay_PlayFrame();
}

bool InputReplay_Recording() { return s_replay.recording; }
bool InputReplay_Playing() { return s_replay.playing; }
int32_t InputReplay_FrameCount() { return s_replay.frameCount; }

// Assigning a fresh Replay frees both buffers through their owners; a recording not yet saved is
// lost.
void InputReplay_Reset() { s_replay = Replay{}; }
