/*
 * Finds the sample data in a WAVE image held in memory and hands it to the device layer as a
 * buffer. WavAsset_Parse walks the chunks and fills a WaveInfo whose data pointer leads into the
 * image. WavAsset_CreateBuffer turns those fields into a buffer format, uploads them, and takes
 * the device error word to learn whether the upload held. Each refusal ends in a logged reason and
 * id 0.
 */
#include "audio/wave_asset.h"

#include <cstring>

#include "audio/al_types.h"
#include "audio/audio_hooks.h"
#include "audio/vval_al.h"

namespace {
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
} // namespace

bool WavAsset_Parse(const void* image, int64_t size, WaveInfo* out, const char** reason)
{
    const char* why = nullptr;
    // Answers false so that a check can refuse and leave run in one statement; the text reaches
    // the caller through why.
    auto refuse = [&](const char* r) {
        why = r;
        return false;
    };
    auto run = [&]() -> bool {
        const auto* p = static_cast<const uint8_t*>(image);
        if (!p || size < 12) return refuse("image too short for a RIFF header");
        if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return refuse("not a RIFF WAVE image");
        WaveInfo info;
        bool haveFormat = false;
        int64_t at = 12;
        while (at + 8 <= size) {
            const uint8_t* chunk = p + at;
            const uint32_t chunkSize = U32(chunk + 4);
            // Compared in 64 bits against what is left after the 8-byte chunk header, so a size
            // near 4 GB cannot wrap.
            if (int64_t(chunkSize) > size - at - 8) return refuse("chunk size past the end of the image");
            const uint8_t* body = chunk + 8;
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                if (chunkSize < 16) return refuse("\"fmt \" chunk shorter than 16 bytes");
                if (U16(body) != 1) return refuse("format is not PCM");
                info.channels = U16(body + 2);
                info.sampleRate = U32(body + 4);
                info.bitsPerSample = U16(body + 14);
                haveFormat = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                // The checks below need the format fields, so "fmt " has to come first.
                if (!haveFormat) return refuse("\"data\" chunk before \"fmt \"");
                info.data = body;
                info.dataSize = chunkSize;
                if (info.channels != 1 && info.channels != 2) return refuse("only mono and stereo are supported");
                if (info.bitsPerSample != 8 && info.bitsPerSample != 16)
                    return refuse("only 8-bit and 16-bit samples are supported");
                if (info.sampleRate == 0) return refuse("sample rate 0");
                if (out) *out = info;
                return true;
            }
            // Chunks start on even offsets: a 5-byte body moves at by 8 + 5 + 1 = 14.
            at += 8 + int64_t(chunkSize) + (chunkSize & 1);
        }
        return refuse("no \"data\" chunk");
    };
    const bool ok = run();
    if (reason) *reason = why;
    return ok;
}

uint32_t WavAsset_CreateBuffer(const void* image, int64_t size)
{
    WaveInfo w;
    const char* reason = nullptr;
    if (!WavAsset_Parse(image, size, &w, &reason)) {
        VVAL_Log(2, "Error: WAVE image refused: %s\n", reason);
        return 0;
    }
    const uint32_t format = w.channels == 1 ? (w.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                            : (w.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // Drops an error left by earlier calls, so the check after the upload judges this buffer
    // alone.
    vvalGetError();
    uint32_t id = 0;
    vvalGenBuffers(1, &id);
    // vvalBufferData takes a signed 32-bit size.
    if (w.dataSize > INT32_MAX) {
        VVAL_Log(2, "Error: WAVE image refused: %s\n", "data chunk too large");
        vvalDeleteBuffers(1, &id);
        return 0;
    }
    vvalBufferData(id, format, w.data, int32_t(w.dataSize), w.sampleRate);
    if (id == 0 || vvalGetError() != 0) {
        VVAL_Log(2, "Error: WAVE image refused: %s\n", "sample data does not fit the format");
        vvalDeleteBuffers(1, &id);
        return 0;
    }
    return id;
}
