/*
 * Plays one video at a time with the FFmpeg libraries: packets are read from a file, video frames
 * decoded and converted to RGBA on request, and sound resampled and pushed to an audio play queue.
 * Everything hangs on the single player and its state word, which an open takes to playing and a
 * close or the file's end takes to ending. The tick advances the clock and finishes an ending
 * video, so it must keep running before another open is accepted. A frame request decodes only
 * once the clock has reached the end of the frame last read.
 */
#include "draw/video_player.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <climits>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "audio/play_queue.h"
#include "audio/sound_noise.h"
#include "audio/voices.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "files/buffer_table.h"
#include "gfx/texture.h"
#include "platform/console.h"
#include "runner/async_events.h"
#include "runner/game_state.h"
#include "sound/audio_front.h"

namespace {

constexpr int32_t kVideoEventCode = 70;
constexpr int64_t kTicksPerSecond = 10'000'000; // the clock counts 100-ns units
constexpr AVRational kTickBase{1, 10'000'000};
// A step longer than this (an hour, in microseconds) moves the clock by this
// much, so the position cannot overflow.
constexpr int64_t kLongestStep = 3'600'000'000;

// FFmpeg's free functions mostly take the address of a pointer and null it; in these deleters that
// is only the local parameter. sws_freeContext takes the pointer itself.
struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The video's sound on its way to the play queue.
struct VideoAudioQueue {
    // Both stay -1 until the first PCM arrives: the queue is created then, and the sound is
    // started on it.
    int32_t queue = -1;
    int32_t sound = -1;
    double volume = 1.0;
    int32_t buffers[kVideoAudioBuffers];
    // The buffers form a ring: next is the one to fill, free is how many the queue was not holding
    // when last asked, less those handed over since.
    int32_t next = 0;
    int32_t free = kVideoAudioBuffers;
    int32_t rate = 0, channels = 0;
    std::unique_ptr<SwrContext, SwrFree> resampler;
    std::vector<uint8_t> pcm;

    VideoAudioQueue()
    {
        for (int32_t& b : buffers) b = CreateBuffer(kVideoAudioBufferBytes, 3, 2);
    }
    ~VideoAudioQueue()
    {
        // The sound stops before its queue is freed, and the buffers go last because the queue may
        // still refer to them.
        if (sound != -1) Audio_Do("Audio_SoundStop", [&] { return VVAL_AudioStop(sound); });
        if (queue != -1) Audio_QueueFree(queue);
        for (int32_t b : buffers)
            if (b >= 0) FreeBuffer(b);
    }
};

// Outlives single videos: a close empties the reader, decoders and sound, while the loop setting
// and the allocated frames and packet are used again by the next open.
struct Player {
    std::atomic<int32_t> state{kVideoMade};
    int64_t duration = 0;
    bool loop = false;
    double volume = 1.0;
    int32_t width = 1280, height = 720;
    bool canSeek = false;
    bool started = false; // "video_start" was posted for the open video
    // An open was tried since the last close: until the close completes
    // (state 9), even a failed open keeps the next one out.
    bool attempted = false;
    // Both count 100-ns units: position is the game clock within the video, frameEnd the time at
    // which the last decoded frame stops showing.
    int64_t frameEnd = 0, position = 0;
    bool draining = false; // the file's end was sent to the video decoder
    int32_t videoStream = -1, audioStream = -1;
    std::unique_ptr<AVFormatContext, FormatClose> reader;
    std::unique_ptr<AVCodecContext, CodecFree> video, audio;
    // frame is scratch space that audio and video decoding share, so it is emptied after each use;
    // kept holds the latest video frame.
    std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()}, kept{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    std::unique_ptr<SwsContext, SwsFree> converter;
    std::unique_ptr<VideoAudioQueue> sound;
    // Cleared before each read, so afterwards it tells whether that read produced a picture.
    bool haveKept = false;
    VideoAudioCounts counts;
};

std::unique_ptr<Player> s_player;

bool SoundPlaying(const Player& p) { return p.sound && p.sound->sound != -1 && Audio_SoundIsPlaying(p.sound->sound); }

void PostEvent(const char* type)
{
    const DSMapTriple triple{"type", 0, type};
    CreateAsyncEventContext(DS_MapBuild(1, &triple), kVideoEventCode);
}

void PrintError(const char* message, int code)
{
    // FFmpeg errors are negative, so the sign is flipped before printing: AVERROR(ENOENT), which
    // is -2, shows as 02.
    g_DebugConsole.Output("%s Error: %.2X.\n", message, static_cast<unsigned>(-code));
}

void ReleaseReader(Player& p)
{
    // Users go before what they use: the sound and converter first, then the decoders, and the
    // reader last. It also works on a half-finished open, since resetting an empty pointer does
    // nothing.
    p.sound.reset();
    p.converter.reset();
    p.video.reset();
    p.audio.reset();
    p.reader.reset();
    av_frame_unref(p.kept.get());
    p.haveKept = false;
}

// Only regular files reached through the sandbox: the game's folder first,
// then the save area. Anything else (URLs, devices, pipes) is refused.
bool ResolvePath(const char* name, std::string* out)
{
    char path[4096] = {};
    if (name == nullptr || *name == '\0') return false;
    if (LoadSave_ExistsInGameFolder(name))
        LoadSave_MapToGameFolder(path, sizeof path, name);
    else if (LoadSave_ExistsInSaveArea(name))
        LoadSave_MapToSaveArea(path, sizeof path, name);
    else
        return false;
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *out = path;
    return true;
}

std::unique_ptr<AVCodecContext, CodecFree> OpenDecoder(AVStream* stream, int* error)
{
    // On each path that returns null the error has been set first, so the caller can print it.
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        *error = AVERROR_DECODER_NOT_FOUND;
        return nullptr;
    }
    std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        *error = AVERROR(ENOMEM);
        return nullptr;
    }
    // The stream's parameters, including any codec setup data, must be in the context before it is
    // opened.
    if ((*error = avcodec_parameters_to_context(ctx.get(), stream->codecpar)) < 0) return nullptr;
    // One thread avoids the extra frames of delay that frame threading adds.
    ctx->thread_count = 1;
    if ((*error = avcodec_open2(ctx.get(), codec, nullptr)) < 0) return nullptr;
    return ctx;
}

bool OpenSource(Player& p, const std::string& path)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The explicit prefix makes a path that contains a colon read as a file name and not as
    // another protocol.
    const std::string url = "file:" + path;
    int r = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // The open call leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike. A failed open has already freed the format context, which is why the
    // reader takes it only further down.
    av_dict_free(&options);
    if (r < 0) {
        PrintError("Failed to create media file source.", r);
        return false;
    }
    p.reader.reset(raw);
    // Some containers give stream details only in their packets, so a few are read ahead before
    // streams are chosen.
    if ((r = avformat_find_stream_info(raw, nullptr)) < 0) {
        PrintError("Failed to get file video source.", r);
        return false;
    }
    p.videoStream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (p.videoStream < 0) {
        PrintError("Error retrieving current media type from first video stream.", p.videoStream);
        return false;
    }
    p.video = OpenDecoder(raw->streams[p.videoStream], &r);
    if (!p.video) {
        PrintError("Failed to set output media type on source reader.", r);
        return false;
    }
    if (p.video->width <= 0 || p.video->height <= 0) {
        PrintError("Unable to retrieve frame size from video", AVERROR_INVALIDDATA);
        return false;
    }
    const int a = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A video without sound is fine, but a sound stream that cannot be decoded fails the whole
    // open.
    if (a >= 0) {
        p.audio = OpenDecoder(raw->streams[a], &r);
        if (!p.audio || p.audio->sample_rate <= 0 || p.audio->ch_layout.nb_channels <= 0) {
            PrintError("Failed to get audio media type", p.audio ? AVERROR_INVALIDDATA : r);
            return false;
        }
        p.audioStream = a;
    }
    return true;
}

// Rescales with rounding to nearest: 3003 in a 1/90000 time base becomes 333,667 ticks.
int64_t ToTicks(int64_t value, AVRational base) { return av_rescale_q(value, base, kTickBase); }

// A decoded video frame: it becomes the kept one; answers whether it is due.
bool TakeVideoFrame(Player& p)
{
    AVFrame* f = p.frame.get();
    const AVStream* stream = p.reader->streams[p.videoStream];
    int64_t start = f->best_effort_timestamp;
    // A frame without a timestamp starts where the one before it ended.
    start = start == AV_NOPTS_VALUE ? p.frameEnd : ToTicks(start, stream->time_base);
    int64_t length = f->pkt_duration > 0 ? ToTicks(f->pkt_duration, stream->time_base) : 0;
    // The length falls back step by step: the packet's duration, then the stream's average rate
    // (25 fps gives 400,000 ticks), then a thirtieth of a second. It must end up positive or the
    // clock would never have to wait for a frame.
    if (length <= 0 && stream->avg_frame_rate.num > 0) length = ToTicks(1, av_inv_q(stream->avg_frame_rate));
    if (length <= 0) length = kTicksPerSecond / 30;
    p.frameEnd = start + length;
    // av_frame_move_ref overwrites its target without releasing it, so the older picture is
    // dropped first.
    av_frame_unref(p.kept.get());
    av_frame_move_ref(p.kept.get(), f);
    p.haveKept = true;
    // A frame that is already over is not due, and the caller decodes on. With the clock at
    // 1,000,000, a frame spanning 400,000 to 800,000 is passed over and the next, ending at
    // 1,200,000, is shown.
    return p.frameEnd > p.position;
}

void QueueAudio(Player& p, const uint8_t* data, int32_t bytes)
{
    VideoAudioQueue& q = *p.sound;
    if (q.queue != -1) {
        const uint32_t held = Audio_Ask<uint32_t>("Audio_QueueGetNumBuffers", kVideoAudioBuffers,
                                                  [&](uint32_t* o) { return VVAL_QueueGetNumBuffers(q.queue, o); });
        // The held count is capped before the subtraction, so free cannot go below zero.
        q.free = kVideoAudioBuffers - int32_t(std::min<uint32_t>(held, kVideoAudioBuffers));
        // With every buffer waiting to play, this sample is dropped and counted; decoding does not
        // wait for the sound.
        if (q.free <= 0) {
            ++p.counts.dropped;
            return;
        }
    } else {
        // Refused: the next sample asks again.
        q.queue = Audio_QueueCreate(4, q.rate, q.channels == 1 ? 0 : 1, false);
        if (q.queue == -1) return;
    }
    IBuffer* buffer = GetIBuffer(q.buffers[q.next]);
    if (buffer == nullptr) return;
    // Sound longer than one buffer is cut to fit; the remainder is not queued.
    const int32_t length = std::min(bytes, kVideoAudioBufferBytes);
    std::copy(data, data + length, buffer->data);
    buffer->usedSize = length;
    // A refused buffer leaves next and free as they were, so the next sample fills the same
    // buffer.
    if (Audio_QueueBuffer(q.queue, q.buffers[q.next], 0, length) == -1) return;
    ++p.counts.queued;
    p.counts.bytes += length;
    p.counts.largest = std::max(p.counts.largest, length);
    --q.free;
    q.next = (q.next + 1) % kVideoAudioBuffers;
    // True for the first buffer and again whenever the sound has stopped, for example after
    // running out of data: a new sound is then started on the same queue.
    if (q.sound == -1 || !Audio_SoundIsPlaying(q.sound)) {
        SoundPlayParams params;
        InitSoundPlayParams(&params);
        params.sound = q.queue;
        params.priority = 100;
        params.gain = q.volume;
        q.sound = Audio_SoundPlay(params);
    }
}

// A decoded audio frame as 16-bit PCM at its own rate, mono or stereo.
void TakeAudioFrame(Player& p)
{
    if (!p.sound) return;
    VideoAudioQueue& q = *p.sound;
    const AVFrame* f = p.frame.get();
    // Built from the first decoded frame. The rate stays the same; only the sample format changes
    // and, for more than two channels, the layout is mixed down to stereo. QueueAudio depends on
    // the rate and channels set here.
    if (!q.resampler) {
        q.rate = p.audio->sample_rate;
        q.channels = p.audio->ch_layout.nb_channels == 1 ? 1 : 2;
        AVChannelLayout out{};
        av_channel_layout_default(&out, q.channels);
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, q.rate, &p.audio->ch_layout, p.audio->sample_fmt,
                                q.rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            return;
        }
        q.resampler.reset(raw);
    }
    if (f->nb_samples <= 0 || f->nb_samples > (1 << 20)) return;
    // An upper bound that also counts samples the resampler still holds, so the conversion cannot
    // outgrow the buffer.
    const int capacity = swr_get_out_samples(q.resampler.get(), f->nb_samples);
    if (capacity <= 0) return;
    // Two bytes per sample and channel: room for 1024 stereo samples takes 4096 bytes.
    q.pcm.resize(size_t(capacity) * size_t(q.channels) * 2);
    uint8_t* out = q.pcm.data();
    const int got = swr_convert(q.resampler.get(), &out, capacity, const_cast<const uint8_t**>(f->extended_data),
                                f->nb_samples);
    // got counts samples per channel, hence the same multiplication to reach bytes.
    if (got > 0) QueueAudio(p, out, got * q.channels * 2);
}

// Takes the frames the video decoder holds, one at a time, until one is due:
// the rest stay in the decoder for the next read.
bool ReceiveVideo(Player& p)
{
    // A negative answer ends the loop whether the decoder wants more input, is drained or failed;
    // ReadUntilDue decides what follows.
    while (avcodec_receive_frame(p.video.get(), p.frame.get()) >= 0) {
        const bool due = TakeVideoFrame(p);
        av_frame_unref(p.frame.get());
        if (due) return true;
    }
    return false;
}

void DecodeAudio(Player& p, const AVPacket* packet)
{
    // All frames are taken out after each packet, so the decoder has room for the next. Sound is
    // queued as soon as it is read, without looking at the clock.
    if (avcodec_send_packet(p.audio.get(), packet) < 0) return;
    while (avcodec_receive_frame(p.audio.get(), p.frame.get()) >= 0) {
        TakeAudioFrame(p);
        av_frame_unref(p.frame.get());
    }
}

// Repositions the reader; a failure prints the caller's message.
void Rewind(Player& p, int64_t ticks, const char* failure)
{
    // With stream -1 the target is in AV_TIME_BASE units (microseconds). The backward flag lands
    // at or before the target, usually on a key frame; the frames in between are decoded and
    // skipped because they end before the new position.
    const int r = av_seek_frame(p.reader.get(), -1, av_rescale_q(ticks, kTickBase, AV_TIME_BASE_Q), AVSEEK_FLAG_BACKWARD);
    if (r < 0) PrintError(failure, r);
    // Flushing discards frames from the old place and also lets a decoder that was told of the
    // file's end accept packets again.
    avcodec_flush_buffers(p.video.get());
    if (p.audio) avcodec_flush_buffers(p.audio.get());
    p.draining = false;
    // With the two equal, the next frame request reads at once.
    p.position = p.frameEnd = ticks;
}

// Reads until a frame is due or the file ends. Frames the decoder still
// holds come first: a packet can give several, and the file's end all the
// reordered ones.
void ReadUntilDue(Player& p)
{
    bool restarted = false;
    for (;;) {
        if (ReceiveVideo(p)) return;
        const int r = av_read_frame(p.reader.get(), p.packet.get());
        // Some formats report another error at the end of the data, so the byte stream's own end
        // flag counts as well.
        if (r == AVERROR_EOF || (r < 0 && avio_feof(p.reader->pb))) {
            if (!p.draining) {
                p.draining = true;
                // A null packet tells the decoder that no more input comes; going round again
                // collects the frames it was holding back for reordering.
                avcodec_send_packet(p.video.get(), nullptr);
                continue;
            }
            if (p.loop && !restarted) {
                restarted = true; // a file without frames must not spin
                Rewind(p, 0, "Failed to reset source reader position.");
                continue;
            }
            // Reached after the held frames are drained. The next tick closes the video; a last
            // frame kept during this call is still delivered even if it was not due.
            if (!p.loop) p.state.exchange(kVideoEnding);
            return;
        }
        // Other read errors leave the state alone, so a later frame request tries again.
        if (r < 0) return;
        // ReceiveVideo has just emptied the decoder, so it can take this packet. Packets of other
        // streams are simply released.
        if (p.packet->stream_index == p.videoStream)
            avcodec_send_packet(p.video.get(), p.packet.get());
        else if (p.packet->stream_index == p.audioStream && p.audio)
            DecodeAudio(p, p.packet.get());
        av_packet_unref(p.packet.get());
    }
}

} // namespace

bool VideoPlayer_Open(const char* name)
{
    if (!s_player) s_player = std::make_unique<Player>();
    // The library's own diagnostics would flood the console on a damaged
    // file: the player prints one line for a failure.
    av_log_set_level(AV_LOG_QUIET);
    Player& p = *s_player;
    const int32_t state = p.state.load();
    // Only a fresh or fully closed player may open. After a failed open the state is still "made"
    // but attempted is set, so a close and a tick must come first.
    if ((p.attempted || state != kVideoMade) && state != kVideoClosed) {
        g_DebugConsole.Output("Please close video player before attempting to play a new one\n");
        return false;
    }
    p.attempted = true;
    p.state.exchange(kVideoMade);
    p.volume = 1.0;
    p.started = false;
    p.duration = 0;
    p.videoStream = p.audioStream = -1;
    std::string path;
    if (!ResolvePath(name, &path)) {
        PrintError("Failed to create media source resolver for file.", AVERROR(ENOENT));
        return false;
    }
    if (!OpenSource(p, path)) {
        // The source may have failed halfway, with the reader or a decoder already set.
        ReleaseReader(p);
        return false;
    }
    p.state.exchange(kVideoOpened);
    const AVFormatContext* f = p.reader.get();
    // An unknown duration is a negative marker in FFmpeg and becomes 0 here.
    p.duration = f->duration > 0 ? ToTicks(f->duration, AV_TIME_BASE_Q) : 0;
    p.canSeek = f->pb && (f->pb->seekable & AVIO_SEEKABLE_NORMAL);
    p.width = p.video->width;
    p.height = p.video->height;
    if (p.audio) p.sound = std::make_unique<VideoAudioQueue>();
    PostEvent("video_start");
    p.started = true;
    // Equal clock and frame end make the first frame request decode straight away.
    p.position = p.frameEnd = 0;
    p.draining = false;
    p.state.exchange(kVideoPlaying);
    return true;
}

// Answers 1 with new pixels and their size, 2 when there is nothing new to show, and 0 when no
// frame can be delivered. The size is written only with 1.
int32_t VideoPlayer_GetFrame(std::vector<uint8_t>& pixels, int32_t* width, int32_t* height)
{
    if (!s_player || !s_player->reader) return 0;
    Player& p = *s_player;
    const int32_t state = p.state.load();
    // A video closed in this step still hands out the frame due now: the
    // reader goes in the tick.
    if (state == kVideoPaused || p.position < p.frameEnd) return 2;
    p.haveKept = false;
    ReadUntilDue(p);
    if (!p.haveKept) return 2;
    const AVFrame* f = p.kept.get();
    // The size is the frame's own and may change mid-stream.
    const int32_t w = f->width, h = f->height;
    const int32_t limit = std::max(GR_MaxTextureSize(), 1);
    if (w <= 0 || h <= 0 || w > limit || h > limit || f->data[0] == nullptr || f->linesize[0] == 0) return 0;
    // Widened before multiplying: a 32768 by 32768 frame needs 4,294,967,296 bytes, more than 32
    // bits hold.
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    // Memory is asked about only when the vector would have to grow; frames of a steady size reuse
    // its storage.
    if (bytes > pixels.capacity() && !MemoryManager::CanProvide(bytes)) return 0;
    // sws_getCachedContext takes over the old context and either returns it or frees it, so
    // ownership is released first; keeping it would free it twice.
    p.converter.reset(sws_getCachedContext(p.converter.release(), w, h, AVPixelFormat(f->format), w, h,
                                           AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!p.converter) return 0;
    pixels.resize(bytes);
    uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    // The result is the number of rows written, so anything but the full height counts as no
    // frame.
    if (sws_scale(p.converter.get(), f->data, f->linesize, 0, h, dst, dstStride) != h) return 0;
    p.width = *width = w;
    p.height = *height = h;
    return 1;
}

void VideoPlayer_Tick()
{
    if (!s_player) return;
    Player& p = *s_player;
    if (p.sound) {
        // Copied each tick so that a sound started later begins at the current volume.
        p.sound->volume = p.volume;
        if (SoundPlaying(p)) {
            const int32_t id = p.sound->sound;
            const float gain = float(p.volume);
            Audio_Do("Audio_SoundSetGain", [&] { return VVAL_AudioSetGain(id, gain, 0); });
        }
    }
    const int32_t state = p.state.load();
    if (state == kVideoPlaying) {
        // The video's clock is game time, the step's delta_time (microseconds
        // of the platform clock): a run on the manual clock shows the same
        // frame at the same step, whatever the machine's speed.
        const int64_t step = std::clamp<int64_t>(Game_State().deltaTime, 0, kLongestStep);
        p.position += step * (kTicksPerSecond / 1'000'000);
    } else if (state == kVideoEnding) {
        // Every open, played or failed, ends with one "video_end"; a second
        // close of a closed player has nothing left to end.
        const bool opened = p.started || p.attempted;
        p.state.exchange(kVideoClosed);
        p.attempted = false;
        ReleaseReader(p);
        if (opened) PostEvent("video_end");
        p.started = false;
    }
}

void VideoPlayer_Close()
{
    // Only marks the video; the next tick releases the decoders and posts the event. It applies in
    // any state, which is how a failed open is cleared.
    if (s_player) s_player->state.exchange(kVideoEnding);
}

void VideoPlayer_Pause()
{
    if (!s_player) return;
    // The exchange succeeds only from playing, so pausing cannot bring back a video that is ending
    // or closed. Resume does the same from paused.
    int32_t expected = kVideoPlaying;
    s_player->state.compare_exchange_strong(expected, kVideoPaused);
}

void VideoPlayer_Resume()
{
    if (!s_player) return;
    int32_t expected = kVideoPaused;
    s_player->state.compare_exchange_strong(expected, kVideoPlaying);
}

// The loop setting outlives a video, so it needs a player to keep it.
void VideoPlayer_SetLoop(bool loop)
{
    if (!s_player) s_player = std::make_unique<Player>();
    s_player->loop = loop;
}

bool VideoPlayer_IsLooping() { return s_player && s_player->loop; }

void VideoPlayer_SeekTo(double milliseconds)
{
    if (!s_player || !s_player->reader || !s_player->canSeek) {
        g_DebugConsole.Output("Error seeking video (No capability)\n");
        return;
    }
    // Not a number is no time: the seek fails as one the reader refused.
    if (std::isnan(milliseconds)) {
        PrintError("Error seeking video", AVERROR(EINVAL));
        return;
    }
    // The upper limit keeps the product with 10,000 at about half the 64-bit range. Fractions are
    // dropped: 1500.7 ms becomes 15,000,000 ticks.
    const double ms = std::clamp(milliseconds, 0.0, double(INT64_MAX / 20'000));
    Rewind(*s_player, int64_t(ms) * 10'000, "Error seeking video");
}

void VideoPlayer_SetVolume(double volume)
{
    if (!s_player) return;
    // Lasts for the current video only, as each accepted open sets it back to 1.
    s_player->volume = volume;
    if (!s_player->sound) return;
    s_player->sound->volume = volume;
    if (SoundPlaying(*s_player)) {
        const int32_t id = s_player->sound->sound;
        Audio_Do("Audio_SoundSetGain", [&] { return VVAL_AudioSetGain(id, float(volume), 0); });
    }
}

double VideoPlayer_GetVolume()
{
    if (!s_player || !s_player->sound) return 1;
    // A video without sound reports 1, but one whose sound is not playing at the moment reports 0,
    // whatever volume was set.
    return SoundPlaying(*s_player) ? s_player->sound->volume : 0;
}

double VideoPlayer_GetDuration() { return s_player ? double(s_player->duration / 10'000) : 0; }
// Reports the end of the last frame read, not the clock: after the first frame of a 25 fps video
// starting at zero it gives 40.
double VideoPlayer_GetPosition() { return s_player ? double(s_player->frameEnd / 10'000) : 0; }

int32_t VideoPlayer_GetStatus()
{
    if (!s_player) return 0;
    switch (s_player->state.load()) {
    case kVideoOpened: return 1;
    case kVideoPlaying: return 2;
    case kVideoPaused: return 3;
    // Made, ending and closed all read as 0 to scripts.
    default: return 0;
    }
}

int32_t VideoPlayer_GetWidth() { return s_player ? s_player->width : 0; }
int32_t VideoPlayer_GetHeight() { return s_player ? s_player->height : 0; }
int32_t VideoPlayer_StateWord() { return s_player ? s_player->state.load() : -1; }
VideoAudioCounts VideoPlayer_AudioCounts() { return s_player ? s_player->counts : VideoAudioCounts{}; }
// Frees everything at once, loop setting included, and posts no "video_end".
void VideoPlayer_Reset() { s_player.reset(); }
