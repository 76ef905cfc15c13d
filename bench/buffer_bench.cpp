// Buffers: a million mixed typed writes and reads on grow and wrap buffers,
// and zlib compression and inflation of 10 KB and 10 MB. Each run reports the
// 99th percentile and the worst iteration as counters. buffer_compress and
// buffer_decompress of 1 MB are also timed in pairs against zlib alone on the
// same bytes (paired_runs.h): of a buffer filled directly, the results freed
// untimed, and of one a script fills with buffer_write into a grow buffer,
// each side's release timed with it. The memory manager's pools and heap settings
// are on, as the program starts them: with glibc's thresholds left dynamic,
// zlib's state and the results' large blocks would come from fresh pages
// (a fault per page) on one side or the other by whichever freed last.
#include <benchmark/benchmark.h>

#include "paired_runs.h"
#include "timed_iterations.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ibuffer.h"
#include "core/memory.h"
#include "core/value.h"
#include "files/buffer_builtins.h"
#include "files/buffer_table.h"

namespace {

// The heap as the program sets it at start, once.
void StartAsProgram()
{
    static const bool started = [] {
        MemoryManager::EnablePools();
        return true;
    }();
    (void)started;
}

// Times every iteration of body; sets p99_us and worst_us.

constexpr int32_t kTypes[] = {DT_U8, DT_S16, DT_U32, DT_F32, DT_F64, DT_BOOL, DT_S32, DT_F16};

void BM_MixedTypedWritesAndReads(benchmark::State& state)
{
    StartAsProgram();
    const int32_t kind = static_cast<int32_t>(state.range(0));
    constexpr int kCount = 1000000;
    RValue v{};
    RValue out{};
    RValue_InitUndefined(&out);
    TimedIterations(state, [&] {
        IBuffer b(kind == BUFFER_WRAP ? 65536 : 0, kind, 4);
        for (int i = 0; i < kCount; ++i) {
            RValue_InitReal(&v, i & 0x7F);
            b.Write(kTypes[i & 7], &v);
        }
        b.Seek(0, 0);
        for (int i = 0; i < kCount; ++i)
            b.Read(kTypes[i & 7], &out);
        benchmark::DoNotOptimize(out.v64);
    });
    state.SetItemsProcessed(state.iterations() * 2 * kCount);
}
BENCHMARK(BM_MixedTypedWritesAndReads)->Arg(BUFFER_GROW)->Arg(BUFFER_WRAP)->Unit(benchmark::kMillisecond);

// Settings-like bytes: structured with some variety (a period of 8 KB, so
// that they shrink some seventyfold).
uint8_t PlainByte(int64_t i) { return static_cast<uint8_t>((i * 7) ^ (i >> 5)); }

IBuffer* MakePlain(int64_t size)
{
    auto* b = new IBuffer(static_cast<int32_t>(size), BUFFER_GROW, 1);
    for (int64_t i = 0; i < size; ++i) b->data[i] = PlainByte(i);
    b->usedSize = b->size;
    return b;
}

void BM_Compress(benchmark::State& state)
{
    StartAsProgram();
    IBuffer* plain = MakePlain(state.range(0));
    TimedIterations(state, [&] {
        int32_t n = 0;
        uint8_t* z = plain->Compress(0, -1, &n);
        benchmark::DoNotOptimize(z);
        MEM_FREE(z);
    });
    state.SetBytesProcessed(state.iterations() * state.range(0));
    delete plain;
}
BENCHMARK(BM_Compress)->Arg(10 << 10)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

void BM_Decompress(benchmark::State& state)
{
    StartAsProgram();
    IBuffer* plain = MakePlain(state.range(0));
    int32_t n = 0;
    uint8_t* z = plain->Compress(0, -1, &n);
    IBuffer packed(z, n, BUFFER_GROW, 1, true);
    packed.usedSize = n;
    TimedIterations(state, [&] {
        int32_t m = 0;
        uint8_t* out = packed.Decompress(&m);
        benchmark::DoNotOptimize(out);
        MEM_FREE(out);
    });
    state.SetBytesProcessed(state.iterations() * state.range(0));
    delete plain;
}
BENCHMARK(BM_Decompress)->Arg(10 << 10)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);

// The builtins as scripts call them (the result a new buffer, freed between
// pairs) against zlib alone: compress2 into a block of compressBound bytes,
// and inflate into a block that doubles as it fills (neither side knows the
// size before it inflates).
struct BuiltinBuffers {
    BuiltinRoutine create, write, remove, compress, decompress;
    BuiltinBuffers()
    {
        StartAsProgram();
        Buffer_RegisterBuiltins();
        create = BuiltinNamed("buffer_create");
        write = BuiltinNamed("buffer_write");
        remove = BuiltinNamed("buffer_delete");
        compress = BuiltinNamed("buffer_compress");
        decompress = BuiltinNamed("buffer_decompress");
    }
};

const BuiltinBuffers& Builtins()
{
    static const BuiltinBuffers b;
    return b;
}

// Calls a buffer builtin; the index of the buffer it made (-1: none).
int32_t CallBufferBuiltin(BuiltinRoutine routine, int argc, RValue* args)
{
    RValue result{};
    RValue_InitReal(&result, -1);
    routine(result, nullptr, nullptr, argc, args);
    const int32_t index = RValue_Kind(&result) == RV_REF ? RValue_RefIndex(&result) : -1;
    RValue_FreeIfRef(&result);
    return index;
}

// zlib alone: compress2 at the default level into a block of compressBound
// bytes, then free.
void ZlibCompress(const uint8_t* bytes, int32_t size)
{
    uLongf n = compressBound(static_cast<uLong>(size));
    auto* out = static_cast<Bytef*>(std::malloc(n));
    compress2(out, &n, bytes, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out);
    std::free(out);
}

void BM_CompressVsZlib(benchmark::State& state)
{
    constexpr int32_t kSize = 1 << 20;
    const int32_t source = Buffer_Adopt(MakePlain(kSize));
    RValue args[3]{};
    Buffer_MakeRef(&args[0], source);
    RValue_InitReal(&args[1], 0);
    RValue_InitReal(&args[2], kSize);
    int32_t made = -1;
    PairedRuns(
        state, [&] { made = CallBufferBuiltin(Builtins().compress, 3, args); },
        [&] { ZlibCompress(GetIBuffer(source)->data, kSize); }, [&] { FreeBuffer(made); });
    FreeBuffer(source);
}
BENCHMARK(BM_CompressVsZlib)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A plain inflate that does not know the size either: into a block of 64 KB
// that doubles (realloc) whenever it fills.
uint8_t* InflateDoubling(const uint8_t* in, int32_t n)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return nullptr;
    size_t cap = 64 << 10;
    auto* out = static_cast<uint8_t*>(std::malloc(cap));
    zs.next_in = const_cast<uint8_t*>(in);
    zs.avail_in = static_cast<uInt>(n);
    for (;;) {
        zs.next_out = out + zs.total_out;
        zs.avail_out = static_cast<uInt>(cap - zs.total_out);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR) || zs.avail_out != 0) break;
        cap *= 2;
        out = static_cast<uint8_t*>(std::realloc(out, cap));
    }
    inflateEnd(&zs);
    return out;
}

// zlib alone: the inflate above, then free.
void ZlibInflate(const uint8_t* in, int32_t n)
{
    uint8_t* out = InflateDoubling(in, n);
    benchmark::DoNotOptimize(out);
    std::free(out);
}

void BM_DecompressVsZlib(benchmark::State& state)
{
    constexpr int32_t kSize = 1 << 20;
    IBuffer* plain = MakePlain(kSize);
    int32_t n = 0;
    uint8_t* z = plain->Compress(0, -1, &n);
    delete plain;
    const int32_t packed = CreateBufferFromMemory(z, n, true, BUFFER_GROW, 1);
    RValue arg{};
    Buffer_MakeRef(&arg, packed);
    int32_t made = -1;
    PairedRuns(
        state, [&] { made = CallBufferBuiltin(Builtins().decompress, 1, &arg); },
        [&] { ZlibInflate(GetIBuffer(packed)->data, n); }, [&] { FreeBuffer(made); });
    FreeBuffer(packed);
}
BENCHMARK(BM_DecompressVsZlib)->Iterations(400)->Unit(benchmark::kMicrosecond);

// buffer_delete of a buffer the builtins made (none: nothing).
void DeleteBuffer(int32_t index)
{
    if (index < 0) return;
    RValue arg{};
    Buffer_MakeRef(&arg, index);
    RValue result{};
    RValue_InitUndefined(&result);
    Builtins().remove(result, nullptr, nullptr, 1, &arg);
}

// The same bytes as a script makes them: buffer_write of each as buffer_u8
// into a grow buffer that starts at one byte and doubles as it fills.
int32_t WrittenBuffer(int32_t size)
{
    RValue args[3]{};
    RValue_InitReal(&args[0], 1);
    RValue_InitReal(&args[1], BUFFER_GROW);
    RValue_InitReal(&args[2], 1);
    const int32_t index = CallBufferBuiltin(Builtins().create, 3, args);
    Buffer_MakeRef(&args[0], index);
    RValue_InitReal(&args[1], DT_U8);
    RValue result{};
    for (int64_t i = 0; i < size; ++i) {
        RValue_InitReal(&args[2], PlainByte(i));
        RValue_InitUndefined(&result);
        Builtins().write(result, nullptr, nullptr, 3, args);
    }
    return index;
}

// The arguments of buffer_compress(source, 0, buffer_get_size(source)).
void WholeBufferArgs(RValue* args, int32_t source)
{
    Buffer_MakeRef(&args[0], source);
    RValue_InitReal(&args[1], 0);
    RValue_InitReal(&args[2], GetIBuffer(source)->size);
}

// Both sides whole, as a script pays for them: the builtin then buffer_delete
// of its result, against zlib then free.
void BM_CompressWrittenVsZlib(benchmark::State& state)
{
    const int32_t source = WrittenBuffer(1 << 20);
    const int32_t size = GetIBuffer(source)->size;
    RValue args[3]{};
    WholeBufferArgs(args, source);
    PairedRuns(
        state, [&] { DeleteBuffer(CallBufferBuiltin(Builtins().compress, 3, args)); },
        [&] { ZlibCompress(GetIBuffer(source)->data, size); });
    DeleteBuffer(source);
}
BENCHMARK(BM_CompressWrittenVsZlib)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_DecompressWrittenVsZlib(benchmark::State& state)
{
    const int32_t source = WrittenBuffer(1 << 20);
    RValue args[3]{};
    WholeBufferArgs(args, source);
    const int32_t packed = CallBufferBuiltin(Builtins().compress, 3, args);
    DeleteBuffer(source);
    const IBuffer* z = GetIBuffer(packed);
    RValue arg{};
    Buffer_MakeRef(&arg, packed);
    PairedRuns(
        state, [&] { DeleteBuffer(CallBufferBuiltin(Builtins().decompress, 1, &arg)); },
        [&] { ZlibInflate(z->data, z->usedSize); });
    DeleteBuffer(packed);
}
BENCHMARK(BM_DecompressWrittenVsZlib)->Iterations(400)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
