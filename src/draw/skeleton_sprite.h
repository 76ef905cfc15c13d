// Skeleton sprites (kind 2): the skeleton data the kit reads from the JSON
// text, the atlas it reads from the atlas text, the JSON reader and the
// clipper shared by every draw of the sprite; loading from the data file's
// skeleton block and from a pair of files (".atlas" beside ".json") through
// the file sandbox; the atlas page hooks; the page queries and name lists.
//
// Invariants:
// - A sprite's skeleton data lives in its `skeleton` attachment and is valid
//   when the reader, the data and the atlas are all set; every skeleton
//   instance made from it is freed before it (the instance holds a pointer).
// - Pages from the data file are bound to their texture-page entries and
//   never unload a texture; pages read from files own theirs.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/sprites.h"

struct spAtlas;
struct spAtlasPage;
struct spSkeletonClipping;
struct spSkeletonData;
struct spSkeletonJson;
class CDS_List;
struct SkeletonBlock;
struct DecodedImage;

// Frame count of every skeleton sprite.
constexpr int32_t kSkeletonFrameCount = 2147483647;

// The renderer object of an atlas page: its texture-page entry (pages from
// the data file), else its own texture id (-1 none).
struct SkeletonPageTexture {
    int32_t entry = -1;
    int32_t textureId = -1;
    bool borrowed = false;
    // The page's texture id (the entry's page, else textureId).
    int32_t Texture() const;
};

class CSkeletonSprite : public SkeletonSource {
public:
    CSkeletonSprite() = default;
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
    ~CSkeletonSprite() override { Free(); }

    spSkeletonJson* json = nullptr;
    spSkeletonData* skeletonData = nullptr;
    spAtlas* atlas = nullptr;
    spSkeletonClipping* clipper = nullptr; // made on the first clipping draw
    bool premultiplied = false;
    // The renderer objects of the atlas's pages (the pages point at them).
    std::vector<std::unique_ptr<SkeletonPageTexture>> pageTextures;
    SkeletonPageTexture* AddPageTexture(const SkeletonPageTexture& record);

    bool IsValid() const override { return json && skeletonData && atlas; }
    const void* Source() const override { return skeletonData; }
    // A skeleton instance of this data (the world's collision skeleton).
    std::unique_ptr<SkeletonCollider> NewSkeleton() const override;
    // Through a temporary skeleton instance of this data.
    float AnimationFrames(const CSprite* sprite) const override;
    // Skeleton data, reader, clipper, atlas (its own page textures unloaded).
    void Free();
    // Parses the two texts; pages bind through the page table or files, or,
    // with a background request (any thread), are noted in the request.
    bool Parse(const char* atlasText, size_t atlasLength, const char* directory, const std::string& json,
               void* request = nullptr);

    int32_t GetAtlasPageCount() const;
    // Page i's texture (i <= 0 or past the end: the first page), -1 when none.
    int32_t GetAtlasPageTexture(int32_t page) const;
    void ListAnimations(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    // One new ds_map {"name", "bone", "attachment" or "(none)"} per slot.
    void ListSlotData(CDS_List* list) const;
    // Sorted distinct names of the attachments any skin has for the slot.
    std::vector<std::string> GetSlotAttachmentNames(const char* slot) const;
};

// The sprite's skeleton data when it is a valid skeleton sprite, else null.
CSkeletonSprite* SkeletonSprite_Of(const CSprite* sprite);

// The kit's allocator (the memory manager) and page hooks.
void Skeleton_InstallKit();

// A kind-2 record's block: the sprite's `tpes` are its atlas pages. Invalid
// data prints the "Spine Error Detected" block and is kept (not valid).
void SkeletonSprite_LoadFromBlock(CSprite& sprite, const SkeletonBlock& block);

// The pair of files of a ".json" path ("<dir><base>.atlas", "<dir><base>.json",
// each from the save area, else the game folder); page images are read the
// same way and decoded at once. On success the sprite becomes a skeleton
// sprite sized and boxed from the setup pose; false leaves it as it was.
bool SkeletonSprite_LoadFromFile(CSprite& sprite, const char* path);

// Makes the sprite a skeleton sprite of the data (cleared first, name and
// index kept), sized and boxed from the setup pose.
void SkeletonSprite_Adopt(CSprite& sprite, std::unique_ptr<CSkeletonSprite> data);

// Decodes an atlas page image: "RAW " (tag, width, height, a word not used,
// then the RGBA texels), GIF, PNG, JPEG or the page codec's two forms;
// false for any other data or damage. Any thread.
bool SkeletonPage_Decode(const uint8_t* data, size_t size, DecodedImage& out);

// sprite_get_info's keys of a skeleton sprite: "num_atlas", "atlas_textures",
// "premultiplied", then, with skeleton data, "animation_names", "skin_names",
// "bones" and "slots" (setup-pose values).
class VVObjectBase;
void SkeletonSprite_AddInfo(const CSprite& sprite, VVObjectBase* info);

// Splits a path into directory (up to and with the last separator) and base
// name (without an extension after that separator).
void SkeletonSprite_SplitPath(const char* path, std::string& directory, std::string& base);

// Skeleton data errors met while loading the data file, and the last text.
int32_t SkeletonSprite_ErrorCount();
const char* SkeletonSprite_LastError();
