// Damaged texture blobs of every kind: bytes flipped, cut, stretched and
// header sizes overwritten, fed to the header probe, the pixel decode and
// the image decoders. Nothing may crash or read outside the blob (the
// sanitizer run checks), and a decode that succeeds gives whole images.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "datafile/texture.h"
#include "datafile/writer.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "gfx/image_decode.h"
#include "gfx/texture.h"
#include "gfx/texture_page_data.h"
#include "platform/console.h"
#include "texture_fixture.h"

using namespace gfx_test;

namespace {

uint64_t FuzzBudget() { return uint64_t(256) << 20; }
void FuzzQuiet(const char*) {}

struct FuzzRandom {
    uint64_t state;
    uint32_t Next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

// One damaged copy of a blob.
std::vector<uint8_t> Damage(const std::vector<uint8_t>& blob, FuzzRandom& rnd)
{
    std::vector<uint8_t> b = blob;
    switch (rnd.Below(5)) {
    case 0: // flip a few bytes anywhere
        for (uint32_t n = 1 + rnd.Below(8); n > 0 && !b.empty(); --n) b[rnd.Below(uint32_t(b.size()))] ^= uint8_t(1 + rnd.Below(255));
        break;
    case 1: // cut
        b.resize(rnd.Below(uint32_t(b.size())));
        break;
    case 2: // header words (sizes, counts, codes) replaced
        for (uint32_t n = 1 + rnd.Below(3); n > 0 && b.size() >= 8; --n) {
            const uint32_t at = rnd.Below(uint32_t(std::min<size_t>(b.size(), 160) - 3));
            const uint32_t v = rnd.Below(3) == 0 ? 0xFFFFFFFFu : rnd.Next();
            std::memcpy(&b[at], &v, 4);
        }
        break;
    case 3: // garbage appended or inserted
        b.insert(b.begin() + long(rnd.Below(uint32_t(b.size()) + 1)), rnd.Below(64), uint8_t(rnd.Next()));
        break;
    default: // a run of bytes overwritten
        if (!b.empty()) {
            const uint32_t at = rnd.Below(uint32_t(b.size()));
            for (uint32_t i = at; i < b.size() && i < at + 1 + rnd.Below(32); ++i) b[i] = uint8_t(rnd.Next());
        }
        break;
    }
    return b;
}

void ExpectWhole(const DecodedImage& image)
{
    if (image.pixels.empty()) return;
    EXPECT_EQ(image.pixels.size(), size_t(image.width) * size_t(image.height) * 4);
}

} // namespace

TEST(TextureFuzz, DamagedBlobsOfEveryKind)
{
    MemoryManager::SetAvailableSource(&FuzzBudget);
    g_ConsoleSettings.outputCallback = FuzzQuiet;
    FuzzRandom rnd{0x5eed};
    auto blobs = BlobsOfEveryKind(24, 20);
    const std::vector<uint16_t> samples(24 * 20 * 4, 0x8421);
    blobs.push_back({"png16", DataFile::PngBlob16(24, 20, samples, 4)});
    blobs.push_back({"png16-grey", DataFile::PngBlob16(24, 20, std::vector<uint16_t>(samples.begin(), samples.begin() + 24 * 20), 1)});
    int decoded = 0, refused = 0;
    for (const NamedBlob& original : blobs) {
        for (int round = 0; round < 1000; ++round) {
            const std::vector<uint8_t> b = Damage(original.blob, rnd);
            // The decode of a page as its device texture would ask for it.
            if (GRTexture* t = TexturePageData_Decode(b.data(), b.size(), true, nullptr)) {
                PageSource source;
                if (TexturePageData_DecodePixels(t, source)) {
                    ++decoded;
                    ASSERT_NE(source.data, nullptr);
                    const uint64_t need = Texture_KindLevelBytes(t->kind, source.width, source.height);
                    if (TexturePageData_Format(b.data(), b.size()) != BlobFormat::Raw) {
                        EXPECT_GE(uint64_t(source.size), need) << original.kind;
                    }
                } else {
                    ++refused;
                }
                GR_Texture_Release(t);
            }
            DecodedImage image;
            TexturePageData_DecodeImage(b.data(), b.size(), image, 1);
            ExpectWhole(image);
            int32_t w = 0, h = 0;
            PNG_GetSize(b.data(), b.size(), &w, &h);
            GIF_GetSize(b.data(), b.size(), &w, &h);
            JPEG_GetSize(b.data(), b.size(), &w, &h);
            DdsHeader dds;
            DDS_ReadHeader(b.data(), b.size(), dds);
        }
    }
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
    g_ConsoleSettings.outputCallback = nullptr;
    MemoryManager::SetAvailableSource(nullptr);
}

// The texture chunks of a damaged data file: counts, offsets and sizes may
// point anywhere; loading either fails or gives pages whose blobs lie inside.
TEST(TextureFuzz, DamagedTextureChunks)
{
    g_ConsoleSettings.outputCallback = FuzzQuiet;
    using namespace DataFile;
    Writer w;
    AddTgin(w, {TextureGroupDesc{.name = "g", .type = 1, .textures = {0, 1}}});
    std::vector<TextureDesc> pages;
    std::vector<TexturePageEntryDesc> entries;
    for (const NamedBlob& b : BlobsOfEveryKind(8, 8)) {
        pages.push_back(TextureDesc{.width = 8, .height = 8, .blob = b.blob});
        entries.push_back(TexturePageEntryDesc{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(entries.size())});
    }
    TpagLabels tpag = AddTpag(w, entries);
    AddTxtr(w, pages);
    AddEmbi(w, {{"fallbacktexture", tpag.entries[0]}});
    const Image image = w.Build();
    ASSERT_TRUE(Texture_LoadGameData(image.bytes.data(), uint32_t(image.bytes.size())));
    EXPECT_EQ(Texture_TableCount(), int32_t(pages.size()));
    FuzzRandom rnd{77};
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = image.bytes;
        // Words of the chunk bodies replaced (the container stays whole).
        for (uint32_t n = 1 + rnd.Below(4); n > 0; --n) {
            const uint32_t at = 8 + rnd.Below(uint32_t(b.size() - 12));
            const uint32_t v = rnd.Below(2) ? rnd.Next() : rnd.Below(uint32_t(b.size() + 64));
            std::memcpy(&b[at], &v, 4);
        }
        if (Texture_LoadGameData(b.data(), uint32_t(b.size()))) {
            ++loaded;
            for (int32_t id = 0; id < Texture_TableCount(); ++id) {
                const TexturePage* p = Texture_GetEntry(id);
                if (p && p->texture && p->texture->blob) {
                    EXPECT_GE(p->texture->blob, b.data());
                    EXPECT_LE(p->texture->blob + p->texture->blobSize, b.data() + b.size());
                }
            }
            for (int32_t i = 0; i < TextureGroup_Count(); ++i) TextureGroup_GetStatus(i);
        }
        Texture_FreeAll();
    }
    EXPECT_GT(loaded, 0);
    g_ConsoleSettings.outputCallback = nullptr;
}
