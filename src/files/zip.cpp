#include "files/zip.h"

#include <zip.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/value.h"
#include "files/buffer_async.h"
#include "files/buffer_table.h"
#include "platform/console.h"
#include "runner/async_events.h"

namespace
{

constexpr int32_t kZipSaveLoadEvent = 72;
constexpr int32_t kZipObjectKind = 28;

void ZpPostEvent(int32_t id, int32_t status)
{
    const DSMapTriple triples[] = {{"id", static_cast<double>(id), nullptr},
                                   {"status", static_cast<double>(status), nullptr}};
    CreateAsyncEventContext(DS_MapBuild(2, triples), kZipSaveLoadEvent);
}

// An archive over memory; null when the bytes are no archive.
zip_t* ZpOpen(const uint8_t* bytes, int64_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes, static_cast<zip_uint64_t>(size), 0, &error);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive && src) zip_source_free(src);
    zip_error_fini(&error);
    return archive;
}

struct ZpEntry {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Every safe entry of size above 0 with its bytes, within the caps.
int32_t ZpExtract(zip_t* archive, const std::string& folder, std::vector<ZpEntry>* out)
{
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    int64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name) continue;
        const std::string full = folder + "/" + st.name;
        if (!Unzip_IsEntryPathInside(st.name)) {
            g_DebugConsole.Output("UNZIP: Suspicious zip entry file will be ignored: %s\n", full.c_str());
            continue;
        }
        if (!(st.valid & ZIP_STAT_SIZE) || st.size == 0) continue;
        if (static_cast<int64_t>(st.size) > kZipMaxEntry || total + static_cast<int64_t>(st.size) > kZipMaxTotal ||
            !MemoryManager::CanProvide(st.size)) {
            g_DebugConsole.Output("UNZIP: entry too large, ignored: %s\n", full.c_str());
            continue;
        }
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!f) continue;
        ZpEntry e;
        e.path = full;
        e.bytes.resize(st.size);
        zip_uint64_t got = 0;
        while (got < st.size) {
            const zip_int64_t r = zip_fread(f, e.bytes.data() + got, st.size - got);
            if (r <= 0) break;
            if (static_cast<zip_uint64_t>(r) < st.size - got) std::printf("read underflow detected\n");
            got += static_cast<zip_uint64_t>(r);
        }
        zip_fclose(f);
        if (got != st.size) continue; // damaged entry data
        total += static_cast<int64_t>(st.size);
        out->push_back(std::move(e));
    }
    return static_cast<int32_t>(n);
}

bool ZpMapArchive(const char* name, std::string* out)
{
    char path[kSandboxMaxPath];
    if (!LoadSave_MapExisting(path, sizeof path, name)) return false;
    *out = path;
    return true;
}

bool ZpMapFolder(const char* name, std::string* out)
{
    char path[kSandboxMaxPath];
    if (LoadSave_MapToSaveArea(path, sizeof path, name) != 0 || !*path) return false;
    *out = path;
    while (out->size() > 1 && out->back() == '/') out->pop_back();
    return true;
}

// ---- asynchronous unzip ----

struct UnzipJob {
    int32_t id = -1;
    std::string archive;
    std::string folder;
    int32_t buffer = -1;
    std::atomic<int32_t> pending{0};
    int32_t status = 0;
};

int32_t Unzip_FileWritten(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* job = static_cast<UnzipJob*>(data);
    int32_t buffers[1] = {-1};
    BufferAsync_Buffers(node, buffers, 1);
    if (!BufferAsync_Succeeded(node)) {
        g_DebugConsole.Output("Couldn't write file: %s\n", job->folder.c_str());
        job->status = -1;
    }
    FreeBuffer(buffers[0]);
    if (--job->pending == 0) {
        ZpPostEvent(job->id, job->status);
        delete job;
    }
    return 0;
}

int32_t Unzip_ArchiveLoaded(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* job = static_cast<UnzipJob*>(data);
    job->id = node->id;
    BufferAsync_ReleaseLoads(node);
    IBuffer* b = GetIBuffer(job->buffer);
    std::vector<ZpEntry> entries;
    bool ok = BufferAsync_Succeeded(node) && b;
    if (!ok) g_DebugConsole.Output("Couldn't load zip file: %s\n", job->archive.c_str());
    if (ok) {
        zip_t* archive = ZpOpen(b->data, b->usedSize);
        if (!archive) {
            g_DebugConsole.Output("Unable to open %s for decompression\n", job->archive.c_str());
            ok = false;
        } else {
            ZpExtract(archive, job->folder, &entries);
            zip_discard(archive);
        }
    }
    FreeBuffer(job->buffer);
    if (!ok || entries.empty()) {
        // Failures, and archives with nothing to write, end here with their event.
        ZpPostEvent(job->id, ok ? 0 : -1);
        delete job;
        return 0;
    }
    job->pending = static_cast<int32_t>(entries.size());
    for (ZpEntry& e : entries) {
        auto* entry = new IBuffer(static_cast<int32_t>(e.bytes.size()), BUFFER_GROW, 1);
        std::memcpy(entry->data, e.bytes.data(), e.bytes.size());
        entry->usedSize = entry->size;
        const int32_t index = Buffer_Adopt(entry);
        if (index < 0 || Buffer_QueueSave(index, e.path.c_str(), 0, -1, Unzip_FileWritten, job, false, "") < 0) {
            FreeBuffer(index);
            job->status = -1;
            if (--job->pending == 0) {
                ZpPostEvent(job->id, job->status);
                delete job;
                return 0;
            }
        }
    }
    return 0;
}

// ---- building archives ----

class VVZipFile : public VVObjectBase {
public:
    VVZipFile() : VVObjectBase(0, RV_UNSET)
    {
        Register(kZipObjectKind);
        InitStructObject(this);
        OBJECT_KIND = kZipObjectKind;
    }
    ~VVZipFile() override
    {
        for (Entry& e : entries) FreeBuffer(e.buffer);
    }

    struct Entry {
        std::string archivePath;
        std::string sourcePath;
        int32_t level = 0;
        int32_t buffer = -1;
    };
    int32_t id = -1;
    int32_t level = 0;
    std::atomic<int32_t> pendingLoads{0};
    std::atomic<bool> saving{false};
    std::string outputPath;
    int32_t status = 0;
    std::vector<Entry> entries;
};

VVZipFile* ZpArgZip(const RValue* args, int i)
{
    if (RValue_Kind(args + i) != RV_OBJECT || !args[i].obj || args[i].obj->OBJECT_KIND != kZipObjectKind)
        return nullptr;
    return static_cast<VVZipFile*>(args[i].obj);
}

void ZpFinishSave(VVZipFile* zip)
{
    ZpPostEvent(zip->id, zip->status);
    for (VVZipFile::Entry& e : zip->entries) {
        FreeBuffer(e.buffer);
        e.buffer = -1;
    }
    zip->saving = false;
    GCObjectContainer_Remove(zip);
}

int32_t ZipSave_OnWritten(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* zip = static_cast<VVZipFile*>(data);
    int32_t buffers[1] = {-1};
    BufferAsync_Buffers(node, buffers, 1);
    FreeBuffer(buffers[0]);
    if (!BufferAsync_Succeeded(node)) {
        g_DebugConsole.Output("Couldn't write file: %s\n", zip->outputPath.c_str());
        zip->status = -1;
    }
    ZpFinishSave(zip);
    return 0;
}

// The archive of the loaded entries, written into memory by libzip.
bool ZipSave_Build(VVZipFile* zip, std::vector<uint8_t>* out)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (target) zip_source_free(target);
        g_DebugConsole.Output("Couldn't start creation of zip: %s\n", zip->outputPath.c_str());
        return false;
    }
    zip_source_keep(target);
    for (const VVZipFile::Entry& e : zip->entries) {
        IBuffer* b = GetIBuffer(e.buffer);
        if (!b) continue;
        zip_source_t* src = zip_source_buffer(archive, b->data, static_cast<zip_uint64_t>(b->usedSize), 0);
        if (!src) continue;
        const zip_int64_t index = zip_file_add(archive, e.archivePath.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            continue;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    bool ok = zip_close(archive) == 0;
    if (!ok) zip_discard(archive);
    if (ok && zip_source_open(target) == 0) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            out->resize(st.size);
            ok = zip_source_read(target, out->data(), st.size) == static_cast<zip_int64_t>(st.size);
        } else {
            ok = false;
        }
        zip_source_close(target);
    } else {
        ok = false;
    }
    zip_source_free(target);
    if (!ok) g_DebugConsole.Output("Couldn't finish creation of zip: %s\n", zip->outputPath.c_str());
    return ok;
}

// Queues the built archive's save to the output path; false (nothing queued)
// when it is too large for a buffer or cannot be queued.
bool ZipSave_Write(VVZipFile* zip, const std::vector<uint8_t>& bytes)
{
    if (bytes.size() > static_cast<size_t>(kBufferMaxSize)) return false;
    auto* archive = new IBuffer(static_cast<int32_t>(bytes.size()), BUFFER_GROW, 1);
    if (!bytes.empty()) std::memcpy(archive->data, bytes.data(), bytes.size());
    archive->usedSize = archive->size;
    const int32_t index = Buffer_Adopt(archive);
    if (index >= 0 && Buffer_QueueSave(index, zip->outputPath.c_str(), 0, -1, ZipSave_OnWritten, zip, false, "") >= 0)
        return true;
    FreeBuffer(index);
    return false;
}

int32_t ZipSave_OnSourceLoaded(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* zip = static_cast<VVZipFile*>(data);
    BufferAsync_ReleaseLoads(node);
    if (!BufferAsync_Succeeded(node)) {
        int32_t buffers[1] = {-1};
        BufferAsync_Buffers(node, buffers, 1);
        for (const VVZipFile::Entry& e : zip->entries)
            if (e.buffer == buffers[0])
                g_DebugConsole.Output("Couldn't load file: %s to add to zip: %s\n", e.sourcePath.c_str(),
                                      zip->outputPath.c_str());
        zip->status = -1;
    }
    if (--zip->pendingLoads > 0) return 0;
    std::vector<uint8_t> bytes;
    if (zip->status == 0 && ZipSave_Build(zip, &bytes) && ZipSave_Write(zip, bytes)) return 0;
    zip->status = -1;
    ZpFinishSave(zip);
    return 0;
}

void F_ZipCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t level = argc >= 1 ? Arg_GetInt32(args, 0) : 0;
    if (level < 0 || level > 9) {
        g_DebugConsole.Output("zip_create() - compression level must be between 0 and 9 but specified value was %d - "
                              "reverting to default\n",
                              level);
        level = 0;
    }
    auto* zip = new VVZipFile();
    zip->level = level;
    RValue_FreeIfRef(&result);
    RValue_InitObject(&result, zip);
}

void F_ZipAddFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 3) {
        Runtime_ReportError("zip_add_file() - wrong number of arguments passed to function");
        return;
    }
    VVZipFile* zip = ZpArgZip(args, 0);
    if (!zip) {
        Runtime_ReportError("zip_add_file() - first argument should be zip file object");
        return;
    }
    if (RValue_Kind(args + 1) != RV_STRING) {
        Runtime_ReportError("zip_add_file() - second argument should be path to destination location in zip file");
        return;
    }
    if (RValue_Kind(args + 2) != RV_STRING) {
        Runtime_ReportError("zip_add_file() - third argument should be path to source file");
        return;
    }
    if (zip->saving) {
        Runtime_ReportError("zip_add_file() - can't add new file as specified zip file is currently being saved");
        return;
    }
    VVZipFile::Entry e;
    e.archivePath = RValue_GetText(args + 1);
    e.sourcePath = RValue_GetText(args + 2);
    e.level = argc >= 4 ? Arg_GetInt32(args, 3) : 0;
    zip->entries.push_back(e);
    RValue_AssignReal(&result, 0);
}

void F_ZipSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (BufferAsyncGroup_IsOpen()) {
        Runtime_ReportError("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
        return;
    }
    if (argc != 2) {
        Runtime_ReportError("zip_save() - wrong number of arguments passed to function");
        return;
    }
    VVZipFile* zip = ZpArgZip(args, 0);
    if (!zip) {
        Runtime_ReportError("zip_save() - first argument should be zip file object");
        return;
    }
    if (RValue_Kind(args + 1) != RV_STRING) {
        Runtime_ReportError("zip_save() - second argument should be output path");
        return;
    }
    if (zip->saving) {
        Runtime_ReportError("zip_save() - can't trigger save as a save of the specified zip file is currently in progress");
        return;
    }
    if (zip->entries.empty()) return;
    GCObjectContainer_Keep(zip);
    zip->outputPath = RValue_GetText(args + 1);
    zip->saving = true;
    zip->status = 0; // each save starts afresh
    zip->pendingLoads = static_cast<int32_t>(zip->entries.size());
    bool first = true;
    for (VVZipFile::Entry& e : zip->entries) {
        FreeBuffer(e.buffer);
        e.buffer = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
        const int32_t id = Buffer_QueueLoad(e.buffer, e.sourcePath.c_str(), 0, -1, ZipSave_OnSourceLoaded, zip, false, "");
        if (id < 0) {
            --zip->pendingLoads;
            FreeBuffer(e.buffer);
            e.buffer = -1;
            continue;
        }
        if (first) zip->id = id;
        first = false;
    }
    if (first) {
        zip->saving = false;
        GCObjectContainer_Remove(zip);
        return;
    }
    RValue_AssignReal(&result, zip->id);
}

// Extracts the archive into the folder (both script names, mapped into the
// save area); the number of entries, 0 when it cannot be opened.
int32_t Command_Unzip(const char* name, const char* dest)
{
    std::string archivePath, folder;
    SandboxBlock bytes;
    size_t size = 0;
    if (!ZpMapArchive(name, &archivePath) || !ZpMapFolder(dest, &folder) ||
        !LoadSave_ReadWholeFile(archivePath.c_str(), bytes, &size)) {
        g_DebugConsole.Output("Unable to open %s for decompression\n", name);
        return 0;
    }
    return Zip_UnzipBytes(static_cast<const uint8_t*>(bytes.get()), static_cast<int64_t>(size), folder.c_str(), name);
}

// Starts loading the archive for extraction into the folder; the request's id,
// -1 when refused.
int32_t Command_UnzipAsync(const char* name, const char* dest)
{
    std::string folder;
    if (!ZpMapFolder(dest, &folder)) return -1;
    auto* job = new UnzipJob();
    job->archive = name;
    job->folder = folder;
    job->buffer = Buffer_Adopt(new IBuffer(0, BUFFER_GROW, 1));
    const int32_t id = Buffer_QueueLoad(job->buffer, name, 0, -1, Unzip_ArchiveLoaded, job, false, "");
    if (id < 0) {
        FreeBuffer(job->buffer);
        delete job;
    }
    return id < 0 ? -1 : id;
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue_AssignReal(&result, 0);
    RValue_AssignReal(&result, Command_Unzip(Arg_GetString(a.get(), 0), Arg_GetString(a.get(), 1)));
}

void F_ZipUnzipAsync(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue_AssignReal(&result, -1);
    const char* name = Arg_GetString(a.get(), 0);
    const char* dest = Arg_GetString(a.get(), 1);
    if (BufferAsyncGroup_IsOpen()) {
        Runtime_ReportError("zip_unzip_async() not supported within buffer_async_group_begin()/buffer_async_group_end() "
                            "block");
        return;
    }
    RValue_AssignReal(&result, Command_UnzipAsync(name, dest));
}

} // namespace

bool Unzip_IsEntryPathInside(const char* name)
{
    if (!name || !*name) return false;
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    if (n[0] == '/') return false;
    if (n.size() >= 2 && n[1] == ':') return false;
    size_t i = 0;
    while (i <= n.size()) {
        size_t j = n.find('/', i);
        if (j == std::string::npos) j = n.size();
        if (n.compare(i, j - i, "..") == 0 && j - i == 2) return false;
        i = j + 1;
    }
    return n.find(':') == std::string::npos;
}

int32_t Zip_UnzipBytes(const uint8_t* bytes, int64_t size, const char* folder, const char* archiveName)
{
    zip_t* archive = ZpOpen(bytes, size);
    if (!archive) {
        g_DebugConsole.Output("Unable to open %s for decompression\n", archiveName);
        return 0;
    }
    std::vector<ZpEntry> entries;
    const int32_t count = ZpExtract(archive, folder, &entries);
    zip_discard(archive);
    for (const ZpEntry& e : entries)
        if (!LoadSave_WriteToSaveArea(e.path.c_str(), e.bytes.data(), e.bytes.size()))
            g_DebugConsole.Output("UNZIP: Failed to write compressed file entry :o\n");
    return count;
}

void Zip_RegisterBuiltins()
{
    Code_Function_Add("zip_unzip", F_ZipUnzip, 2);
    Code_Function_Add("zip_unzip_async", F_ZipUnzipAsync, 2);
    Code_Function_Add("zip_create", F_ZipCreate, -1);
    Code_Function_Add("zip_add_file", F_ZipAddFile, 3);
    Code_Function_Add("zip_save", F_ZipSave, 2);
}
