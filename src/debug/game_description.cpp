// The game description (command 2): the code units, objects with their
// events, scripts, builtin functions and variable names, rooms' creation
// code and timelines. Code units are named by handles; compiled units (which
// cannot take breakpoints) have the address 0.
#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "debug/debug_session.h"
#include "platform/console.h"
#include "runner/debug_info.h"
#include "runner/object_table.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/timeline.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int32_t kEventTypes = 15;

uint32_t Tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
           uint32_t(uint8_t(text[3]));
}

// The handle of the byte-code unit at a code-table position; 0 for compiled or missing code.
uint64_t UnitHandle(DebugSession& s, int32_t position)
{
    CCode* unit = Code_GetByIndex(position);
    return unit && unit->code ? s.handles.ForUnit(unit, position) : 0;
}

int32_t CompiledCount() { return g_pCompiledCode ? g_pCompiledCode->functionCount : 0; }

// The code-table position of the byte-code unit with code id `id`, or -1.
// Events and timeline moments hold code ids, not table positions.
int32_t ByteCodePosition(int32_t id)
{
    for (int32_t p = Code_UnitCount() - 1; id >= 0 && p >= 0; --p) {
        const CCode* unit = Code_GetByIndex(p);
        if (unit && unit->code && unit->index == id) return p;
    }
    return -1;
}

uint64_t HandleOfId(DebugSession& s, int32_t id)
{
    const int32_t p = ByteCodePosition(id);
    return p >= 0 ? UnitHandle(s, p) : 0;
}

// The name of code id `id`: its byte-code unit's, else its compiled function's; null when none.
const char* NameOfId(int32_t id)
{
    if (const int32_t p = ByteCodePosition(id); p >= 0) return Code_GetByIndex(p)->name;
    return id >= 0 && id < CompiledCount() ? g_pCompiledCode->functions[id].name : nullptr;
}

// Every code unit, newest first: byte-code units the compiled code does not
// hold (added later), then the compiled functions from the last one down.
void WriteCodeList(DebugReply& out)
{
    out.U32(Tag("CODE"));
    const size_t at = out.Placeholder();
    uint32_t count = 0;
    for (int32_t i = Code_UnitCount() - 1; i >= 0; --i) {
        const CCode* unit = Code_GetByIndex(i);
        if (!unit || !unit->code || (unit->index >= 0 && unit->index < CompiledCount())) continue;
        out.U32(static_cast<uint32_t>(unit->index));
        out.String(unit->name);
        ++count;
    }
    for (int32_t id = CompiledCount() - 1; id >= 0; --id) {
        out.U32(static_cast<uint32_t>(id));
        out.String(NameOfId(id));
        ++count;
    }
    out.Patch(at, count);
    g_DebugConsole.Output("%d code buffers added (%d)\n", static_cast<int>(count), static_cast<int>(out.Size()));
}

void Debug_WriteObjects(DebugSession& s, DebugReply& out)
{
    out.U32(Tag("OBJ_"));
    const size_t at = out.Placeholder();
    uint32_t count = 0;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObject* o = Object_FindByIndex(i);
        if (!o) continue;
        ++count;
        out.U32(static_cast<uint32_t>(o->m_Index));
        out.U32(o->m_Flags);
        out.U32(static_cast<uint32_t>(o->m_SpriteIndex));
        out.U32(static_cast<uint32_t>(o->m_MaskIndex));
        out.U32(static_cast<uint32_t>(o->m_Depth));
        out.U32(static_cast<uint32_t>(o->m_ParentIndex));
        out.String(o->m_pName);
        for (int32_t type = 0; type < kEventTypes; ++type) {
            const size_t events = out.Placeholder();
            uint32_t n = 0;
            // The object's own events of this type (inherited ones are its parents').
            o->m_Events.ForEach([&](int64_t key, CEvent* e) {
                if (!e || e->owner != o->m_Index || e->code < 0 || static_cast<int32_t>(key >> 32) != type) return;
                out.U32(static_cast<uint32_t>(key & 0xFFFFFFFF));
                out.U32(static_cast<uint32_t>(e->code));
                out.U64(HandleOfId(s, e->code));
                out.String(NameOfId(e->code));
                ++n;
            });
            out.Patch(events, n);
        }
    }
    out.Patch(at, count);
}

void Debug_WriteScripts(DebugSession& s, DebugReply& out)
{
    out.U32(Tag("SCRT"));
    const int32_t count = Script_Count();
    out.U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const CScript* script = Script_GetByIndex(i);
        CCode* unit = script ? script->GetCode() : nullptr;
        if (!script || (!unit && !script->compiled)) {
            out.U32(kNone);
        } else {
            out.U32(script->codeIndex & 0x7FFFFFFFu);
            // Compiled code has the address 0: it cannot take breakpoints.
            uint64_t handle = 0;
            for (int32_t p = 0; unit && unit->code && handle == 0 && p < Code_UnitCount(); ++p)
                if (Code_GetByIndex(p) == unit) handle = UnitHandle(s, p);
            out.U64(handle);
            // Where the unit starts running: its start offset (handles take no arithmetic).
            out.U64(handle ? static_cast<uint64_t>(unit->code->start) : 0);
        }
        out.String(Script_GetName(i));
    }
}

void Debug_WriteFunctions(DebugSession& s, DebugReply& out)
{
    out.U32(Tag("FUNC"));
    const int builtins = Code_Function_Count();
    out.U32(static_cast<uint32_t>(builtins));
    for (int i = 0; i < builtins; ++i) out.String(Builtin_GetName(Code_Function_Entry(i)));
    const size_t at = out.Placeholder();
    uint32_t n = 0;
    const int32_t names = Code_Variable_NameCount();
    for (int32_t i = 0; i < names; ++i) {
        const char* name = Debug_VariableName(VARIABLE_ID_BASE + i);
        if (!name) continue;
        out.S32(VARIABLE_ID_BASE + i);
        out.String(name);
        ++n;
    }
    out.Patch(at, n);
    s.threshold = VARIABLE_ID_BASE + names;
}

void Debug_WriteRoomCode(DebugSession& s, DebugReply& out)
{
    out.U32(Tag("CCOD"));
    const int32_t rooms = Room_Count();
    out.U32(static_cast<uint32_t>(rooms));
    int32_t k = 0; // instance creation codes written so far, across rooms
    for (int32_t i = 0; i < rooms; ++i) {
        const CRoom* room = Room_Data(i);
        out.String(Room_Name(i));
        const CCode* code = room && room->creationCode >= 0 ? Code_GetByIndex(room->creationCode) : nullptr;
        if (code) {
            out.U32(static_cast<uint32_t>(code->index));
            out.U64(UnitHandle(s, room->creationCode));
        } else {
            out.U32(kNone);
        }
        const size_t at = out.Placeholder();
        uint32_t n = 0;
        for (int32_t d = 0; room && d < room->definitionCount; ++d) {
            const RoomInstanceDefinition& def = room->definitions[d];
            const CCode* c = def.objectIndex >= 0 && def.creationCode >= 0 ? Code_GetByIndex(def.creationCode) : nullptr;
            if (!c || c->index < 0) continue;
            out.U32(static_cast<uint32_t>(c->index));
            out.U64(UnitHandle(s, def.creationCode));
            out.String(DebugChunk_GetInstanceName(k++));
            out.U32(static_cast<uint32_t>(def.objectIndex));
            ++n;
        }
        out.Patch(at, n);
    }
}

void WriteTimelines(DebugSession& s, DebugReply& out)
{
    out.U32(Tag("TMLN"));
    const int32_t count = TimeLine_Count();
    out.U32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const CTimeLine* t = TimeLine_Data(i);
        out.String(TimeLine_Name(i));
        const int32_t moments = t ? t->MomentCount() : 0;
        out.U32(static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const MomentCode code = t->MomentEvent(m);
            const CEvent* e = MomentCode_Event(code);
            out.U32(static_cast<uint32_t>(t->MomentTime(m)));
            out.U32(e ? static_cast<uint32_t>(e->code) : static_cast<uint32_t>(MomentCode_Script(code)));
            out.U64(e ? HandleOfId(s, e->code) : 0);
        }
    }
}

} // namespace

void Debug_WriteGameDescription(DebugSession& s, DebugReply& out)
{
    out.U32(Tag("VER_"));
    out.U32(18);
    out.U32(0);
    WriteCodeList(out);
    Debug_WriteObjects(s, out);
    Debug_WriteScripts(s, out);
    Debug_WriteFunctions(s, out);
    Debug_WriteRoomCode(s, out);
    WriteTimelines(s, out);
}
