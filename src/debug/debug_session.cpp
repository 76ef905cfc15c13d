#include "debug/debug_session.h"


#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/ds_registry.h"
#include "core/array.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/memory.h"
#include "core/memory_usage.h"
#include "core/object.h"
#include "core/object_table.h"
#include "core/value.h"
#include "core/variable.h"
#include "debug/debug_link.h"
#include "draw/draw_state.h"
#include "gfx/render_state.h"
#include "gfx/surface_table.h"
#include "gfx/texture_page.h"
#include "debug/instance_record.h"
#include "debug/read_commands.h"
#include "debug/watch_code.h"
#include "platform/console.h"
#include "runner/debug_info.h"
#include "runner/frame_tick.h"
#include "runner/profiler.h"
#include "world/instance.h"

namespace {

constexpr uint64_t kHandleBase = 1;
// Object handles live apart from unit handles, so neither is taken for the other.
constexpr uint64_t kObjectHandleBase = uint64_t(1) << 32;
constexpr size_t kMaxObjectHandles = size_t(1) << 20;

enum DebugCommand : uint32_t {
    kStatus = 1,
    kGameDescription = 2,
    kPause = 3,
    kResume = 4,
    kStep = 6,
    kInstances = 7,
    kStructs = 8,
    kBreakpoints = 9,
    kWatches = 10,
    kState = 11,
    kArrays = 12,
    kDataStructures = 13,
    kRestart = 14,
    kSelected = 15,
    kBuffers = 16,
    kSetElement = 17,
    kTextures = 18,
    kBatch = 19,
    kQuit = 20,
    kSendVVDebug = 21,
};

// The game's memory in use (GetMemoryUsage, which also raises the peak)
// less the link's own buffers; the overhead is what lies free in the pools
// and the member-cell store.
void MemoryUsage(uint32_t& used, uint64_t& overhead)
{
    int64_t inUse = 0, lying = 0, peak = 0;
    GetMemoryUsage(&inUse, &lying, &peak);
    inUse -= static_cast<int64_t>(Debug_BufferBytes());
    // Sent as a 32-bit number: the figure's low 32 bits.
    used = inUse > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(inUse) & 0xFFFFFFFFu) : 0;
    overhead = lying > 0 ? static_cast<uint64_t>(lying) : 0;
}

void WriteCapturedOutput(DebugReply& out)
{
    const std::string text = Debug_TakeOutput();
    out.String(std::string_view(text));
}

void Debug_WriteGlobals(DebugSession& s, DebugReply& out, bool asked)
{
    const size_t at = out.Placeholder();
    if (!asked) return;
    uint32_t count = 0;
    VVObjectBase* global = GC_GlobalObject();
    if (!global) return;
    global->ForEachMember([&](int32_t id, RValue* cell) {
        if (RValue_Kind(cell) == RV_UNSET || id < VARIABLE_ID_BASE) return;
        // Functions (methods), proxies and null objects are no variables to show.
        if (RValue_Kind(cell) == RV_OBJECT &&
            (!cell->obj || cell->obj->OBJECT_KIND == OBJKIND_METHOD || cell->obj->OBJECT_KIND == OBJKIND_PROXY))
            return;
        // By name from the threshold up (all of them before the game
        // description, which lists the names below it), when there is one.
        const int32_t index = id - VARIABLE_ID_BASE;
        const char* name = id >= s.threshold ? Debug_VariableName(id) : nullptr;
        if (name) {
            out.S32(-1);
            out.String(name);
        } else {
            out.S32(index);
        }
        Debug_WriteValue(out, *cell, &s.handles);
        ++count;
    });
    out.Patch(at, count);
}

void WriteStatus(DebugReader& r, DebugReply& out)
{
    uint32_t token = 0;
    int32_t flags = 0;
    if (!r.U32(token) || !r.S32(flags)) return;
    out.U32(Debug_IsPaused() ? 1 : 0);
    out.U32(token);
    const std::vector<float> samples = Debug_TakeFpsSamples();
    out.U32(static_cast<uint32_t>(samples.size()));
    for (float f : samples) out.F32(f);
    out.S32(g_FrameTiming.fps);
    uint32_t used = 0;
    uint64_t overhead = 0;
    MemoryUsage(used, overhead);
    out.U32(used);
    out.U64(overhead);
    const std::vector<DebugMessage> messages = Debug_TakeMessages();
    out.U16(static_cast<uint16_t>(messages.size()));
    for (const DebugMessage& m : messages) {
        out.U16(static_cast<uint16_t>(m.category));
        out.String(std::string_view(m.text));
    }
    WriteCapturedOutput(out);
    // Bit 0 asks for frame profiling, bit 1 for frames without pacing; the frames profiled so far follow.
    Profiler::SetEnabled((flags & 1) != 0);
    g_FrameTiming.framePacing = (flags & 2) == 0;
    std::vector<uint8_t> profile;
    Profiler::WriteFrameData(profile);
    out.Put(profile.data(), profile.size());
}

// The records of the call stack below the held call (the reply stays bounded).
constexpr int32_t kMaxCallRecords = 100;

uint64_t UnitHandle(DebugSession& s, CCode* unit)
{
    for (int32_t p = 0; unit && p < Code_UnitCount(); ++p)
        if (Code_GetByIndex(p) == unit) return s.handles.ForUnit(unit, p);
    return 0; // a watch's or condition's own unit: not in the code table
}

// Self or other: an instance by id, anything else by handle, none as unset.
void Debug_WriteSelf(DebugSession& s, DebugReply& out, CInstance* self)
{
    auto* object = static_cast<VVObjectBase*>(self);
    if (object && object->OBJECT_KIND == OBJKIND_INSTANCE) {
        out.U32(static_cast<uint32_t>(self->id));
        return;
    }
    out.U32(0xFFFFFFFFu);
    RValue v;
    v.flags = 0;
    if (object) RValue_InitObject(&v, object);
    else RValue_InitUnset(&v);
    Debug_WriteValue(out, v, &s.handles);
}

// A call's locals by slot (those never set left out).
void Debug_WriteLocals(DebugSession& s, DebugReply& out, const VMFrameInfo* frame)
{
    const size_t at = out.Placeholder();
    uint32_t count = 0;
    for (int32_t i = 0; frame && i < frame->localsCount; ++i) {
        if (RValue_Kind(&frame->locals[i]) == RV_UNSET) continue;
        out.S32(i);
        Debug_WriteValue(out, frame->locals[i], &s.handles);
        ++count;
    }
    out.Patch(at, count);
}

void WriteArguments(DebugSession& s, DebugReply& out, const VMFrameInfo& frame)
{
    out.U32(static_cast<uint32_t>(frame.argc));
    for (int32_t i = 0; i < frame.argc; ++i) Debug_WriteValue(out, frame.args[i], &s.handles);
}

// The callers of the held call, innermost first: where each stands, its
// self and other, arguments and locals.
void Debug_WriteCallStack(DebugSession& s, DebugReply& out, const VMFrameInfo* frames, int32_t count)
{
    WriteArguments(s, out, frames[0]);
    out.U32(static_cast<uint32_t>(count - 1));
    for (int32_t i = 1; i < count; ++i) {
        out.U64(UnitHandle(s, frames[i].unit));
        out.U32(static_cast<uint32_t>(frames[i].offset));
        Debug_WriteSelf(s, out, frames[i].self);
        Debug_WriteSelf(s, out, frames[i].other);
        WriteArguments(s, out, frames[i]);
        Debug_WriteLocals(s, out, &frames[i]);
    }
}

// The held call (the innermost byte code running): its unit's handle and
// instruction offset, self and other, then locals (flags bit 4), self's
// instance record (bit 5) and the call stack (bit 6) as asked.
void WriteFrame(DebugSession& s, DebugReply& out, int32_t flags)
{
    VMFrameInfo frames[1 + kMaxCallRecords];
    const int32_t count = VM_Frames(frames, 1 + kMaxCallRecords);
    if (count == 0) {
        out.U64(~uint64_t{0});
        return;
    }
    const VMFrameInfo& held = frames[0];
    out.U64(UnitHandle(s, held.unit));
    out.U32(static_cast<uint32_t>(held.offset));
    Debug_WriteSelf(s, out, held.self);
    Debug_WriteSelf(s, out, held.other);
    Debug_WriteLocals(s, out, (flags & 16) ? &held : nullptr);
    auto* self = static_cast<VVObjectBase*>(held.self);
    if ((flags & 32) && self && self->OBJECT_KIND == OBJKIND_INSTANCE) {
        out.U32(1);
        Debug_WriteInstance(s, held.self, out);
    } else {
        out.U32(0);
    }
    if (flags & 64) Debug_WriteCallStack(s, out, frames, count);
    else out.U32(0xFFFFFFFFu);
}

// The lengths of the slot tables: lists, stacks, maps, queues, priority queues, grids.
void Debug_WriteDSCounts(DebugReply& out)
{
    static constexpr int32_t kOrder[6] = {DS_KIND_LIST, DS_KIND_STACK, DS_KIND_MAP, DS_KIND_QUEUE, DS_KIND_PRIORITY,
                                          DS_KIND_GRID};
    for (int32_t kind : kOrder) {
        const DSSlotTable* t = DS_Table(kind);
        out.U32(t ? static_cast<uint32_t>(t->length) : 0);
    }
}

// The current room's instances: id and object index.
void Debug_WriteInstanceList(DebugReply& out, bool asked)
{
    const size_t at = out.Placeholder();
    if (!asked) return;
    uint32_t n = 0;
    const CInstanceList* list = Instance_ActiveList();
    for (const CInstance* i = list ? list->head : nullptr; i; i = i->room_list_next, ++n) {
        out.U32(static_cast<uint32_t>(i->id));
        out.U32(static_cast<uint32_t>(i->objectIndex));
    }
    out.Patch(at, n);
}

// The render states 1 to 37, the draw colour word and the draw alpha (0 to 255).
void WriteRenderBlock(DebugReply& out, bool asked)
{
    if (!asked) {
        out.U32(0);
        return;
    }
    out.U32(40);
    for (int32_t i = 1; i < kRenderStates; ++i) out.U32(g_RenderStateManager.GetRenderState(i));
    const uint32_t colour = Draw_GetColour();
    out.U32(colour);
    out.U32(colour >> 24);
    out.U32(0);
}

// The texture ids in use, then each surface's id and texture id.
void Debug_WriteTexturesAndSurfaces(DebugReply& out, bool asked)
{
    const size_t textures = out.Placeholder();
    const size_t surfaces = out.Placeholder();
    if (!asked) return;
    uint32_t n = 0;
    for (int32_t id = 0; id < Texture_TableCount(); ++id)
        if (Texture_GetEntry(id)) {
            out.S32(id);
            ++n;
        }
    out.Patch(textures, n);
    struct Visit {
        DebugReply& out;
        uint32_t count;
    } visit{out, 0};
    SurfaceTable_ForEach(
        [](const SurfaceRecord& record, void* user) {
            auto* v = static_cast<Visit*>(user);
            v->out.S32(record.id);
            v->out.S32(record.colourTexture);
            ++v->count;
        },
        &visit);
    out.Patch(surfaces, visit.count);
}

void WriteState(DebugSession& s, DebugReader& r, DebugReply& out)
{
    int32_t flags = 0;
    if (!r.S32(flags)) return;
    const bool paused = Debug_IsPaused();
    out.U32(paused ? 1 : 0);
    if (paused) {
        uint32_t used = 0;
        uint64_t overhead = 0;
        MemoryUsage(used, overhead);
        out.U32(used);
        out.U64(overhead);
        WriteFrame(s, out, flags);
    }
    Debug_WriteGlobals(s, out, (flags & 8) != 0);
    if (paused) WriteCapturedOutput(out);
    Debug_WriteDSCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
    if (!paused) return;
    WriteRenderBlock(out, (flags & 2) != 0);
    Debug_WriteTexturesAndSurfaces(out, (flags & 4) != 0);
    const std::string error = Debug_TakePendingError();
    out.String(std::string_view(error));
}

// Runs one watch: its value, or the text "Unable to evaluate".
void WriteWatchResult(const LinkedWatch& w, DebugReply& out, DebugHandles* handles)
{
    RValue result;
    Debug_EvaluateWatch(w, &result);
    Debug_WriteValue(out, result, handles);
    RValue_FreeIfRef(&result);
}

bool Watches(DebugSession& s, DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 4 + 5 + 4 + 16)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        LinkedWatch w;
        if (!r.U32(id) || !WatchCode_Read(r, w)) return false;
        out.U32(id);
        WriteWatchResult(w, out, &s.handles);
    }
    return true;
}

// A property member as a script reads it: its (native) getter's answer for
// the struct read, with errors suppressed; unset when the getter fails.
void WritePropertyValue(DebugSession& s, VVObjectBase* self, RValue* cell, DebugReply& out)
{
    RValue value;
    value.flags = 0;
    RValue_InitUndefined(&value);
    const bool read = Debug_ReadQuietly([&] {
        Array_ReadElement(&value, cell, reinterpret_cast<CInstance*>(self), ARRAY_INDEX_NONE);
        return true;
    });
    if (!read) {
        RValue_FreeIfRef(&value);
        RValue_InitUnset(&value);
    }
    Debug_WriteValue(out, value, &s.handles);
    RValue_FreeIfRef(&value);
}

// A struct's members, then those of each object on its prototype chain
// (bounded, so a chain that loops ends); unset members are left out.
void Debug_WriteStruct(DebugSession& s, VVObjectBase* object, DebugReply& out)
{
    constexpr int kChainMax = 64;
    const size_t at = out.Placeholder();
    uint32_t n = 0;
    VVObjectBase* const self = object;
    for (int depth = 0; object && depth < kChainMax; ++depth, object = object->prototype) {
        const char* cls = object->ClassName();
        if (cls && (std::strcmp(cls, "[[Instance]]") == 0 || std::strcmp(cls, "[[Method]]") == 0)) continue;
        object->ForEachMember([&](int32_t id, RValue* cell) {
            if (RValue_Kind(cell) == RV_UNSET) return;
            out.String(Code_Variable_GetName(id));
            if (Array_IsPropertyValue(cell)) WritePropertyValue(s, self, cell, out);
            else Debug_WriteValue(out, *cell, &s.handles);
            ++n;
        });
    }
    out.Patch(at, n);
}

// Structs by handle: u32 1 and the record for a live one, else u32 0.
bool Structs(DebugSession& s, DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 8)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t handle = 0;
        if (!r.U64(handle)) return false;
        out.U64(handle);
        VVObjectBase* object = s.handles.Object(handle);
        if (!object || object->OBJECT_KIND > OBJKIND_PROTOTYPE) {
            out.U32(0);
            continue;
        }
        out.U32(1);
        Debug_WriteStruct(s, object, out);
    }
    return true;
}

// Instances by id: u32 1 and the record for a live one, else u32 0.
bool Instances(DebugSession& s, DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 4)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        if (!r.U32(id)) return false;
        out.U32(id);
        CInstance* inst = static_cast<int32_t>(id) >= 0 ? Instance_FindById(static_cast<int32_t>(id)) : nullptr;
        if (!inst || !Instance_IsLive(inst)) {
            out.U32(0);
            continue;
        }
        out.U32(1);
        Debug_WriteInstance(s, inst, out);
    }
    return true;
}

// Arrays by handle: u64 handle, u32 length, u32 0, u32 length, the elements;
// a handle that names no live array answers length 0.
bool Arrays(DebugSession& s, DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 12)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t handle = 0;
        if (!r.U64(handle) || !r.Skip(4)) return false;
        VVObjectBase* object = s.handles.Object(handle);
        const ArrayRecord* array =
            object && object->OBJECT_KIND == OBJKIND_ARRAY ? static_cast<GCArrayThing*>(object)->record : nullptr;
        const int32_t length = array && array->items ? array->length : 0;
        out.U64(handle);
        out.U32(static_cast<uint32_t>(length));
        out.U32(0);
        out.U32(static_cast<uint32_t>(length));
        for (int32_t e = 0; e < length; ++e) Debug_WriteValue(out, *array->ItemAt(e), &s.handles);
    }
    return true;
}

bool Breakpoints(DebugSession& s, DebugReader& r)
{
    uint32_t n = 0;
    if (!r.Count(n, 8 + 4 + 4 + 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t handle = 0;
        uint32_t offset = 0, set = 0, length = 0;
        const uint8_t* bytes = nullptr;
        if (!r.U64(handle) || !r.U32(offset) || !r.U32(set) || !r.U32(length) || !r.Bytes(length, bytes)) return false;
        CCode* unit = s.handles.Unit(handle);
        if (!unit) return r.Fail("breakpoint in a unit never sent");
        if (!set) {
            s.RemoveBreakpoint(unit, static_cast<int32_t>(offset));
            continue;
        }
        std::unique_ptr<CCode> condition;
        if (length > 0) {
            DebugReader sub(bytes, length);
            LinkedWatch w;
            if (!WatchCode_Read(sub, w)) return r.Fail(sub.Reason());
            // A refused condition breaks, as a condition that fails does.
            condition = std::move(w.unit);
        }
        if (offset > 0x7FFFFFFF || !s.AddBreakpoint(unit, static_cast<int32_t>(offset), std::move(condition)))
            return r.Fail("breakpoint not at an instruction start");
    }
    Debug_NoteBreakpointsReceived();
    return true;
}

bool IsReadCommand(uint32_t c)
{
    return c == kStatus || c == kInstances || c == kStructs || c == kWatches || c == kState || c == kArrays ||
           c == kDataStructures || c == kBuffers || c == kSetElement || c == kTextures;
}

// A read command's payload (also inside a batch); false when malformed.
bool ReadCommand(DebugSession& s, uint32_t command, DebugReader& r, DebugReply& out)
{
    switch (command) {
    case kStatus: WriteStatus(r, out); break;
    case kWatches: return Watches(s, r, out);
    case kState: WriteState(s, r, out); break;
    case kSelected: out.S32(Debug_SelectedInstance()); break;
    case kStructs: return Structs(s, r, out);
    case kArrays: return Arrays(s, r, out);
    case kInstances: return Instances(s, r, out);
    case kDataStructures: return Debug_ReadDataStructures(r, out);
    case kBuffers: return Debug_ReadBuffers(r, out);
    case kSetElement: return Debug_SetElement(r, out);
    case kTextures: return Debug_ReadTextures(r, out);
    default: g_DebugConsole.Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command)); break;
    }
    return !r.Failed();
}

bool Batch(DebugSession& s, DebugReader& r, DebugReply& out)
{
    uint32_t n = 0;
    if (!r.Count(n, 4)) return false;
    out.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t command = 0;
        if (!r.U32(command)) return false;
        if (command == kBatch) return r.Fail("a batch inside a batch");
        out.U32(command);
        if (!ReadCommand(s, command, r, out)) return false;
    }
    return true;
}

} // namespace

const char* Debug_VariableName(int32_t id)
{
    const char* name = Code_Variable_GetName(id);
    return name && std::strcmp(name, "<unknown variable>") != 0 ? name : nullptr;
}

uint64_t DebugHandles::ForUnit(CCode* unit, int32_t position)
{
    const auto found = m_unitIndex.find(unit);
    if (found != m_unitIndex.end() && m_units[found->second].position == position) return kHandleBase + found->second;
    m_units.push_back({unit, position});
    m_unitIndex[unit] = m_units.size() - 1;
    return kHandleBase + m_units.size() - 1;
}

CCode* DebugHandles::Unit(uint64_t handle) const
{
    if (handle < kHandleBase || handle - kHandleBase >= m_units.size()) return nullptr;
    const Entry& e = m_units[handle - kHandleBase];
    return Code_GetByIndex(e.position) == e.unit ? e.unit : nullptr;
}

uint64_t DebugHandles::ForObject(VVObjectBase* object)
{
    const auto found = m_objectIndex.find(object);
    if (found != m_objectIndex.end() && m_objects[found->second].tableIndex == object->tableIndex)
        return kObjectHandleBase + found->second;
    if (m_objects.size() >= kMaxObjectHandles) return 0; // a connection's table stays bounded
    m_objects.push_back({object, object->tableIndex});
    m_objectIndex[object] = m_objects.size() - 1;
    return kObjectHandleBase + m_objects.size() - 1;
}

VVObjectBase* DebugHandles::Object(uint64_t handle) const
{
    if (handle < kObjectHandleBase || handle - kObjectHandleBase >= m_objects.size()) return nullptr;
    const ObjectEntry& e = m_objects[handle - kObjectHandleBase];
    if (e.tableIndex < 0 || e.tableIndex >= ObjectTable_Capacity()) return nullptr;
    return ObjectTable_At(e.tableIndex) == e.object ? e.object : nullptr;
}

bool DebugSession::AddBreakpoint(CCode* unit, int32_t offset, std::unique_ptr<CCode> condition)
{
    bool added = false;
    if (!Breakpoint_Add(unit, offset, condition.get(), &added)) return false;
    // A place that had one, or a full table: the condition is not kept.
    if (added) breakpoints.push_back({unit, offset, std::move(condition)});
    return true;
}

void DebugSession::RemoveBreakpoint(CCode* unit, int32_t offset)
{
    for (size_t i = 0; i < breakpoints.size(); ++i)
        if (breakpoints[i].unit == unit && breakpoints[i].offset == offset) {
            Breakpoint_Remove(unit, offset);
            breakpoints.erase(breakpoints.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void DebugSession::ClearBreakpoints()
{
    for (const Condition& c : breakpoints) Breakpoint_Remove(c.unit, c.offset);
    breakpoints.clear();
}

DebugPacketOutcome ProcessDebugPacket(DebugSession& s, const uint8_t* data, size_t size, DebugReply& out)
{
    s.reason = "";
    out.Clear();
    DebugReader r(data, size);
    uint32_t magic = 0, second = 0, length = 0, command = 0;
    if (!r.U32(magic) || !r.U32(second) || !r.U32(length) || !r.U32(command) || magic != kDebugMagic ||
        second != 44 || length != size) {
        s.reason = "bad header";
        return DebugPacketOutcome::kMalformed;
    }
    bool ok = true;
    if (IsReadCommand(command)) {
        out.Begin(command);
        ok = ReadCommand(s, command, r, out);
    } else switch (command) {
    case kBatch:
        out.Begin(command);
        ok = Batch(s, r, out);
        break;
    case kGameDescription:
        out.Begin(command);
        Debug_WriteGameDescription(s, out);
        break;
    case kPause: Debug_SetPaused(true); break;
    case kResume: Debug_SetPaused(false); break;
    case kStep: {
        uint32_t mode = 0;
        ok = r.U32(mode);
        // Any other mode than into, over or out never breaks: the game resumes.
        if (ok) Debug_Step(mode <= 2 ? static_cast<int32_t>(mode) : -1);
        break;
    }
    case kBreakpoints: ok = Breakpoints(s, r); break;
    case kRestart: Debug_RequestRestart(); break;
    case kSelected:
        out.Begin(command);
        out.S32(Debug_SelectedInstance());
        break;
    case kQuit: Debug_RequestQuit(); break;
    case kSendVVDebug: {
        // The debug-information file as loaded, or u32 0 without one.
        uint32_t fileSize = 0;
        const uint8_t* file = DebugChunk_File(&fileSize);
        out.Begin(command, false);
        if (file) out.Put(file, fileSize);
        else out.U32(0);
        g_DebugConsole.Output("Debug_SendVVDebug: packet size %d\n", static_cast<int>(out.Size()));
        break;
    }
    default:
        g_DebugConsole.Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
        break;
    }
    if (!ok) {
        s.reason = r.Reason();
        out.Clear();
        return DebugPacketOutcome::kMalformed;
    }
    if (out.Overflowed()) {
        out.Clear();
        return DebugPacketOutcome::kReplyTooLarge;
    }
    if (out.Size() > 0) out.Finish();
    return DebugPacketOutcome::kHandled;
}
