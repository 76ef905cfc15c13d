// Texture groups (TGIN) and the texture load manager: the pages of a
// Default group lie in the data file; the pages of a dynamic group lie in
// page files beside it and are read (and decoded) on the job workers when
// needed, and can be unloaded again. The manager advances its texture,
// group and image requests (gfx/image_request) one step per frame on the
// main thread.
//
// Invariants:
// - The request lists and counters are guarded by "TextureLoadMutex"; job
//   callbacks find a request by its id under the lock (a request freed
//   meanwhile is simply not found) and store their results and the next
//   state atomically.
// - Pages, groups and device textures change only on the main thread.
// - Page files are outside input: read only as regular files through the
//   file sandbox (save area first, then the game's folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Mutex;

struct TextureGroup {
    std::string name, directory, extension;
    int32_t type = 0;     // 0 Default (pages in the data file); 1 dynamic
    bool loaded = false;  // every listed page holds its own texture
    bool fetched = false; // and its device texture exists
    bool failed = false;  // some listed page failed to load
    std::vector<int32_t> textures; // texture ids (TXTR indices until mapped)
    std::vector<int32_t> sprites, fonts, tilesets;
};

int32_t TextureGroup_Count();
TextureGroup* TextureGroup_Get(int32_t index);
TextureGroup* TextureGroup_FindByName(const char* name, int32_t* index);
TextureGroup* TextureGroup_FindByTexture(int32_t textureId);
void TextureGroup_RefreshStatus(int32_t group);
// -1 bad index, 0 Unloaded, 1 Loading, 2 Loaded, 3 Fetched.
int32_t TextureGroup_GetStatus(int32_t group);
// Reads a TGIN chunk body (offsets absolute in the file); false when damaged.
bool TextureGroup_ReadChunk(const uint8_t* file, uint32_t size, uint32_t body, uint32_t length);
// Maps the textures lists from TXTR indices to texture ids and gives every
// listed page its group index and reserved-group flag.
void TextureGroup_MapTextures(const int32_t* dataIndexMap, int32_t count);
void TextureGroup_FreeAll();
// The status as the information screen names it: "Fetched", "Loading",
// "Loaded", "Unloaded", or "Unknown" for a bad index.
const char* TextureGroup_StatusName(int32_t group);
// The text routines the information screen prints with (the debug overlay's
// debug text, in window pixels): a text at a place, and a text's width.
struct TextureGroupInfoText {
    void (*print)(float x, float y, const char* text);
    int32_t (*width)(const char* text);
    float lineHeight;
};
// The "Texture Group Info" screen: a heading, then every group but the
// reserved "__VV__" ones with its status, names in a column at least 200 wide.
void TextureGroup_DrawInfo(const TextureGroupInfoText& text);

// The manager.
// Its lock, "TextureLoadMutex" (recursive): its request lists and the jobs' hand-overs.
Mutex& TextureLoadManager_Lock();
void TextureLoadManager_Init();
void TextureLoadManager_Shutdown(); // cancels and frees every request
bool TextureLoadManager_LoadGroup(int32_t group, bool fetch, bool queued);
bool TextureLoadManager_UnloadGroup(int32_t group);
void TextureLoadManager_Update();
bool TextureLoadManager_ImplicitLoading();
void TextureLoadManager_SetImplicitLoading(bool on);
bool TextureLoadManager_Asynchronous();
void TextureLoadManager_SetAsynchronous(bool on);
int32_t TextureLoadManager_FallbackSprite();
// The sprite shown while pages load (-1 none; texturegroup_set_mode).
void TextureLoadManager_SetFallbackSprite(int32_t sprite);
int32_t TextureLoadManager_PendingCount(); // texture + group requests listed
// Whether a request for the page (with the upload flag) or the group (with
// the fetch flag) is pending; makes and hands over a new one otherwise,
// queued or run to the end. Answers whether one was already pending.
bool TextureLoadManager_RequestTexture(int32_t textureId, bool queued);
bool TextureLoadManager_RequestGroup(int32_t group, bool queued);
int32_t TextureLoadManager_FindGroupRequest(int32_t group, bool fetch);
void TextureLoadManager_CancelGroupLoads(int32_t group, bool alsoPages);
void TextureLoadManager_CancelTextureLoads(int32_t textureId, bool alsoGroup);
