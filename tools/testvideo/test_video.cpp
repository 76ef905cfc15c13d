/*
 * Encodes generated pictures, and a generated tone when audio is asked for, into an MP4 through
 * libavformat. MakeTestVideo opens the encoders before it writes the container header, which needs
 * their parameters, then sends all video frames, then all audio, and ends with the trailer.
 * OpenEncoder takes the settings from a configure function, and Drain moves finished packets into
 * the container. A Drain with a null frame must end each stream, or packets the encoder holds back
 * would be lost.
 */
#include "testvideo/test_video.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&ctx); }
};

bool Drain(AVFormatContext* oc, Encoder& e, const AVFrame* frame)
{
    if (avcodec_send_frame(e.ctx, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(e.ctx, pkt) >= 0) {
        // Without a duration the container's edit list would cut the last frame.
        if (pkt->duration <= 0 && e.ctx->codec_type == AVMEDIA_TYPE_VIDEO) pkt->duration = 1;
        // The encoder stamps packets in its own time base, but writing the header may have changed
        // the stream's, so each packet is converted.
        av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
        pkt->stream_index = e.stream->index;
        ok = av_interleaved_write_frame(oc, pkt) >= 0 && ok;
    }
    av_packet_free(&pkt);
    return ok;
}

bool OpenEncoder(AVFormatContext* oc, Encoder& e, const AVCodec* codec,
                 void (*configure)(AVCodecContext*, const TestVideo&), const TestVideo& want)
{
    if (!codec) return false;
    e.ctx = avcodec_alloc_context3(codec);
    configure(e.ctx, want);
    // Must be set before avcodec_open2: MP4 keeps the codec's headers in the container, and the
    // encoder settles at opening where they go.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) e.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.ctx, codec, nullptr) < 0) return false;
    e.stream = avformat_new_stream(oc, nullptr);
    if (!e.stream || avcodec_parameters_from_context(e.stream->codecpar, e.ctx) < 0) return false;
    e.stream->time_base = e.ctx->time_base;
    return true;
}

void ConfigureVideo(AVCodecContext* c, const TestVideo& s)
{
    c->width = s.width;
    c->height = s.height;
    // One tick is one frame, so a frame's pts is its index: at 10 fps, pts 3 is 0.3 s.
    c->time_base = {1, s.fps};
    c->framerate = {s.fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 5;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
    if (s.reordered) {
        // One thread: the same settings give the same bytes.
        c->thread_count = 1;
        c->max_b_frames = 3;
        av_opt_set(c->priv_data, "x264-params", "bframes=3:b-pyramid=normal:b-adapt=0:threads=1", 0);
    }
}

void ConfigureAudio(AVCodecContext* c, const TestVideo&)
{
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = 96000;
    c->time_base = {1, 44100};
}

} // namespace

bool MakeTestVideo(const std::string& path, const TestVideo& want)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0) return false;
    // Runs on every later return, after the two encoders are gone, as they are declared below it.
    // The file is closed first because the context holds its handle.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(oc, [](AVFormatContext* f) {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    });
    Encoder video, audio;
    const AVCodec* videoCodec =
        want.reordered ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!OpenEncoder(oc, video, videoCodec, ConfigureVideo, want)) return false;
    if (want.audio && !OpenEncoder(oc, audio, avcodec_find_encoder(AV_CODEC_ID_AAC), ConfigureAudio, want)) return false;
    if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0) return false;

    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = want.width;
    frame->height = want.height;
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int32_t i = 0; ok && i < want.frames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer; this makes a copy
        // then, so drawing can't change a picture not yet encoded.
        ok = av_frame_make_writable(frame) >= 0;
        // Luma stays in 16..215: at frame 1, x 2, y 3 it is 16 + (6 + 6 + 20) % 200 = 48.
        for (int32_t y = 0; y < want.height; ++y)
            for (int32_t x = 0; x < want.width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(16 + (x * 3 + y * 2 + i * 20) % 200);
        for (int32_t y = 0; y < want.height / 2; ++y)
            for (int32_t x = 0; x < want.width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(64 + (x * 4 + i * 10) % 128);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + (y * 4 + i * 5) % 128);
            }
        frame->pts = i;
        ok = ok && Drain(oc, video, frame);
    }
    ok = ok && Drain(oc, video, nullptr);
    av_frame_free(&frame);

    if (ok && want.audio) {
        AVFrame* a = av_frame_alloc();
        a->format = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = 44100;
        a->nb_samples = audio.ctx->frame_size;
        av_channel_layout_default(&a->ch_layout, 2);
        ok = av_frame_get_buffer(a, 0) >= 0;
        // 10 frames at 10 fps give 44100 samples. The loop sends whole encoder frames, so at 1024
        // samples each it sends 44 of them, 45056 samples, and the sound ends a little after the
        // picture.
        const int64_t total = int64_t(want.frames) * 44100 / want.fps;
        for (int64_t at = 0; ok && at < total; at += a->nb_samples) {
            ok = av_frame_make_writable(a) >= 0;
            for (int ch = 0; ch < 2; ++ch) {
                float* out = reinterpret_cast<float*>(a->data[ch]);
                for (int s = 0; s < a->nb_samples; ++s) out[s] = 0.25f * std::sin(float(at + s) * 0.06f * float(ch + 1));
            }
            a->pts = at;
            ok = ok && Drain(oc, audio, a);
        }
        ok = ok && Drain(oc, audio, nullptr);
        av_frame_free(&a);
    }
    // The trailer stands first in the test, so it is written even when ok is already false.
    return av_write_trailer(oc) >= 0 && ok;
}
