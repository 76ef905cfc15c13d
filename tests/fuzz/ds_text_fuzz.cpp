// The data-structure text readers (ds_list_read, ds_map_read, ds_stack_read,
// ds_queue_read, ds_priority_read, ds_grid_read). Input: a byte choosing the
// structure and the form, then either a byte stream (turned into the hex text
// the readers take, so that mutations land on the stream's fields) or text
// passed as it is (for the map's colon form and damaged hex). What was read is
// then written, read back and its values used.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builtins/ds_registry.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

const char* const kKinds[] = {"list", "map", "stack", "queue", "priority", "grid"};


void Call(const char* name, std::vector<RValue*> args, RValue& result)
{
    Fuzz_CallBuiltin(name, std::move(args), result);
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// Reads text into a new structure of the kind; answers the structure.
void Read(const std::string& kind, const std::string& text, int legacy, Held& structure)
{
    const std::string prefix = "ds_" + kind;
    Held a, b;
    RValue_InitReal(&a.v, 2);
    RValue_InitReal(&b.v, 2);
    if (kind == "grid") Call("ds_grid_create", {&a.v, &b.v}, structure.v);
    else Call((prefix + "_create").c_str(), {}, structure.v);
    Held textValue, legacyValue, ignored;
    RValue_InitString(&textValue.v, text.c_str());
    RValue_InitReal(&legacyValue.v, legacy);
    std::vector<RValue*> args{&structure.v, &textValue.v};
    if (legacy >= 0) args.push_back(&legacyValue.v);
    Call((prefix + "_read").c_str(), args, ignored.v);
}

// Uses what was read: every value a probe gives is handed to array and
// string builtins, which must never follow anything they did not make.
void Probe(const std::string& kind, Held& structure)
{
    const std::string prefix = "ds_" + kind;
    Held value, zero, one, ignored;
    RValue_InitReal(&zero.v, 0);
    RValue_InitReal(&one.v, 1);
    if (kind == "list") Call("ds_list_find_value", {&structure.v, &zero.v}, value.v);
    else if (kind == "map") Call("ds_map_find_first", {&structure.v}, value.v);
    else if (kind == "stack") Call("ds_stack_top", {&structure.v}, value.v);
    else if (kind == "queue") Call("ds_queue_head", {&structure.v}, value.v);
    else if (kind == "priority") Call("ds_priority_find_max", {&structure.v}, value.v);
    else Call("ds_grid_get", {&structure.v, &zero.v, &one.v}, value.v);
    Call("array_get", {&value.v, &zero.v}, ignored.v);
    Call("array_set", {&value.v, &zero.v, &one.v}, ignored.v);
    Call("array_reverse", {&value.v, &one.v}, ignored.v);
    Call("string", {&value.v}, ignored.v);
    if (kind == "grid") {
        Call("ds_grid_get_max", {&structure.v, &zero.v, &zero.v, &one.v, &one.v}, ignored.v);
        Call("ds_grid_shuffle", {&structure.v}, ignored.v);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_StartRuntime();
    FuzzInput in(data, size);
    const uint8_t choice = in.Byte();
    const std::string kind = kKinds[(choice & 7) % 6];
    const int legacy = (choice & 0x30) == 0x10 ? 1 : (choice & 0x30) == 0x20 ? 0 : -1;
    std::string text = in.Rest();
    text = (choice & 0x80) ? text.substr(0, std::strlen(text.c_str())) : Hex(text);
    Held first;
    Read(kind, text, legacy, first);
    Probe(kind, first);
    // Written out and read back: the text a reader made must read again.
    Held written;
    Call(("ds_" + kind + "_write").c_str(), {&first.v}, written.v);
    if (RValue_Kind(&written.v) == RV_STRING) {
        Held second;
        Read(kind, RValue_GetText(&written.v), -1, second);
        Probe(kind, second);
    }
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    Fuzz_StartRuntime();
    auto add = [&](uint8_t choice, const std::string& body) { seeds.push_back(Fuzz_SeedOf(choice, body)); };
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto f64 = [](double d) { return std::string(reinterpret_cast<const char*>(&d), 8); };
    const std::string number = u32(0) + f64(1.5);
    const std::string text = u32(1) + u32(3) + "abc";
    const std::string array = u32(2) + u32(2) + number + u32(2) + u32(1) + text;
    const std::string i64 = u32(10) + f64(0) ;
    const std::string values = number + text + array + u32(5) + u32(7) + u32(-9) + u32(13) + f64(1) + i64 +
                               u32(15) + u32(4) + u32(0x2000002);
    add(0, u32(303) + u32(9) + values);                                  // list
    add(1, u32(403) + u32(2) + text + number + number + array);          // map
    add(2, u32(103) + u32(3) + number + text + array);                   // stack
    add(3, u32(203) + u32(2) + u32(0) + u32(3) + number + text + array); // queue
    add(4, u32(503) + u32(2) + number + number + text + array);          // priority
    add(5, u32(603) + u32(2) + u32(2) + number + text + array + number); // grid
    add(0, u32(302) + u32(1) + u32(2) + u32(3) + u32(2) + number + number + number);
    add(0, u32(301) + u32(2) + u32(0) + f64(2) + u32(1) + u32(2) + "hi");
    add(0x10, u32(303) + u32(1) + u32(1) + f64(7) + u32(3) + "abc");   // legacy
    add(0x81, "3:61:62,0:3FF0000000000000:4000000000000000");           // colon form
}
