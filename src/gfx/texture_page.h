// Texture pages and texture ids: the table of pages every image is drawn
// from (data-file pages, page files, surfaces, run-time images), the
// texture-page entries that place frames on pages (TPAG), the directory of
// page data (TXTR), the embedded images (EMBI), page creation from every
// source, and Texture_Fetch, which starts a load on demand and lends the
// fallback image while a page is not ready.
//
// Invariants:
// - A texture id indexes the page table; records stay allocated until the
//   table is freed, and a record not in use is free for reuse.
// - A page owns its texture unless the borrowed flag is set (a fallback lent
//   by another page); a borrowed texture is never released or counted as
//   loaded.
// - Scripts never hold an address: a texture-page entry reaches them as a
//   checked handle (TPE_Handle); a value that is not a live handle names no
//   entry.
// - Main thread only, except where the load manager says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct GRTexture;

// A frame's place on a page: eleven signed 16-bit fields.
struct TexturePageEntry {
    int16_t x, y, width, height;       // the image on the page, in texels
    int16_t xOffset, yOffset;          // its place in the frame (trimmed border)
    int16_t cropWidth, cropHeight;     // its drawn size in the frame
    int16_t frameWidth, frameHeight;   // the whole frame (the tiling period)
    int16_t texture;                   // texture id of the page
};
static_assert(sizeof(TexturePageEntry) == 22, "eleven 16-bit fields");

struct TexturePage {
    GRTexture* texture = nullptr;
    int32_t width = 0, height = 0;         // logical size
    float inverseWidth = 1.0f, inverseHeight = 1.0f;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t mips = 0;
    int32_t dataIndex = -1;                // TXTR index, -1 for run-time pages
    int32_t fileNumber = 0;
    int32_t group = -1;
    int32_t loadFailure = 0;               // -1 once reading or decoding failed
    bool inUse = false;
    bool borrowed = false;
    bool reservedGroup = false;
};

// ---- the table ----
int32_t Texture_AllocId();
int32_t Texture_TableCount();
TexturePage* Texture_GetEntry(int32_t id);
// Sets a page's texture, both size pairs and the inverses from it (not borrowed).
void Texture_SetPageTexture(TexturePage* page, GRTexture* texture, int32_t logicalWidth, int32_t logicalHeight);

// A page of an encoded blob, decoded when its device texture is made; the
// blob stays the caller's, or (take) becomes the texture's.
int32_t Texture_CreateFromPageData(const uint8_t* blob, size_t size, bool scalable,
                                   std::vector<uint8_t>* take = nullptr);
int32_t Texture_CreateFromData(int32_t width, int32_t height, const uint8_t* data, size_t size, int32_t format);
// An RGBA8 page taking the pixels over without a copy (copied only when the
// texture cannot hold them as they are): what a worker prepared costs the
// main thread nothing.
int32_t Texture_CreateFromPixels(int32_t width, int32_t height, std::vector<uint8_t> rgba);
class CBitmap32;
int32_t Texture_CreateFromBitmap(const CBitmap32* bitmap);
int32_t Texture_CreateFromAlphaMask(int32_t width, int32_t height, const uint8_t* alpha);
int32_t Texture_CreateSurfaceTexture(int32_t width, int32_t height, bool renderTarget, bool withDepth, int32_t format);

bool Texture_EnsureLoaded(int32_t id, bool raw, bool explicitLoad, bool synchronous, bool viaGroup);
TexturePage* Texture_Fetch(int32_t id, bool raw, bool explicitLoad, bool synchronous, bool viaGroup);
TexturePage* Texture_FetchPage(int32_t id);
GRTexture* Texture_GetNative(int32_t id);
void Texture_Prefetch(int32_t id);
void Texture_Unload(int32_t id);
void Texture_RefreshGroupStatus(int32_t id);
// The largest texture coordinate of a page's image; value is a texture id
// or a texture-page entry handle.
float Texture_GetUMax(double value);
float Texture_GetVMax(double value);
bool GR_SurfaceFormatSupported(int32_t kind);

void Texture_FreeAll();
void Texture_FreeTable();
// Changes whenever the table is freed: ids and entries of an older
// generation name nothing (holders give them back only within theirs).
uint32_t Texture_TableGeneration();

// ---- texture-page entries ----
int32_t TPE_Count();
TexturePageEntry* TPE_Get(int32_t index);
// Adds an entry made at run time (reusing a given-back one); its index.
int32_t TPE_Add(const TexturePageEntry& entry);
// Gives back an entry made at run time: it names nothing until TPE_Add reuses it.
void TPE_Release(int32_t index);
// The value scripts hold for an entry, and the entry of such a value (null
// for anything that is not a live handle).
double TPE_Handle(int32_t index);
TexturePageEntry* TPE_FromHandle(double value);

// ---- embedded images ----
int32_t EmbeddedImage_Count();
// The entry of the first embedded image whose name equals (or, with
// contains, contains) the name; null when none.
TexturePageEntry* EmbeddedImage_Find(const char* name, bool contains);

// ---- the game data ----
// Reads TGIN, TPAG, TXTR and EMBI of a data-file image (kept alive by the
// caller while pages use it): first frees every page, request and group of
// a previous game, then makes a page per TXTR entry (ids from 0, in TXTR
// order), the entries, the embedded images and the texture groups, and
// finds the default fallback. False when a chunk is damaged (the tables are
// then empty).
bool Texture_LoadGameData(const uint8_t* file, uint32_t size);
