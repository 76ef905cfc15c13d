/*
 * Queues asynchronous buffer saves and loads and carries them out as request records. The builtins
 * and the Buffer_Queue functions turn each file into a node; nodes gather in pending lists while a
 * group is open, or go straight into a request posted to the asynchronous-event queue. There the
 * per-frame routine BaWork does the file work and marks the record finished, a completion routine
 * reports it, and BaCleanup lets go of what it still holds. The open group's flag, name and
 * pending lists are file-wide state shared by the builtins and the queue functions. Loads take a
 * user count on their buffer when queued, and each path that drops or finishes a load has to give
 * it back.
 */
#include "files/buffer_async.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_files.h"
#include "files/buffer_table.h"
#include "platform/console.h"
#include "platform/input_file.h"
#include "platform/job_manager.h"
#include "runner/async_events.h"

namespace
{

constexpr int32_t kSaveLoadEvent = 72;

// One file of a request. For a save, offset and size describe the slice already copied into data;
// for a load they are the caller's values, handed unchanged to the copy into the buffer.
struct AsyncFileNode {
    int32_t buffer = -1;
    std::string name;
    std::vector<uint8_t> data; // saves: the bytes taken when queued
    int32_t size = -1;
    int32_t offset = 0;
    bool skip = false;
};

// A shared request's file work, held by its request and by the worker that
// does it (the request may go before the worker ends). The name is mapped on
// the worker too: looking at a folder that other writes are changing can
// wait on the file system.
struct SharedFile {
    std::string name;
    std::shared_ptr<std::vector<uint8_t>> bytes;
    bool load = false;
    std::atomic<int32_t> state{0}; // 0 working, 1 done, 2 failed
};

// The file's bytes into out (a regular file of a bounded size, mapped save
// area first); false when it cannot be read.
bool BaReadInto(const char* name, std::vector<uint8_t>& out)
{
    char path[kSandboxMaxPath];
    InputFile file;
    // The size is checked before the resize below, so an oversized file is refused without
    // allocating for it.
    if (!LoadSave_MapExisting(path, sizeof path, name) || file.Open(path) != InputFile::kOpen ||
        file.Size() > static_cast<uint64_t>(kBufferMaxSize) || !MemoryManager::CanProvide(file.Size()))
        return false;
    out.resize(file.Size());
    // When this read fails, out has already been resized, so its content means nothing unless the
    // result is true.
    return file.ReadAt(0, out.data(), file.Size());
}

void BaSharedFileDo(SharedFile& f)
{
    const bool ok = f.load ? BaReadInto(f.name.c_str(), *f.bytes)
                           : LoadSave_WriteToSaveArea(f.name.c_str(), f.bytes->data(), f.bytes->size());
    f.bytes.reset(); // the request and the buffer hold them
    // Published last, with release order: whoever reads a non-zero state with acquire order also
    // sees the bytes read and the reference above already dropped.
    f.state.store(ok ? 1 : 2, std::memory_order_release);
}

// The record behind every request made here. The routines below cast the plain HTTP_REQ_CONTEXT
// pointer back to this type without a check, so they may be given only records made by
// BaMakeRequest.
struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    std::vector<AsyncFileNode> nodes;
    std::string groupName;
    bool isSave = false;
    int32_t result = 1; // 1 until a file fails, then 0
    int32_t error = 0;
    bool groupRequest = false;
    // Set when the group name is null or empty; BaPath then uses file names as they are instead of
    // putting a folder before them.
    bool noFolder = false;
    bool loadsHeld = true; // the load nodes' user counts are still held
    std::shared_ptr<std::vector<uint8_t>> shared; // a shared request's bytes
    std::shared_ptr<SharedFile> work;            // its file work, once started
};

// The open group and its pending files (pushed at the front, as queued).
bool s_groupOpen = false;
// Keeps its old value after a group ends, so it means something only while s_groupOpen is true.
std::string s_groupName;
std::vector<AsyncFileNode> s_pendingSaves;
std::vector<AsyncFileNode> s_pendingLoads;

// Gives back the counts of loads that never became a request, then empties the list. A buffer that
// is gone or already at zero is passed over silently.
void BaReleaseNodes(std::vector<AsyncFileNode>& nodes)
{
    for (const AsyncFileNode& n : nodes) {
        IBuffer* b = GetIBuffer(n.buffer);
        if (b && b->userCount > 0) --b->userCount;
    }
    nodes.clear();
}

// Only the loads need releasing: pending saves own copies of their bytes and hold no count on a
// buffer.
void BaClearPending()
{
    s_pendingSaves.clear();
    BaReleaseNodes(s_pendingLoads);
}

// True for a drive with a slash after it ("C:/a") or a leading slash or backslash ("/a"). "C:a"
// and "C:" do not count as absolute, so BaPath puts the group folder before them.
bool BaIsAbsolute(const std::string& n)
{
    if (n.size() > 2 && n[1] == ':' && (n[2] == '\\' || n[2] == '/')) return true;
    return !n.empty() && (n[0] == '\\' || n[0] == '/');
}

// Group "slot1" with file "a.dat" gives "slot1/a.dat"; an absolute name, or a request without a
// folder, keeps the name unchanged.
std::string BaPath(const ASYNC_SAVE_LOAD_REQ_CONTEXT* r, const std::string& name)
{
    if (BaIsAbsolute(name) || r->noFolder) return name;
    return r->groupName + "/" + name;
}

// A shared request: its file work is done on the main thread at its first
// turn, as every request's is, and finishes the request there.
void BaWorkShared(ASYNC_SAVE_LOAD_REQ_CONTEXT* r)
{
    // The work record is made once and kept on the request, so a further call does not repeat the
    // file work.
    if (!r->work) {
        r->work = std::make_shared<SharedFile>();
        // A shared request has exactly one node, built by BaSharedNode, so front() is valid. Its
        // name is used directly, without BaPath.
        r->work->name = r->nodes.front().name;
        r->work->bytes = r->shared;
        r->work->load = !r->isSave;
        BaSharedFileDo(*r->work);
    }
    const int32_t state = r->work->state.load(std::memory_order_acquire);
    if (state == 0) return;
    if (state != 1) r->result = 0;
    r->status = HTTP_REQ_CONTEXT::kFinished;
}

// Does a whole request in one call. One failed file sets result to 0 but does not stop the loop,
// so the remaining files are still written or read.
void BaWork(HTTP_REQ_CONTEXT* node)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(node);
    if (r->status == HTTP_REQ_CONTEXT::kFinished) return;
    if (r->shared) return BaWorkShared(r);
    for (AsyncFileNode& n : r->nodes) {
        const std::string path = BaPath(r, n.name);
        if (r->isSave) {
            if (!LoadSave_WriteToSaveArea(path.c_str(), n.data.data(), n.data.size())) r->result = 0;
            continue;
        }
        if (n.skip) continue;
        SandboxBlock bytes;
        size_t size = 0;
        bool read = LoadSave_ReadFromEither(path.c_str(), bytes, &size);
        // A load looks in the group's folder first, then under the bare name: "default/a.dat",
        // then "a.dat". The comparison avoids trying the same path twice when no folder was added.
        if (!read && path != n.name) read = LoadSave_ReadFromEither(n.name.c_str(), bytes, &size);
        if (!read || size > static_cast<size_t>(kBufferMaxSize)) {
            r->result = 0;
            continue;
        }
        // The buffer is looked up again by index rather than kept as a pointer. If it no longer
        // exists the bytes are dropped and result stays as it was.
        if (IBuffer* b = GetIBuffer(n.buffer))
            IBuffer::CopyMemory(b, static_cast<const uint8_t*>(bytes.get()), static_cast<int32_t>(size), 0, n.size,
                                n.offset, true, false, false);
    }
    r->status = HTTP_REQ_CONTEXT::kFinished;
}

// Can be reached from the default completion, from BufferAsync_ReleaseLoads and again from
// BaCleanup. The loadsHeld flag makes the second call do nothing, so a count is not taken off
// twice.
void BaReleaseLoadCounts(ASYNC_SAVE_LOAD_REQ_CONTEXT* r)
{
    if (r->isSave || !r->loadsHeld) return;
    r->loadsHeld = false;
    for (const AsyncFileNode& n : r->nodes) {
        // The index range is tested apart from the lookup only to give each case its own message;
        // both go on to the next node so the other buffers still get their counts back.
        if (n.buffer < 0 || n.buffer >= Buffer_Count()) {
            g_DebugConsole.Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", n.buffer);
            continue;
        }
        IBuffer* b = GetIBuffer(n.buffer);
        if (!b) {
            g_DebugConsole.Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                                  n.buffer);
            continue;
        }
        if (--b->userCount < 0) {
            g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
            // Clamped at zero so that a surplus release cannot cancel out a count taken later.
            b->userCount = 0;
        }
    }
}

// Used when the caller gives no completion. It releases the buffers before the event is raised,
// and hands the new map back through asyncLoad; "status" is 1 when every file succeeded and 0
// otherwise.
int32_t BaDefaultCompletion(HTTP_REQ_CONTEXT* node, void*, int32_t* asyncLoad)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(node);
    BaReleaseLoadCounts(r);
    const DSMapTriple triples[] = {{"id", static_cast<double>(r->id), nullptr},
                                   {"status", static_cast<double>(r->result), nullptr},
                                   {"error", static_cast<double>(r->error), nullptr}};
    *asyncLoad = DS_MapBuild(3, triples);
    return kSaveLoadEvent;
}

// Completions that replace the default one still release the counts at
// destruction; a shared request's bytes are let go off the main thread.
void BaCleanup(HTTP_REQ_CONTEXT* node)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(node);
    BaReleaseLoadCounts(r);
    Buffer_ReleaseShared(std::move(r->shared));
}

// Builds and posts the record; all queue functions end here. For a load, the caller must already
// have raised the user count of each node's buffer, because the record takes over releasing them.
int32_t BaMakeRequest(std::vector<AsyncFileNode> nodes, const char* groupName, bool isSave, bool groupRequest,
                      AsyncFileCompletion completion, void* user,
                      std::shared_ptr<std::vector<uint8_t>> shared = nullptr)
{
    auto* r = new ASYNC_SAVE_LOAD_REQ_CONTEXT();
    r->nodes = std::move(nodes);
    r->groupName = groupName ? groupName : "";
    r->noFolder = !groupName || !*groupName;
    r->isSave = isSave;
    r->loadsHeld = !isSave;
    r->groupRequest = groupRequest;
    r->completion = completion ? completion : BaDefaultCompletion;
    r->cleanup = BaCleanup;
    r->perFrame = BaWork;
    r->data = user;
    r->shared = std::move(shared);
    r->status = HTTP_REQ_CONTEXT::kCreated; // the record took its id when made
    // Copied before posting, so the return value does not depend on the record once the queue has
    // it.
    const int32_t id = r->id;
    Async_Post(r);
    return id;
}

// Only groups of two or more files are checked against the game folder, so a single load may come
// from there. The first name found there refuses the whole group with -1.
int32_t Buffer_StartLoadRequest(std::vector<AsyncFileNode> nodes, const char* groupName, bool groupRequest,
                                AsyncFileCompletion completion, void* user = nullptr)
{
    if (nodes.size() > 1) {
        for (const AsyncFileNode& n : nodes) {
            g_DebugConsole.Output("LOAD: checking file %s\n", n.name.c_str());
            if (LoadSave_ExistsInGameFolder(n.name.c_str())) {
                g_DebugConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", static_cast<int32_t>(nodes.size()), 1);
                // This empties the vector being looped over, so n is dangling afterwards and the
                // function has to return without another iteration.
                BaReleaseNodes(nodes); // a refused group gives its user counts back
                Runtime_ReportError("Do not mix buffer loads from bundle and savedata in one group.");
                return -1;
            }
        }
    }
    g_DebugConsole.Output("LOAD: numFiles %d, numBundleFiles %d\n", static_cast<int32_t>(nodes.size()), 0);
    return BaMakeRequest(std::move(nodes), groupName, false, groupRequest, completion, user);
}

// The buffer a queued save or load uses, or null after its report: a group
// holds only one direction, and the index must name a live buffer.
IBuffer* BaQueueTarget(bool inGroup, const std::vector<AsyncFileNode>& otherDirection, int32_t buffer)
{
    if (inGroup && !otherDirection.empty()) {
        Runtime_ReportError("mixing async save and loads in the same group");
        return nullptr;
    }
    IBuffer* b = GetIBuffer(buffer);
    if (!b) Runtime_ReportError("Illegal Buffer Index %d", buffer);
    return b;
}

// One node of a shared request on the buffer.
std::vector<AsyncFileNode> BaSharedNode(int32_t buffer, const char* name, int32_t size)
{
    AsyncFileNode n;
    n.buffer = buffer;
    n.name = name ? name : "";
    n.size = size;
    std::vector<AsyncFileNode> nodes;
    nodes.push_back(std::move(n));
    return nodes;
}

} // namespace


int32_t Buffer_QueueSave(int32_t buffer, const char* name, int32_t offset, int32_t size,
                         AsyncFileCompletion completion, void* user, bool inGroup, const char* groupName)
{
    IBuffer* b = BaQueueTarget(inGroup, s_pendingLoads, buffer);
    if (!b) return -1;
    AsyncFileNode n;
    n.buffer = buffer;
    n.name = name ? name : "";
    // The slice is clamped to the used part of the buffer, in 64 bits so that from + count cannot
    // overflow. With 100 bytes used, offset 90 and size 50 save 10 bytes; offset -5 starts at 0;
    // size -1 takes everything from the offset; offset 150 saves an empty file.
    const int64_t used = b->usedSize;
    const int64_t from = offset < 0 ? 0 : (offset > used ? used : offset);
    int64_t count = size;
    if (count < 0 || from + count > used) count = used - from;
    n.offset = static_cast<int32_t>(from);
    n.size = static_cast<int32_t>(count);
    n.data.assign(b->data + from, b->data + from + count);
    if (inGroup) {
        // Nodes go in at the front, so files queued A, B, C are handled C, B, A, and the request's
        // first file is the last one queued.
        s_pendingSaves.insert(s_pendingSaves.begin(), std::move(n));
        // The file now waits in the list; F_GroupEnd makes the request and returns its id. So -1
        // here does not by itself mean failure.
        if (s_groupOpen) return -1;
        std::vector<AsyncFileNode> nodes = std::move(s_pendingSaves);
        BaClearPending();
        return BaMakeRequest(std::move(nodes), groupName ? groupName : "default", true, false, completion, user);
    }
    BaClearPending();
    std::vector<AsyncFileNode> nodes;
    nodes.push_back(std::move(n));
    return BaMakeRequest(std::move(nodes), groupName ? groupName : "default", true, false, completion, user);
}

int32_t Buffer_QueueLoad(int32_t buffer, const char* name, int32_t offset, int32_t size,
                         AsyncFileCompletion completion, void* user, bool inGroup, const char* groupName)
{
    IBuffer* b = BaQueueTarget(inGroup, s_pendingSaves, buffer);
    if (!b) return -1;
    // Taken before the load is queued or started. From here each way out must release it:
    // BaReleaseNodes if the load is refused or the list is cleared, BaReleaseLoadCounts once it is
    // a request.
    ++b->userCount;
    AsyncFileNode n;
    n.buffer = buffer;
    n.name = name ? name : "";
    n.offset = offset;
    n.size = size;
    if (inGroup && s_groupOpen) {
        s_pendingLoads.insert(s_pendingLoads.begin(), std::move(n));
        return -1;
    }
    std::vector<AsyncFileNode> nodes = std::move(s_pendingLoads);
    s_pendingLoads.clear();
    nodes.insert(nodes.begin(), std::move(n));
    s_pendingSaves.clear();
    return Buffer_StartLoadRequest(std::move(nodes), groupName ? groupName : "default", false, completion, user);
}

int32_t Buffer_QueueSaveShared(int32_t buffer, const char* name, std::shared_ptr<std::vector<uint8_t>> bytes,
                               AsyncFileCompletion completion, void* user)
{
    // Unlike the plain queue functions, the shared ones return -1 without reporting an error.
    if (!GetIBuffer(buffer) || !bytes) return -1;
    // Read into a local first, because the call below also moves bytes and the order in which
    // arguments are evaluated is not fixed.
    const auto size = static_cast<int32_t>(bytes->size());
    return BaMakeRequest(BaSharedNode(buffer, name, size), "", true, false, completion, user, std::move(bytes));
}

int32_t Buffer_QueueLoadShared(int32_t buffer, const char* name, std::shared_ptr<std::vector<uint8_t>> into,
                               AsyncFileCompletion completion, void* user)
{
    IBuffer* b = GetIBuffer(buffer);
    if (!b || !into) return -1;
    ++b->userCount;
    // The empty group name means no folder, and the size of -1 is just a filler: BaWorkShared
    // reads the file whole and does not look at the node's size.
    return BaMakeRequest(BaSharedNode(buffer, name, -1), "", false, false, completion, user, std::move(into));
}

bool BufferAsyncGroup_IsOpen() { return s_groupOpen; }

bool BufferAsync_Succeeded(const HTTP_REQ_CONTEXT* node)
{
    return static_cast<const ASYNC_SAVE_LOAD_REQ_CONTEXT*>(node)->result == 1;
}

// Buffers beyond max are left out, and the return value counts those written, not those in the
// request.
int32_t BufferAsync_Buffers(const HTTP_REQ_CONTEXT* node, int32_t* out, int32_t max)
{
    const auto* r = static_cast<const ASYNC_SAVE_LOAD_REQ_CONTEXT*>(node);
    int32_t n = 0;
    for (const AsyncFileNode& f : r->nodes)
        if (n < max) out[n++] = f.buffer;
    return n;
}

const char* BufferAsync_FileName(const HTTP_REQ_CONTEXT* node)
{
    const auto* r = static_cast<const ASYNC_SAVE_LOAD_REQ_CONTEXT*>(node);
    return r->nodes.empty() ? "" : r->nodes.front().name.c_str();
}

void BufferAsync_ReleaseLoads(const HTTP_REQ_CONTEXT* node)
{
    // The const_cast is needed because releasing clears loadsHeld on the record, which is what
    // keeps BaCleanup from releasing again.
    BaReleaseLoadCounts(static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(const_cast<HTTP_REQ_CONTEXT*>(node)));
}

// Pending loads give their counts back here. Requests already posted are untouched and release
// theirs when they complete or are cleaned up.
void BufferAsync_Reset()
{
    BaClearPending();
    s_groupOpen = false;
    s_groupName.clear();
}

namespace
{

int32_t s_accountIndex = -1;

void F_SaveAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    RValue_AssignReal(&result, -1);
    const int32_t buffer = Arg_GetRefIndex(a.get(), 0, REFKIND_BUFFER);
    const char* name = Arg_GetString(a.get(), 1);
    const int32_t offset = Arg_GetInt32(a.get(), 2);
    const int32_t size = Arg_GetInt32(a.get(), 3);
    // Always queued as part of a group; with none open, the null name makes Buffer_QueueSave post
    // at once under "default".
    RValue_AssignReal(&result, Buffer_QueueSave(buffer, name, offset, size, nullptr, nullptr, true,
                                                s_groupOpen ? s_groupName.c_str() : nullptr));
}

void F_LoadAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<4> a(argc, args);
    RValue_AssignReal(&result, -1);
    const char* name = Arg_GetString(a.get(), 1);
    const int32_t buffer = Arg_GetRefIndex(a.get(), 0, REFKIND_BUFFER);
    const int32_t offset = Arg_GetInt32(a.get(), 2);
    const int32_t size = Arg_GetInt32(a.get(), 3);
    RValue_AssignReal(&result, Buffer_QueueLoad(buffer, name, offset, size, nullptr, nullptr, true, nullptr));
}

// Reports an error and changes nothing when a group is already open, so the files gathered so far
// are kept.
void F_GroupBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    if (s_groupOpen) {
        Runtime_ReportError("only one buffer group at a time");
        return;
    }
    // The name becomes a folder in front of each file, so a slash would change the path's depth.
    // An empty name passes this test and gives files no folder at all.
    if (std::strpbrk(name, " \t\r\n\\/")) {
        Runtime_ReportError("Group name should not contain whitespace or slash characters.");
        return;
    }
    s_groupOpen = true;
    s_groupName = name;
}

void F_GroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, -1);
    if (!s_groupOpen) {
        Runtime_ReportError("no matching buffer_group_begin");
        return;
    }
    int32_t id;
    // BaQueueTarget keeps saves and loads from mixing in a group, so at most one of the two lists
    // has files here.
    if (!s_pendingLoads.empty()) {
        std::vector<AsyncFileNode> nodes = std::move(s_pendingLoads);
        // The user counts move along with nodes into the request, so the list is emptied without
        // releasing them.
        s_pendingLoads.clear();
        s_pendingSaves.clear();
        id = Buffer_StartLoadRequest(std::move(nodes), s_groupName.c_str(), true, nullptr);
        // A refused group stays open, emptied (its user counts went back).
        if (id < 0) return;
    } else if (!s_pendingSaves.empty()) {
        std::vector<AsyncFileNode> nodes = std::move(s_pendingSaves);
        BaClearPending();
        id = BaMakeRequest(std::move(nodes), s_groupName.c_str(), true, true, nullptr, nullptr);
    } else {
        // An empty group returns -1 and stays open, so files can still be queued before the next
        // attempt to end it.
        Runtime_ReportError("no content in group to save");
        return;
    }
    RValue_AssignReal(&result, id);
    s_accountIndex = -1;
    s_groupOpen = false;
}

void F_GroupOption(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    static const char* const kTextOptions[] = {"subtitle", "ps4_titleid", "ps4_fingerprint", "ps5_titleid",
                                               "ps5_fingerprint", "slottitle", "showdialog"};
    static const char* const kNumberOptions[] = {"savepadindex", "saveslotsize", "vita_outofspace_msg",
                                                 "accountindex", "ps_create_backup", "ps5_nospace_dialog",
                                                 "ps5_retrysavewhennospace"};
    // Each value is read as its option's type (a wrong kind raises the
    // typed-argument error); only "accountindex" is used on this platform.
    for (const char* o : kTextOptions)
        if (std::strcmp(name, o) == 0) {
            // "showdialog" sits in the text list because it shares the result of 1, but its value
            // is read as a boolean.
            if (std::strcmp(name, "showdialog") == 0) Arg_GetBool(a.get(), 1);
            else Arg_GetString(a.get(), 1);
            RValue_AssignReal(&result, 1);
            return;
        }
    if (std::strcmp(name, "temprloc") == 0) {
        // A folder for console save dialogs; a script may not grant itself
        // write access outside the save area with it.
        Arg_GetString(a.get(), 1);
        RValue_AssignReal(&result, 0);
        return;
    }
    for (const char* o : kNumberOptions)
        if (std::strcmp(name, o) == 0) {
            const int32_t value = Arg_GetInt32(a.get(), 1);
            if (std::strcmp(name, "accountindex") == 0) s_accountIndex = value;
            RValue_AssignReal(&result, 0);
            return;
        }
    g_DebugConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", name);
    RValue_AssignReal(&result, 0);
}

} // namespace

void BufferAsync_RegisterBuiltins()
{
    // The last number is the argument count; it matches the ArgPad size in each function that
    // reads arguments, so change the two together.
    Code_Function_Add("buffer_save_async", F_SaveAsync, 4);
    Code_Function_Add("buffer_load_async", F_LoadAsync, 4);
    Code_Function_Add("buffer_async_group_begin", F_GroupBegin, 1);
    Code_Function_Add("buffer_async_group_end", F_GroupEnd, 0);
    Code_Function_Add("buffer_async_group_option", F_GroupOption, 2);
}
