// A 1280 x 720 video at 30 frames a second: one game frame of video_draw
// (decode the due frame, convert it to RGBA, write it into the video
// surface) and the player's tick, against the plain FFmpeg loop a user would
// write for the same work (decode, swscale to RGBA, copy into a texture's
// pixels), turn about on one pinned core. A frame must stay within 6 ms:
// counters "ours_p99_us" and "worst_us" next to the reference's and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "core/builtin.h"
#include "core/value.h"
#include "draw/video_builtins.h"
#include "draw/video_player.h"
#include "gfx/surface_table.h"
#include "platform/frame_pacer.h"
#include "runner/game_state.h"

#include "gfx_stage.h"
#include "paired_runs.h"
#include "video_fixture.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720, kFps = 30, kFrames = 60;

// The reference: demux, decode and convert one frame per call, looping at the end.
class PlainDecoder {
public:
    explicit PlainDecoder(const std::string& path)
    {
        if (avformat_open_input(&m_format, path.c_str(), nullptr, nullptr) < 0) return;
        avformat_find_stream_info(m_format, nullptr);
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = m_stream >= 0 ? avcodec_find_decoder(m_format->streams[m_stream]->codecpar->codec_id) : nullptr;
        if (!codec) return;
        m_codec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        m_codec->thread_count = 1;
        if (avcodec_open2(m_codec, codec, nullptr) < 0) return;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_texture.resize(size_t(kWidth) * kHeight * 4);
        m_rgba.resize(m_texture.size());
    }
    ~PlainDecoder()
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    bool Ready() const { return m_frame != nullptr; }

    void NextFrame()
    {
        while (avcodec_receive_frame(m_codec, m_frame) < 0) {
            if (av_read_frame(m_format, m_packet) < 0) {
                av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(m_codec);
                continue;
            }
            if (m_packet->stream_index == m_stream) avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
        m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                     m_frame->width, m_frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
        uint8_t* dst[4] = {m_rgba.data()};
        const int stride[4] = {m_frame->width * 4};
        sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, stride);
        std::memcpy(m_texture.data(), m_rgba.data(), std::min(m_texture.size(), m_rgba.size()));
        av_frame_unref(m_frame);
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    std::vector<uint8_t> m_rgba, m_texture;
};

void Video720p(benchmark::State& state)
{
    // The player opens names in the game's folder: the working directory here.
    const std::string name = "bench_video_720p.mp4";
    TestVideo want;
    want.width = kWidth;
    want.height = kHeight;
    want.fps = kFps;
    want.frames = kFrames;
    want.audio = false;
    if (!MakeTestVideo(name, want)) {
        state.SkipWithError("the MPEG-4 encoder is not available");
        return;
    }
    {
        Stage stage(kWidth, kHeight, 1);
        Video_RegisterBuiltins();
        VideoPlayer_Reset();
        Game_State().fpsReal = kFps;
        FramePacer::SetTargetFPS(kFps);
        PlainDecoder plain(name);
        const BuiltinRoutine draw = BuiltinNamed("video_draw");
        if (!plain.Ready() || !draw || !VideoPlayer_Open(name.c_str())) {
            state.SkipWithError("the test video could not be opened");
        } else {
            VideoPlayer_SetLoop(true);
            RValue result{};
            // One game frame: the draw event's video_draw, then the tick after drawing.
            auto ours = [&] {
                draw(result, nullptr, nullptr, 0, nullptr);
                VideoPlayer_Tick();
            };
            ours(); // the first frame opens the surface
            std::vector<double> times;
            auto timedOurs = [&] { times.push_back(MicrosecondsOf(ours)); };
            PairedRuns(state, timedOurs, [&] { plain.NextFrame(); });
            RValue_FreeIfRef(&result);
            state.counters["worst_us"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        }
        Video_ReleaseSurface();
        VideoPlayer_Reset();
    }
    std::remove(name.c_str());
}
BENCHMARK(Video720p)->Iterations(240)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
