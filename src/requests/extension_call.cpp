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
#include "core/error.h"
#include "core/memory.h"
#include "core/script_table.h"
#include "core/value.h"
#include "requests/extension.h"
#include "requests/http.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/mutex.h"
#include "runner/async_events.h"

namespace {

struct DLL_RFunction {
    std::string path;
    void* library = nullptr;
    std::string name;
    void* entry = nullptr;
    int32_t convention = 0; // 0 plain symbol, 1 decorated, 2 builtin form
    int32_t argc = 0;
    bool textArgs[kExtensionMaxArguments] = {};
    bool textResult = false;
};

std::vector<DLL_RFunction> s_bound;

// ---- call thunks ------------------------------------------------------------------------

// Calls entry with the exact native signature the argument kinds give: bit i
// of mask set means argument i is a text pointer, else a double.
template <typename R, int Left, typename... A>
R CallMixed(void* entry, unsigned mask, int i, const double* d, const char* const* p, A... a)
{
    if constexpr (Left == 0) {
        (void)mask, (void)i, (void)d, (void)p;
        return reinterpret_cast<R (*)(A...)>(entry)(a...);
    } else {
        if (mask & (1u << i)) return CallMixed<R, Left - 1>(entry, mask, i + 1, d, p, a..., p[i]);
        return CallMixed<R, Left - 1>(entry, mask, i + 1, d, p, a..., d[i]);
    }
}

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

template <size_t>
using DoubleArg = double;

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

const char* NativePointer(const RValue* v)
{
    if (RValue_Kind(v) == RV_STRING) return RValue_GetText(v);
    if (RValue_Kind(v) == RV_PTR) return static_cast<const char*>(v->ptr);
    return nullptr;
}

std::string DecoratedName(const char* name, int32_t argc, const bool* textArgs)
{
    int32_t bytes = 0;
    for (int32_t i = 0; i < argc && i < kExtensionMaxArguments; ++i) bytes += textArgs && textArgs[i] ? 4 : 8;
    return "_" + std::string(name) + "@" + std::to_string(bytes);
}

// The builtin form on this ABI: void name(RValue&, CInstance*, CInstance*, int, RValue*).
std::string BuiltinFormName(const char* name)
{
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
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Runtime_ReportErrorText(text);
}

void* IfAlloc(size_t size) { return MEM_ALLOC_RAW(size); }
void* IfReAlloc(void* block, size_t size) { return MEM_REALLOC(block, size); }
void IfFree(void* block) { MEM_FREE(block); }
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
uint32_t IfHashKey(const RValue* v) { return DS_KeyHash(v); }
int32_t IfScriptFind(const char* name) { return Script_FindByName(name); }
bool IfScriptRun(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* args, RValue* result)
{
    return Script_RunById(id, self, other, argc, *result, args);
}
int64_t IfMicroseconds() { return Timing_Microseconds(); }
void IfWait(int64_t microseconds, bool pump)
{
    if (microseconds > 3000000) microseconds = 3000000;
    if (microseconds > 0) Timing_Sleep(microseconds, pump ? 1 : 0);
}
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
    if (!HTTP_SplitHeaderText(headers, lines)) return -1; // no header injection from native code either
    int64_t length = bodyLength;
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

int32_t s_statusBlock[3] = {0, 0, 0};

bool MapNameInto(const char* folder, char* out, size_t size, const char* name, bool mustExist)
{
    char path[kSandboxMaxPath];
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

template <typename F>
void* Entry(F f)
{
    return reinterpret_cast<void*>(f);
}

} // namespace

void* Extension_HeldLibrary(const char* path)
{
    for (const DLL_RFunction& f : s_bound)
        if (f.library && path && f.path == path) return f.library;
    return nullptr;
}

void* Extension_ResolveSymbol(void* library, const char* name, int32_t* convention, int32_t argc, const bool* textArgs)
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
    if (void* entry = dlsym(library, DecoratedName(name, argc, textArgs).c_str())) {
        *convention = 1;
        return entry;
    }
    if (void* entry = dlsym(library, BuiltinFormName(name).c_str())) {
        *convention = 2;
        return entry;
    }
    return nullptr;
}

int32_t Extension_Bind(void* library, const char* path, const char* function, int32_t argc, const bool* textArgs,
                       bool textResult)
{
    if (!library || !function) return -1;
    const std::string libraryPath = path ? path : "";
    int32_t slot = -1;
    for (size_t i = 0; i < s_bound.size(); ++i)
        if (s_bound[i].path == libraryPath && s_bound[i].name == function) slot = static_cast<int32_t>(i);
    if (slot < 0) {
        int32_t convention = 0;
        void* entry = Extension_ResolveSymbol(library, function, &convention, argc, textArgs);
        if (convention != 2 && entry) {
            if (argc > kExtensionMaxArguments) {
                g_DebugConsole.Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n",
                                      function, argc);
                return -1;
            }
            bool anyText = false;
            for (int32_t i = 0; i < argc; ++i) anyText = anyText || (textArgs && textArgs[i]);
            if (argc > 4 && anyText) {
                g_DebugConsole.Output(
                    "ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n",
                    function);
                return -1;
            }
        }
        if (!entry) {
            if (argc > 0) {
                std::string types;
                for (int32_t i = 0; i < argc && i < kExtensionMaxArguments; ++i)
                    types += (i ? ", " : "") + std::to_string(textArgs && textArgs[i] ? 1 : 2);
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
    DLL_RFunction& f = s_bound[static_cast<size_t>(slot)];
    f.argc = argc;
    for (int32_t i = 0; i < kExtensionMaxArguments; ++i) f.textArgs[i] = i < argc && textArgs && textArgs[i];
    f.textResult = textResult;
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
    RValue_AssignReal(&result, 0);
    if (slot < 0 || slot >= static_cast<int32_t>(s_bound.size())) return;
    const DLL_RFunction& f = s_bound[static_cast<size_t>(slot)];
    if (!f.library || !f.entry) return;
    if (f.convention == 2) {
        using Builtin = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);
        reinterpret_cast<Builtin>(f.entry)(result, self, other, argc, args);
        return;
    }
    if (argc != f.argc || argc < 0 || argc > kExtensionMaxArguments) return;
    if (g_CommandLine.extensionTrace) return; // -ext: every native call leaves 0
    double numbers[kExtensionMaxArguments] = {};
    const char* pointers[kExtensionMaxArguments] = {};
    unsigned mask = 0;
    for (int32_t i = 0; i < argc; ++i) {
        numbers[i] = NativeNumber(&args[i]);
        pointers[i] = NativePointer(&args[i]);
        if (f.textArgs[i]) mask |= 1u << i;
    }
    if (argc <= 4) {
        if (f.textResult) {
            const char* text = CallUpTo4<const char*>(f.entry, argc, mask, numbers, pointers);
            RValue_SetString(&result, text ? text : "");
        } else {
            RValue_AssignReal(&result, CallUpTo4<double>(f.entry, argc, mask, numbers, pointers));
        }
        return;
    }
    if (f.textResult) {
        const char* text = CallFiveTo16<const char*>(f.entry, argc, numbers);
        RValue_SetString(&result, text ? text : "");
    } else {
        RValue_AssignReal(&result, CallFiveTo16<double>(f.entry, argc, numbers));
    }
}

int32_t Extension_DefineFunction(const char* library, const char* function, int32_t, int32_t argc,
                                 const bool* textArgs, bool textResult)
{
    std::string resolved;
    void* handle = Extension_LoadLibrary(library, false, &resolved);
    if (!handle) return -1;
    return Extension_Bind(handle, resolved.c_str(), function, argc, textArgs, textResult);
}

void Extension_FreeLibrary(const char* library)
{
    std::string resolved;
    void* handle = Extension_LoadLibrary(library, false, &resolved);
    if (!handle) return;
    bool freed = false;
    for (DLL_RFunction& f : s_bound) {
        if (f.path != resolved || !f.library) continue;
        f.library = nullptr;
        if (!freed) dlclose(handle);
        freed = true;
    }
    if (!freed) dlclose(handle); // the load above took a reference of its own
}

void Extension_CallInitialiseEntry(void* library, const char* path)
{
    using Initialise = void (*)(void* const*, size_t);
    static const char* const kNames[] = {"_Z21VVExtensionInitialisePK17VVRunnerInterfacem", "VVExtensionInitialise"};
    void* entry = nullptr;
    for (const char* name : kNames)
        if ((entry = dlsym(library, name))) break;
    if (!entry) return;
    void* table[kRunnerInterfaceEntries];
    Extension_FillRunnerInterface(table);
    s_statusBlock[2] = Extension_Count();
    (void)path;
    reinterpret_cast<Initialise>(entry)(table, sizeof table);
}

void Extension_FillRunnerInterface(void* table[kRunnerInterfaceEntries])
{
    for (int32_t i = 0; i < kRunnerInterfaceEntries; ++i) table[i] = nullptr;
    table[0] = Entry(VM_DebugPrint);
    table[1] = Entry(IfOutputPrint);
    table[2] = Entry(IfMessageBox);
    table[3] = Entry(IfReportError);
    table[4] = Entry(IfAlloc);
    table[5] = Entry(IfReAlloc);
    table[6] = Entry(IfFree);
    table[7] = Entry(IfStrDup);
    table[8] = Entry(Arg_GetBool);
    table[9] = Entry(Arg_GetFloat);
    table[10] = Entry(Arg_GetReal);
    table[11] = Entry(Arg_GetInt32);
    table[12] = Entry(Arg_GetUint32);
    table[13] = Entry(Arg_GetInt64);
    table[15] = Entry(Arg_GetPtr);
    table[16] = Entry(Arg_GetString);
    table[17] = Entry(RValue_AsBool);
    table[18] = Entry(RValue_AsReal);
    table[19] = Entry(RValue_AsPtr);
    table[20] = Entry(RValue_AsInt64);
    table[21] = Entry(RValue_AsInt32);
    table[22] = Entry(IfHashKey);
    table[25] = Entry(IfCopy);
    table[26] = Entry(IfKind);
    table[27] = Entry(IfRelease);
    table[28] = Entry(IfSetString);
    table[30] = Entry(IfScriptFind);
    table[31] = Entry(IfScriptRun);
    table[33] = Entry(IfHttpGet);
    table[34] = Entry(IfHttpPost);
    table[35] = Entry(IfHttpRequest);
    table[39] = Entry(IfMicroseconds);
    table[40] = Entry(IfWait);
    table[41] = Entry(IfMutexCreate);
    table[42] = Entry(IfMutexDestroy);
    table[43] = Entry(IfMutexEnter);
    table[44] = Entry(IfMutexLeave);
    table[45] = Entry(IfAsyncContext);
    table[46] = Entry(IfAsyncContextBuffer);
    table[47] = Entry(IfMapBuild);
    table[48] = Entry(IfMapPutNumber);
    table[49] = Entry(IfMapPutText);
    table[50] = Entry(IfMapPutInt64);
    table[54] = s_statusBlock;
    table[55] = Async_RequestCounter();
    table[56] = Entry(DS_ExtListCreate);
    table[57] = Entry(DS_ExtMapAddList);
    table[58] = Entry(DS_ExtListAddMap);
    table[59] = Entry(DS_ExtMapClear);
    table[60] = Entry(DS_ExtListClear);
    table[61] = Entry(IfExistsInGameFolder);
    table[62] = Entry(IfMapToGameFolder);
    table[63] = Entry(IfExistsInSaveArea);
    table[64] = Entry(IfMapToSaveArea);
    table[65] = Entry(IfBase64Encode);
    table[66] = Entry(DS_ExtListAddInt64);
    table[71] = Entry(IfKindName);
    table[72] = Entry(IfMapPutBool);
    table[73] = Entry(IfMapPutValue);
    table[74] = Entry(IfMapDestroy);
    table[88] = Entry(IfSavePrefix);
    table[94] = Entry(IfOptionValue);
    table[95] = Entry(IfOptionText);
    table[96] = Entry(IfOptionReal);
    table[99] = Entry(IfVersion);
}

void Extension_ClearBindings() { s_bound.clear(); }
