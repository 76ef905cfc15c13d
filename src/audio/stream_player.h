// A stream player decodes one streamed or compressed noise into the chunks of
// a buffer queue that the noise's voice source consumes. Game-thread changes
// reach it as commands, applied at its next step on a decoder worker.
//
// Invariants:
// - A player holds one reference of its buffer queue while it has one.
// - Commands reach the stream only at the player's step on its decoder worker,
//   in the order they were posted.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>

class CompressedAudioStream;
struct BufferQueue;
struct SoundAsset;
struct SoundNoise;

struct DecoderCommand {
    int32_t kind = 0; // 0 loop flag, 1 loop start, 2 loop end, 3 seek, 4 stop
    uint8_t value[8] = {};

    static DecoderCommand Flag(int32_t kind, bool on)
    {
        DecoderCommand c;
        c.kind = kind;
        c.value[0] = on ? 1 : 0;
        return c;
    }
    static DecoderCommand Seconds(int32_t kind, double s)
    {
        DecoderCommand c;
        c.kind = kind;
        std::memcpy(c.value, &s, sizeof s);
        return c;
    }
    bool AsFlag() const { return value[0] != 0; }
    double AsSeconds() const
    {
        double s;
        std::memcpy(&s, value, sizeof s);
        return s;
    }
};

// States: 0 made, 1 opening, 2 decoding, 3 finished, 4 failed.
class StreamPlayer {
public:
    StreamPlayer();
    ~StreamPlayer();
    StreamPlayer(StreamPlayer&& other) noexcept;
    StreamPlayer& operator=(StreamPlayer&&) = delete;
    StreamPlayer(const StreamPlayer&) = delete;

    std::unique_ptr<CompressedAudioStream> stream;
    BufferQueue* queue = nullptr; // one reference held
    int32_t state = 0;
    std::deque<DecoderCommand> commands;
    int32_t instanceId = -1;
};

// Takes a queue, points the noise's source at it, makes the stream and queues
// the noise's loop flag, loop points and start offset.
void StreamPlayer_Create(StreamPlayer* player, const SoundAsset* asset, const SoundNoise* noise);
// The same over a stream made by the caller (tests, benchmarks); no source.
void StreamPlayer_CreateWithStream(StreamPlayer* player, std::unique_ptr<CompressedAudioStream> stream,
                                   int32_t instanceId);
void StreamPlayer_Open(StreamPlayer* player);
int32_t StreamPlayer_PollState(StreamPlayer* player);
bool StreamPlayer_IsFinished(const StreamPlayer* player);
inline int32_t StreamPlayer_GetState(const StreamPlayer* p) { return p->state; }
inline int32_t StreamPlayer_GetInstanceId(const StreamPlayer* p) { return p->instanceId; }
const char* StreamPlayer_ErrorText(const StreamPlayer* player);
void StreamPlayer_PostCommand(StreamPlayer* player, const DecoderCommand& command);
void StreamPlayer_Step(StreamPlayer* player);
