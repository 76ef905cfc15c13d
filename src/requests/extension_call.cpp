/*
 * Binds functions of loaded extension libraries to numbered slots, calls them with script values,
 * and hands libraries a table of the runner's own services. Extension_Bind finds a symbol, notes
 * which of three calling forms it has and stores it in s_bound; Extension_CallFunction later takes
 * the slot number, turns the arguments into doubles and pointers and calls through a matching
 * signature. The If functions are thin adapters that give runner services plain signatures and
 * null checks, and Extension_FillRunnerInterface lists them by position. A library must be loaded
 * before it is bound, and a slot number holds good until Extension_ClearBindings empties the list.
 */
#include "requests/extension_call.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "requests/process_library.h"

#include "builtins/base64.h"
#include "builtins/ds_map.h"
#include "builtins/extension_builtins.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/object.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/variable.h"
#include "files/buffer_table.h"
#include "requests/extension.h"
#include "requests/http.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/mutex.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "runner/sprite_service.h"

namespace {

// One bound function. The pair of path and name identifies it: Extension_Bind looks for that pair
// first and reuses the slot when it finds it.
struct DLL_RFunction {
    std::string path;
    // Becomes null when Extension_FreeLibrary closes the library; the record itself stays, and
    // calls to its slot then leave 0.
    void* library = nullptr;
    std::string name;
    void* entry = nullptr;
    // Only the value 2 changes how a call is made; 0 and 1 record which name matched and are
    // called alike.
    int32_t convention = 0; // 0 plain symbol, 1 decorated, 2 builtin form
    int32_t argc = 0;
    // Set for the positions whose declared kind is 1; they become the bit mask that CallMixed
    // reads.
    bool textArgs[kExtensionMaxArguments] = {};
    bool textResult = false;
};

// The index in this list is the slot number given to callers, so records are only appended or
// cleared together. Removing one from the middle would shift the slots after it.
std::vector<DLL_RFunction> s_bound;

// ---- call thunks ------------------------------------------------------------------------

// Calls entry with the exact native signature the argument kinds give: bit i
// of mask set means argument i is a text pointer, else a double.
template <typename R, int Left, typename... A>
R CallMixed(void* entry, unsigned mask, int i, const double* d, const char* const* p, A... a)
{
    // Each step moves one argument from the arrays into the pack A, so the pointer type is
    // complete when Left reaches 0. With two arguments and mask 1 (binary 01), p[0] is added, then
    // d[1], and entry is called as R(const char*, double). The constexpr test is also what stops
    // the compiler from instantiating further steps.
    if constexpr (Left == 0) {
        (void)mask, (void)i, (void)d, (void)p;
        return reinterpret_cast<R (*)(A...)>(entry)(a...);
    } else {
        if (mask & (1u << i)) return CallMixed<R, Left - 1>(entry, mask, i + 1, d, p, a..., p[i]);
        return CallMixed<R, Left - 1>(entry, mask, i + 1, d, p, a..., d[i]);
    }
}

// The argument count is known only at run time while CallMixed needs it as a template argument,
// hence one case for each count. The default stands for 4, so the caller must have ruled out
// larger and negative counts. Four is kept as the ceiling because each further argument doubles
// the signatures generated: four already give 16 per return type.
template <typename R>
R CallUpTo4(void* entry, int argc, unsigned mask, const double* d, const char* const* p)
{
    switch (argc) {
    case 0: return CallMixed<R, 0>(entry, mask, 0, d, p);
    case 1: return CallMixed<R, 1>(entry, mask, 0, d, p);
    case 2: return CallMixed<R, 2>(entry, mask, 0, d, p);
    case 3: return CallMixed<R, 3>(entry, mask, 0, d, p);
    default: return CallMixed<R, 4>(entry, mask, 0, d, p);
    }
}

// Ignores its index and names double, so that expanding it over N indexes yields a parameter list
// of N doubles.
template <size_t>
using DoubleArg = double;

// For N = 5 the indexes are 0 to 4, so entry is called as R(double, double, double, double,
// double) with d[0] to d[4].
template <typename R, size_t... I>
R CallDoubles(void* entry, const double* d, std::index_sequence<I...>)
{
    return reinterpret_cast<R (*)(DoubleArg<I>...)>(entry)(d[I]...);
}

template <typename R, size_t N>
R CallNumbers(void* entry, const double* d)
{
    return CallDoubles<R>(entry, d, std::make_index_sequence<N>{});
}

// Takes numbers only, which needs one signature for each count instead of one for each mix of
// kinds. The default stands for 16; Extension_CallFunction sends counts of 4 or fewer to CallUpTo4
// and returns early on counts above kExtensionMaxArguments.
template <typename R>
R CallFiveTo16(void* entry, int argc, const double* d)
{
    switch (argc) {
    case 5: return CallNumbers<R, 5>(entry, d);
    case 6: return CallNumbers<R, 6>(entry, d);
    case 7: return CallNumbers<R, 7>(entry, d);
    case 8: return CallNumbers<R, 8>(entry, d);
    case 9: return CallNumbers<R, 9>(entry, d);
    case 10: return CallNumbers<R, 10>(entry, d);
    case 11: return CallNumbers<R, 11>(entry, d);
    case 12: return CallNumbers<R, 12>(entry, d);
    case 13: return CallNumbers<R, 13>(entry, d);
    case 14: return CallNumbers<R, 14>(entry, d);
    case 15: return CallNumbers<R, 15>(entry, d);
    default: return CallNumbers<R, 16>(entry, d);
    }
}

// A value of a kind not listed, such as a string or an array, gives 0 and raises no error.
double NativeNumber(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: return RValue_AsReal(v);
    default: return 0;
    }
}

// Null for anything but a string or a pointer: a native function that declares text and is handed
// a number receives a null pointer.
const char* NativePointer(const RValue* v)
{
    if (RValue_Kind(v) == RV_STRING) return RValue_GetText(v);
    if (RValue_Kind(v) == RV_PTR) return static_cast<const char*>(v->ptr);
    return nullptr;
}

// Safe to call without a kinds array or with an index past the argument limit; both count as not
// text.
bool IsText(const int32_t* kinds, int32_t i)
{
    return kinds && i < kExtensionMaxArguments && kinds[i] == 1;
}

// Text counts 4 bytes and a number 8, so a function f taking one text and one number is looked up
// as "_f@12".
std::string DecoratedName(const char* name, int32_t argc, const int32_t* kinds)
{
    int32_t bytes = 0;
    for (int32_t i = 0; i < argc && i < kExtensionMaxArguments; ++i) bytes += IsText(kinds, i) ? 4 : 8;
    return "_" + std::string(name) + "@" + std::to_string(bytes);
}

// The builtin form on this ABI: void name(RValue&, CInstance*, CInstance*, int, RValue*).
std::string BuiltinFormName(const char* name)
{
    // For the name foo this gives "_Z3fooR6RValueP9CInstanceS2_iPS_". The length prefix is part of
    // the C++ mangling; S2_ repeats the type CInstance* and PS_ is a pointer to the first type,
    // RValue.
    return "_Z" + std::to_string(std::strlen(name)) + name + "R6RValueP9CInstanceS2_iPS_";
}

// ---- the runner interface ---------------------------------------------------------------

void IfOutputPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    g_ReleaseConsole.OutputV(format, args);
    va_end(args);
}

void IfMessageBox(const char* text) { ShowMessageBox(text ? text : ""); }

void IfReportError(const char* format, ...)
{
    // The message is formatted here because the error routine takes finished text; vsnprintf cuts
    // anything beyond 1023 characters and still ends the text.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Runtime_ReportErrorText(text);
}

// Extensions get the runner's allocator so that blocks can pass in both directions: what entries
// 4, 5, 7 and 51 hand out is released through entry 6, not through the library's own free.
void* IfAlloc(size_t size) { return MEM_ALLOC_RAW(size); }
void* IfReAlloc(void* block, size_t size) { return MEM_REALLOC(block, size); }
void IfFree(void* block) { MEM_FREE(block); }
// The copy belongs to the caller, who frees it through entry 6. Null text or a failed allocation
// gives null.
char* IfStrDup(const char* text)
{
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC_RAW(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

void IfCopy(RValue* dst, const RValue* src) { RValue_Assign(dst, src); }
uint32_t IfKind(const RValue* v) { return RValue_Kind(v); }
void IfRelease(RValue* v) { RValue_SetUndefined(v); }
void IfSetString(RValue* v, const char* text) { RValue_SetString(v, text ? text : ""); }
const char* IfKindName(const RValue* v) { return RValue_KindName(v); }
int32_t IfScriptFind(const char* name) { return Script_FindByName(name); }
// The result pointer is turned into a reference here, so it must not be null.
bool IfScriptRun(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* args, RValue* result)
{
    return Script_RunById(id, self, other, argc, *result, args);
}
int64_t IfMicroseconds() { return Timing_Microseconds(); }
void IfWait(int64_t microseconds, bool pump)
{
    // One wait is held to 3 seconds: a request for 5000000 microseconds sleeps 3000000. Zero and
    // negative times return at once.
    if (microseconds > 3000000) microseconds = 3000000;
    if (microseconds > 0) Timing_Sleep(microseconds, pump ? 1 : 0);
}
// The caller owns the mutex and ends it through entry 42. Entering or leaving a null mutex does
// nothing.
Mutex* IfMutexCreate(const char* name) { return new Mutex(name ? name : "Extension"); }
void IfMutexDestroy(Mutex* m) { delete m; }
void IfMutexEnter(Mutex* m)
{
    if (m) m->Lock();
}
void IfMutexLeave(Mutex* m)
{
    if (m) m->Unlock();
}

// The extension passes no time limit, so this request and the two below use the runner's own
// connect timeout.
int32_t IfHttpGet(const char* url, HttpCompletion done, HttpCleanup clean, void* data)
{
    return HTTP_Get(url, done, clean, data, Http_ConnectTimeout());
}
int32_t IfHttpPost(const char* url, const char* body, HttpCompletion done, HttpCleanup clean, void* data)
{
    return HTTP_Post(url, body, done, clean, data, Http_ConnectTimeout());
}
int32_t IfHttpRequest(const char* url, const char* method, const char* headers, const void* body,
                      HttpCompletion done, HttpCleanup clean, void* data, int32_t bodyLength)
{
    std::vector<std::string> lines;
    // On this return no request has been started and neither done nor clean is called, so data
    // stays with the caller.
    if (!HTTP_SplitHeaderText(headers, lines)) return -1; // no header injection from native code either
    int64_t length = bodyLength;
    // A negative length with a body means the body is text ended by a zero byte: "abc" with -1
    // sends 3 bytes. Binary data that may hold zero bytes needs its true length.
    if (body && length < 0) length = static_cast<int64_t>(std::strlen(static_cast<const char*>(body)));
    return HTTP_Request(url, method, lines, body, length, done, clean, data, Http_ConnectTimeout());
}

int32_t IfAsyncContext(int32_t map, int32_t code) { return CreateAsyncEventContext(map, code); }
void IfAsyncContextBuffer(int32_t map, int32_t buffer, int32_t code)
{
    CreateAsyncEventContextWithBuffer(map, buffer, code);
}

// [count, then per entry: key, number, text (null: the number)].
int32_t IfMapBuild(int32_t count, ...)
{
    std::vector<DSMapTriple> triples;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count && i < 4096; ++i) {
        DSMapTriple t{};
        t.key = va_arg(args, const char*);
        t.number = va_arg(args, double);
        t.text = va_arg(args, const char*);
        triples.push_back(t);
    }
    va_end(args);
    return DS_MapBuild(static_cast<int32_t>(triples.size()), triples.data());
}

bool IfMapPutNumber(int32_t map, const char* key, double value) { return Function_MapPutNumber(map, key, value); }
bool IfMapPutText(int32_t map, const char* key, const char* text) { return Function_MapPutText(map, key, text); }
bool IfMapPutInt64(int32_t map, const char* key, int64_t value) { return Function_MapPutInt64(map, key, value); }
bool IfMapPutBool(int32_t map, const char* key, bool value) { return Support_MapPutBool(map, key, value ? 1 : 0); }
void IfMapPutValue(int32_t map, const char* key, const RValue* value) { DS_ExtMapAddValue(map, key, value); }
void IfMapDestroy(int32_t map) { DS_MapDestroy(map); }

// Its address is entry 54 of the interface table, so an extension that keeps the pointer sees
// later changes. The code here writes only the third element, the package count.
int32_t s_statusBlock[3] = {0, 0, 0};

// ---- values, arrays and structs ----

// The struct a value holds (not an instance), or null.
VVObjectBase* StructOf(const RValue* v)
{
    if (!v || RValue_Kind(v) != RV_OBJECT || !v->obj || v->obj->OBJECT_KIND == OBJKIND_INSTANCE) return nullptr;
    return v->obj;
}

// A null array or value is ignored without an error.
void IfArraySet(RValue* array, int32_t index, const RValue* value)
{
    if (array && value) Array_SetElementInPlace(array, value, nullptr, index);
}

// False (result undefined) outside the array or for a value without one.
bool IfArrayGet(RValue* array, int32_t index, RValue* result)
{
    if (!result) return false;
    // Array_ElementOrNull gives null for a missing element, so both failures, no array and no such
    // index, meet in one test below.
    const RValue* item = array ? Array_ElementOrNull(array, index) : nullptr;
    if (!item) {
        RValue_SetUndefined(result);
        return false;
    }
    RValue_Assign(result, item);
    return true;
}

void IfMakeRealArray(RValue* value, int32_t count, const double* numbers)
{
    if (!value) return;
    // A negative count or missing numbers give an empty array, not an error, so the value is an
    // array either way.
    if (count < 0 || !numbers) count = 0;
    if (count > ARRAY_MAX_LENGTH) count = static_cast<int32_t>(ARRAY_MAX_LENGTH);
    RValue_NewArray(value, count);
    // The array and its length are tested again because the new array need not have room for count
    // items; writing past its length would corrupt memory.
    for (int32_t i = 0; i < count && value->arr && i < value->arr->length; ++i)
        RValue_AssignReal(&value->arr->items[i], numbers[i]);
}

// Tells two cases apart: -1 for a value that is not an array, 0 for an array value with no storage
// or no elements.
int32_t IfArrayLength(const RValue* v)
{
    if (!v || RValue_Kind(v) != RV_ARRAY) return -1;
    return v->arr ? v->arr->length : 0;
}

int32_t IfFunctionId(const char* name)
{
    int id = -1;
    // The whole condition is tested before the choice, so the id is used only when the lookup
    // reports success; a null name gives -1.
    return name && Code_FunctionIdByName(name, &id) ? id : -1;
}

void IfNewStruct(RValue* v)
{
    if (!v) return;
    RValue_SetUndefined(v);
    RValue_NewStruct(v);
}

// This and the adders below share one rule: a value that holds no struct, an instance, or a null
// name gives false and nothing is stored.
bool IfAddBool(RValue* s, const char* name, bool value)
{
    VVObjectBase* o = StructOf(s);
    return o && name && o->AddBool(name, value ? 1 : 0);
}
bool IfAddReal(RValue* s, const char* name, double value)
{
    VVObjectBase* o = StructOf(s);
    return o && name && o->AddReal(name, value);
}
// A double holds every 32-bit integer exactly, so nothing is lost. 64-bit values can exceed that
// precision, which is why IfAddInt64 stores them separately.
bool IfAddInt(RValue* s, const char* name, int32_t value)
{
    VVObjectBase* o = StructOf(s);
    return o && name && o->AddReal(name, value); // integers are stored as numbers
}
bool IfAddInt64(RValue* s, const char* name, int64_t value)
{
    VVObjectBase* o = StructOf(s);
    return o && name && o->AddInt64(name, value);
}
bool IfAddValue(RValue* s, const char* name, const RValue* value)
{
    VVObjectBase* o = StructOf(s);
    return o && name && value && o->AddRValue(name, value);
}
// Null text is stored as an empty string, unlike a null value in IfAddValue, which is refused.
bool IfAddString(RValue* s, const char* name, const char* text)
{
    VVObjectBase* o = StructOf(s);
    return o && name && o->AddString(name, text ? text : "");
}
RValue* IfFindMember(RValue* s, const char* name)
{
    VVObjectBase* o = StructOf(s);
    if (!o || !name) return nullptr;
    // The caller gets the cell that was found, not a copy. A cell that exists but is unset counts
    // as missing.
    RValue* cell = o->FindMemberByName(name);
    return cell && RValue_Kind(cell) != RV_UNSET ? cell : nullptr;
}
// Up to *count names (texts of the runtime's name table); *count becomes the
// number written; answers the member count (-1 for a value that holds no struct).
int32_t IfMemberNames(RValue* s, const char** names, int32_t* count)
{
    VVObjectBase* o = StructOf(s);
    // With names or count null there is no room, so a caller can ask for the number of members
    // first and fetch the names in a second call. For 5 members and *count 3, three names are
    // written, *count stays 3 and 5 is returned.
    const int32_t room = count && names ? *count : 0;
    int32_t written = 0, members = 0;
    if (o)
        o->ForEachMember([&](int32_t id, const RValue* cell) {
            // Unset cells are left out of both the names and the count, which agrees with
            // IfFindMember.
            if (RValue_Kind(cell) == RV_UNSET) return;
            if (written < room) names[written++] = Code_Variable_GetName(id);
            ++members;
        });
    if (count) *count = written;
    return o ? members : -1;
}
// The index counts from 0 but the message counts from 1. No argument count is passed in, so the
// caller must make sure that args holds that index.
VVObjectBase* IfArgStruct(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (VVObjectBase* o = StructOf(v)) return o;
    Runtime_ReportError("%s argument %d incorrect type (%s) expecting a struct (object)",
                        Builtin_GetName(g_pCurrentBuiltin), index + 1, RValue_KindName(v));
    return nullptr;
}

// ---- buffers, under the buffer-table lock (also the frame lock) ----

// A new block (entry 6 frees it) with the buffer's used bytes; none when it has none.
bool IfBufferGetContent(int32_t index, void** data, int32_t* size)
{
    // Both outputs are cleared first, so a caller that gets false, or true for an empty buffer,
    // finds null and 0 and not old contents.
    if (data) *data = nullptr;
    if (size) *size = 0;
    // Held until the function returns, so the buffer cannot be resized or freed by another holder
    // of the lock between the lookup and the copy.
    MutexGuard lock(*g_pBufferMutex);
    const IBuffer* b = GetIBuffer(index);
    if (!b) return false;
    // Never copies more than the buffer's allocation: a used size of 100 in a buffer of 64 bytes
    // gives 64.
    const int32_t used = b->usedSize > b->size ? b->size : b->usedSize;
    if (used <= 0 || !data) return true;
    void* block = MEM_ALLOC_RAW(static_cast<size_t>(used));
    if (!block) return false;
    std::memcpy(block, b->data, static_cast<size_t>(used));
    *data = block;
    if (size) *size = used;
    return true;
}

// Answers -1 for an unknown buffer, a null source or a negative size, before anything is written;
// otherwise the result is that of the copy.
int32_t IfBufferSetContent(int32_t index, int32_t offset, const void* source, int32_t size, bool grow, bool wrap)
{
    MutexGuard lock(*g_pBufferMutex);
    IBuffer* b = GetIBuffer(index);
    if (!b || !source || size < 0) return -1;
    return IBuffer::CopyMemory(b, static_cast<const uint8_t*>(source), size, 0, size, offset, grow, wrap, false);
}

int32_t IfBufferPosition(const IBuffer* b) { return b ? b->position : -1; }
// Points into the buffer itself, not to a copy, so it is of use only while that buffer lives and
// keeps its memory.
void* IfBufferData(const IBuffer* b) { return b ? b->data : nullptr; }

// ---- granted paths ----

// A grant is added only when the list does not already cover it; all answer true.
template <GrantList List, bool Folder>
bool IfGrant(const char* path)
{
    const bool covered = Folder ? GrantedPaths_HasFolderPrefix(List, path) : GrantedPaths_Contains(List, path);
    if (path && !covered) GrantedPaths_Add(List, path, Folder);
    return true;
}
bool IfReadGranted(const char* path) { return path && GrantedPaths_HasFolderPrefix(GRANT_READ, path); }
bool IfWriteGranted(const char* path) { return path && GrantedPaths_Contains(GRANT_WRITE, path); }
void IfAddReadGrant(const char* path, bool folder)
{
    if (path) GrantedPaths_Add(GRANT_READ, path, folder);
}
bool IfDirectoryExists(const char* path) { return path && Directory_Exists(path); }

// The option flag the data file's header holds at bit 16.
constexpr uint64_t kOptionFlag16 = 0x10000;
int32_t IfOptionFlag16() { return (g_GameHeader.optionFlags & kOptionFlag16) ? 1 : 0; }

// ---- sprites from downloads ----

// A new empty sprite for a download, its index through index; the user data
// (entry 37 frees it) is the sprites' download context, made from the
// fourth, second, third and fifth arguments.
void* IfSpriteNewForDownload(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags)
{
    return SpriteService_Get().addForExtension(index, xOrigin, yOrigin, frames, flags);
}

// The completion of a sprite download: the sprites' own completion decodes
// the reply into the sprite the user data names.
int32_t IfSpriteAdd(HTTP_REQ_CONTEXT* record, void* data, int32_t* map)
{
    // Stands in for the map output when the caller passes none, because the sprite service is
    // given a place to write in either case.
    int32_t unused = -1;
    if (!data) return EVENT_OTHER_ASYNC_IMAGE_LOADED;
    return SpriteService_Get().addDownloaded(record, data, map ? map : &unused);
}

void IfSpriteAddUserDataFree(HTTP_REQ_CONTEXT* record)
{
    if (!record || !record->data) return;
    MEM_FREE(record->data);
    // Cleared so that a second cleanup of the same record finds nothing to free.
    record->data = nullptr;
}

// With out null this only tests the name, which is how the two exists functions use it. The result
// is built in a local buffer first, so out is left untouched on failure.
bool MapNameInto(const char* folder, char* out, size_t size, const char* name, bool mustExist)
{
    char path[kSandboxMaxPath];
    // The length must be below size to leave room for the closing zero: a path of 255 characters
    // needs size 256. The strcpy below relies on this test.
    if (!Sandbox_MapInto(folder, name, path, mustExist) || (out && std::strlen(path) >= size)) return false;
    if (out) std::strcpy(out, path);
    return true;
}
bool IfExistsInGameFolder(const char* name) { return MapNameInto(Sandbox_GameFolder(), nullptr, 0, name, true); }
bool IfMapToGameFolder(char* out, size_t size, const char* name)
{
    return MapNameInto(Sandbox_GameFolder(), out, size, name, false);
}
bool IfExistsInSaveArea(const char* name) { return MapNameInto(Sandbox_SaveArea(), nullptr, 0, name, true); }
bool IfMapToSaveArea(char* out, size_t size, const char* name)
{
    return MapNameInto(Sandbox_SaveArea(), out, size, name, false);
}
bool IfBase64Encode(const void* source, int32_t length, char* out, int32_t outSize)
{
    // Every 3 source bytes, or part of them, become 4 characters, and one more group of 4 is
    // required as room for the end. For 5 bytes that is 2 groups, so outSize must be at least 12;
    // with 11 the test gives 11 / 4 - 1 = 1 and fails.
    if (outSize < 4 || outSize / 4 - 1 < (length + 2) / 3) return false;
    Base64_Encode(source, length, out, outSize);
    return true;
}
const char* IfSavePrefix() { return Sandbox_SaveArea(); }
void IfOptionValue(RValue* result, const char* extension, const char* option)
{
    Extension_GetOptionByName(extension, option, result);
}
const char* IfOptionText(const char* extension, const char* option) { return Extension_GetOptionText(extension, option); }
double IfOptionReal(const char* extension, const char* option) { return Extension_GetOptionReal(extension, option); }
const char* IfVersion(const char* extension) { return Extension_GetVersionByName(extension); }

// Turns a function pointer into the table's void*. C++ leaves this conversion to the platform;
// POSIX systems support it, as dlsym depends on the reverse.
template <typename F>
void* Entry(F f)
{
    return reinterpret_cast<void*>(f);
}

} // namespace

// The path must match exactly the one given at binding. Records whose library was freed are passed
// over, so a closed handle is not returned.
void* Extension_HeldLibrary(const char* path)
{
    for (const DLL_RFunction& f : s_bound)
        if (f.library && path && f.path == path) return f.library;
    return nullptr;
}

// Tries the plain name, then the decorated one, then the builtin form, and the first match decides
// the convention. When no dlsym lookup matches, *convention is left as it was, so the caller has
// to set it beforehand; for a provided library it becomes 2 even if the function is missing.
void* Extension_ResolveSymbol(void* library, const char* name, int32_t* convention, int32_t argc, const int32_t* kinds)
{
    if (!library || !name) return nullptr;
    // A library the runtime provides has its functions in the builtin form.
    if (ProvidedLibrary_Is(library)) {
        *convention = 2;
        return ProvidedLibrary_Function(library, name);
    }
    if (void* entry = dlsym(library, name)) {
        *convention = 0;
        return entry;
    }
    if (void* entry = dlsym(library, DecoratedName(name, argc, kinds).c_str())) {
        *convention = 1;
        return entry;
    }
    if (void* entry = dlsym(library, BuiltinFormName(name).c_str())) {
        *convention = 2;
        return entry;
    }
    return nullptr;
}

// Returns the slot, or -1 when nothing was bound. Binding the same path and function again keeps
// the slot and its entry and only replaces the argument count, kinds and result type, so slot
// numbers already given out stay valid.
int32_t Extension_Bind(void* library, const char* path, const char* function, int32_t argc, const int32_t* kinds,
                       bool textResult)
{
    if (!library || !function) return -1;
    const std::string libraryPath = path ? path : "";
    int32_t slot = -1;
    // At most one record can match, since a new one is added only when this search finds none.
    for (size_t i = 0; i < s_bound.size(); ++i)
        if (s_bound[i].path == libraryPath && s_bound[i].name == function) slot = static_cast<int32_t>(i);
    if (slot < 0) {
        int32_t convention = 0;
        void* entry = Extension_ResolveSymbol(library, function, &convention, argc, kinds);
        // The limits hold for every library function not in the builtin form,
        // found or not: they are checked before a missing symbol is reported.
        if (convention != 2) {
            if (argc > kExtensionMaxArguments) {
                g_DebugConsole.Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n",
                                      function, argc);
                return -1;
            }
            bool anyText = false;
            // The count was checked just above, so IsText sees every argument here and none is
            // skipped by its own limit.
            for (int32_t i = 0; i < argc; ++i) anyText = anyText || IsText(kinds, i);
            // The calls for 5 to 16 arguments pass doubles only, so a text argument could not be
            // delivered: 4 mixed arguments bind, 5 bind only if all are numbers.
            if (argc > 4 && anyText) {
                g_DebugConsole.Output(
                    "ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n",
                    function);
                return -1;
            }
        }
        if (!entry) {
            // A missing function without arguments is not reported. Extension_CallInitialiseEntry
            // relies on this to try its names on libraries that have no such entry.
            if (argc > 0) {
                std::string types;
                for (int32_t i = 0; i < argc && i < kExtensionMaxArguments; ++i)
                    types += (i ? ", " : "") + std::to_string(kinds ? kinds[i] : 0);
                g_ReleaseConsole.Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n",
                                        function, libraryPath.c_str(), types.c_str());
            }
            return -1;
        }
        DLL_RFunction bound;
        bound.path = libraryPath;
        bound.library = library;
        bound.name = function;
        bound.entry = entry;
        bound.convention = convention;
        s_bound.push_back(std::move(bound));
        slot = static_cast<int32_t>(s_bound.size() - 1);
    }
    // Taken only after the append, because push_back may move the records and leave an earlier
    // reference dangling.
    DLL_RFunction& f = s_bound[static_cast<size_t>(slot)];
    f.argc = argc;
    // All positions are rewritten, not just the first argc, so that binding again with fewer
    // arguments leaves no old text flag behind.
    for (int32_t i = 0; i < kExtensionMaxArguments; ++i) f.textArgs[i] = i < argc && IsText(kinds, i);
    f.textResult = textResult;
    // A name that contains this text is called as part of binding, again on each new bind of it,
    // and receives four map and event functions, the same as entries 45, 47, 48 and 49 of the
    // table. The builtin form is left out because its signature differs.
    if (std::strstr(function, "RegisterCallbacks") && f.convention != 2) {
        using Register = void (*)(void*, void*, void*, void*);
        reinterpret_cast<Register>(f.entry)(Entry(IfAsyncContext), Entry(IfMapBuild), Entry(IfMapPutNumber),
                                             Entry(IfMapPutText));
    }
    return slot;
}

void Extension_CallFunction(CInstance* self, CInstance* other, int32_t slot, int32_t argc, RValue* args,
                            RValue& result)
{
    // Set first so that each early return below leaves 0 as the result.
    RValue_AssignReal(&result, 0);
    if (slot < 0 || slot >= static_cast<int32_t>(s_bound.size())) return;
    const DLL_RFunction& f = s_bound[static_cast<size_t>(slot)];
    if (!f.library || !f.entry) return;
    // The builtin form takes the script values as they are, so it goes ahead of the argument count
    // and trace tests, which concern native signatures only.
    if (f.convention == 2) {
        using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
        reinterpret_cast<Builtin>(f.entry)(result, self, other, argc, args);
        return;
    }
    // A native function reads exactly the arguments it was declared with, so a call with more or
    // fewer is dropped, not padded.
    if (argc != f.argc || argc < 0 || argc > kExtensionMaxArguments) return;
    if (g_CommandLine.extensionTrace) return; // -ext: every native call leaves 0
    double numbers[kExtensionMaxArguments] = {};
    const char* pointers[kExtensionMaxArguments] = {};
    unsigned mask = 0;
    // Both forms of every argument are prepared and the mask later picks one. For ("a", 5) with
    // the first declared as text, numbers is {0, 5}, pointers is {"a", null} and mask is 1.
    for (int32_t i = 0; i < argc; ++i) {
        numbers[i] = NativeNumber(&args[i]);
        pointers[i] = NativePointer(&args[i]);
        if (f.textArgs[i]) mask |= 1u << i;
    }
    if (argc <= 4) {
        if (f.textResult) {
            const char* text = CallUpTo4<const char*>(f.entry, argc, mask, numbers, pointers);
            // A native function may return null for text; the script then gets an empty string.
            RValue_SetString(&result, text ? text : "");
        } else {
            RValue_AssignReal(&result, CallUpTo4<double>(f.entry, argc, mask, numbers, pointers));
        }
        return;
    }
    // The mask plays no part from here on: every argument is passed as its number.
    if (f.textResult) {
        const char* text = CallFiveTo16<const char*>(f.entry, argc, numbers);
        RValue_SetString(&result, text ? text : "");
    } else {
        RValue_AssignReal(&result, CallFiveTo16<double>(f.entry, argc, numbers));
    }
}

// The unnamed parameter is accepted and ignored. Binding uses the resolved path, not the name as
// given, so two spellings that resolve to the same file share one slot for each function.
int32_t Extension_DefineFunction(const char* library, const char* function, int32_t, int32_t argc,
                                 const int32_t* kinds, bool textResult)
{
    std::string resolved;
    void* handle = Extension_LoadLibrary(library, false, &resolved);
    if (!handle) return -1;
    return Extension_Bind(handle, resolved.c_str(), function, argc, kinds, textResult);
}

void Extension_FreeLibrary(const char* library)
{
    // Only a library that bound functions hold is freed: a name that maps to
    // none is neither loaded (its start-up code would run) nor reported.
    std::string resolved;
    void* handle = Extension_HeldLibraryByName(library, &resolved);
    if (!handle) return;
    // All records of this library are marked before it is closed, so later calls to their slots
    // stop at the null test in Extension_CallFunction and do not jump into unmapped code. The
    // records stay, which keeps the other slot numbers unchanged.
    for (DLL_RFunction& f : s_bound)
        if (f.path == resolved && f.library) f.library = nullptr;
    dlclose(handle);
}

// A library with neither name is passed over silently.
void Extension_CallInitialiseEntry(void* library, const char* path)
{
    using Initialise = void (*)(void* const*, size_t);
    // The entry is bound like any function without arguments (it takes a
    // slot of its own); this compiler's name does not carry the return type,
    // so one name stands for every form, then the unmangled one.
    static const char* const kNames[] = {"_Z21VVExtensionInitialisePK17VVRunnerInterfacem", "VVExtensionInitialise"};
    int32_t slot = -1;
    for (const char* name : kNames)
        if ((slot = Extension_Bind(library, path, name, 0, nullptr, false)) >= 0) break;
    if (slot < 0) return;
    // Lives on the stack and is gone once the entry returns, so the library must copy the entries
    // it wants to keep. The second argument of the call is the table's size in bytes, not its
    // number of entries.
    void* table[kRunnerInterfaceEntries];
    Extension_FillRunnerInterface(table);
    reinterpret_cast<Initialise>(s_bound[static_cast<size_t>(slot)].entry)(table, sizeof table);
}

// Reaches extensions that are already initialised too, because entry 54 gave them the address of
// this block and not a copy.
void Extension_SetPackageCount(int32_t count) { s_statusBlock[2] = count; }

void Extension_FillRunnerInterface(void* table[kRunnerInterfaceEntries])
{
    // Extensions find a service by its position alone, with no name or type to check against, so
    // an entry must not be moved, removed or given another signature. An initialiser longer than
    // kRunnerInterfaceEntries fails to compile, while a shorter one leaves null pointers at the
    // end.
    void* const entries[kRunnerInterfaceEntries] = {
        Entry(VM_DebugPrint),           // 0
        Entry(IfOutputPrint),           // 1
        Entry(IfMessageBox),            // 2
        Entry(IfReportError),           // 3
        Entry(IfAlloc),                 // 4
        Entry(IfReAlloc),               // 5
        Entry(IfFree),                  // 6
        Entry(IfStrDup),                // 7
        Entry(Arg_GetBool),             // 8
        Entry(Arg_GetFloat),            // 9
        Entry(Arg_GetReal),             // 10
        Entry(Arg_GetInt32),            // 11
        Entry(Arg_GetUint32),           // 12
        Entry(Arg_GetInt64),            // 13
        Entry(Arg_GetPointer),          // 14
        Entry(Arg_GetPtr),              // 15
        Entry(Arg_GetString),           // 16
        Entry(RValue_AsBool),           // 17
        Entry(RValue_AsReal),           // 18
        Entry(RValue_AsPtr),            // 19
        Entry(RValue_AsInt64),          // 20
        Entry(RValue_AsInt32),          // 21
        Entry(RValue_HashForExtension), // 22
        Entry(IfArraySet),              // 23
        Entry(IfArrayGet),              // 24
        Entry(IfCopy),                  // 25
        Entry(IfKind),                  // 26
        Entry(IfRelease),               // 27
        Entry(IfSetString),             // 28
        Entry(IfMakeRealArray),         // 29
        Entry(IfScriptFind),            // 30
        Entry(IfScriptRun),             // 31
        Entry(IfFunctionId),            // 32
        Entry(IfHttpGet),               // 33
        Entry(IfHttpPost),              // 34
        Entry(IfHttpRequest),           // 35
        Entry(IfSpriteAdd),             // 36
        Entry(IfSpriteAddUserDataFree), // 37
        Entry(IfSpriteNewForDownload),  // 38
        Entry(IfMicroseconds),          // 39
        Entry(IfWait),                  // 40
        Entry(IfMutexCreate),           // 41
        Entry(IfMutexDestroy),          // 42
        Entry(IfMutexEnter),            // 43
        Entry(IfMutexLeave),            // 44
        Entry(IfAsyncContext),          // 45
        Entry(IfAsyncContextBuffer),    // 46
        Entry(IfMapBuild),              // 47
        Entry(IfMapPutNumber),          // 48
        Entry(IfMapPutText),            // 49
        Entry(IfMapPutInt64),           // 50
        Entry(IfBufferGetContent),      // 51
        Entry(IfBufferSetContent),      // 52
        Entry(CreateBuffer),            // 53
        s_statusBlock,                  // 54
        Async_RequestCounter(),         // 55
        Entry(DS_ExtListCreate),        // 56
        Entry(DS_ExtMapAddList),        // 57
        Entry(DS_ExtListAddMap),        // 58
        Entry(DS_ExtMapClear),          // 59
        Entry(DS_ExtListClear),         // 60
        Entry(IfExistsInGameFolder),    // 61
        Entry(IfMapToGameFolder),       // 62
        Entry(IfExistsInSaveArea),      // 63
        Entry(IfMapToSaveArea),         // 64
        Entry(IfBase64Encode),          // 65
        Entry(DS_ExtListAddInt64),      // 66
        Entry(IfGrant<GRANT_READ, true>),   // 67
        Entry(IfGrant<GRANT_READ, false>),  // 68
        Entry(IfGrant<GRANT_WRITE, true>),  // 69
        Entry(IfGrant<GRANT_WRITE, false>), // 70
        Entry(IfKindName),              // 71
        Entry(IfMapPutBool),            // 72
        Entry(IfMapPutValue),           // 73
        Entry(IfMapDestroy),            // 74
        Entry(IfNewStruct),             // 75
        Entry(IfAddBool),               // 76
        Entry(IfAddReal),               // 77
        Entry(IfAddInt),                // 78
        Entry(IfAddValue),              // 79
        Entry(IfAddString),             // 80
        Entry(IfReadGranted),           // 81
        Entry(IfWriteGranted),          // 82
        Entry(IfAddReadGrant),          // 83
        Entry(IfDirectoryExists),       // 84
        Entry(GetIBuffer),              // 85
        Entry(IfBufferPosition),        // 86
        Entry(IfBufferData),            // 87
        Entry(IfSavePrefix),            // 88
        Entry(IfAddInt),                // 89
        Entry(IfAddInt64),              // 90
        Entry(IfFindMember),            // 91
        Entry(IfMemberNames),           // 92
        Entry(IfArgStruct),             // 93
        Entry(IfOptionValue),           // 94
        Entry(IfOptionText),            // 95
        Entry(IfOptionReal),            // 96
        Entry(IfOptionFlag16),          // 97
        Entry(IfArrayLength),           // 98
        Entry(IfVersion),               // 99
    };
    std::memcpy(table, entries, sizeof entries);
}

// Every slot number given out before becomes invalid: numbering starts again at 0, so an old slot
// may later name a different function. No library is closed here.
void Extension_ClearBindings() { s_bound.clear(); }
