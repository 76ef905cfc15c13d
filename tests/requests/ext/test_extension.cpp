// A native extension library for the extension tests: plain, mixed and
// number-only entry points, init and final functions that
// count their calls, the initialise entry that receives the runner
// interface, and the call made before graphics start.
#include <cstddef>
#include <cstdio>
#include <cstring>

struct VVRunnerInterface;
struct RValue;
class CInstance;

namespace {
int g_init = 0;
int g_final = 0;
size_t g_tableBytes = 0;
void* g_table[100];
char g_text[256];
} // namespace

void VVExtensionInitialise(const VVRunnerInterface* table, size_t size)
{
    g_tableBytes = size;
    using Print = void (*)(const char*, ...);
    auto entries = reinterpret_cast<void* const*>(table);
    std::memcpy(g_table, entries, sizeof g_table); // the table lives only for this call
    reinterpret_cast<Print>(entries[0])("test extension received %d entries\n", static_cast<int>(size / 8));
}

// The runtime's builtin form: the result is a copy of the last argument,
// made through the runner interface's value copy (entry 25).
void ext_builtin_form(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    using Copy = void (*)(RValue*, const RValue*);
    constexpr size_t kValueBytes = 16;
    const auto* last = reinterpret_cast<const char*>(args) + kValueBytes * static_cast<size_t>(argc - 1);
    if (argc > 0) reinterpret_cast<Copy>(g_table[25])(&result, reinterpret_cast<const RValue*>(last));
}

extern "C" {
double ext_init() { return ++g_init; }
double ext_final() { return ++g_final; }
double ext_counts() { return g_init * 100 + g_final * 10 + (g_tableBytes == 800 ? 1 : 0); }
double ext_add(double a, double b) { return a + b; }
double ext_len(const char* s) { return s ? static_cast<double>(std::strlen(s)) : -1; }
const char* ext_repeat(const char* s, double n)
{
    g_text[0] = '\0';
    for (int i = 0; i < static_cast<int>(n) && std::strlen(g_text) + std::strlen(s) < sizeof g_text; ++i)
        std::strcat(g_text, s);
    return g_text;
}
double ext_mix4(double a, const char* b, double c, const char* d)
{
    return a * 1000 + static_cast<double>(std::strlen(b)) * 100 + c * 10 + static_cast<double>(std::strlen(d));
}
const char* ext_hello() { return "hello from native"; }
// The options file's call before graphics start: the text it was given.
void PreGraphicsInitialisation(const char* argument) { std::snprintf(g_text, sizeof g_text, "pre:%s", argument); }
const char* ext_text() { return g_text; }
const char* ext_nothing() { return nullptr; }
double ext_sum7(double a, double b, double c, double d, double e, double f, double g)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g;
}
const char* ext_sum5_text(double a, double b, double c, double d, double e)
{
    std::snprintf(g_text, sizeof g_text, "%g", a + b + c + d + e);
    return g_text;
}
}
