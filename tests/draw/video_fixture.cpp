/*
 * Decodes a file's video stream directly with libavformat and libavcodec and converts each picture
 * to RGBA through swscale. Packets go from demuxer to decoder, which is emptied after each
 * accepted one and again at the end. Frames return in the decoder's output order, without
 * timestamps.
 */
#include "video_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

std::vector<std::vector<uint8_t>> DecodeReferenceFrames(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return frames;
    avformat_find_stream_info(fc, nullptr);
    const int vs = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // With no video stream or no decoder for it, codec and ctx stay null and the list returned is
    // empty.
    const AVCodec* codec = vs >= 0 ? avcodec_find_decoder(fc->streams[vs]->codecpar->codec_id) : nullptr;
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, fc->streams[vs]->codecpar) >= 0) {
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        auto take = [&] {
            // One packet may yield no frame or several, so this reads until the decoder has none
            // ready.
            while (avcodec_receive_frame(ctx, f) >= 0) {
                std::vector<uint8_t> rgba(size_t(f->width) * f->height * 4);
                SwsContext* sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                                 AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* dst[4] = {rgba.data()};
                // Rows are packed without padding: a frame 64 pixels wide has a stride of 256
                // bytes.
                const int stride[4] = {f->width * 4};
                sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
                sws_freeContext(sws);
                frames.push_back(std::move(rgba));
                av_frame_unref(f);
            }
        };
        while (av_read_frame(fc, pkt) >= 0) {
            if (pkt->stream_index == vs && avcodec_send_packet(ctx, pkt) >= 0) take();
            av_packet_unref(pkt);
        }
        // A null packet starts draining; without it, frames still held for reordering would be
        // missing.
        avcodec_send_packet(ctx, nullptr);
        take();
        av_frame_free(&f);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fc);
    return frames;
}
