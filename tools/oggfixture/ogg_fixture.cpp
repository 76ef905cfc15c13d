// Writes a small Ogg Vorbis file for the audio tests and benchmarks:
//   hv_ogg_fixture <out.ogg> <rate> <channels> <frames>
// Channel c carries a sine of 220 x (c + 1) Hz at amplitude 0.5, so every
// frame of a decode can be checked against the formula.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool WritePage(FILE* f, const ogg_page& pg)
{
    return std::fwrite(pg.header, 1, size_t(pg.header_len), f) == size_t(pg.header_len) &&
           std::fwrite(pg.body, 1, size_t(pg.body_len), f) == size_t(pg.body_len);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <out.ogg> <rate> <channels> <frames>\n", argv[0]);
        return 2;
    }
    const long rate = std::strtol(argv[2], nullptr, 10);
    const int channels = int(std::strtol(argv[3], nullptr, 10));
    const long frames = std::strtol(argv[4], nullptr, 10);
    // strtol gives 0 for text that is no number, and 0 is below each of these lower bounds, so
    // such words are refused here too.
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 8 || frames < 1 || frames > 100000000) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) return 1;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 20261214); // fixed serial: the same bytes every run
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page pg;
    // Flush forces the three header packets out even when they don't fill a page, so the first
    // audio packet starts on a new page, as Ogg Vorbis requires.
    bool ok = true;
    while (ok && ogg_stream_flush(&os, &pg)) ok = WritePage(f, pg);

    const long kBlock = 1024;
    long done = 0;
    bool eos = false;
    while (ok && !eos) {
        // 2500 frames go in as blocks of 1024, 1024 and 452; the next n is 0, which leads to the
        // end-of-stream call below.
        const long n = done < frames ? (frames - done < kBlock ? frames - done : kBlock) : 0;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i) {
                // Time comes from the index in the whole stream, not in the block, so the sine
                // runs on without a jump between blocks.
                const double t = double(done + i) / double(rate);
                for (int c = 0; c < channels; ++c) buf[c][i] = float(0.5 * std::sin(2.0 * M_PI * 220.0 * (c + 1) * t));
            }
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Zero samples tells the encoder that the input is over. It then marks its last
            // packet, and the page with that mark ends the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ok && ogg_stream_pageout(&os, &pg)) {
                    ok = WritePage(f, pg);
                    if (ogg_page_eos(&pg)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    // fclose stands first so that the file is closed, and its last buffered bytes are written,
    // even when ok is already false.
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
