// The background load of skeleton files; see the header.
#include "draw/skeleton_load_async.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builtins/sandbox.h"
#include "core/memory.h"
#include "draw/skeleton_sprite.h"
#include "gfx/image_decode.h"
#include "gfx/image_request.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "skeleton/skeleton_kit.h"
#include "world/sprites.h"

namespace {

constexpr int32_t kSkeletonPageTextureFormat = 6;
enum SkeletonText : int32_t { kAtlasText, kJsonText };

// The skeleton's part of its image request, under the manager's lock.
struct SkeletonRequestSide final : ImageRequestSide {
    std::string directory;
    std::string texts[2];
    // Text reads not back yet, plus one held by the start until it has
    // started them all; the parse is queued when it reaches 0.
    int32_t pending = 0;
    // The parse's result, adopted by the sprite at the fill.
    std::unique_ptr<CSkeletonSprite> data;
    std::vector<spAtlasPage*> pages;
};

// The pages the page hook notes while a worker parses the atlas.
struct SkeletonPageNotes {
    std::vector<spAtlasPage*> pages;
    std::vector<std::string> paths;
};

SkeletonRequestSide* SideOf(ImageLoadRequest* r)
{
    return r ? static_cast<SkeletonRequestSide*>(r->side.get()) : nullptr;
}

void SkeletonLoad_ParseJob(void* argument);

// The job's argument is the request id itself.
void SkeletonLoad_SubmitParse(int32_t request)
{
    void* argument = reinterpret_cast<void*>(intptr_t(request));
    if (!g_pJobManager || g_pJobManager->Submit(&SkeletonLoad_ParseJob, argument) < 0) SkeletonLoad_ParseJob(argument);
}

// A text is back (or counts as back with no data): stored when the request
// is still there, one read fewer; the last one queues the parse.
void SkeletonLoad_TextDone(int32_t request, int32_t which, std::string text)
{
    bool parse = false;
    {
        MutexGuard guard(TextureLoadManager_Lock());
        SkeletonRequestSide* side = SideOf(TextureLoadManager_FindImageRequest(request));
        if (!side) return;
        if (which >= 0) side->texts[which] = std::move(text);
        parse = --side->pending == 0;
    }
    if (parse) SkeletonLoad_SubmitParse(request);
}

struct SkeletonTextRead {
    int32_t request, which;
};

// The completion of a game-folder text read (a worker).
void SkeletonLoad_OnTextRead(void* block, uint32_t size, void* user)
{
    const std::unique_ptr<SkeletonTextRead> read(static_cast<SkeletonTextRead*>(user));
    std::string text;
    if (block) {
        text.assign(static_cast<const char*>(block), size);
        MEM_FREE(block);
    }
    SkeletonLoad_TextDone(read->request, read->which, std::move(text));
}

// The parse (a worker): the texts taken out of the request, the atlas and
// skeleton made outside the lock, the result handed back under it with the
// pages' image files, which the manager reads next.
void SkeletonLoad_ParseJob(void* argument)
{
    const auto request = int32_t(reinterpret_cast<intptr_t>(argument));
    std::string directory, atlas, json;
    {
        MutexGuard guard(TextureLoadManager_Lock());
        SkeletonRequestSide* side = SideOf(TextureLoadManager_FindImageRequest(request));
        if (!side) return;
        directory = side->directory;
        atlas = std::move(side->texts[kAtlasText]);
        json = std::move(side->texts[kJsonText]);
    }
    // A text that is missing or empty ends the load with status -4.
    const bool texts = !atlas.empty() && !json.empty();
    auto data = std::make_unique<CSkeletonSprite>();
    SkeletonPageNotes notes;
    std::string error;
    const bool parsed = texts && data->Parse(atlas.data(), atlas.size(), directory.c_str(), json, &notes);
    if (data->atlas) data->atlas->rendererObject = nullptr;
    if (texts && !parsed) error = data->json && data->json->error ? data->json->error : spKit_getLastError();

    MutexGuard guard(TextureLoadManager_Lock());
    ImageLoadRequest* r = TextureLoadManager_FindImageRequest(request);
    if (!r || r->state.load() != kImageRequestWaiting) return; // the data goes with this job
    SkeletonRequestSide* side = SideOf(r);
    if (!side) {
        r->state.store(kImageRequestNothing);
        return;
    }
    if (!parsed) {
        if (texts) r->message = "Error: " + error + "\n";
        r->state.store(kImageRequestNotLoaded);
        return;
    }
    side->data = std::move(data);
    side->pages = std::move(notes.pages);
    r->files.clear();
    for (std::string& path : notes.paths) {
        r->files.emplace_back();
        r->files.back().path = std::move(path);
    }
    r->state.store(kImageRequestRead);
}

// The fill (main thread): each noted page whose image decoded owns a texture
// of it ("RAW " pages, which no decode job reads, are taken from their
// bytes here), then the sprite becomes a skeleton sprite of the data.
bool SkeletonLoad_Fill(ImageLoadRequest& r)
{
    SkeletonRequestSide* side = SideOf(&r);
    CSprite* s = Sprite_FromIndex(r.sprite);
    if (!s || !side || !side->data || !side->data->IsValid()) return false;
    for (size_t i = 0; i < side->pages.size() && i < r.files.size(); ++i) {
        ImageRequestFile& file = r.files[i];
        DecodedImage& image = file.image;
        if (image.pixels.empty() && file.data && file.data->size() >= 4 && std::memcmp(file.data->data(), "RAW ", 4) == 0)
            SkeletonPage_Decode(file.data->data(), file.data->size(), image);
        if (image.pixels.empty()) continue;
        const int32_t id = Texture_CreateFromData(image.width, image.height, image.pixels.data(), image.pixels.size(),
                                                  kSkeletonPageTextureFormat);
        if (id >= 0) side->pages[i]->rendererObject = side->data->AddPageTexture({-1, id, false});
        image.Clear();
    }
    SkeletonSprite_Adopt(*s, std::move(side->data));
    return true;
}

} // namespace

int32_t SkeletonLoadAsync_Start(int32_t sprite, const char* path)
{
    Skeleton_InstallKit();
    auto r = std::make_unique<ImageLoadRequest>();
    r->sprite = sprite;
    r->fileName = path ? path : "";
    r->apply = &SkeletonLoad_Fill;
    auto side = std::make_unique<SkeletonRequestSide>();
    std::string base;
    SkeletonSprite_SplitPath(path, side->directory, base);
    const std::string names[2] = {side->directory + base + ".atlas", side->directory + base + ".json"};
    side->pending = 3;
    r->side = std::move(side);
    const int32_t id = ImageRequest_Queue(std::move(r));
    // The save area's texts at once, the game folder's on workers; a text in
    // neither place, or whose read cannot be queued, counts as read with no data.
    for (int32_t which : {kAtlasText, kJsonText}) {
        const char* name = names[which].c_str();
        if (LoadSave_ExistsInSaveArea(name)) {
            SandboxBlock bytes;
            size_t size = 0;
            std::string text;
            if (LoadSave_ReadFromSaveArea(name, bytes, &size)) text.assign(static_cast<const char*>(bytes.get()), size);
            SkeletonLoad_TextDone(id, which, std::move(text));
            continue;
        }
        auto read = std::make_unique<SkeletonTextRead>(SkeletonTextRead{id, which});
        if (LoadSave_ExistsInGameFolder(name) && LoadSave_ReadFileAsync(name, &SkeletonLoad_OnTextRead, read.get())) {
            read.release(); // the job's own now
            continue;
        }
        SkeletonLoad_TextDone(id, which, {});
    }
    SkeletonLoad_TextDone(id, -1, {}); // the start's own hold
    return id;
}

void SkeletonLoadAsync_NotePage(void* parse, spAtlasPage* page, const char* path)
{
    auto* notes = static_cast<SkeletonPageNotes*>(parse);
    notes->pages.push_back(page);
    notes->paths.emplace_back(path ? path : "");
}
