#include "files/zip.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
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
#include "platform/job_manager.h"
#include "runner/async_events.h"

namespace
{

constexpr int32_t kZipSaveLoadEvent = 72;
constexpr int32_t kZipObjectKind = 28;
// An entry's first room for its bytes.
constexpr zip_uint64_t kZpFirstRoom = 64u << 10;

void ZpPostEvent(int32_t id, int32_t status)
{
    const DSMapTriple triples[] = {{"id", static_cast<double>(id), nullptr},
                                   {"status", static_cast<double>(status), nullptr}};
    CreateAsyncEventContext(DS_MapBuild(2, triples), kZipSaveLoadEvent);
}

// An archive over memory; null when the bytes are no archive.
zip_t* Zip_OpenFromBuffer(const uint8_t* bytes, int64_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes, static_cast<zip_uint64_t>(size), 0, &error);
    zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive && src) zip_source_free(src);
    zip_error_fini(&error);
    return archive;
}

// One entry read from an archive: its full path and its bytes (none when
// they could not be had: the reason is already reported).
struct ZpEntry {
    std::string path;
    std::shared_ptr<std::vector<uint8_t>> bytes;
};

// A save's completion: a failure, or its buffer gone, is reported and sets
// *status to -1. Answers the save's buffer (null when it no longer exists)
// and its index.
IBuffer* ZpSaveDone(HTTP_REQ_CONTEXT* node, const char* file, int32_t* status, int32_t* index)
{
    int32_t buffers[1] = {-1};
    BufferAsync_Buffers(node, buffers, 1);
    *index = buffers[0];
    IBuffer* b = GetIBuffer(buffers[0]);
    if (!BufferAsync_Succeeded(node)) {
        g_DebugConsole.Output("Couldn't write file: %s\n", file);
        if (!b) g_DebugConsole.Output("Couldn't write file: %s - buffer %d no longer exists\n", file, buffers[0]);
        *status = -1;
    } else if (!b) {
        g_DebugConsole.Output("File %s written, but buffer %d no longer exists\n", file, buffers[0]);
        *status = -1;
    }
    return b;
}

// Console lines gathered off the main thread, printed on it in order.
using ZpNotes = std::vector<std::string>;

void ZpNote(ZpNotes* notes, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ZpNote(ZpNotes* notes, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    notes->emplace_back(text);
}

void ZpPrintNotes(ZpNotes* notes)
{
    for (const std::string& line : *notes) g_DebugConsole.Output("%s", line.c_str());
    notes->clear();
}

// Runs the step as a job (on a worker, or on the main thread's queue); at
// once without job workers. False when it could not be submitted.
bool ZpSubmit(JobFunction step, void* arg, bool mainThread)
{
    if (!g_pJobManager) {
        step(arg);
        return true;
    }
    return g_pJobManager->Submit(step, arg, -1, nullptr, 0, mainThread) >= 0;
}

// Every safe entry of size above 0 with its bytes, within the caps; an entry
// whose bytes cannot be had stays (without bytes) when keepFailed. Answers
// the archive's entry count. Touches nothing but its arguments (job workers).
int32_t ZpExtract(zip_t* archive, const std::string& folder, const char* archiveName, bool keepFailed,
                  std::vector<ZpEntry>* out, ZpNotes* notes, UnzipNames* names = nullptr)
{
    int32_t slot = 0;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    int64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 || !st.name) continue;
        ZpEntry e;
        e.path = folder + "/" + st.name;
        if (!Unzip_IsEntryPathInside(st.name)) {
            ZpNote(notes, "UNZIP: Suspicious zip entry file will be ignored: %s\n", e.path.c_str());
            continue;
        }
        // The entry's full path goes into the caller's next name slot
        // (cut to the slot, ended by a NUL), for entries below the limit.
        if (names && names->buffer && names->stride > 0 && i < names->limit) {
            std::snprintf(names->buffer + static_cast<size_t>(slot) * static_cast<size_t>(names->stride),
                          static_cast<size_t>(names->stride), "%s", e.path.c_str());
            ++slot;
        }
        if (!(st.valid & ZIP_STAT_SIZE) || st.size == 0) continue;
        if (static_cast<int64_t>(st.size) > kZipMaxEntry || total + static_cast<int64_t>(st.size) > kZipMaxTotal ||
            !MemoryManager::CanProvide(st.size)) {
            ZpNote(notes, "Couldn't allocate buffer for file %s in zip %s\n", e.path.c_str(), archiveName);
            if (keepFailed) out->push_back(std::move(e));
            continue;
        }
        zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        zip_uint64_t got = 0;
        bool shortRead = false;
        // The bytes grow with what is inflated, never to the declared size
        // ahead of the data: the room doubles, up to that size.
        while (f && got < st.size) {
            if (got == bytes->size()) {
                const zip_uint64_t room = std::min<zip_uint64_t>(st.size, std::max<zip_uint64_t>(kZpFirstRoom, got * 2));
                if (!MemoryManager::CanProvide(room)) break;
                bytes->resize(room);
            }
            const zip_int64_t r = zip_fread(f, bytes->data() + got, bytes->size() - got);
            if (r <= 0) break;
            if (static_cast<zip_uint64_t>(r) < bytes->size() - got) shortRead = true;
            got += static_cast<zip_uint64_t>(r);
        }
        if (f) zip_fclose(f);
        // A short read is reported; damaged entry data (the reading ended
        // before the size) is also not written.
        if (shortRead || got != st.size) std::printf("read underflow detected\n");
        if (got != st.size) {
            if (keepFailed) out->push_back(std::move(e));
            continue;
        }
        total += static_cast<int64_t>(st.size);
        e.bytes = std::move(bytes);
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

// Saves started together: the next window starts when the last of them has
// completed, so that one frame adopts, queues and completes at most this many
// (the files themselves are written on job workers).
constexpr int32_t kUnzipWindow = 64;

struct UnzipJob {
    int32_t id = -1;
    std::string archive;
    std::string folder;
    int32_t buffer = -1; // the archive's buffer: it stands for the load
    std::shared_ptr<std::vector<uint8_t>> archiveBytes = std::make_shared<std::vector<uint8_t>>();
    std::atomic<int32_t> pending{0};       // saves still to complete, once writing
    std::vector<ZpEntry> entries;
    ZpNotes notes; // the worker's lines
    bool opened = false;
    bool writing = false;
    size_t next = 0;      // the first entry whose save has not started
    int32_t inWindow = 0; // saves of the window not yet completed
    int32_t status = 0;
    ~UnzipJob()
    {
        FreeBuffer(buffer);
        Buffer_ReleaseShared(std::move(archiveBytes));
    }
};

// Posts the Save-Load event and ends the job.
void Unzip_Finish(UnzipJob* job, int32_t status)
{
    ZpPostEvent(job->id, status);
    delete job;
}


int32_t Unzip_FileWritten(HTTP_REQ_CONTEXT* node, void* data, int32_t*);

// Main thread: the worker's lines, then the saves of the next window.
void Unzip_WriteJob(void* arg)
{
    auto* job = static_cast<UnzipJob*>(arg);
    ZpPrintNotes(&job->notes);
    if (!job->opened) return Unzip_Finish(job, -1);
    if (!job->writing) {
        job->writing = true;
        job->pending = static_cast<int32_t>(job->entries.size());
        if (job->entries.empty()) return Unzip_Finish(job, 0); // nothing to write: the event now
    }
    while (job->next < job->entries.size() && job->inWindow < kUnzipWindow) {
        ZpEntry& e = job->entries[job->next++];
        if (e.bytes) {
            const int32_t index = Buffer_AdoptShared(e.bytes);
            if (IBuffer* b = GetIBuffer(index)) {
                ++b->userCount;
                if (Buffer_QueueSaveShared(index, e.path.c_str(), e.bytes, Unzip_FileWritten, job) >= 0) {
                    e.bytes.reset(); // the buffer and its save hold them
                    ++job->inWindow;
                    continue;
                }
                FreeBuffer(index);
            }
            g_DebugConsole.Output("Couldn't allocate buffer for file %s in zip %s\n", e.path.c_str(),
                                  job->archive.c_str());
            e.bytes.reset();
        }
        job->status = -1;
        if (--job->pending == 0) return Unzip_Finish(job, job->status);
    }
}

// Main thread, each save's completion: the entry's buffer is released; the
// last completion posts the event.
int32_t Unzip_FileWritten(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* job = static_cast<UnzipJob*>(data);
    int32_t index;
    IBuffer* b = ZpSaveDone(node, BufferAsync_FileName(node), &job->status, &index);
    if (b) {
        if (--b->userCount < 0) {
            g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
            b->userCount = 0;
        }
        FreeBuffer(index);
    }
    --job->inWindow;
    if (--job->pending == 0) {
        Unzip_Finish(job, job->status);
        return 0;
    }
    if (job->inWindow == 0 && job->next < job->entries.size() && !ZpSubmit(Unzip_WriteJob, job, true))
        Unzip_WriteJob(job);
    return 0;
}

// A job worker: every entry's bytes, then the write job.
void Unzip_ExtractJob(void* arg)
{
    auto* job = static_cast<UnzipJob*>(arg);
    zip_t* archive = Zip_OpenFromBuffer(job->archiveBytes->data(), static_cast<int64_t>(job->archiveBytes->size()));
    if (!archive) {
        ZpNote(&job->notes, "Unable to open %s for decompression\n", job->archive.c_str());
    } else {
        job->opened = true;
        ZpExtract(archive, job->folder, job->archive.c_str(), true, &job->entries, &job->notes);
        zip_discard(archive);
    }
    job->archiveBytes.reset();
    if (ZpSubmit(Unzip_WriteJob, job, true)) return;
    g_DebugConsole.Output("Unable to start job to write files from zip %s\n", job->archive.c_str());
    Unzip_Finish(job, -1);
}

// Main thread, the archive's load completion (the load read it on a job
// worker): the extraction runs on a job worker too.
int32_t Unzip_ArchiveLoaded(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* job = static_cast<UnzipJob*>(data);
    job->id = node->id;
    BufferAsync_ReleaseLoads(node);
    const bool loaded = BufferAsync_Succeeded(node);
    const bool exists = GetIBuffer(job->buffer) != nullptr;
    if (!loaded) g_DebugConsole.Output("Couldn't load zip file: %s\n", job->archive.c_str());
    if (!exists) {
        g_DebugConsole.Output("Couldn't load zip file: %s, as buffer %d no longer exists\n", job->archive.c_str(),
                              job->buffer);
        job->buffer = -1; // its slot may hold another buffer by now
    }
    if (loaded && exists) {
        FreeBuffer(job->buffer);
        job->buffer = -1;
        job->pending = 0;
        if (ZpSubmit(Unzip_ExtractJob, job, false)) return 0;
    }
    Unzip_Finish(job, -1);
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

// The end of a save: its event, the entry buffers let go, the object free
// to be saved again and to be collected.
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

// What the build on a job worker reads and makes: the entries' buffers (held
// by their user counts until the write job), the archive's bytes, its lines.
struct ZipBuild {
    VVZipFile* zip;
    std::vector<std::pair<std::string, const IBuffer*>> sources;
    std::shared_ptr<std::vector<uint8_t>> archive;
    ZpNotes notes;
    bool built = false;
    ~ZipBuild() { Buffer_ReleaseShared(std::move(archive)); }
};

void ZipSave_Write(void* arg);

int32_t ZipSave_OnWritten(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* zip = static_cast<VVZipFile*>(data);
    int32_t index;
    if (ZpSaveDone(node, zip->outputPath.c_str(), &zip->status, &index)) FreeBuffer(index);
    ZpFinishSave(zip);
    return 0;
}

// A job worker: the archive of the loaded entries, written into memory by libzip.
void ZipSave_Build(void* arg)
{
    auto* build = static_cast<ZipBuild*>(arg);
    const char* output = build->zip->outputPath.c_str();
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (target) zip_source_free(target);
        ZpNote(&build->notes, "Couldn't start creation of zip: %s\n", output);
    } else {
        zip_source_keep(target);
        for (const auto& [path, b] : build->sources) {
            zip_source_t* src = zip_source_buffer(archive, b->data, static_cast<zip_uint64_t>(b->usedSize), 0);
            if (!src) continue;
            // A path already in the archive keeps its first entry: the add fails
            // and the later one is left out.
            const zip_int64_t index = zip_file_add(archive, path.c_str(), src, ZIP_FL_ENC_UTF_8);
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
            ok = zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
                 st.size <= static_cast<zip_uint64_t>(kBufferMaxSize);
            if (ok) {
                build->archive = std::make_shared<std::vector<uint8_t>>(st.size);
                ok = zip_source_read(target, build->archive->data(), st.size) == static_cast<zip_int64_t>(st.size);
            }
            zip_source_close(target);
        } else {
            ok = false;
        }
        zip_source_free(target);
        build->built = ok;
        if (!ok) ZpNote(&build->notes, "Couldn't finish creation of zip: %s\n", output);
    }
    if (ZpSubmit(ZipSave_Write, build, true)) return;
    // Only a job manager that takes no job refuses it: the save cannot end.
    g_DebugConsole.Output("Unable to start job to write zip file %s\n", output);
}

// Main thread: the entries let go, then the archive's save from a buffer
// over its bytes.
void ZipSave_Write(void* arg)
{
    const std::unique_ptr<ZipBuild> build(static_cast<ZipBuild*>(arg));
    VVZipFile* zip = build->zip;
    ZpPrintNotes(&build->notes);
    for (const VVZipFile::Entry& e : zip->entries)
        if (IBuffer* b = GetIBuffer(e.buffer); b && b->userCount > 0) --b->userCount;
    if (!build->built) zip->status = -1;
    if (zip->status == 0) {
        const int32_t index = Buffer_AdoptShared(build->archive);
        if (index >= 0 &&
            Buffer_QueueSaveShared(index, zip->outputPath.c_str(), build->archive, ZipSave_OnWritten, zip) >= 0)
            return;
        FreeBuffer(index);
        zip->status = -1;
    }
    ZpFinishSave(zip);
}

int32_t ZipSave_OnSourceLoaded(HTTP_REQ_CONTEXT* node, void* data, int32_t*)
{
    auto* zip = static_cast<VVZipFile*>(data);
    BufferAsync_ReleaseLoads(node);
    int32_t buffers[1] = {-1};
    BufferAsync_Buffers(node, buffers, 1);
    const VVZipFile::Entry* entry = nullptr;
    for (const VVZipFile::Entry& e : zip->entries)
        if (e.buffer == buffers[0]) entry = &e;
    if (!BufferAsync_Succeeded(node)) {
        if (entry)
            g_DebugConsole.Output("Couldn't load file: %s to add to zip: %s\n", entry->sourcePath.c_str(),
                                  zip->outputPath.c_str());
        else
            g_DebugConsole.Output("Couldn't load file <unknown> to add to zip\n");
        zip->status = -1;
    } else if (!GetIBuffer(buffers[0])) {
        g_DebugConsole.Output("Couldn't load file: %s, as buffer %d no longer exists\n",
                              entry ? entry->sourcePath.c_str() : "<unknown>", buffers[0]);
        zip->status = -1;
    }
    if (--zip->pendingLoads > 0) return 0;
    if (zip->status == 0) {
        // The build reads the loaded buffers on a job worker: their user
        // counts keep them until the write job.
        auto build = std::make_unique<ZipBuild>();
        build->zip = zip;
        for (const VVZipFile::Entry& e : zip->entries) {
            IBuffer* b = GetIBuffer(e.buffer);
            if (!b) continue;
            ++b->userCount;
            build->sources.emplace_back(e.archivePath, b);
        }
        if (ZpSubmit(ZipSave_Build, build.get(), false)) {
            build.release();
            return 0;
        }
        for (const VVZipFile::Entry& e : zip->entries)
            if (IBuffer* b = GetIBuffer(e.buffer); b && b->userCount > 0) --b->userCount;
        zip->status = -1;
    }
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
// save area); the number of entries, 0 when it cannot be opened. With a name
// buffer the written entries' full paths are listed in it (see UnzipNames).
int32_t Command_Unzip(const char* name, const char* dest, int32_t limit, int32_t stride, char* nameBuffer)
{
    std::string archivePath, folder;
    SandboxBlock bytes;
    size_t size = 0;
    if (!ZpMapArchive(name, &archivePath) || !ZpMapFolder(dest, &folder) ||
        !LoadSave_ReadWholeFile(archivePath.c_str(), bytes, &size)) {
        g_DebugConsole.Output("Unable to open %s for decompression\n", name);
        return 0;
    }
    UnzipNames names{limit, stride, nameBuffer};
    return Zip_UnzipBytes(static_cast<const uint8_t*>(bytes.get()), static_cast<int64_t>(size), folder.c_str(), name,
                          &names);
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
    const int32_t id = Buffer_QueueLoadShared(job->buffer, name, job->archiveBytes, Unzip_ArchiveLoaded, job);
    if (id < 0) delete job; // its buffer goes with it
    return id < 0 ? -1 : id;
}

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RValue_AssignReal(&result, 0);
    RValue_AssignReal(&result, Command_Unzip(Arg_GetString(a.get(), 0), Arg_GetString(a.get(), 1), 0, 0, nullptr));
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

int32_t Zip_UnzipBytes(const uint8_t* bytes, int64_t size, const char* folder, const char* archiveName,
                       UnzipNames* names)
{
    zip_t* archive = Zip_OpenFromBuffer(bytes, size);
    if (!archive) {
        g_DebugConsole.Output("Unable to open %s for decompression\n", archiveName);
        return 0;
    }
    std::vector<ZpEntry> entries;
    ZpNotes notes;
    const int32_t count = ZpExtract(archive, folder, archiveName, false, &entries, &notes, names);
    zip_discard(archive);
    ZpPrintNotes(&notes);
    for (const ZpEntry& e : entries)
        if (!LoadSave_WriteToSaveArea(e.path.c_str(), e.bytes->data(), e.bytes->size()))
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
