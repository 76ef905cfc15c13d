/*
 * Loads the pages of texture groups as state machines, so that file reads and decodes can run as
 * jobs while the game goes on. A group request makes one texture request per listed page;
 * TextureLoadManager_Update moves queued requests one state per call, and the others run to their
 * end inside the call that made them. Jobs find their request by id under the manager's lock and
 * answer only while it waits for them. Group requests watch the group's loaded, fetched and failed
 * flags, not their page requests. The table is read first, then TextureGroup_MapTextures turns its
 * ids into page ids.
 */
#include "gfx/texture_group.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <strings.h>

#include "builtins/sandbox.h"
#include "gfx/image_request.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/texture_group_builtins.h"
#include "gfx/texture_page_data.h"
#include "gfx/vertex_batch.h"
#include "platform/console.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "runner/data_file.h"

namespace {

// Texture request states.
enum : int32_t {
    // The order matters: TextureRunAtOnce takes every state from kTexNoPage up as a failure, and
    // TextureStep sends those through its default case. A new failure state belongs after
    // kTexNoPage, a new normal one before it.
    kTexStart = 0, kTexRead = 1, kTexReading = 2, kTexDecode = 3, kTexDecoding = 4, kTexMake = 5,
    kTexMakeDecoded = 6, kTexUpload = 7, kTexDone = 8, kTexCancelled = 9, kTexFinished = 10,
    kTexNoPage = 11, kTexFailed = 12, kTexDecodeFailed = 13
};
// Group request states.
enum : int32_t { kGrpStart = 0, kGrpWait = 1, kGrpDone = 2, kGrpCancelled = 3, kGrpFinished = 4, kGrpBad = 5, kGrpFailed = 6 };

// Groups the runtime keeps for itself: always loaded on demand, never listed.
bool ReservedName(const std::string& name) { return name.compare(0, 6, "__VV__") == 0; }

using SharedBytes = std::shared_ptr<std::vector<uint8_t>>;

struct TextureRequest {
    int32_t id = 0;
    int32_t texture = -1;
    // Also make the device texture. Without it the request stops once the page owns a texture that
    // still holds its encoded blob.
    bool upload = false;
    std::string fileName;
    std::atomic<int32_t> state{kTexStart};
    // Only a mark: the next step that looks at it ends the request. One that waits for a job stays
    // in the list until the job has answered.
    bool cancelled = false;
    SharedBytes data;      // written by the read job under the lock
    DecodedImage pixels;   // written by the decode job under the lock
};

struct GroupRequest {
    int32_t id = 0;
    int32_t group = -1;
    // The group must also have its device textures before the request counts as done; passed on to
    // each page request as upload.
    bool fetch = false;
    int32_t state = kGrpStart;
    bool cancelled = false;
};

struct LoadManager {
    // Held by pointer, so a request keeps its address when the list grows during a step.
    std::vector<std::unique_ptr<TextureRequest>> textures;
    std::vector<std::unique_ptr<GroupRequest>> groups;
    int32_t nextTexture = 0, nextGroup = 0;
    // The loading steps below do not consult this or the next two settings; whether a load is
    // queued comes from the caller's argument.
    bool implicitLoading = true;
    bool asynchronous = true;
    int32_t fallbackSprite = -1;
    // Must be recursive: TextureLoadManager_RequestGroup, for one, holds it while
    // TextureLoadManager_FindGroupRequest takes it again. It guards the two request lists and what
    // the jobs write into a request.
    Mutex lock{"TextureLoadMutex"};
    std::vector<TextureGroup> table;
    std::vector<ImageLoadedEvent> imageEvents; // kept: a steady frame allocates nothing
};
LoadManager& LoadMgr()
{
    // Made on the first call, which C++ keeps to one construction even when several threads arrive
    // together.
    static LoadManager manager;
    return manager;
}

int32_t NextRequestId(int32_t& counter)
{
    const int32_t id = counter;
    counter = counter == INT32_MAX ? 0 : counter + 1; // wraps to 0, never negative
    return id;
}

// The caller holds the lock. Null means the request is gone, which a late job has to expect.
TextureRequest* FindTextureRequest(int32_t id)
{
    for (auto& r : LoadMgr().textures)
        if (r->id == id) return r.get();
    return nullptr;
}

// ---- jobs ----

struct ReadJob {
    // An id and not a pointer, since the request may be erased while the file is being read.
    int32_t request;
    std::string path;
};

void ReadJobRun(void* argument)
{
    // Takes over the job that TextureStep released at submission, so that each return below frees
    // it.
    std::unique_ptr<ReadJob> job(static_cast<ReadJob*>(argument));
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    SandboxBlock block;
    size_t size = 0;
    // The read happens before the lock is taken, so a slow disk does not hold up the main thread.
    // An empty file counts as a failed read.
    const bool ok = LoadSave_ReadWholeFile(job->path.c_str(), block, &size) && size > 0;
    if (ok) bytes->assign(static_cast<const uint8_t*>(block.get()), static_cast<const uint8_t*>(block.get()) + size);
    MutexGuard guard(LoadMgr().lock);
    TextureRequest* r = FindTextureRequest(job->request);
    // The answer is dropped when the request is gone or no longer waits for a read.
    if (r == nullptr || r->state.load() != kTexReading) return;
    if (!ok) {
        r->state.exchange(kTexFailed);
        return;
    }
    r->data = std::move(bytes);
    // Only an upload needs pixels now, so only then is a decode worth a job. Otherwise the page
    // just takes the encoded blob.
    r->state.exchange(r->upload ? kTexDecode : kTexMake);
}

struct DecodeJob {
    int32_t request;
    // Shared with the request, so the bytes outlive a TextureLoadManager_Shutdown that clears the
    // request in the middle of a decode.
    SharedBytes data; // kept alive while the job decodes
};

void DecodeJobDone(DecodedImage& image, void* user)
{
    std::unique_ptr<DecodeJob> job(static_cast<DecodeJob*>(user));
    MutexGuard guard(LoadMgr().lock);
    TextureRequest* r = FindTextureRequest(job->request);
    if (r == nullptr || r->state.load() != kTexDecoding) return;
    // An image without pixels is how a failed decode shows. It must be tested before the move
    // below empties the image.
    const bool ok = !image.pixels.empty();
    r->pixels = std::move(image);
    r->state.exchange(ok ? kTexMakeDecoded : kTexDecodeFailed);
}

// ---- texture requests ----

// The page file's name: "%s/%s_%d%s", "%s_%d%s" or "texture_%d.vvtex".
std::string PageFileName(const TexturePage* p)
{
    // With directory "a", name "b", file number 2 and extension ".x" this gives "a/b_2.x", and
    // "b_2.x" without a directory. Names longer than 259 characters are cut by snprintf.
    char name[260];
    const TextureGroup* g = TextureGroup_Get(p->group);
    if (g && !g->directory.empty())
        std::snprintf(name, sizeof name, "%s/%s_%d%s", g->directory.c_str(), g->name.c_str(), p->fileNumber,
                      g->extension.c_str());
    else if (g)
        std::snprintf(name, sizeof name, "%s_%d%s", g->name.c_str(), p->fileNumber, g->extension.c_str());
    else
        std::snprintf(name, sizeof name, "texture_%d.vvtex", p->dataIndex);
    return name;
}

// The blocking read on the calling thread. On failure, which includes an empty file, out keeps its
// old value.
bool PageFileReadNow(const char* folder, const std::string& name, SharedBytes& out)
{
    char path[kSandboxMaxPath];
    SandboxBlock block;
    size_t size = 0;
    if (!Sandbox_MapInto(folder, name.c_str(), path, true) || !LoadSave_ReadWholeFile(path, block, &size) ||
        size == 0)
        return false;
    out = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(block.get()),
                                                 static_cast<const uint8_t*>(block.get()) + size);
    return true;
}

// A borrowed texture does not count as the page's own, so a page that only has a lent one still
// gets loaded. Accepts null.
bool RequestPageOwnsTexture(const TexturePage* p) { return p && p->texture && !p->borrowed; }

// The page takes the decoded blob as its texture (the blob now belongs to it).
bool MakePageTexture(TextureRequest* r, TexturePage* p)
{
    TextureDecodeReport report;
    GRTexture* t = TexturePageData_Decode(nullptr, 0, false, &report, r->data.get());
    // Dropped on failure too, so a request that comes through here has no data left for a second
    // try.
    r->data.reset();
    if (t == nullptr) return false; // no known format
    t->pageId = r->texture;
    // A blob that stores its own mip levels keeps them. Otherwise the page's setting is put on the
    // texture before its device objects are made, because they are built from it.
    if (p->mips != 0 && !(t->flags & kTextureStoredMips)) {
        t->flags |= kTextureWantsMips;
        t->mipCount = p->mips;
    }
    Texture_SetPageTexture(p, t, report.width, report.height);
    return true;
}

// One step; answers whether the request finished successfully so far.
void TextureStep(TextureRequest* r, bool queued)
{
    // Looked up anew at each step, since the page may have gone between two updates. The caller
    // holds the lock.
    TexturePage* p = Texture_GetEntry(r->texture);
    const int32_t state = r->state.load();
    int32_t next = state;
    switch (state) {
    case kTexStart: next = p ? kTexRead : kTexNoPage; break;
    case kTexRead:
        // Cancellation is tested before the page, so a cancelled request ends as cancelled even if
        // its page has gone, and is not recorded as a load failure.
        if (r->cancelled) next = kTexCancelled;
        else if (p == nullptr) next = kTexNoPage;
        else if (RequestPageOwnsTexture(p)) next = r->upload ? kTexUpload : kTexDone;
        else {
            r->fileName = PageFileName(p);
            // A file in the save area stands for the game folder's, even when it cannot be read.
            if (LoadSave_ExistsInSaveArea(r->fileName.c_str())) {
                // Read on the calling thread even for a queued request. Only a queued upload goes
                // on to the decode job; a request run at once must go to kTexMake, as it cannot
                // wait for a job.
                if (!PageFileReadNow(Sandbox_SaveArea(), r->fileName, r->data)) next = kTexFailed;
                else next = (!queued || !r->upload) ? kTexMake : kTexDecode;
            } else if (queued) {
                char path[kSandboxMaxPath];
                // A read that cannot be started (no workers) fails the page.
                if (g_pJobManager == nullptr || !Sandbox_MapInto(Sandbox_GameFolder(), r->fileName.c_str(), path, true)) {
                    next = kTexFailed;
                } else {
                    auto job = std::make_unique<ReadJob>(ReadJob{r->id, path});
                    // The state is set before the job is submitted, because ReadJobRun ignores a
                    // request that is not in kTexReading.
                    r->state.exchange(kTexReading);
                    if (g_pJobManager->Submit(&ReadJobRun, job.get()) < 0) next = kTexFailed;
                    else {
                        // From here the job frees itself in ReadJobRun. When Submit refuses, the
                        // unique_ptr still owns it and frees it.
                        job.release();
                        // Returns past the exchange at the end, which would put the old state back
                        // over kTexReading and make the job's answer be dropped.
                        return;
                    }
                }
            } else {
                next = PageFileReadNow(Sandbox_GameFolder(), r->fileName, r->data) ? kTexMake : kTexFailed;
            }
        }
        break;
    case kTexReading:
    case kTexDecoding: return; // a job answers
    case kTexDecode:
        if (r->cancelled) next = kTexCancelled;
        else if (p == nullptr) next = kTexNoPage;
        else if (RequestPageOwnsTexture(p)) next = r->upload ? kTexUpload : kTexDone;
        else if (!r->data) next = kTexFailed;
        else {
            // Only these four formats are handed to a decode job. Any other goes to kTexMake and
            // is left to TexturePageData_Decode.
            const BlobFormat f = TexturePageData_Format(r->data->data(), r->data->size());
            next = kTexMake;
            if (f == BlobFormat::PNG || f == BlobFormat::PageCodec || f == BlobFormat::GIF || f == BlobFormat::JPEG) {
                auto job = std::make_unique<DecodeJob>(DecodeJob{r->id, r->data});
                // As with the read, the waiting state comes first so that DecodeJobDone accepts
                // the answer, and a successful start returns without touching the state again.
                r->state.exchange(kTexDecoding);
                if (Image_DecodeAsync(job->data->data(), job->data->size(), &DecodeJobDone, job.get(), -1)) {
                    job.release();
                    return;
                }
                next = kTexMake; // the main thread decodes it
            }
        }
        break;
    case kTexMake:
    case kTexMakeDecoded:
        if (r->cancelled) next = kTexCancelled;
        else if (p == nullptr) next = kTexNoPage;
        // A page that got its own texture meanwhile still gets its device
        // texture when this request uploads (decoded pixels are dropped).
        else if (RequestPageOwnsTexture(p)) next = state == kTexMake && r->upload ? kTexUpload : kTexDone;
        else if (!r->data) next = kTexFailed;
        else {
            if (Texture_DebugLevel() != 0)
                g_DebugConsole.Output("Loaded texture - %s - %d(%08x)\n", r->fileName.c_str(), int32_t(r->data->size()),
                                      uint32_t(r->data->size()));
            // Moves only the pixel bytes out of the request; width and height are plain numbers
            // and remain readable on the next line.
            std::vector<uint8_t> pixels = std::move(r->pixels.pixels);
            const int32_t w = r->pixels.width, h = r->pixels.height;
            if (!MakePageTexture(r, p)) next = kTexFailed;
            else if (state == kTexMakeDecoded && !pixels.empty()) {
                // The page keeps the blob for remaking its device texture later, while the first
                // one is built from the job's pixels without a second decode. That already is the
                // upload, so kTexUpload is skipped.
                GR_Texture_CreateWithPixels(p->texture, pixels.data(), w, h);
                next = kTexDone;
            } else next = r->upload ? kTexUpload : kTexDone;
        }
        break;
    case kTexUpload:
        if (r->cancelled) next = kTexCancelled;
        else {
            if (RequestPageOwnsTexture(p)) GR_Texture_EnsureCreated(p->texture);
            next = kTexDone;
        }
        break;
    case kTexDone:
    case kTexCancelled:
        // Group requests learn of progress only through the group's flags, so these are refreshed
        // before the request disappears.
        Texture_RefreshGroupStatus(r->texture);
        next = kTexFinished;
        break;
    case kTexFinished: return;
    default: // failures
        if (p) {
            // A value other than 0 makes TextureGroup_RefreshStatus mark the group failed, which
            // ends a group request that waits on it.
            p->loadFailure = -1;
            Texture_RefreshGroupStatus(r->texture);
        }
        next = kTexFinished;
        break;
    }
    r->state.exchange(next);
}

// Runs a request to its end (not queued); whether it succeeded.
bool TextureRunAtOnce(TextureRequest* r)
{
    // The longest path, from kTexStart through read, make, upload and done, takes five steps, so
    // 64 is only a stop against endless looping. The state is looked at before each step because
    // the step turns a failure into kTexFinished, which would hide it.
    bool ok = true;
    for (int guard = 0; guard < 64 && r->state.load() != kTexFinished; ++guard) {
        const int32_t s = r->state.load();
        if (s >= kTexNoPage) ok = false;
        TextureStep(r, false);
    }
    return ok;
}

// ---- group requests ----

void GroupStep(GroupRequest* r, bool queued)
{
    // The table can be replaced while a request waits, so the group is fetched by index at each
    // step and may be null.
    TextureGroup* g = TextureGroup_Get(r->group);
    switch (r->state) {
    case kGrpStart:
        if (g == nullptr) {
            r->state = kGrpBad;
            break;
        }
        for (int32_t id : g->textures) {
            if (id < 0 || id >= Texture_TableCount()) continue;
            auto t = std::make_unique<TextureRequest>();
            t->id = NextRequestId(LoadMgr().nextTexture);
            t->texture = id;
            t->upload = r->fetch;
            if (queued) {
                // The first step only checks that the page exists; the file is touched at the next
                // update. This keeps queuing a large group cheap.
                TextureStep(t.get(), true);
                LoadMgr().textures.push_back(std::move(t));
            } else {
                TextureRunAtOnce(t.get());
            }
        }
        r->state = kGrpWait;
        break;
    // Failure is tested before success. A fetch request also waits for the device textures, while
    // a plain one is content when each page owns its texture.
    case kGrpWait:
        if (r->cancelled) r->state = kGrpCancelled;
        else if (g == nullptr) r->state = kGrpBad;
        else if (g->failed) r->state = kGrpFailed;
        else if (g->loaded && (!r->fetch || g->fetched)) r->state = kGrpDone;
        else if (!queued) r->state = kGrpFailed; // run at once: it can only end here
        break;
    case kGrpDone:
    case kGrpCancelled:
    case kGrpBad:
    case kGrpFailed: r->state = kGrpFinished; break;
    default: break;
    }
}

// Processes a new group request, queued or at once; answers success.
bool GroupProcess(std::unique_ptr<GroupRequest> r, bool queued)
{
    if (queued) {
        // The first step runs here so that the page requests exist as soon as the call returns.
        // True then only means that the request was accepted, not that it will succeed.
        GroupStep(r.get(), true);
        LoadMgr().groups.push_back(std::move(r));
        return true;
    }
    bool ok = true;
    // A request run at once needs three steps: start, wait, and the result turning into finished.
    // As with textures, the result is read before the step that replaces it.
    for (int guard = 0; guard < 16 && r->state != kGrpFinished; ++guard) {
        if (r->state == kGrpBad || r->state == kGrpFailed) ok = false;
        GroupStep(r.get(), false);
    }
    return ok;
}

// ---- TGIN ----

bool TginIntList(const DataView& v, uint32_t at, std::vector<int32_t>& out)
{
    out.clear();
    // Offset 0 stands for an absent list and gives an empty one.
    if (at == 0) return true;
    uint32_t count = 0;
    // The count is checked against the data before the resize, so a damaged count cannot ask for a
    // huge allocation. For a list at 100 with count 3, the 12 bytes from 104 must exist. The
    // product is 64 bits wide and cannot overflow.
    if (!v.U32(at, count) || !v.Has(uint64_t(at) + 4, 4ull * count)) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t x = 0;
        v.U32(uint64_t(at) + 4 + 4ull * i, x);
        out[i] = int32_t(x);
    }
    return true;
}

} // namespace

// ---- groups ----

int32_t TextureGroup_Count() { return int32_t(LoadMgr().table.size()); }

// The pointer leads into the table and is invalid once TextureGroup_ReadChunk replaces it or
// TextureGroup_FreeAll clears it. Any index outside the table gives null.
TextureGroup* TextureGroup_Get(int32_t index)
{
    auto& t = LoadMgr().table;
    return index >= 0 && index < int32_t(t.size()) ? &t[size_t(index)] : nullptr;
}

// Ignores case and takes the first match. The index is written only when a group is found, and may
// be null.
TextureGroup* TextureGroup_FindByName(const char* name, int32_t* index)
{
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < LoadMgr().table.size(); ++i)
        if (strcasecmp(LoadMgr().table[i].name.c_str(), name) == 0) {
            if (index) *index = int32_t(i);
            return &LoadMgr().table[i];
        }
    return nullptr;
}

// Gives the first group that lists the page, while TextureGroup_MapTextures stores the last one in
// the page. The two differ for a page listed twice.
TextureGroup* TextureGroup_FindByTexture(int32_t textureId)
{
    for (TextureGroup& g : LoadMgr().table)
        if (std::find(g.textures.begin(), g.textures.end(), textureId) != g.textures.end()) return &g;
    return nullptr;
}

void TextureGroup_RefreshStatus(int32_t group)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) return;
    // Starts from success and lets the pages take it away, so a group without pages counts as
    // loaded and fetched.
    g->loaded = g->fetched = true;
    g->failed = false;
    for (int32_t id : g->textures) {
        const TexturePage* p = Texture_GetEntry(id);
        if (p && p->loadFailure != 0) g->failed = true;
        if (!RequestPageOwnsTexture(p)) {
            g->loaded = g->fetched = false;
            break;
        }
        // Loaded asks for a texture of the page's own; fetched also asks for its device objects,
        // so a device release turns a fetched group back into a loaded one.
        if (!p->texture->device) g->fetched = false;
    }
}

// Gives -1 for no such group, 0 unloaded, 1 loading, 2 loaded, 3 fetched. A loaded group whose
// fetch is still running answers 2, not 1.
int32_t TextureGroup_GetStatus(int32_t group)
{
    const TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) return -1;
    if (g->fetched) return 3;
    if (TextureLoadManager_FindGroupRequest(group, false) >= 0) return g->loaded ? 2 : 1;
    return g->loaded ? 2 : 0;
}

bool TextureGroup_ReadChunk(const uint8_t* file, uint32_t size, uint32_t body, uint32_t)
{
    const DataView v(file, size);
    // Filled on the side and moved into the table at the end, so a damaged chunk returns false and
    // leaves the old table as it was.
    std::vector<TextureGroup> groups;
    uint32_t version = 0, count = 0;
    if (!v.U32(body, version)) return false;
    if (int32_t(version) > 1) {
        LoadMgr().table.clear();
        return true; // a later version: no groups
    }
    if (!v.U32(uint64_t(body) + 4, count) || !v.Has(uint64_t(body) + 8, 4ull * count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0, f[8] = {};
        v.U32(uint64_t(body) + 8 + 4ull * i, at);
        // An entry is eight 32-bit words: the offsets of name, directory and extension, the type,
        // then the offsets of the texture, sprite, font and tileset lists.
        if (!v.Has(at, 32)) return false;
        for (int k = 0; k < 8; ++k) v.U32(uint64_t(at) + 4u * uint32_t(k), f[k]);
        TextureGroup g;
        const char* texts[3] = {};
        for (int k = 0; k < 3; ++k)
            if (!v.Text(f[k], texts[k])) return false;
        g.name = texts[0] ? texts[0] : "";
        g.directory = texts[1] ? texts[1] : "";
        g.extension = texts[2] ? texts[2] : "";
        g.type = int32_t(f[3]);
        g.loaded = g.type == 0;
        if (!TginIntList(v, f[4], g.textures) || !TginIntList(v, f[5], g.sprites) || !TginIntList(v, f[6], g.fonts) ||
            !TginIntList(v, f[7], g.tilesets))
            return false;
        groups.push_back(std::move(g));
    }
    LoadMgr().table = std::move(groups);
    return true;
}

void TextureGroup_MapTextures(const int32_t* map, int32_t count)
{
    for (size_t gi = 0; gi < LoadMgr().table.size(); ++gi) {
        TextureGroup& g = LoadMgr().table[gi];
        for (int32_t& id : g.textures) {
            // Ids outside the map stay as they are. With a map of {5, 7}, id 1 becomes 7 and id 2
            // stays 2. A second call would map the results again, so this runs once per table.
            if (id >= 0 && id < count) id = map[id];
            if (TexturePage* p = Texture_GetEntry(id)) {
                p->group = int32_t(gi);
                p->reservedGroup = ReservedName(g.name);
            }
        }
    }
    // Runs after all ids are mapped, since the status is worked out from the pages. It can clear
    // the loaded flag of a Default group, which the loop below sets again.
    for (size_t gi = 0; gi < LoadMgr().table.size(); ++gi) TextureGroup_RefreshStatus(int32_t(gi));
    // A Default group stays loaded: its pages lie in the data file.
    for (TextureGroup& g : LoadMgr().table)
        if (g.type == 0) g.loaded = true;
}

void TextureGroup_FreeAll() { LoadMgr().table.clear(); }

const char* TextureGroup_StatusName(int32_t group)
{
    static const char* const kNames[] = {"Unknown", "Unloaded", "Loading", "Loaded", "Fetched"};
    // The status starts at -1, so adding 1 gives the index: -1 is "Unknown" and 3 is "Fetched". A
    // new status needs a name in the same place.
    return kNames[TextureGroup_GetStatus(group) + 1];
}

void TextureGroup_DrawInfo(const TextureGroupInfoText& text)
{
    const std::vector<TextureGroup>& table = LoadMgr().table;
    int32_t column = 200;
    // The status column is at least 200 wide and leaves 20 after the widest name. A name 250 wide
    // gives 270, so the statuses start at x = 280. Reserved groups count for the width although
    // they are not printed.
    for (const TextureGroup& g : table) column = std::max(column, text.width(g.name.c_str()) + 20);
    constexpr float kLeft = 10, kTop = 100;
    const float statusAt = kLeft + float(column);
    float y = kTop;
    text.print(kLeft, y, "Texture Group Info");
    y += 2 * text.lineHeight;
    text.print(kLeft, y, "Name:");
    text.print(statusAt, y, "Status:");
    for (size_t i = 0; i < table.size(); ++i) {
        if (ReservedName(table[i].name)) continue;
        y += text.lineHeight;
        text.print(kLeft, y, table[i].name.c_str());
        text.print(statusAt, y, TextureGroup_StatusName(int32_t(i)));
    }
}

// ---- the manager ----

Mutex& TextureLoadManager_Lock() { return LoadMgr().lock; }

void TextureLoadManager_Init() {}

void TextureLoadManager_Shutdown()
{
    MutexGuard guard(LoadMgr().lock);
    // Jobs still running find no request under their id and drop their answers. The id counters
    // are not reset, so a late answer does not hit a request made soon afterwards.
    LoadMgr().textures.clear();
    LoadMgr().groups.clear();
    ImageRequests_Clear();
}

bool TextureLoadManager_ImplicitLoading() { return LoadMgr().implicitLoading; }
void TextureLoadManager_SetImplicitLoading(bool on) { LoadMgr().implicitLoading = on; }
bool TextureLoadManager_Asynchronous() { return LoadMgr().asynchronous; }
void TextureLoadManager_SetAsynchronous(bool on) { LoadMgr().asynchronous = on; }
int32_t TextureLoadManager_FallbackSprite() { return LoadMgr().fallbackSprite; }
void TextureLoadManager_SetFallbackSprite(int32_t sprite) { LoadMgr().fallbackSprite = sprite; }

int32_t TextureLoadManager_PendingCount()
{
    MutexGuard guard(LoadMgr().lock);
    return int32_t(LoadMgr().textures.size() + LoadMgr().groups.size());
}

// With fetch set only a fetching request matches; without it either kind does. Cancelled requests
// are passed over, so a group can be requested again while its old request winds down.
int32_t TextureLoadManager_FindGroupRequest(int32_t group, bool fetch)
{
    MutexGuard guard(LoadMgr().lock);
    for (auto& r : LoadMgr().groups)
        if (r->group == group && (!fetch || r->fetch) && r->state != kGrpFinished && !r->cancelled) return r->id;
    return -1;
}

// True means that an upload of this page was already under way. False means that a new request was
// made, whatever came of it, even when it ran at once.
bool TextureLoadManager_RequestTexture(int32_t textureId, bool queued)
{
    MutexGuard guard(LoadMgr().lock);
    for (auto& r : LoadMgr().textures)
        if (r->texture == textureId && r->upload && !r->cancelled && r->state.load() != kTexFinished) return true;
    auto r = std::make_unique<TextureRequest>();
    r->id = NextRequestId(LoadMgr().nextTexture);
    r->texture = textureId;
    r->upload = true;
    if (queued) {
        TextureStep(r.get(), true);
        LoadMgr().textures.push_back(std::move(r));
    } else {
        TextureRunAtOnce(r.get());
    }
    return false;
}

bool TextureLoadManager_RequestGroup(int32_t group, bool queued)
{
    MutexGuard guard(LoadMgr().lock);
    if (TextureLoadManager_FindGroupRequest(group, true) >= 0) return true;
    auto r = std::make_unique<GroupRequest>();
    r->id = NextRequestId(LoadMgr().nextGroup);
    r->group = group;
    r->fetch = true;
    GroupProcess(std::move(r), queued);
    return false;
}

bool TextureLoadManager_LoadGroup(int32_t group, bool fetch, bool queued)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) {
        g_DebugConsole.Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->type == 0) {
        g_DebugConsole.Output("TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with "
                              "texturegroup_load() - \"%s\" is of type Default\n",
                              g->name.c_str());
        return true;
    }
    // A loaded group still goes on when a fetch is asked for and device textures are missing.
    if (g->loaded && (!fetch || g->fetched)) return true;
    MutexGuard guard(LoadMgr().lock);
    if (TextureLoadManager_FindGroupRequest(group, fetch) >= 0) return false; // still loading
    auto r = std::make_unique<GroupRequest>();
    r->id = NextRequestId(LoadMgr().nextGroup);
    r->group = group;
    r->fetch = fetch;
    const bool ok = GroupProcess(std::move(r), queued);
    if (queued) return ok;
    // Fetched again because the load ran in between. The answer comes from the group's flags, not
    // from the request's own result.
    g = TextureGroup_Get(group);
    return g && g->loaded && (!fetch || g->fetched);
}

void TextureLoadManager_CancelGroupLoads(int32_t group, bool alsoPages)
{
    MutexGuard guard(LoadMgr().lock);
    for (auto& r : LoadMgr().groups)
        if (r->group == group) r->cancelled = true;
    const TextureGroup* g = TextureGroup_Get(group);
    if (!alsoPages || g == nullptr) return;
    // Every page the group lists, also one that another group lists after it.
    for (auto& r : LoadMgr().textures)
        if (std::find(g->textures.begin(), g->textures.end(), r->texture) != g->textures.end()) r->cancelled = true;
}

// With alsoGroup the requests of the page's group are cancelled too, but the requests already made
// for its other pages go on.
void TextureLoadManager_CancelTextureLoads(int32_t textureId, bool alsoGroup)
{
    MutexGuard guard(LoadMgr().lock);
    for (auto& r : LoadMgr().textures)
        if (r->texture == textureId) r->cancelled = true;
    const TexturePage* p = Texture_GetEntry(textureId);
    if (!alsoGroup || p == nullptr) return;
    for (auto& r : LoadMgr().groups)
        if (r->group == p->group) r->cancelled = true;
}

bool TextureLoadManager_UnloadGroup(int32_t group)
{
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) {
        g_DebugConsole.Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->type == 0) {
        g_DebugConsole.Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                              g->name.c_str());
        return false;
    }
    MutexGuard guard(LoadMgr().lock);
    // Comes before the unloading, so that a pending request cannot load a page again after it was
    // dropped. The lock held here keeps jobs from answering in between.
    TextureLoadManager_CancelGroupLoads(group, true);
    GR_VertexBatch_Flush(); // the batch may still draw with the pages
    for (int32_t id : g->textures) {
        const TexturePage* p = Texture_GetEntry(id);
        if (p && p->inUse) Texture_Unload(id);
    }
    TextureGroup_RefreshStatus(group);
    return true;
}

namespace {

// Every texture and group request one step; the finished ones go.
void UpdateTexturesAndGroups()
{
    auto& textures = LoadMgr().textures;
    // Pages step before groups, so a group request sees in the same update what its pages have
    // just reached.
    for (auto& r : textures) TextureStep(r.get(), true);
    textures.erase(std::remove_if(textures.begin(), textures.end(),
                                  [](const auto& r) { return r->state.load() == kTexFinished; }),
                   textures.end());
    auto& groups = LoadMgr().groups;
    for (size_t i = 0; i < groups.size(); ++i) GroupStep(groups[i].get(), true);
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& r) { return r->state == kGrpFinished; }),
                 groups.end());
}

} // namespace

// To be called regularly, as queued requests do not move without it. An uploaded PNG page from the
// game folder needs at least four calls: start the read, start the decode, make the texture,
// finish.
void TextureLoadManager_Update()
{
    // The Image Loaded events are posted once the lock is given back.
    std::vector<ImageLoadedEvent>& events = LoadMgr().imageEvents;
    {
        MutexGuard guard(LoadMgr().lock);
        UpdateTexturesAndGroups();
        ImageRequests_Step(events);
    }
    ImageRequests_Post(events);
}
