// Builtins called with arguments an attacker chooses: the math, string,
// array, type, hash and data-structure families, and the debug overlay's
// ref_create and dbg_ builtins (their views and references dropped after
// each input), called in sequence with
// numbers at the edges of every range, texts, nested arrays, plain pointers,
// integers, references and the results of earlier calls of the same input.
// Input: calls, each a byte choosing the builtin, a byte giving the argument
// count, then the arguments (a kind byte, then the kind's bytes).
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "builtins/ds_registry.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "debug/dbg_builtins.h"
#include "debug/overlay_frame.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

// Numbers at the edges: of offsets and counts, of 32-bit and 64-bit ranges,
// of the array and grid caps, and the values no integer holds.
const double kEdges[] = {0, -0.0, 1, -1, 2, 0.5, -0.5, -1e-20, 1e-300, 4.9e-324, 3, 10, 255, 256, 65536,
                         16777216, 16777217, 134217728, 1e9, 2147483647.0, 2147483648.0, -2147483648.0,
                         -2147483649.0, 9.2233720368547758e18, -9.2233720368547758e18, 1e300, -1e300,
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};

// The values of one input: arguments being built and results kept for later calls.
class Values {
public:
    ~Values()
    {
        for (RValue& v : m_values) RValue_FreeIfRef(&v);
    }
    RValue* New()
    {
        m_values.emplace_back();
        RValue* v = &m_values.back();
        v->flags = 0;
        RValue_InitUndefined(v);
        return v;
    }
    // An earlier value (results included), or a new undefined one.
    RValue* Pick(uint32_t k) { return m_values.empty() ? New() : &m_values[k % m_values.size()]; }

private:
    std::deque<RValue> m_values; // stable addresses
};

void ReadValue(FuzzInput& in, Values& values, RValue* out, int depth)
{
    switch (in.Below(14)) {
    case 0: RValue_InitReal(out, kEdges[in.Below(sizeof kEdges / sizeof kEdges[0])]); break;
    case 1: RValue_InitReal(out, static_cast<int8_t>(in.Byte())); break;
    case 2: RValue_InitReal(out, in.Double()); break;
    case 3: RValue_InitString(out, in.Text(64).c_str()); break;
    case 4: {
        const uint32_t n = depth < 3 ? in.Below(6) : 0;
        RValue_NewArray(out, static_cast<int32_t>(n));
        for (uint32_t i = 0; i < n; ++i) {
            RValue item;
            item.flags = 0;
            RValue_InitUndefined(&item);
            ReadValue(in, values, &item, depth + 1);
            RValue_Assign(&out->arr->items[i], &item);
            RValue_FreeIfRef(&item);
        }
        break;
    }
    case 5: RValue_InitUndefined(out); break;
    case 6: RValue_InitBool(out, in.Byte() & 1); break;
    case 7: RValue_InitInt32(out, static_cast<int32_t>(in.U32())); break;
    case 8: RValue_InitInt64(out, static_cast<int64_t>(in.U64())); break;
    case 9: RValue_InitPtr(out, reinterpret_cast<void*>(static_cast<uintptr_t>(in.U64()))); break;
    case 10: {
        static const uint32_t kTags[] = {DS_TAG_LIST, DS_TAG_MAP, DS_TAG_GRID, DS_TAG_QUEUE, DS_TAG_STACK,
                                         DS_TAG_PRIORITY, 0x4000001, 0x1000005, 0x4000002};
        RValue_InitRefTag(out, kTags[in.Below(9)], static_cast<int8_t>(in.Byte()));
        break;
    }
    default: RValue_Assign(out, values.Pick(in.Byte())); break; // an earlier value or result
    }
}

} // namespace

namespace {

void StartWithOverlayBuiltins()
{
    Fuzz_StartRuntime();
    static const bool added = [] {
        DbgBuiltins_AddAll();
        return true;
    }();
    (void)added;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartWithOverlayBuiltins();
    FuzzInput in(data, size);
    const int builtins = Code_Function_Count();
    {
        Values values;
        for (int call = 0; call < 16 && !in.Empty(); ++call) {
            const int index = static_cast<int>((uint32_t(in.Byte()) << 8 | in.Byte()) % uint32_t(builtins));
            const int argc = static_cast<int>(in.Below(7));
            std::vector<RValue*> args;
            for (int i = 0; i < argc; ++i) {
                RValue* v = values.New();
                ReadValue(in, values, v, 0);
                args.push_back(v);
            }
            RValue* result = values.New();
            try {
                VM_CallBuiltin(nullptr, nullptr, *result, argc, index, args.data());
            } catch (const VVHVLException&) {
                // A reported error is the answer bad arguments should get.
            }
        }
    }
    DebugOverlay_ResetForTests();
    DbgBuiltins_Reset();
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    StartWithOverlayBuiltins();
    // One call of each builtin with arguments of the common kinds; then a
    // data structure made and used through the kept results.
    auto id = [](const char* name) {
        int i = -1;
        Code_FunctionIdByName(name, &i);
        return i < 0 ? 0 : i;
    };
    for (int index = 0; index < Code_Function_Count(); ++index) {
        std::vector<uint8_t> s{uint8_t(index >> 8), uint8_t(index), 4,
                               4, 3, 0, 1, 3, 1, 2,     // an array [0, 1, 2] of small numbers
                               1, 1,                    // 1
                               0, 7,                    // an edge number (-1e-20)
                               3, 3, 'a', 'b', 'c'};    // "abc"
        seeds.push_back(s);
    }
    const int create = id("ds_list_create"), add = id("ds_list_add"), write = id("ds_list_write");
    seeds.push_back({uint8_t(create >> 8), uint8_t(create), 0,                 // r0 = ds_list_create()
                     uint8_t(add >> 8), uint8_t(add), 2, 13, 0, 1, 5,          // ds_list_add(r0, 5)
                     uint8_t(write >> 8), uint8_t(write), 1, 13, 0});          // ds_list_write(r0)
    // A list set far out must be weighed, not grown to 1.3 GB.
    const int setPre = id("ds_list_set_pre");
    seeds.push_back({uint8_t(create >> 8), uint8_t(create), 0,                  // r0 = ds_list_create()
                     uint8_t(setPre >> 8), uint8_t(setPre), 3, 13, 0,           // ds_list_set_pre(r0,
                     7, 0xEB, 0x16, 0xD9, 0x04, 1, 1});                         //   81336043, 1)
}
