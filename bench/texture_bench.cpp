// Texture pages: the decode rate of each page format for a 2048 x 2048 page
// (MB/s of decoded pixels, the blob decoded and sent to its device texture), sprite frames drawn through GR_TPE_Draw into the
// vertex batch and onto a 1280 x 720 frame (quads per second), and the
// readback of a 1280 x 720 surface.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "datafile/texture_blobs.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "gfx_stage.h"
#include "gpu/device.h"

namespace {

constexpr uint32_t kBenchPage = 2048;

// A page like an atlas: flat areas, gradients and detailed sprites.
std::vector<uint8_t> AtlasPixels(uint32_t side)
{
    std::vector<uint8_t> out(size_t(side) * side * 4);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* p = &out[(size_t(y) * side + x) * 4];
            const uint32_t cell = ((x / 64) + (y / 64)) % 3;
            if (cell == 0) {
                p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 0; // empty atlas space
            } else if (cell == 1) {
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
            } else {
                state = state * 1103515245u + 12345u;
                p[0] = uint8_t(state >> 24), p[1] = uint8_t(state >> 16), p[2] = uint8_t(x), p[3] = uint8_t(200 + (state >> 29));
            }
        }
    return out;
}

std::vector<uint8_t> PageBlob(int64_t format)
{
    using namespace DataFile;
    const uint32_t s = kBenchPage;
    const std::vector<uint8_t> pixels = AtlasPixels(s);
    switch (format) {
    case 0: return RawBlob(s, s, pixels);
    case 1: return PngBlob(s, s, pixels);
    case 2: return PageCodecBlob(s, s, pixels);
    case 3: return PageCodecBz2Blob(s, s, pixels);
    case 4: {
        std::vector<uint8_t> indices(size_t(s) * s);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = pixels[i * 4] >> 4;
        std::vector<uint32_t> palette(16);
        for (uint32_t i = 0; i < 16; ++i) palette[i] = i * 0x111111u;
        return GifBlob(s, s, indices, palette, 0);
    }
    case 5: {
        std::vector<uint8_t> rgb(size_t(s) * s * 3);
        for (size_t i = 0; i < size_t(s) * s; ++i) std::memcpy(&rgb[i * 3], &pixels[i * 4], 3);
        return JpegBlob(s, s, rgb, 3, 90);
    }
    default: return DdsBlob(s, s, kFourCCDX10, std::vector<uint8_t>(size_t(s / 4) * (s / 4) * 16, 0x5A), 1, 98);
    }
}

const char* const kFormatNames[] = {"raw", "png", "fioq", "2zoq", "gif", "jpeg", "dds-bc7"};

// The page's device texture made from its blob: decode plus upload, as at first use.
void BM_DecodePage(benchmark::State& state)
{
    Stage stage(64, 64, 1);
    const std::vector<uint8_t> blob = PageBlob(state.range(0));
    GRTexture* t = TexturePageData_Decode(blob.data(), blob.size(), false, nullptr);
    for (auto _ : state) {
        GR_Texture_ReleaseDevice(t);
        GR_Texture_Prepare(t, true, 0, nullptr, 0, 0);
        if (!t->device || !t->device->texture) state.SkipWithError("decode failed");
    }
    GR_Texture_Release(t);
    state.SetLabel(kFormatNames[state.range(0)]);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBenchPage * kBenchPage * 4);
}
BENCHMARK(BM_DecodePage)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Sprite frames of one page, 32 x 32 each, scattered with rotation and alpha.
void BM_TexturedQuads(benchmark::State& state)
{
    Stage stage(1280, 720, 4);
    const std::vector<uint8_t> pixels = AtlasPixels(256);
    const int32_t page = Texture_CreateFromData(256, 256, pixels.data(), pixels.size(), 6);
    std::vector<int32_t> entries;
    for (int16_t i = 0; i < 64; ++i)
        entries.push_back(TPE_Add(TexturePageEntry{int16_t(i % 8 * 32), int16_t(i / 8 * 32), 32, 32, 0, 0, 32, 32, 32,
                                                   32, int16_t(page)}));
    int64_t quads = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i, ++n) {
            GR_TPE_Draw(TPE_Get(entries[n % 64]), 16, 16, float(n * 37 % 1280), float(n * 91 % 720), 1, 1,
                        float(n % 7) * 0.3f, 0xFFFFFFFFu, 0.8f);
        }
        GR_VertexBatch_Flush();
        GR_D3D_Context->Flush(); // every quad rasterized
        quads += 10000;
    }
    state.SetItemsProcessed(quads);
    Texture_FreeAll();
}
BENCHMARK(BM_TexturedQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Readback720p(benchmark::State& state)
{
    Stage stage(64, 64, 1);
    const int32_t id = Texture_CreateSurfaceTexture(1280, 720, true, false, 6);
    GRTexture* surface = Texture_GetEntry(id)->texture;
    for (auto _ : state) {
        std::vector<uint8_t> pixels = Texture_ReadbackRect(surface, 0, 0, 1280, 720);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
    Texture_FreeAll();
}
BENCHMARK(BM_Readback720p)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
