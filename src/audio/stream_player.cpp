/*
 * Feeds decoded audio from a compressed stream into a buffer queue that a source plays from.
 * Creating a player takes a queue, attaches a stream and lines up the loop and offset commands;
 * StreamPlayer_Open then starts the stream. Each StreamPlayer_Step delivers waiting commands once
 * the stream accepts them, then fills free chunks. The player's state ends at 3 when the stream
 * has closed or 4 when it is missing or has failed.
 */
#include "audio/stream_player.h"

#include "audio/audio_engine.h"
#include "audio/buffer_queue.h"
#include "audio/sound_asset.h"
#include "audio/sound_noise.h"
#include "audio/vorbis_stream.h"
#include "audio/vval_al.h"

StreamPlayer::StreamPlayer() = default;

StreamPlayer::~StreamPlayer()
{
    if (queue) BufferQueue_Release(queue);
}

StreamPlayer::StreamPlayer(StreamPlayer&& o) noexcept
    : stream(std::move(o.stream)), queue(o.queue), state(o.state), commands(std::move(o.commands)), instanceId(o.instanceId)
{
    // The reference moves along with the pointer, so the old player must forget it or its
    // destructor would release the queue as well.
    o.queue = nullptr;
    o.commands.clear();
}

namespace {

void QueueStartCommands(StreamPlayer* p, bool looping, double loopStart, double loopEnd, double offset)
{
    // The kinds match the switch in StreamPlayer_Step. Commands run in this order, so the loop
    // settings are in place before the seek to the offset.
    p->commands.push_back(DecoderCommand::Flag(0, looping));
    p->commands.push_back(DecoderCommand::Seconds(1, loopStart));
    p->commands.push_back(DecoderCommand::Seconds(2, loopEnd));
    p->commands.push_back(DecoderCommand::Seconds(3, offset));
}

BufferQueue* TakeQueue()
{
    BufferQueue* q = AudioEngine_TakeBufferQueue();
    // This reference is the player's own and is given back in its destructor.
    if (q) BufferQueue_AddRef(q);
    return q;
}

} // namespace

void StreamPlayer_Create(StreamPlayer* p, const SoundAsset* asset, const SoundNoise* noise)
{
    // Overwrites the pointer without a release, so the player must not hold a queue yet.
    p->queue = TakeQueue();
    if (p->queue) BufferQueue_NameBuffers(p->queue, asset->name.c_str());
    p->state = 0;
    p->commands.clear();
    p->instanceId = noise->instanceId;
    if (asset->streamedFromFile) p->stream = std::make_unique<VorbisFileStream>(asset->filePath.c_str());
    else p->stream = std::make_unique<VorbisMemoryStream>(asset->compressedData, asset->compressedSize);
    if (p->queue) vvalSourcePointer(SoundNoise_Source(noise), AL_SOURCE_BUFFER_QUEUE, p->queue);
    // The same rule as SoundNoise_GetOffset: -1 means the asset's start offset.
    const double offset = noise->offset != -1.0f ? double(noise->offset) : double(asset->startOffset);
    QueueStartCommands(p, noise->looping, noise->loopStart, noise->loopEnd, offset);
}

void StreamPlayer_CreateWithStream(StreamPlayer* p, std::unique_ptr<CompressedAudioStream> stream, int32_t instanceId)
{
    p->queue = TakeQueue();
    p->state = 0;
    p->commands.clear();
    p->instanceId = instanceId;
    p->stream = std::move(stream);
    QueueStartCommands(p, false, 0.0, 0.0, 0.0);
}

void StreamPlayer_Open(StreamPlayer* p)
{
    p->state = 1;
    if (p->stream) p->stream->Open();
    else p->state = 4;
}

int32_t StreamPlayer_PollState(StreamPlayer* p)
{
    if (!p->stream) return 4;
    const int32_t s = CompressedAudioStream_GetState(p->stream.get());
    // Only these two states are copied to the player; others are returned but not stored.
    if (s == 2 || s == 4) p->state = s;
    return s;
}

bool StreamPlayer_IsFinished(const StreamPlayer* p) { return p->state == 3 || p->state == 4; }

const char* StreamPlayer_ErrorText(const StreamPlayer* p) { return p->stream ? p->stream->errorMessage.c_str() : ""; }

void StreamPlayer_PostCommand(StreamPlayer* p, const DecoderCommand& c) { p->commands.push_back(c); }

void StreamPlayer_Step(StreamPlayer* p)
{
    CompressedAudioStream* s = p->stream.get();
    if (!s) {
        p->state = 4;
        return;
    }
    // Commands that arrive before the stream is ready stay queued in order.
    while (!p->commands.empty() && CompressedAudioStream_AcceptsCommands(s)) {
        const DecoderCommand c = p->commands.front();
        p->commands.pop_front();
        switch (c.kind) {
        case 0: CompressedAudioStream_SetLooping(s, c.AsFlag()); break;
        case 1: CompressedAudioStream_SetLoopStart(s, c.AsSeconds()); break;
        case 2: CompressedAudioStream_SetLoopEnd(s, c.AsSeconds()); break;
        case 3: s->Seek(c.AsSeconds()); break;
        case 4: s->Close(); break;
        default: break; // unknown kinds are dropped
        }
    }
    // The source has let go of the queue (it stopped): nothing more to decode.
    if (CompressedAudioStream_AcceptsCommands(s) && (!p->queue || BufferQueue_RefCount(p->queue) < 2)) s->Close();
    // A closed stream (0) finishes the player, a failed one (4) marks it failed, and only state 2
    // goes on to decode.
    switch (s->state) {
    case 0: p->state = 3; return;
    case 4: p->state = 4; return;
    case 2: break;
    default: return;
    }
    for (;;) {
        DecodedChunk* chunk = BufferQueue_PopFree(p->queue);
        // No free chunk means the queue is full for now; the next step carries on.
        if (!chunk) return;
        s->DecodeInto(*chunk);
        if (s->state == 2) {
            BufferQueue_PushFilled(p->queue, chunk);
            continue;
        }
        if (s->state == 3) {
            // The stream ended during this chunk. A partly filled one is still played, while an
            // empty one goes back to the free list, so no popped chunk is lost.
            if (chunk->used > 0) BufferQueue_PushFilled(p->queue, chunk);
            else BufferQueue_PushFree(p->queue, chunk);
        } else {
            BufferQueue_PushFree(p->queue, chunk);
            if (s->state == 4) p->state = 4;
        }
        return;
    }
}
