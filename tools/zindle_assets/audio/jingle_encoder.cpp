// zindle_jingle <sounds.txt> <out directory>: encodes every sound of the
// list marked "ogg" as Ogg Vorbis into <out directory>/<name>.ogg. A program
// of its own because libvorbis's encoder and the runtime's integer decoder
// share symbol names: the data builder reads the files this writes and
// never links the encoder.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "sound_list.h"
#include "sound_synth.h"

namespace {

// The stream serial is fixed and the encoder gets no comments but its own, so
// the bytes are the same on every build.
constexpr int kStreamSerial = 0x5A696E64;
constexpr float kQuality = 0.4f;

bool WritePage(FILE* f, const ogg_page& pg)
{
    return std::fwrite(pg.header, 1, size_t(pg.header_len), f) == size_t(pg.header_len) &&
           std::fwrite(pg.body, 1, size_t(pg.body_len), f) == size_t(pg.body_len);
}

// The encoder's records, cleared in reverse order of their set-up.
struct Encoder {
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
    bool ready = false;
    Encoder()
    {
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
    }
    bool Start()
    {
        if (vorbis_encode_init_vbr(&vi, 1, ZindleAudio::kSampleRate, kQuality) != 0) return false;
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, kStreamSerial);
        ready = true;
        return true;
    }
    ~Encoder()
    {
        if (ready) {
            ogg_stream_clear(&os);
            vorbis_block_clear(&vb);
            vorbis_dsp_clear(&vd);
        }
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
};

bool Encode(const std::vector<float>& samples, FILE* f)
{
    Encoder e;
    if (!e.Start()) return false;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&e.vd, &e.vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&e.os, &header);
    ogg_stream_packetin(&e.os, &comments);
    ogg_stream_packetin(&e.os, &codebooks);
    ogg_page pg;
    bool ok = true;
    while (ok && ogg_stream_flush(&e.os, &pg)) ok = WritePage(f, pg);

    constexpr size_t kBlock = 1024;
    size_t done = 0;
    bool eos = false;
    while (ok && !eos) {
        const size_t n = std::min(kBlock, samples.size() - done);
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&e.vd, int(n));
            for (size_t i = 0; i < n; ++i) buf[0][i] = samples[done + i];
            done += n;
        }
        vorbis_analysis_wrote(&e.vd, int(n));
        while (vorbis_analysis_blockout(&e.vd, &e.vb) == 1) {
            vorbis_analysis(&e.vb, nullptr);
            vorbis_bitrate_addblock(&e.vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&e.vd, &op)) {
                ogg_stream_packetin(&e.os, &op);
                while (ok && ogg_stream_pageout(&e.os, &pg)) {
                    ok = WritePage(f, pg);
                    if (ogg_page_eos(&pg)) eos = true;
                }
            }
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <sounds.txt> <out directory>\n", argv[0]);
        return 2;
    }
    std::string error;
    const auto sounds = ZindleAudio::ReadSoundList(argv[1], error);
    if (!sounds) {
        std::fprintf(stderr, "zindle_jingle: %s\n", error.c_str());
        return 1;
    }
    for (const ZindleAudio::SoundSpec& s : *sounds) {
        if (!s.ogg) continue;
        const std::string path = std::string(argv[2]) + "/" + s.name + ".ogg";
        std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
        const bool encoded = f && Encode(ZindleAudio::Synthesise(s), f.get());
        if (!encoded || std::fclose(f.release()) != 0) {
            std::fprintf(stderr, "zindle_jingle: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
