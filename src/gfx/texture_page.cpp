/*
 * Keeps the table of texture pages and the table of page entries that refer to them, fills both
 * from the game data, and hands out pages for drawing. Texture_LoadGameData empties the tables and
 * then reads groups, entries, pages and embedded images in that order, since later steps rely on
 * earlier ones. Drawing goes through Texture_Fetch, which has Texture_EnsureLoaded ask the load
 * manager for missing data and lends the page a fallback texture while it has none of its own. A
 * page either owns its texture or borrows another page's, and the release paths depend on that
 * difference. The state lives in one PageTables object reached through Pages().
 */
#include "gfx/texture_page.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/display.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page_data.h"
#include "gpu/device.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "world/sprites.h"

namespace {

// Entry handles start far above any texture id, so the two never meet.
constexpr double kTpeHandleBase = 1073741824.0;

// The entry is -1 when the file gives the image no entry; such an image is still listed by name.
struct EmbeddedImage {
    std::string name;
    int32_t entry; // TPE index
};

// Pages are held by pointer, so a TexturePage* stays good when the list grows. Entries lie
// directly in their vector, so a TexturePageEntry* may dangle after TPE_Add. entryFree runs
// parallel to entries and must grow with it.
struct PageTables {
    std::vector<std::unique_ptr<TexturePage>> pages;
    std::vector<int32_t> dataIndexMap; // TXTR index -> texture id
    std::vector<TexturePageEntry> entries;
    std::vector<uint8_t> entryFree;    // 1 for an entry given back (TPE_Release)
    std::vector<int32_t> freeEntries;  // given-back entries, reused by TPE_Add
    std::vector<EmbeddedImage> embedded;
    int32_t fallbackEntry = -1; // the default fallback image (TPE index)
    uint32_t generation = 0;    // counts Texture_FreeTable calls
};
PageTables& Pages()
{
    static PageTables tables;
    return tables;
}

// Takes the logical size first and the real texture size second; the inverses come from the real
// one. A size of 0 gives an inverse of 1 instead of a division by zero.
void PageSetSizes(TexturePage* p, int32_t w, int32_t h, int32_t tw, int32_t th)
{
    p->width = w;
    p->height = h;
    p->textureWidth = tw;
    p->textureHeight = th;
    p->inverseWidth = tw > 0 ? 1.0f / float(tw) : 1.0f;
    p->inverseHeight = th > 0 ? 1.0f / float(th) : 1.0f;
}

bool PageOwnsTexture(const TexturePage* p) { return p->texture != nullptr && !p->borrowed; }

// Releases a page's own texture; pages that borrowed it as their fallback lose it too.
void PageReleaseOwn(TexturePage* p)
{
    if (!PageOwnsTexture(p)) return;
    // Borrowers hold a plain copy of the pointer, so they are cleared before the release;
    // otherwise they would go on drawing with a freed texture. They pick a fallback again at their
    // next fetch.
    for (auto& other : Pages().pages)
        if (other->borrowed && other->texture == p->texture) {
            other->texture = nullptr;
            other->borrowed = false;
        }
    GR_Texture_Release(p->texture);
    p->texture = nullptr;
}

// Makes a ready page's device objects now, so that a blob that does not
// decode is found before the page is drawn: its texture goes and the page
// is marked failed (it then borrows the fallback).
bool PageDecodesWell(int32_t id, TexturePage* p)
{
    // A page that borrows or has no texture is refused, which also keeps PageBorrow from lending a
    // texture that is itself on loan.
    if (!PageOwnsTexture(p)) return false;
    if (GR_D3D_Device != nullptr && !p->texture->device) GR_Texture_EnsureCreated(p->texture);
    if (!(p->texture->flags & kTextureBroken)) return true;
    PageReleaseOwn(p); // no pixels of its own: the fallback stands in from now on
    // Marks the page so that Texture_EnsureLoaded does not read the same bad data again unless the
    // load is explicit.
    p->loadFailure = -1;
    Texture_RefreshGroupStatus(id);
    return false;
}

// Lends the texture of page `from` to `to`; false when `from` cannot be drawn.
bool PageBorrow(TexturePage* to, int32_t fromId, bool raw)
{
    // The load is explicit, so a fallback arrives even with implicit loading off, and it does not
    // go through the group, so one page is requested instead of a whole dynamic group. With raw
    // set this passes for any existing page, and the ownership test below decides.
    if (!Texture_EnsureLoaded(fromId, raw, true, false, false)) return false;
    TexturePage* from = Texture_GetEntry(fromId);
    if (from == nullptr || from == to || !PageDecodesWell(fromId, from)) return false;
    // Only the pointer is shared: the lending page stays the owner, and the borrower keeps its own
    // sizes.
    to->texture = from->texture;
    to->borrowed = true;
    return true;
}

// ---- reading the game data ----

uint32_t FileU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The body is an absolute offset in the file, just past the chunk's tag and length.
struct ChunkSpan {
    uint32_t body = 0, length = 0;
    bool present = false;
};

bool ReadEntry(const DataView& v, uint32_t at, TexturePageEntry& out)
{
    if (!v.Has(at, sizeof(TexturePageEntry))) return false;
    // An entry is eleven 16-bit values in a row, 22 bytes, read one at a time through the view and
    // then copied over the struct, so the struct's field order has to match the file.
    int16_t f[11];
    for (int i = 0; i < 11; ++i) {
        uint16_t u = 0;
        v.U16(uint64_t(at) + 2u * uint32_t(i), u);
        f[i] = int16_t(u);
    }
    std::memcpy(&out, f, sizeof f);
    return true;
}

bool ReadTpag(const DataView& v, ChunkSpan c, std::unordered_map<uint32_t, int32_t>& byOffset)
{
    uint32_t count = 0;
    // The chunk is a count followed by that many absolute offsets: with a count of 3 they lie at
    // body + 4, + 8 and + 12. The product is 64 bits wide, so a huge count fails the bounds test
    // instead of wrapping round.
    if (!v.U32(c.body, count) || !v.Has(uint64_t(c.body) + 4, 4ull * count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        v.U32(uint64_t(c.body) + 4 + 4ull * i, at);
        TexturePageEntry e;
        if (!ReadEntry(v, at, e)) return false;
        // Remembers where the entry lay, so that ReadEmbi can find it by file offset.
        byOffset[at] = TPE_Add(e);
    }
    return true;
}

// Makes one page for each 28-byte record and then rewrites the entries' page numbers, so ReadTpag
// must have run before.
bool ReadTxtr(const DataView& v, ChunkSpan c)
{
    PageTables& t = Pages();
    uint32_t count = 0;
    if (!v.U32(c.body, count) || !v.Has(uint64_t(c.body) + 4, 4ull * count)) return false;
    const uint64_t chunkEnd = uint64_t(c.body) + c.length;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0, f[7] = {};
        v.U32(uint64_t(c.body) + 4 + 4ull * i, at);
        if (!v.Has(at, 28)) return false;
        for (int k = 0; k < 7; ++k) v.U32(uint64_t(at) + 4u * uint32_t(k), f[k]);
        const uint32_t blobOffset = f[6];
        uint64_t blobSize = f[2];
        if (blobOffset != 0) {
            // A stored size of 0 means that the data runs to the end of the chunk: with the chunk
            // ending at 5000 and the data at 1200, the size becomes 3800.
            if (blobSize == 0) blobSize = chunkEnd > blobOffset ? chunkEnd - blobOffset : 0;
            if (!v.Has(blobOffset, blobSize) || blobSize == 0) return false;
        }
        // An offset of 0 means that the page has no data in this file; it then gets an id but no
        // texture.
        const int32_t id = Texture_CreateFromPageData(blobOffset ? v.Base() + blobOffset : nullptr, size_t(blobSize),
                                                      (f[0] & 1) != 0);
        // Pushed once per record, in file order, so the position in the map is the TXTR index.
        t.dataIndexMap.push_back(id);
        TexturePage* p = Texture_GetEntry(id);
        // An index other than -1 makes Texture_Unload keep the slot, so the id stays valid for a
        // later reload.
        p->dataIndex = int32_t(i);
        p->fileNumber = int32_t(f[5]);
        // A count from the file: bounded before any chain length is worked out from it.
        p->mips = int32_t(std::min(f[1], kTextureMaxMipCount));
        const int32_t w = int32_t(f[3] & 0xFFFF), h = int32_t(f[4] & 0xFFFF); // unsigned 16 bits
        if (p->texture == nullptr) {
            // Nothing has been decoded to measure, so the sizes written in the record stand in for
            // both the logical and the texture size.
            PageSetSizes(p, w, h, w, h);
        } else if (f[1] != 0) {
            p->texture->flags |= kTextureWantsMips;
            // A texture that carries its own mip levels keeps the count found in its data; the
            // record's count applies to the others.
            if (!(p->texture->flags & kTextureStoredMips)) p->texture->mipCount = p->mips;
        }
    }
    // Entries name pages by TXTR index: from now on by texture id.
    for (TexturePageEntry& e : t.entries) {
        if (e.texture < 0 || e.texture >= int32_t(count)) {
            g_DebugConsole.Output("what!!!!\n");
            continue;
        }
        // If the white page sits at id 0, for example, TXTR index 2 becomes id 3.
        e.texture = int16_t(t.dataIndexMap[size_t(e.texture)] & 0xFFFF);
    }
    return true;
}

bool ReadEmbi(const DataView& v, ChunkSpan c, const std::unordered_map<uint32_t, int32_t>& byOffset)
{
    uint32_t version = 0, count = 0;
    if (!v.U32(c.body, version)) return false;
    if (version != 1) return true; // another version: no embedded images
    // After the version and the count come pairs of 32-bit offsets, name first and entry second, 8
    // bytes to a pair.
    if (!v.U32(uint64_t(c.body) + 4, count) || !v.Has(uint64_t(c.body) + 8, 8ull * count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameRef = 0, entryRef = 0;
        v.U32(uint64_t(c.body) + 8 + 8ull * i, nameRef);
        v.U32(uint64_t(c.body) + 12 + 8ull * i, entryRef);
        const char* name = nullptr;
        if (!v.Text(nameRef, name)) return false;
        int32_t entry = -1;
        if (entryRef != 0) {
            // An image that points at an entry of the TPAG chunk shares its index; any other
            // offset is read as a further entry and added to the table.
            auto found = byOffset.find(entryRef);
            if (found != byOffset.end()) {
                entry = found->second;
            } else {
                TexturePageEntry e;
                if (!ReadEntry(v, entryRef, e)) return false;
                entry = TPE_Add(e);
            }
        }
        Pages().embedded.push_back(EmbeddedImage{name ? name : "", entry});
    }
    return true;
}

} // namespace

// ---- the table ----

int32_t Texture_AllocId()
{
    PageTables& t = Pages();
    // The lowest unused slot is wiped and reused before the table grows. The slot is not marked
    // here: the caller must set inUse before the next call, or the same id is handed out twice.
    for (size_t i = 0; i < t.pages.size(); ++i)
        if (!t.pages[i]->inUse) {
            *t.pages[i] = TexturePage{};
            return int32_t(i);
        }
    t.pages.push_back(std::make_unique<TexturePage>());
    return int32_t(t.pages.size() - 1);
}

// Counts slots, including unused ones, so an id below this number can still give null from
// Texture_GetEntry.
int32_t Texture_TableCount() { return int32_t(Pages().pages.size()); }

TexturePage* Texture_GetEntry(int32_t id)
{
    PageTables& t = Pages();
    if (id < 0 || id >= int32_t(t.pages.size()) || !t.pages[size_t(id)]->inUse) return nullptr;
    return t.pages[size_t(id)].get();
}

// Makes the page the owner of the texture. A texture the page held before is not released, so
// callers pass a page that has none to lose.
void Texture_SetPageTexture(TexturePage* page, GRTexture* texture, int32_t logicalWidth, int32_t logicalHeight)
{
    page->texture = texture;
    page->borrowed = false;
    PageSetSizes(page, logicalWidth, logicalHeight, texture ? texture->width : 1, texture ? texture->height : 1);
}

// Returns an id even when nothing could be decoded; the page is then in use without a texture and
// measures 1 by 1.
int32_t Texture_CreateFromPageData(const uint8_t* blob, size_t size, bool scalable, std::vector<uint8_t>* take)
{
    const int32_t id = Texture_AllocId();
    // Taken straight from the table because Texture_GetEntry answers null until inUse is set.
    TexturePage* p = Pages().pages[size_t(id)].get();
    p->inUse = true;
    if (blob != nullptr || take != nullptr) {
        TextureDecodeReport r;
        if (GRTexture* t = TexturePageData_Decode(blob, size, scalable, &r, take)) {
            t->pageId = id;
            Texture_SetPageTexture(p, t, r.width, r.height);
            return id;
        }
    }
    PageSetSizes(p, 1, 1, 1, 1);
    return id;
}

namespace {

// A new page in use holding the texture (or none), of the logical size.
int32_t PageOfTexture(GRTexture* t, int32_t width, int32_t height)
{
    const int32_t id = Texture_AllocId();
    TexturePage* p = Pages().pages[size_t(id)].get();
    p->inUse = true;
    if (t) t->pageId = id;
    Texture_SetPageTexture(p, t, width, height);
    return id;
}

} // namespace

int32_t Texture_CreateFromData(int32_t width, int32_t height, const uint8_t* data, size_t size, int32_t format)
{
    GRTexture* t = nullptr;
    TextureDecodeReport r;
    // A size that matches exactly means plain pixels: 64 by 32 at 4 bytes per pixel is 8192 bytes.
    // Any other size is treated as an encoded image and decoded. If that fails too, a page without
    // a texture is still made.
    if (width > 0 && height > 0 &&
        uint64_t(size) == uint64_t(width) * uint64_t(height) * uint64_t(SurfaceFormat_BytesPerPixel(format))) {
        t = GR_Texture_CreateFromPixels(data, size, width, height, &r, format);
    } else if (data != nullptr) {
        std::vector<uint8_t> copy(data, data + size); // the caller's block may go
        t = TexturePageData_Decode(nullptr, 0, false, &r, &copy);
    }
    return PageOfTexture(t, width, height);
}

int32_t Texture_CreateFromPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba)
{
    const int32_t most = GR_MaxTextureSize();
    // A block that does not fit its stated size, or a size the device cannot take, goes the
    // ordinary way above; the quick way below adopts the memory without a copy.
    if (width < 1 || height < 1 || width > most || height > most || rgba.size() != size_t(width) * size_t(height) * 4)
        return Texture_CreateFromData(width, height, rgba.data(), rgba.size(), kSurfaceRGBA8);
    // The texture's CPU copy is the block itself.
    GRTexture* t = GR_Texture_Create(0, 0, 0, 0, kSurfaceRGBA8);
    t->width = width, t->height = height;
    t->pixels = std::move(rgba);
    return PageOfTexture(t, width, height);
}

int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap)
{
    if (bitmap == nullptr) return -1;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    return Texture_CreateFromData(w, h, bitmap->Bytes(), size_t(w) * size_t(h) * 4, 6);
}

int32_t Texture_CreateFromAlphaMask(int32_t width, int32_t height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
    // Every pixel starts as opaque white and then has its alpha replaced, so a mask byte of 0x80
    // gives FF FF FF 80.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0xFF);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) rgba[i * 4 + 3] = alpha[i];
    const int32_t id = Texture_AllocId();
    TexturePage* p = Pages().pages[size_t(id)].get();
    p->inUse = true;
    GRTexture* t = GR_Texture_Create(width, height, 0, 0, 6);
    t->pageId = id;
    Texture_SetPageTexture(p, t, width, height);
    // The explicit, synchronous fetch comes before the copy because it creates the device texture
    // when there is a device. If either step fails, the new page is unloaded again.
    if (Texture_Fetch(id, false, true, true, true) == nullptr ||
        !GR_CopySurface(t, width, height, rgba.data(), rgba.size(), 6)) {
        Texture_Unload(id);
        return -1;
    }
    return id;
}

int32_t Texture_CreateSurfaceTexture(int32_t width, int32_t height, bool renderTarget, bool withDepth, int32_t format)
{
    // Depth counts only for a render target: 2 without it, 10 with it. Formats 7 and 8 add 4, so a
    // target of such a format with depth gets 14.
    uint32_t flags = renderTarget ? (withDepth ? 10u : 2u) : 0u;
    if (format == 7 || format == 8) flags |= 4;
    const int32_t id = Texture_AllocId();
    TexturePage* p = Pages().pages[size_t(id)].get();
    p->inUse = true;
    GRTexture* t = GR_Texture_Create(width, height, 0, flags, format);
    t->pageId = id;
    Texture_SetPageTexture(p, t, width, height);
    return id;
}

// Answers whether the caller can go on with the page, asking the manager for the data if needed.
// With raw set any existing page will do; otherwise it must own its texture. A queued request
// usually answers false at first and true in a later frame.
bool Texture_EnsureLoaded(int32_t id, bool raw, bool explicitLoad, bool synchronous, bool viaGroup)
{
    TexturePage* p = Texture_GetEntry(id);
    if (p == nullptr) return false;
    auto answer = [&] { return raw || PageOwnsTexture(p); };
    // With implicit loading off, just explicit requests and pages of reserved groups get past this
    // line.
    if (!explicitLoad && !p->reservedGroup && !TextureLoadManager_ImplicitLoading()) return answer();
    // A page whose data failed is not read again unless asked for explicitly.
    if (p->loadFailure != 0 && !explicitLoad) return answer();
    const bool queued = TextureLoadManager_Asynchronous() && !synchronous;
    TextureGroup* g = TextureGroup_Get(p->group);
    // A page of a dynamic group brings in the whole group at once, unless the caller asked for
    // this page alone.
    if (viaGroup && g != nullptr && g->type == 1) {
        if (g->loaded) return true;
        TextureLoadManager_RequestGroup(p->group, queued);
        return answer();
    }
    if (PageOwnsTexture(p)) return true;
    TextureLoadManager_RequestTexture(id, queued);
    // Evaluated after the request, so a load that ran to its end is already seen here.
    return answer();
}

// The result may be a page on a borrowed texture, so callers that need the page's own pixels must
// check the borrowed flag. Null means that neither the page nor a fallback can be drawn.
TexturePage* Texture_Fetch(int32_t id, bool raw, bool explicitLoad, bool synchronous, bool viaGroup)
{
    TexturePage* p = Texture_GetEntry(id);
    if (p == nullptr) return nullptr;
    if (Texture_EnsureLoaded(id, raw, explicitLoad, synchronous, viaGroup)) {
        // A page whose data turns out not to decode has lost its texture by now and falls through
        // to the fallbacks below.
        if (raw || !PageOwnsTexture(p) || PageDecodesWell(id, p)) return p;
    } else if (PageOwnsTexture(p)) {
        g_DebugConsole.Output("State error for texture %d\n", id);
        return p;
    }
    // The fallback sprite's first frame stands in while the page is not ready...
    const PageTables& t = Pages();
    if (const CSprite* sprite = Sprite_FromIndex(TextureLoadManager_FallbackSprite())) {
        const TexturePageEntry* frame = TPE_Get(sprite->GetFrameTPE(0));
        const int32_t from = frame ? frame->texture : -1;
        // The id test keeps a page from standing in for itself, and a fallback that is not ready
        // leads on to the next choice.
        if (from >= 0 && from != id && PageBorrow(p, from, true)) return p;
    }
    // ...or else the default fallback image.
    if (t.fallbackEntry >= 0 && t.fallbackEntry < int32_t(t.entries.size())) {
        const int32_t from = t.entries[size_t(t.fallbackEntry)].texture;
        if (from != id && PageBorrow(p, from, false)) return p;
    }
    return nullptr;
}

// The ordinary way in for drawing: not explicit, free to queue, and by group.
TexturePage* Texture_FetchPage(int32_t id) { return Texture_Fetch(id, false, false, false, true); }

GRTexture* Texture_GetNative(int32_t id)
{
    TexturePage* p = Texture_FetchPage(id);
    return p && !p->borrowed ? p->texture : nullptr;
}

void Texture_Prefetch(int32_t id)
{
    // The second call looks redundant but makes the device texture, which Texture_EnsureLoaded
    // alone does not do.
    if (Texture_EnsureLoaded(id, false, false, false, true)) Texture_FetchPage(id);
}

void Texture_Unload(int32_t id)
{
    PageTables& t = Pages();
    if (id < 0 || id >= int32_t(t.pages.size())) return;
    TexturePage* p = t.pages[size_t(id)].get();
    PageReleaseOwn(p);
    // Without this Texture_EnsureLoaded would take the group as complete and never request the
    // missing page again.
    if (TextureGroup* g = TextureGroup_Get(p->group)) g->loaded = false;
    // A page from the game data keeps its slot because entries and groups refer to it by id; other
    // pages give theirs back.
    if (p->dataIndex == -1) p->inUse = false;
}

void Texture_RefreshGroupStatus(int32_t id)
{
    TexturePage* p = Texture_GetEntry(id);
    if (p && p->group >= 0) TextureGroup_RefreshStatus(p->group);
}

namespace {
// Accepts two kinds of number: a whole number below the table size is a page id, anything else is
// tried as an entry handle. A logical width of 100 on a texture 128 wide gives 0.78125; a value
// that names no page gives 1.
float PageUVMax(double value, bool horizontal)
{
    const PageTables& t = Pages();
    int32_t id = -1;
    if (value >= 0 && value < double(t.pages.size()) && value == std::floor(value)) {
        id = int32_t(value);
        // With raw set this fails just for an unused slot; otherwise it only prompts the load, and
        // the sizes are used even if the texture is not there yet.
        if (!Texture_EnsureLoaded(id, true, false, false, true)) return 1.0f;
    } else if (const TexturePageEntry* e = TPE_FromHandle(value)) {
        id = e->texture;
    }
    const TexturePage* p = Texture_GetEntry(id);
    if (p == nullptr) return 1.0f;
    return horizontal ? float(p->width) * p->inverseWidth : float(p->height) * p->inverseHeight;
}
} // namespace

float Texture_GetUMax(double value) { return PageUVMax(value, true); }
float Texture_GetVMax(double value) { return PageUVMax(value, false); }

bool GR_SurfaceFormatSupported(int32_t kind)
{
    if (GR_D3D_Device != nullptr && g_Display.deviceReady) {
        // The device renders, samples and blends every colour format it stores.
        const int32_t f = Texture_KindFormat(kind);
        return f != 0 && f != 44 && !Texture_KindIsBlock(kind);
    }
    // With no device to ask, a fixed list of kinds answers.
    return kind == 6 || kind == 9 || kind == 10 || kind == 12 || kind == 13 || kind == 14 || kind == 15;
}

void Texture_FreeAll()
{
    PageTables& t = Pages();
    for (size_t i = 0; i < t.pages.size(); ++i) {
        TexturePage* p = t.pages[i].get();
        // Borrowed pointers are merely dropped, so a shared texture is released once, by its
        // owner.
        if (p->texture && !p->borrowed) GR_Texture_Release(p->texture);
        p->texture = nullptr;
    }
    Texture_FreeTable();
    SurfaceTable_Clear();
}

// Drops the page records without releasing their textures, so owned textures must be released
// beforehand, as Texture_FreeAll does.
void Texture_FreeTable()
{
    PageTables& t = Pages();
    t.pages.clear();
    t.dataIndexMap.clear();
    t.entries.clear();
    t.entryFree.clear();
    t.freeEntries.clear();
    t.embedded.clear();
    t.fallbackEntry = -1;
    // Code that keeps ids can compare this number to notice that the table they came from is gone.
    ++t.generation;
    TextureGroup_FreeAll();
}

uint32_t Texture_TableGeneration() { return Pages().generation; }

// ---- entries and embedded images ----

int32_t TPE_Count() { return int32_t(Pages().entries.size()); }

TexturePageEntry* TPE_Get(int32_t index)
{
    PageTables& t = Pages();
    return index >= 0 && index < int32_t(t.entries.size()) && !t.entryFree[size_t(index)] ? &t.entries[size_t(index)]
                                                                                            : nullptr;
}

int32_t TPE_Add(const TexturePageEntry& entry)
{
    PageTables& t = Pages();
    // The index released last is reused first: after releasing 4 and then 9, the next entry gets
    // 9.
    if (!t.freeEntries.empty()) {
        const int32_t index = t.freeEntries.back();
        t.freeEntries.pop_back();
        t.entries[size_t(index)] = entry;
        t.entryFree[size_t(index)] = 0;
        return index;
    }
    t.entries.push_back(entry);
    t.entryFree.push_back(0);
    return int32_t(t.entries.size() - 1);
}

void TPE_Release(int32_t index)
{
    PageTables& t = Pages();
    // A second release of the same index is ignored; listed twice, it would be handed to two
    // owners.
    if (index < 0 || index >= int32_t(t.entries.size()) || t.entryFree[size_t(index)]) return;
    t.entryFree[size_t(index)] = 1;
    t.entries[size_t(index)].texture = -1;
    t.freeEntries.push_back(index);
}

// Index 5 becomes 1073741829, which a double holds exactly.
double TPE_Handle(int32_t index) { return kTpeHandleBase + double(index); }

TexturePageEntry* TPE_FromHandle(double value)
{
    const double index = value - kTpeHandleBase;
    // Written as a negated comparison so that NaN is refused as well.
    if (!(index >= 0) || index != std::floor(index) || index >= double(TPE_Count())) return nullptr;
    return TPE_Get(int32_t(index));
}

int32_t EmbeddedImage_Count() { return int32_t(Pages().embedded.size()); }

TexturePageEntry* EmbeddedImage_Find(const char* name, bool contains)
{
    if (name == nullptr) return nullptr;
    // With contains set, the stored name must include the given text, not the other way round. The
    // search stops at the first match, even if that image has no entry and the answer is null.
    for (const EmbeddedImage& e : Pages().embedded)
        if (contains ? e.name.find(name) != std::string::npos : e.name == name) return TPE_Get(e.entry);
    return nullptr;
}

// ---- the game data ----

namespace {
// Texture_FreeAll, the device's white page (untextured drawing) kept at its id.
void FreeAllButWhitePage()
{
    PageTables& t = Pages();
    const int32_t whiteId = GR_WhiteTextureId();
    std::unique_ptr<TexturePage> white;
    // The white page is swapped for a blank one before the clearing, so Texture_FreeAll does not
    // see its texture and cannot release it.
    if (whiteId >= 0 && whiteId < int32_t(t.pages.size()) && t.pages[size_t(whiteId)]->inUse &&
        t.pages[size_t(whiteId)]->texture == GR_WhiteTexture() && !t.pages[size_t(whiteId)]->borrowed)
        white = std::exchange(t.pages[size_t(whiteId)], std::make_unique<TexturePage>());
    Texture_FreeAll();
    if (!white) return;
    while (int32_t(t.pages.size()) < whiteId) t.pages.push_back(std::make_unique<TexturePage>());
    // The blank pages pushed before it make this land on the old id: for id 2, slots 0 and 1 are
    // filled first. Texture_AllocId can reuse those blanks.
    t.pages.push_back(std::move(white));
}
} // namespace

// Returns false for damaged data. A fault in the chunk list is found before anything is touched,
// so the previous tables survive it; a fault inside a chunk leaves them empty but for the white
// page.
bool Texture_LoadGameData(const uint8_t* file, uint32_t size)
{
    const DataView v(file, size);
    ChunkSpan tgin, tpag, txtr, embi;
    uint32_t form = 0, container = 0;
    if (!v.U32(0, form) || form != 0x4D524F46u || !v.U32(4, container) || !v.Has(8, container)) return false;
    // A chunk is an 8-byte header and its body: one at 8 with length 100 is followed by the next
    // at 116. The position is 64 bits wide, so a large length cannot wrap it round.
    for (uint64_t at = 8; at + 8 <= 8ull + container;) {
        uint32_t tag = 0, length = 0;
        v.U32(at, tag);
        v.U32(at + 4, length);
        if (!v.Has(at + 8, length)) return false;
        const ChunkSpan span{uint32_t(at + 8), length, true};
        if (tag == FileU32(reinterpret_cast<const uint8_t*>("TGIN"))) tgin = span;
        else if (tag == FileU32(reinterpret_cast<const uint8_t*>("TPAG"))) tpag = span;
        else if (tag == FileU32(reinterpret_cast<const uint8_t*>("TXTR"))) txtr = span;
        else if (tag == FileU32(reinterpret_cast<const uint8_t*>("EMBI"))) embi = span;
        at += 8ull + length;
    }
    // A new game: nothing of the previous one's pages, requests or groups stays
    // (their blobs lay in the previous data); the device's white page, made
    // at start-up, keeps its id, and the data pages take the ids after it.
    TextureLoadManager_Shutdown();
    FreeAllButWhitePage();
    PageTables& t = Pages();
    std::unordered_map<uint32_t, int32_t> byOffset;
    // A chunk that is absent or empty counts as read. The && chain fixes the order and stops at
    // the first failure.
    bool ok = (!tgin.present || tgin.length == 0 || TextureGroup_ReadChunk(file, size, tgin.body, tgin.length)) &&
              (!tpag.present || tpag.length == 0 || ReadTpag(v, tpag, byOffset)) &&
              (!txtr.present || txtr.length == 0 || ReadTxtr(v, txtr)) &&
              (!embi.present || embi.length == 0 || ReadEmbi(v, embi, byOffset));
    if (!ok) {
        FreeAllButWhitePage();
        return false;
    }
    // Runs after the pages exist, because the groups still list TXTR indices and need the finished
    // map.
    TextureGroup_MapTextures(t.dataIndexMap.data(), int32_t(t.dataIndexMap.size()));
    // The first embedded image that has an entry and whose name contains the text becomes the
    // default fallback; without one, fallbackEntry stays -1.
    for (const EmbeddedImage& e : t.embedded)
        if (e.entry >= 0 && e.name.find("fallbacktexture") != std::string::npos) {
            t.fallbackEntry = e.entry;
            break;
        }
    return true;
}
