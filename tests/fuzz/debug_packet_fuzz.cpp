// Debugger packets from a hostile peer: each input is a run of packets, each
// a command byte, a 16-bit payload length and the payload (the target writes
// the header; with the command byte's top bit set the payload is sent as the
// whole packet, header and all). They go through ProcessDebugPacket over a
// fixture game (a byte-code script with a call, a compiled script) after a
// game description has handed out the handles; a breakpoint that holds the
// fixture reads its full state and takes the next packet there. Nothing may fault, every
// reply stays within its cap, and the root and script stacks end empty.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/code_unit.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "debug/debug_link.h"
#include "debug/debug_session.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "support/bytecode_asm.h"
#include "support/pause_catch.h"

namespace {

void Start()
{
    Fuzz_StartRuntime();
    static const bool built = [] {
        static DataFile::Image image;
        DataFile::Writer w;
        std::vector<std::optional<DataFile::ScriptDesc>> scripts(2);
        for (uint32_t i = 0; i < 2; ++i) {
            scripts[i] = DataFile::ScriptDesc{};
            scripts[i]->name = std::string(i == 0 ? "fz_caller" : "fz_callee");
            scripts[i]->codeIndex = i;
        }
        DataFile::AddScpt(w, scripts);
        image = w.Build();
        const DataFile::ChunkPlace* scpt = image.FindChunk("SCPT");
        Script_Init();
        Script_Load(image.bytes.data(), image.bytes.size(), image.bytes.data() + scpt->header + 8, scpt->length);
        const int32_t g = Code_Variable_FindAlloc("fz_watch");
        bcasm::Asm callee;
        callee.Line(5).PushGlobal(g).Ret();
        bcasm::Asm caller;
        caller.Line(1).PushD(1).PopVar(VARIABLE_TARGET_GLOBAL, g).Line(2).Call(FUNCTION_ID_SCRIPT_BASE + 1, 0).Ret();
        bcasm::Asm* units[] = {&caller, &callee};
        for (int32_t i = 0; i < 2; ++i) {
            CCode* unit = Code_GetByIndex(Code_AddUnit(i, CODE_KIND_SCRIPT));
            Code_SetBytecode(unit, units[i]->Buffer(1));
            Script_GetByIndex(i)->code = unit;
        }
        return true;
    }();
    (void)built;
}

std::vector<uint8_t> Request(uint32_t command, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> p(16 + payload.size());
    const uint32_t header[4] = {0xBE11C0DE, 44, static_cast<uint32_t>(16 + payload.size()), command};
    std::memcpy(p.data(), header, 16);
    std::copy(payload.begin(), payload.end(), p.begin() + 16);
    return p;
}

// One input's packets, also handed out while a breakpoint holds the fixture.
struct Feed {
    DebugSession& session;
    DebugReply& reply;
    FuzzInput& in;
    // Handles the input's next packet; false when the input has run out.
    bool Next()
    {
        if (in.Empty()) return false;
        const uint8_t command = in.Byte();
        size_t length = in.Byte();
        length |= size_t(in.Byte()) << 8;
        if (length > in.Left()) length = in.Left();
        std::vector<uint8_t> payload(length);
        for (uint8_t& b : payload) b = in.Byte();
        const std::vector<uint8_t> packet = (command & 0x80) ? payload : Request(command % 23, payload);
        ProcessDebugPacket(session, packet.data(), packet.size(), reply);
        if (reply.Size() > kDebugReplyCap) __builtin_trap();
        return true;
    }
    // A held call: its full state (every flag), then the next packet, read inside the break.
    static void OnBreak(CCode*, int32_t, int32_t, int32_t, void* user)
    {
        auto* f = static_cast<Feed*>(user);
        const std::vector<uint8_t> state = Request(11, {0x7F, 0, 0, 0});
        ProcessDebugPacket(f->session, state.data(), state.size(), f->reply);
        f->Next();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    {
        DebugSession session;
        DebugReply reply;
        ProcessDebugPacket(session, Request(2, {}).data(), 16, reply);
        FuzzInput in(data, size);
        Feed feed{session, reply, in};
        test_support::CatchPauses(&Feed::OnBreak, &feed);
        for (int packets = 0; packets < 16 && feed.Next(); ++packets) {
            // Run the fixture now and then, so breakpoints and conditions are met.
            if (packets % 4 == 3 && !Debug_IsPaused()) {
                RValue result;
                result.flags = 0;
                result.kind = RV_UNDEFINED;
                VM_ExecCode(Code_GetByIndex(0), nullptr, nullptr, &result, 0, nullptr);
                RValue_FreeIfRef(&result);
            }
        }
    }
    test_support::CatchPauses(nullptr, nullptr);
    Debug_Stop();
    Breakpoint_ClearTable();
    if (GC_RootDepth() != 0 || *g_ppScriptStackHead != nullptr) __builtin_trap();
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    Start();
    struct Bytes {
        std::vector<uint8_t> b;
        Bytes& U32(uint32_t v)
        {
            b.insert(b.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
            return *this;
        }
        Bytes& Str(const char* text)
        {
            const auto n = static_cast<uint32_t>(std::strlen(text));
            U32(n + 1);
            b.insert(b.end(), text, text + n + 1);
            return *this;
        }
        Bytes& Add(const Bytes& o)
        {
            b.insert(b.end(), o.b.begin(), o.b.end());
            return *this;
        }
        // One packet of the input: command byte, 16-bit length, payload.
        Bytes Seed(uint8_t command) const
        {
            Bytes s;
            s.b = {command, static_cast<uint8_t>(b.size()), static_cast<uint8_t>(b.size() >> 8)};
            return s.Add(*this);
        }
    };
    // Watch code "w": push.g fz_watch; ret, the variable linked at offset 0.
    Bytes watch;
    watch.Str("w").U32(12).U32(0xC2050000).U32(0xA0000000).U32(0x9C050000);
    watch.U32(1).Str("fz_watch").U32(1).U32(0).U32(0).U32(0).U32(0).U32(0);
    Bytes watches;
    watches.U32(1).U32(7).Add(watch);
    Bytes breakpoint; // on the call of fz_caller (handle 1, offset 20) with the watch as condition
    breakpoint.U32(1).U32(1).U32(0).U32(20).U32(1).U32(static_cast<uint32_t>(watch.b.size())).Add(watch);
    Bytes batch;
    batch.U32(3).U32(1).U32(0).U32(0).U32(15).U32(11).U32(8);
    Bytes all;
    all.Add(Bytes().U32(5).U32(3).Seed(1)).Add(watches.Seed(10)).Add(breakpoint.Seed(9));
    all.Add(Bytes().U32(0xFF).Seed(11)).Add(batch.Seed(19)).Add(Bytes().U32(0).Seed(6)).Add(Bytes().Seed(3));
    all.Add(Bytes().Seed(4));
    // Every state flag, and textures by texture id and by surface id.
    all.Add(Bytes().U32(0x7F).Seed(11)).Add(Bytes().U32(2).U32(0).U32(1).U32(0).U32(0).Seed(18));
    seeds.push_back(all.b);
    seeds.push_back(watches.Seed(10).b);
    seeds.push_back(breakpoint.Seed(9).b);
    // Watches on the held caller's one local: in place (local0 = 5; local0),
    // then naming one more (local1 = 2; local0).
    auto code = [](bcasm::Asm& a) {
        Bytes w;
        const std::vector<uint8_t> bytes = a.Bytes();
        w.Str("l").U32(static_cast<uint32_t>(bytes.size()));
        w.b.insert(w.b.end(), bytes.begin(), bytes.end());
        return w.U32(0).U32(0).U32(0).U32(0);
    };
    bcasm::Asm inPlace, onePast;
    inPlace.PushD(5).PopLocal(0).PushLocal(0).Ret();
    onePast.PushD(2).PopLocal(1).PushLocal(0).Ret();
    Bytes localWatches;
    localWatches.U32(2).U32(1).Add(code(inPlace)).U32(2).Add(code(onePast));
    // The fourth packet runs the fixture: the watches come inside the break.
    Bytes held;
    held.Add(breakpoint.Seed(9)).Add(Bytes().Seed(15)).Add(Bytes().Seed(15)).Add(Bytes().Seed(15));
    seeds.push_back(held.Add(localWatches.Seed(10)).b);
}
