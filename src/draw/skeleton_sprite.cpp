// Skeleton sprites; see the header.
#include "draw/skeleton_sprite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/array.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "draw/skeleton_block.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_load_async.h"
#include "gfx/image_decode.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "platform/console.h"
#include "skeleton/skeleton_kit.h"

namespace {

// Builds skeleton sprites from an atlas text and a JSON text, coming from a data block, from files
// or from a background load, and reports their contents to scripts. Parse runs the kit, which
// calls back into the page hook for each atlas page; the hook finds its sprite and page table in
// file-level state, so that state must be set before a main-thread parse and reset after it. File
// and background loads end in SkeletonSprite_Adopt, which turns the sprite into a skeleton sprite,
// while a block load only attaches the data. Free undoes a parse, and the list and info functions
// only read the result.
constexpr int32_t kSkeletonPageFormat = 6;
// Four 4-byte words stand before the texels of a "RAW " page.
constexpr size_t kSkeletonRawHeader = 16;

// The per-page facts of the block being parsed, for the page hook: `count`
// 0 means no block is being parsed (pages then come from files).
struct SkeletonPageBindings {
    // Runs parallel to pages: both hold count items during a block's parse, and -1 here means the
    // page has no texture page entry.
    std::vector<int32_t> entries;
    std::vector<SkeletonBlockPage> pages;
    int32_t count = 0;
    // Index of the binding the next page takes; it stays below count, so the hook can index both
    // vectors without a check.
    int32_t next = 0;
};
SkeletonPageBindings s_skeletonBindings;
// Set while a skeleton sprite disposes of its atlas: only then do pages
// give back their own textures. Per thread: a background parse whose request
// went frees its data on its worker (its pages have no textures).
thread_local bool s_skeletonReleasingTextures = false;
// The sprite whose atlas is being read: it keeps the page records.
CSkeletonSprite* s_skeletonParsing = nullptr;
// Counts failed block loads only; file loads print their error and leave this and the last error
// text alone.
int32_t s_skeletonErrorCount = 0;
std::string s_skeletonLastError;

// A request for 0 bytes is raised to 1, so it still yields a real block. When the manager cannot
// provide the amount the kit gets null instead of Alloc being called.
void* SkeletonKitAllocate(size_t size, const char* file, int line)
{
    const uint64_t n = std::max<uint64_t>(size, 1);
    return MemoryManager::CanProvide(n) ? MemoryManager::Alloc(n, file, line, true) : nullptr;
}

// On refusal ReAlloc is not called, so the old block stays intact and still belongs to the caller.
void* SkeletonKitReallocate(void* block, size_t size, const char* file, int line)
{
    const uint64_t n = std::max<uint64_t>(size, 1);
    return MemoryManager::CanProvide(n) ? MemoryManager::ReAlloc(block, n, file, line) : nullptr;
}

void SkeletonKitRelease(void* block) { MemoryManager::Free(block); }

// A page image read from a file: decoded now; no texture when it is missing
// or does not decode.
void SkeletonAtlas_CreateFilePageTexture(spAtlasPage* page, const char* path)
{
    SandboxBlock bytes;
    size_t size = 0;
    // Each early return leaves the page as the atlas parser made it, with no texture record and
    // its size unchanged; the atlas parse itself goes on.
    if (!LoadSave_ReadFromEither(path, bytes, &size)) return;
    DecodedImage image;
    if (!SkeletonPage_Decode(static_cast<const uint8_t*>(bytes.get()), size, image)) return;
    const int32_t id = Texture_CreateFromData(image.width, image.height, image.pixels.data(), image.pixels.size(), kSkeletonPageFormat);
    if (id < 0) return;
    // The record has no entry (-1) and a texture of its own, the combination the dispose hook
    // unloads. s_skeletonParsing is not null here because the calling hook has checked it.
    page->rendererObject = s_skeletonParsing->AddPageTexture({-1, id, false});
    page->width = image.width;
    page->height = image.height;
}

// Chooses among three sources in order: a background request, which must be tested first because a
// worker may not touch the file-level state below; the files, when no block is bound; and
// otherwise the block's page table.
void SkeletonAtlas_CreatePageTexture(spAtlasPage* page, const char* path)
{
    // A background load's atlas carries its request: the page is only noted.
    if (page->atlas && page->atlas->rendererObject)
        return SkeletonLoadAsync_NotePage(page->atlas->rendererObject, page, path);
    if (!s_skeletonParsing) return;
    if (s_skeletonBindings.count == 0) return SkeletonAtlas_CreateFilePageTexture(page, path);
    const size_t at = size_t(s_skeletonBindings.next);
    // An entry of -1 gives a record whose Texture() is -1. The page size comes from the block's
    // table, as no image is decoded here.
    page->rendererObject = s_skeletonParsing->AddPageTexture({s_skeletonBindings.entries[at], -1, false});
    page->width = s_skeletonBindings.pages[at].width;
    page->height = s_skeletonBindings.pages[at].height;
    // Pages past the table reuse its last binding.
    if (s_skeletonBindings.next < s_skeletonBindings.count - 1) ++s_skeletonBindings.next;
}

// Unloads only a texture the page made itself: one with an entry belongs to the texture pages, and
// a borrowed one to somebody else. The record is not deleted here, since the sprite's pageTextures
// owns it.
void SkeletonAtlas_DisposePageTexture(spAtlasPage* page)
{
    if (!s_skeletonReleasingTextures || !page->rendererObject) return;
    auto* record = static_cast<SkeletonPageTexture*>(page->rendererObject);
    if (record->entry < 0 && record->textureId != -1 && !record->borrowed) Texture_Unload(record->textureId);
    page->rendererObject = nullptr;
}

void SkeletonListAddText(CDS_List* list, const char* text)
{
    RValue v;
    RValue_InitString(&v, text ? text : "");
    list->Add(&v);
    RValue_Free(&v);
}

// Unlike the text version it frees nothing afterwards, since a real holds no reference.
void SkeletonListAddNumber(CDS_List* list, double number)
{
    RValue v;
    RValue_InitReal(&v, number);
    list->Add(&v);
}

// The setup pose's visual bounds size and box the sprite.
void SkeletonSizeFromSetupPose(CSprite& s, CSkeletonSprite* data)
{
    float box[4];
    if (!SkeletonInstance_SetupBounds(data, box)) return;
    s.width = int32_t(box[2] - box[0] + 0.5f);
    s.height = int32_t(box[3] - box[1] + 0.5f);
    s.bbox[0] = box[0], s.bbox[1] = box[1], s.bbox[2] = box[2], s.bbox[3] = box[3];
}

} // namespace

// Records are allocated one by one so that the pointer handed to a page's rendererObject stays
// valid when the vector grows.
SkeletonPageTexture* CSkeletonSprite::AddPageTexture(const SkeletonPageTexture& record)
{
    pageTextures.push_back(std::make_unique<SkeletonPageTexture>(record));
    return pageTextures.back().get();
}

// An entry takes precedence over textureId and is looked up at each call, so the answer follows
// the entry's current texture. The result is -1 when there is none.
int32_t SkeletonPageTexture::Texture() const
{
    if (entry >= 0) {
        const TexturePageEntry* e = TPE_Get(entry);
        return e ? e->texture : -1;
    }
    return textureId;
}

// Must have run on the main thread before a background parse is queued, because Parse skips it
// when given a request; SkeletonLoadAsync_Start calls it first for that reason.
void Skeleton_InstallKit()
{
    // Once: background parses read the hooks while the main thread loads.
    static const bool installed = [] {
        static const spAllocator allocator{&SkeletonKitAllocate, &SkeletonKitReallocate, &SkeletonKitRelease};
        spKit_setAllocator(&allocator);
        spAtlasPage_setTextureHooks(&SkeletonAtlas_CreatePageTexture, &SkeletonAtlas_DisposePageTexture);
        return true;
    }();
    (void)installed;
}

// Clears the output first, so a refused "RAW " page or one under 4 bytes does not leave an earlier
// image behind. The tag alone decides between the raw path and the image decoders.
bool SkeletonPage_Decode(const uint8_t* data, size_t size, DecodedImage& out)
{
    out.Clear();
    if (!data || size < 4) return false;
    // PNG, GIF, JPEG and the page codec; any other tag is refused there.
    if (std::memcmp(data, "RAW ", 4) != 0) return TexturePageData_DecodeImage(data, size, out, 0);
    // "RAW ": tag, width, height, a word not used, then width x height RGBA texels.
    if (size < kSkeletonRawHeader) return false;
    // Words are put together byte by byte, lowest first, so neither the alignment of the data nor
    // the machine's byte order matters.
    auto word = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    const uint32_t w = word(4), h = word(8);
    // The header check above keeps the subtraction from wrapping, and the 64-bit product keeps a
    // large width times height from doing so. A 2 x 3 page needs 2 * 3 * 4 = 24 texel bytes, 40 in
    // all: 39 are refused, and bytes beyond 40 are ignored.
    if (w == 0 || h == 0 || !Image_SizeAllowed(w, h) || size - kSkeletonRawHeader < uint64_t(w) * h * 4) return false;
    out.pixels.assign(data + kSkeletonRawHeader, data + kSkeletonRawHeader + size_t(w) * h * 4);
    out.width = int32_t(w), out.height = int32_t(h);
    return true;
}

// Goes from user to used: the skeleton data was read through the JSON reader, which was made over
// the atlas, so the atlas goes last. Nulling the pointers makes a second call do nothing.
void CSkeletonSprite::Free()
{
    if (skeletonData) spSkeletonData_dispose(skeletonData);
    if (json) spSkeletonJson_dispose(json);
    if (clipper) spSkeletonClipping_dispose(clipper);
    if (atlas) {
        // Tells the dispose hook, which spAtlas_dispose calls for each page, that these pages may
        // give up their textures.
        s_skeletonReleasingTextures = true;
        spAtlas_dispose(atlas);
        s_skeletonReleasingTextures = false;
    }
    skeletonData = nullptr, json = nullptr, clipper = nullptr, atlas = nullptr;
    // Must follow the atlas, because the dispose hook reads these records through the pages'
    // rendererObject.
    pageTextures.clear();
}

// Makes the atlas, then the JSON reader over it, then the skeleton data, stopping at the first
// failure. What was already made stays in the members, so a caller can read json->error after a
// false result and Free can dispose of it.
bool CSkeletonSprite::Parse(const char* atlasText, size_t atlasLength, const char* directory, const std::string& text,
                            void* request)
{
    // The kit takes lengths as int, so a longer text is refused before the casts below could cut
    // it.
    if (atlasLength > size_t(INT32_MAX) || text.size() > size_t(INT32_MAX)) return false;
    // A background parse (request set) touches nothing of the main thread's.
    if (!request) Skeleton_InstallKit(), s_skeletonParsing = this;
    // The request travels as the atlas's rendererObject, where the page hook looks to tell a
    // background parse from a direct one.
    atlas = spAtlas_create(atlasText, int(atlasLength), directory, request);
    if (!request) s_skeletonParsing = nullptr;
    if (!atlas) return false;
    json = spSkeletonJson_create(atlas);
    if (!json) return false;
    json->scale = 1;
    skeletonData = spSkeletonJson_readSkeletonDataLength(json, text.data(), int(text.size()));
    return skeletonData != nullptr;
}

int32_t CSkeletonSprite::GetAtlasPageCount() const
{
    int32_t n = 0;
    for (const spAtlasPage* p = atlas ? atlas->pages : nullptr; p; p = p->next) ++n;
    return n;
}

// Walks the page list. An index that is negative or past the end falls back to the first page:
// with three pages, index 1 gives the second and index 5 the first. A page without a record gives
// -1, as does an atlas without pages.
int32_t CSkeletonSprite::GetAtlasPageTexture(int32_t index) const
{
    if (!atlas || !atlas->pages) return -1;
    const spAtlasPage* page = atlas->pages;
    for (int32_t i = 0; i < index && page; ++i) page = page->next;
    if (index <= 0 || !page) page = atlas->pages;
    const auto* record = static_cast<const SkeletonPageTexture*>(page->rendererObject);
    return record ? record->Texture() : -1;
}

// Names are added in the data's own order after whatever the list already holds; without a list or
// parsed data nothing is added. The skin, bone and slot lists below work the same way.
void CSkeletonSprite::ListAnimations(CDS_List* list) const
{
    if (!list || !skeletonData) return;
    for (int i = 0; i < skeletonData->animationsCount; ++i) SkeletonListAddText(list, skeletonData->animations[i]->name);
}

void CSkeletonSprite::ListSkins(CDS_List* list) const
{
    if (!list || !skeletonData) return;
    for (int i = 0; i < skeletonData->skinsCount; ++i) SkeletonListAddText(list, skeletonData->skins[i]->name);
}

void CSkeletonSprite::ListBones(CDS_List* list) const
{
    if (!list || !skeletonData) return;
    for (int i = 0; i < skeletonData->bonesCount; ++i) SkeletonListAddText(list, skeletonData->bones[i]->name);
}

void CSkeletonSprite::ListSlots(CDS_List* list) const
{
    if (!list || !skeletonData) return;
    for (int i = 0; i < skeletonData->slotsCount; ++i) SkeletonListAddText(list, skeletonData->slots[i]->name);
}

void CSkeletonSprite::ListSlotData(CDS_List* list) const
{
    if (!list || !skeletonData) return;
    for (int i = 0; i < skeletonData->slotsCount; ++i) {
        const spSlotData* slot = skeletonData->slots[i];
        const DSMapTriple triples[] = {
            {"name", 0, slot->name},
            {"bone", 0, slot->boneData->name},
            {"attachment", 0, slot->attachmentName ? slot->attachmentName : "(none)"},
        };
        // Each slot becomes a new map, and the list receives its id as a number. Nothing here
        // destroys these maps.
        SkeletonListAddNumber(list, DS_MapBuild(3, triples));
    }
}

// Collects the names used for the slot across all skins. The set merges repeats and sorts: "hat"
// in two skins and "cap" in one give cap, hat. An unknown slot, a null name or missing data gives
// an empty result.
std::vector<std::string> CSkeletonSprite::GetSlotAttachmentNames(const char* slot) const
{
    std::set<std::string> names;
    const int index = skeletonData && slot ? spSkeletonData_findSlotIndex(skeletonData, slot) : -1;
    if (index >= 0)
        for (int s = 0; s < skeletonData->skinsCount; ++s)
            for (const spSkinEntry* e = spSkin_getAttachments(skeletonData->skins[s]); e; e = e->next)
                if (e->slotIndex == index) names.insert(e->name);
    return {names.begin(), names.end()};
}

// The kind is tested before the cast, as only kind 2 marks the data as a CSkeletonSprite. Data
// that failed to parse gives null too, so callers need no validity check of their own.
CSkeletonSprite* SkeletonSprite_Of(const CSprite* sprite)
{
    if (!sprite || sprite->kind != 2) return nullptr;
    auto* data = static_cast<CSkeletonSprite*>(sprite->skeleton.get());
    return data && data->IsValid() ? data : nullptr;
}

// Binds the block's pages for the hook, parses, and attaches the data even when it is invalid;
// SkeletonSprite_Of then answers null for it. A format above the last known one is not parsed at
// all.
void SkeletonSprite_LoadFromBlock(CSprite& s, const SkeletonBlock& block)
{
    auto data = std::make_unique<CSkeletonSprite>();
    s.frameCount = kSkeletonFrameCount;
    if (block.format <= kSkeletonBlockLastFormat && !block.pages.empty()) {
        s_skeletonBindings.count = int32_t(block.pages.size());
        s_skeletonBindings.next = 0;
        s_skeletonBindings.pages = block.pages;
        // Every page starts without an entry, so one beyond the sprite's own entries stays that
        // way: with three pages and two entries, the third page has no texture.
        s_skeletonBindings.entries.assign(block.pages.size(), -1);
        // Single-page blocks bind no entry: their page has no texture.
        if (block.format >= 2)
            for (size_t i = 0; i < block.pages.size() && i < s.tpes.size(); ++i) s_skeletonBindings.entries[i] = s.tpes[i];
        data->Parse(block.atlas.data(), block.atlas.size(), "", block.json);
        // Back to 0 at once, or the next atlas read from files would take its pages from this
        // block's table.
        s_skeletonBindings.count = 0;
    } else if (block.format <= kSkeletonBlockLastFormat) {
        // With no page table the count is still 0, so the hook looks for the page images as files,
        // with an empty directory.
        data->Parse(block.atlas.data(), block.atlas.size(), "", block.json);
    }
    if (!data->IsValid()) {
        char text[1024];
        // Formatted into a separate buffer before the kit's last error is replaced, since that
        // error is part of the new text. A text too long for the buffer is cut.
        std::snprintf(text, sizeof text, "Spine Error Detected: %s - %s\n", s.name ? s.name : "",
                      spKit_getLastError());
        spKit_setLastError(text);
        s_skeletonLastError = text;
        ++s_skeletonErrorCount;
        const std::string bar(77, '!');
        g_DebugConsole.Output("%s\n%s\n%s%s\n%s\n", bar.c_str(), bar.c_str(), text, bar.c_str(), bar.c_str());
    }
    s.skeleton = std::move(data);
}

// The directory keeps its trailing separator, so directory + base + extension is a full path. Both
// slash styles count.
void SkeletonSprite_SplitPath(const char* path, std::string& directory, std::string& base)
{
    const std::string p = path ? path : "";
    const size_t separator = p.find_last_of("\\/");
    const size_t start = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = p.find_last_of('.');
    // A dot counts only inside the file name: "a.b/hero" gives "a.b/" and "hero", not a cut at the
    // folder's dot. Only the last extension goes, so "hero.v2.json" gives "hero.v2".
    const size_t end = dot != std::string::npos && dot >= start ? dot : p.size();
    directory = p.substr(0, start);
    base = p.substr(start, end - start);
}

// Reads both files and parses into separate data, so the sprite is left untouched on each path
// that returns false.
bool SkeletonSprite_LoadFromFile(CSprite& s, const char* path)
{
    std::string directory, base;
    SkeletonSprite_SplitPath(path, directory, base);
    SandboxBlock atlasBytes, jsonBytes;
    size_t atlasSize = 0, jsonSize = 0;
    if (!LoadSave_ReadFromEither((directory + base + ".atlas").c_str(), atlasBytes, &atlasSize) ||
        !LoadSave_ReadFromEither((directory + base + ".json").c_str(), jsonBytes, &jsonSize))
        return false;
    auto data = std::make_unique<CSkeletonSprite>();
    s_skeletonBindings.count = 0;
    const std::string text(static_cast<const char*>(jsonBytes.get()), jsonSize);
    // The result is kept rather than acted on at once, so the first region and page are printed
    // even when only the JSON failed.
    const bool parsed = data->Parse(static_cast<const char*>(atlasBytes.get()), atlasSize, directory.c_str(), text);
    if (data->atlas && data->atlas->regions && data->atlas->pages) {
        const spAtlasRegion* r = data->atlas->regions;
        const spAtlasPage* p = data->atlas->pages;
        g_DebugConsole.Output("First region name: %s, x: %d, y: %d\n", r->name, r->x, r->y);
        g_DebugConsole.Output("First page name: %s, size: %d, %d\n", p->name, p->width, p->height);
    }
    if (!parsed) {
        // The JSON reader's own message is preferred; when the atlas failed there is no reader,
        // and the kit's last error is used.
        g_DebugConsole.Output("Error: %s\n", data->json && data->json->error ? data->json->error : spKit_getLastError());
        return false;
    }
    if (data->skeletonData->defaultSkin)
        g_DebugConsole.Output("Default skin name: %s\n", data->skeletonData->defaultSkin->name);
    SkeletonSprite_Adopt(s, std::move(data));
    return true;
}

// Replaces whatever the sprite was. The name and index identify its slot, so they are carried
// across Clear.
void SkeletonSprite_Adopt(CSprite& s, std::unique_ptr<CSkeletonSprite> data)
{
    const char* name = s.name;
    const int32_t index = s.index;
    s.Clear();
    s.name = name, s.index = index;
    // Taken before the move empties the pointer, because sizing the sprite still needs the data.
    CSkeletonSprite* kept = data.get();
    s.skeleton = std::move(data);
    s.kind = 2;
    s.frameCount = kSkeletonFrameCount;
    s.bboxMode = 1;
    s.collisionKind = 0;
    SkeletonSizeFromSetupPose(s, kept);
}

namespace {

// A new struct in the cell.
VVObjectBase* SkeletonInfoStruct(RValue* cell)
{
    RValue_NewStruct(cell);
    InitStructObject(cell->obj);
    return cell->obj;
}

// An array of n cells, each filled by fill(cell, i), as the member.
template <typename Fill>
void SkeletonInfoArray(VVObjectBase* info, const char* key, int32_t n, Fill&& fill)
{
    RValue list;
    list.flags = 0;
    RValue_NewArray(&list, n);
    for (int32_t i = 0; i < n; ++i) fill(list.arr->ItemAt(i), i);
    info->AddRValue(key, &list);
    RValue_FreeIfRef(&list);
}

void SkeletonInfoNames(VVObjectBase* info, const char* key, int32_t n, const char* (*name)(const spSkeletonData*, int),
                       const spSkeletonData* data)
{
    SkeletonInfoArray(info, key, n, [&](RValue* cell, int32_t i) { RValue_InitString(cell, name(data, i)); });
}

void SkeletonInfoBones(VVObjectBase* info, const spSkeletonData* data)
{
    SkeletonInfoArray(info, "bones", data->bonesCount, [&](RValue* cell, int32_t i) {
        const spBoneData* b = data->bones[i];
        VVObjectBase* o = SkeletonInfoStruct(cell);
        RValue parent;
        parent.flags = 0;
        // A root bone has no parent, and its member is undefined rather than an empty name.
        if (b->parent) RValue_InitString(&parent, b->parent->name);
        else RValue_InitUndefined(&parent);
        o->AddRValue("parent", &parent);
        RValue_FreeIfRef(&parent);
        o->AddString("name", b->name);
        o->AddReal("index", b->index);
        o->AddReal("length", b->length);
        o->AddReal("x", b->x);
        o->AddReal("y", b->y);
        o->AddReal("rotation", b->rotation);
        o->AddReal("scale_x", b->scaleX);
        o->AddReal("scale_y", b->scaleY);
        o->AddReal("shear_x", b->shearX);
        o->AddReal("shear_y", b->shearY);
        o->AddReal("transform_mode", double(b->transformMode));
    });
}

void SkeletonInfoSlots(VVObjectBase* info, const CSkeletonSprite& skeleton, const spSkeletonData* data)
{
    SkeletonInfoArray(info, "slots", data->slotsCount, [&](RValue* cell, int32_t i) {
        const spSlotData* d = data->slots[i];
        VVObjectBase* o = SkeletonInfoStruct(cell);
        o->AddString("name", d->name);
        o->AddReal("index", d->index);
        o->AddString("bone", d->boneData ? d->boneData->name : "(none)");
        o->AddString("attachment", d->attachmentName ? d->attachmentName : "(none)");
        o->AddReal("red", d->color.r);
        o->AddReal("green", d->color.g);
        o->AddReal("blue", d->color.b);
        o->AddReal("alpha", d->color.a);
        o->AddReal("blend_mode", double(d->blendMode));
        // The four dark members exist only for a slot with a dark colour, so a reader has to test
        // for them first.
        if (d->darkColor) {
            o->AddReal("dark_red", d->darkColor->r);
            o->AddReal("dark_green", d->darkColor->g);
            o->AddReal("dark_blue", d->darkColor->b);
            o->AddReal("dark_alpha", d->darkColor->a);
        }
        // Held in a local so the strings outlive the fill calls that read them. Each slot searches
        // every skin again.
        const std::vector<std::string> names = skeleton.GetSlotAttachmentNames(d->name);
        SkeletonInfoArray(o, "attachments", int32_t(names.size()),
                          [&](RValue* name, int32_t k) { RValue_InitString(name, names[size_t(k)].c_str()); });
    });
}

} // namespace

// Checks only the kind, not validity: data with an atlas but no skeleton still reports its pages,
// and the remaining members are then left out.
void SkeletonSprite_AddInfo(const CSprite& s, VVObjectBase* info)
{
    const auto* skeleton = s.kind == 2 ? static_cast<const CSkeletonSprite*>(s.skeleton.get()) : nullptr;
    if (!skeleton) return;
    const int32_t pages = skeleton->GetAtlasPageCount();
    info->AddReal("num_atlas", pages);
    SkeletonInfoArray(info, "atlas_textures", pages,
                      [&](RValue* cell, int32_t i) { RValue_InitReal(cell, skeleton->GetAtlasPageTexture(i)); });
    info->AddBool("premultiplied", skeleton->premultiplied);
    const spSkeletonData* data = skeleton->skeletonData;
    if (!data) return;
    SkeletonInfoNames(info, "animation_names", data->animationsCount,
                      [](const spSkeletonData* d, int i) -> const char* { return d->animations[i]->name; }, data);
    SkeletonInfoNames(info, "skin_names", data->skinsCount,
                      [](const spSkeletonData* d, int i) -> const char* { return d->skins[i]->name; }, data);
    SkeletonInfoBones(info, data);
    SkeletonInfoSlots(info, *skeleton, data);
}

int32_t SkeletonSprite_ErrorCount() { return s_skeletonErrorCount; }
// The pointer is into the stored string, so the next failed block load may invalidate it.
const char* SkeletonSprite_LastError() { return s_skeletonLastError.c_str(); }
