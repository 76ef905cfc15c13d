// The root of the library's compressed-audio streams (the decoders derive
// from it) and the file hooks that sound files are read through.
//
// Invariants:
// - Only a stream decoding (2) or at the end of its data (3) takes commands; it
//   goes back from 3 to 2 only with data left or inside its loop.
// - A failed stream (4) keeps its message and decodes nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DecodedChunk;

struct VorbisStreamInfo {
    double duration = -1.0; // seconds
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

// States: 0 made or closed, 1 opening, 2 decoding, 3 at the end of the data,
// 4 failed.
class CompressedAudioStream {
public:
    CompressedAudioStream() = default;
    CompressedAudioStream(const uint8_t* data, uint64_t size) : data(data), dataSize(size) {}
    virtual ~CompressedAudioStream() = default;
    CompressedAudioStream(const CompressedAudioStream&) = delete;
    CompressedAudioStream& operator=(const CompressedAudioStream&) = delete;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Fail(const char* message) = 0;
    virtual void DecodeInto(DecodedChunk& chunk) = 0;
    virtual void Seek(double seconds) = 0;

    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    int64_t length = 0;       // frames
    int64_t readPosition = 0; // bytes, memory streams
    int64_t position = 0;     // frames decoded
    int64_t loopStart = 0, loopEnd = 0;
    bool looping = false;
    VorbisStreamInfo info;
    int32_t state = 0;
    std::string errorMessage;
};

int32_t CompressedAudioStream_GetState(const CompressedAudioStream* s);
bool CompressedAudioStream_AcceptsCommands(const CompressedAudioStream* s);
bool CompressedAudioStream_InLoop(const CompressedAudioStream* s);
// At the end with data left, or looping inside the loop: decoding again.
void CompressedAudioStream_Rearm(CompressedAudioStream* s);
void CompressedAudioStream_SetLooping(CompressedAudioStream* s, bool looping);
void CompressedAudioStream_SetLoopStart(CompressedAudioStream* s, double seconds);
void CompressedAudioStream_SetLoopEnd(CompressedAudioStream* s, double seconds);

// The file hooks: open answers opened (file, context) or failed (context).
struct VVAL_FileHookTable {
    void* (*open)(const char* utf8Path, void* context, void* (*opened)(void* file, void* context),
                  void* (*failed)(void* context));
    int (*close)(void* file);
    size_t (*read)(void* destination, size_t elementSize, size_t count, void* file);
    // 64-bit positions: the decoder's stream callbacks take them unchanged.
    int (*seek)(void* file, int64_t offset, int origin);
    int64_t (*tell)(void* file);
};
// Null installs the defaults (the C library's files); a table with an entry
// missing is refused with code 3 and a logged message.
int32_t VVAL_SetFileHooks(const VVAL_FileHookTable* table);
const VVAL_FileHookTable& VVAL_FileHooks();
