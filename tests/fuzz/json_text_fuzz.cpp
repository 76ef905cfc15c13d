// JSON text: arbitrary bytes read by the direct reader and through json-c's
// tree, then by json_parse (without and with markers) and json_decode, and
// what was read written again by json_stringify. The direct reader must only
// read what json-c reads too: a text it took that json-c refuses ends the run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/value.h"
#include "files/json.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartRuntime();
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const std::string text = in.Rest();
    {
        Held direct, byJsonC;
        std::string error;
        const bool tookDirect = JSONTextToRValueDirect(&direct.v, text.c_str());
        const bool tookByJsonC = JSONTextToRValueByJsonC(&byJsonC.v, text.c_str(), &error);
        if (tookDirect && !tookByJsonC) {
            std::fprintf(stderr, "the direct reader took a text json-c refuses (%s)\n", error.c_str());
            std::abort();
        }
    }
    Held textValue, noMarkers, parsed, written, decoded;
    RValue_InitString(&textValue.v, text.c_str());
    RValue_InitBool(&noMarkers.v, 1);
    Held undefinedFilter;
    if (mode & 1) Fuzz_CallBuiltin("json_parse", {&textValue.v, &undefinedFilter.v, &noMarkers.v}, parsed.v);
    else Fuzz_CallBuiltin("json_parse", {&textValue.v}, parsed.v);
    Fuzz_CallBuiltin("json_stringify", {&parsed.v}, written.v);
    if (mode & 2) Fuzz_CallBuiltin("json_decode", {&textValue.v}, decoded.v);
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto add = [&](uint8_t mode, const std::string& body) { seeds.push_back(Fuzz_SeedOf(mode, body)); };
    add(0, R"([{"id":1,"name":"item 1","x":0.25,"on":true,"tags":[1,2,3]},{"id":2,"name":"item 2","x":0.5,"on":false,"tags":[]}])");
    add(1, R"({"a":{"b":[1,-2.5e3,null,"\u00e9\ud83d\ude00\n"],"c":{}},"d":"@@nan$$","e":"@i64@ffffffffffffffff$i64$"})");
    add(2, R"({"map":{"k":[{"x":1},{"x":2}]},"n":2147483648,"z":-0})");
    add(3, R"([ 1 , 2 ] )");
    add(0, R"({"a":1,"a":2,"\u0061":3})");
    add(2, R"("just text")");
}
