/*
 * Builds vertex formats one element at a time and publishes them under ids that the rest of the
 * renderer looks up. A single static table holds the published formats, a one-entry lookup cache
 * and the one format under construction. The order is begin, add, end: begin creates the record,
 * each add appends an element with the next bit, and end assigns the id and moves the record into
 * its bucket. The script functions wrap this same builder and report errors, while the plain
 * functions signal failure by their return value.
 */
#include "gfx/vertex_format.h"

#include <memory>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "gfx/vertex_batch.h"

namespace {

// Must stay a power of two, because buckets are chosen by masking with this value minus 1. For
// example, id 0x1000081 goes to bucket 1.
constexpr int32_t kFormatBuckets = 128;

// The published formats by id (bucket = id & 127, insertion order inside a
// bucket), the last one found, the format under construction and its
// running element bit, and the id counter (never reset).
struct FormatTable {
    // Each format is held by its own pointer, so the addresses VertexFormat_Find hands out stay
    // valid while a bucket grows or loses other entries.
    std::vector<std::unique_ptr<VertexFormat>> buckets[kFormatBuckets];
    int32_t count = 0;
    const VertexFormat* cache = nullptr;
    std::unique_ptr<VertexFormat> building;
    uint32_t runningBit = 0;
    uint32_t counter = 0;
};

FormatTable& VfTable()
{
    static FormatTable table;
    return table;
}

// Indexed directly by the type code 1 to 6; entry 0 only fills the unused code, and the size and
// device format lookups check the range before indexing.
struct TypeInfo {
    int32_t size;
    int32_t deviceFormat;
};
// DXGI numbers: R32_FLOAT 41, R32G32_FLOAT 16, R32G32B32_FLOAT 6,
// R32G32B32A32_FLOAT 2, R8G8B8A8_UNORM 28, R8G8B8A8_UINT 30.
constexpr TypeInfo kTypes[7] = {{0, 0}, {4, 41}, {8, 16}, {12, 6}, {16, 2}, {4, 28}, {4, 30}};

const char* const kSemantics[15] = {"INVALID",  "POSITION", "COLOR",      "NORMAL",    "TEXCOORD",
                                    "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                    "TESSFACTOR", "POSITIONT", "FOG", "DEPTH", "SAMPLE"};

// One named adder: its name (for the messages), type and usage.
bool VfNamedAdd(const char* name, int32_t type, int32_t usage)
{
    FormatTable& t = VfTable();
    if (!t.building) {
        Runtime_ReportError("%s(): haven't started a new format.", name);
        return false;
    }
    // The bit starts at 1 and is shifted left after each element, so after the 32nd it falls out
    // of the 32-bit value and becomes 0. That 0 is the sign that the format is full.
    if (t.runningBit == 0) {
        Runtime_ReportError("%s(): Too many elements", name);
        return false;
    }
    t.building->AddElement(type, usage, t.runningBit);
    t.runningBit <<= 1;
    return true;
}

void VfSetHandle(RValue& result, uint32_t id)
{
    // Whatever the result held is released before it is overwritten with the handle.
    RValue_FreeIfRef(&result);
    RValue_InitRefTag(&result, kVertexFormatRefTag, int32_t(id));
}

// ---- builtins ----

void F_VertexFormatBegin(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    RValue_AssignReal(&result, -1.0);
    if (argc != 0) {
        Runtime_ReportError("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (!VertexFormat_Begin())
        Runtime_ReportError("vertex_format_begin(): Can't start a new format, still creating another one.");
}

void F_VertexFormatAddPosition(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VfNamedAdd("vertex_format_add_position", VT_FLOAT2, VU_POSITION);
}
void F_VertexFormatAddPosition3d(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VfNamedAdd("vertex_format_add_position_3d", VT_FLOAT3, VU_POSITION);
}
void F_VertexFormatAddColour(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VfNamedAdd("vertex_format_add_colour", VT_COLOUR, VU_COLOUR);
}
void F_VertexFormatAddNormal(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VfNamedAdd("vertex_format_add_normal", VT_FLOAT3, VU_NORMAL);
}
void F_VertexFormatAddTexcoord(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VfNamedAdd("vertex_format_add_textcoord", VT_FLOAT2, VU_TEXCOORD);
}

void F_VertexFormatAddCustom(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Runtime_ReportError("vertex_format_add_custom(): illegal types");
        return;
    }
    const int32_t type = Arg_GetInt32(args, 0);
    if (type < 1 || type > 6) {
        Runtime_ReportError("vertex_format_add_custom(): illegal types");
        return;
    }
    const int32_t usage = Arg_GetInt32(args, 1);
    // 14 is the last index of kSemantics, so each accepted usage has a semantic name.
    if (usage < 1 || usage > 14) {
        Runtime_ReportError("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Like its named siblings: nothing without a format under construction,
    // and no element past the 32nd (its bit would be 0, never awaited).
    VfNamedAdd("vertex_format_add_custom", type, usage == 5 || usage == 6 ? VU_TEXCOORD : usage);
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const uint32_t id = VertexFormat_End();
    // 0 can stand for failure because each real id carries the custom bit.
    if (id == 0) {
        Runtime_ReportError("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    VfSetHandle(result, id);
}

void F_VertexFormatDelete(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    GR_VertexBatch_Flush();
    if (argc < 1) return;
    // Read as an unsigned number: a handle of any kind gives its index.
    VertexFormat_Delete(Arg_GetUint32(args, 0));
}

void F_VertexFormatGetInfo(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const VertexFormat* f = VertexFormat_Find(uint32_t(Arg_GetRefIndex(args, 0, kVertexFormatRefTag)));
    // A missing format is not reported here; the result is left as it came in.
    if (f == nullptr) return;
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    InitStructObject(result.obj);
    VVObjectBase* info = result.obj;
    info->AddReal("stride", double(f->stride));
    info->AddReal("num_elements", double(f->elementCount));
    RValue list{};
    RValue_InitUndefined(&list);
    RValue_NewArray(&list, 0);
    for (int32_t i = 0; i < f->elementCount; ++i) {
        const VertexElement& e = f->elements[size_t(i)];
        RValue item{};
        RValue_InitUndefined(&item);
        RValue_NewStruct(&item);
        InitStructObject(item.obj);
        item.obj->AddReal("usage", double(e.usage));
        item.obj->AddReal("type", double(e.type));
        item.obj->AddReal("size", double(VertexElement_TypeSize(e.type)));
        item.obj->AddReal("offset", double(e.offset));
        Array_SetElementInPlace(&list, &item, nullptr, i);
        // The local item is released once it is in the list, and the list likewise once it is in
        // the struct, so new fields must be added before these calls.
        RValue_FreeIfRef(&item);
    }
    info->AddRValue("elements", &list);
    RValue_FreeIfRef(&list);
}

} // namespace

// ---- the format record ----

int32_t VertexElement_TypeSize(int32_t type) { return type >= 1 && type <= 6 ? kTypes[type].size : 0; }
int32_t VertexElement_DeviceFormat(int32_t type) { return type >= 1 && type <= 6 ? kTypes[type].deviceFormat : 0; }
const char* VertexUsage_SemanticName(int32_t usage) { return usage >= 0 && usage <= 14 ? kSemantics[usage] : ""; }

// The old stride is the new element's offset, so it must be read before the stride grows. Adding
// float3 position, colour and float2 texcoord gives offsets 0, 12 and 16, stride 24, element mask
// 7 and usage mask 22 (bits 1, 2 and 4).
void VertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit)
{
    const int32_t offset = int32_t(stride);
    elements.push_back(VertexElement{offset, type, usage, bit});
    ++elementCount;
    elementMask |= bit;
    stride = uint32_t(offset + VertexElement_TypeSize(type));
    usageMask |= 1u << (usage & 31);
}

// Ids are left out, so formats built separately can match. The stride needs no test of its own:
// equal offsets and types in the same order give equal strides.
bool VertexFormat::Equals(const VertexFormat& other) const
{
    if (elementCount != other.elementCount) return false;
    for (int32_t i = 0; i < elementCount; ++i) {
        const VertexElement& a = elements[size_t(i)];
        const VertexElement& b = other.elements[size_t(i)];
        if (a.offset != b.offset || a.type != b.type || a.usage != b.usage || a.bit != b.bit) return false;
    }
    return true;
}

void VertexFormat::BuildInputElements()
{
    inputElements.clear();
    inputElements.reserve(elements.size());
    // Counts the earlier elements of each usage to number repeated semantics, so two texcoord
    // elements get indices 0 and 1. An out-of-range usage is counted under 0, which keeps the
    // index inside the array.
    uint32_t seen[15] = {};
    for (const VertexElement& e : elements) {
        const int32_t u = e.usage >= 0 && e.usage <= 14 ? e.usage : 0;
        inputElements.push_back(
            VertexInputElement{u, seen[u]++, VertexElement_DeviceFormat(e.type), uint32_t(e.offset)});
    }
}

// Swapping with an empty vector gives the memory back; clear() alone would keep the capacity.
void VertexFormat::FreeInputElements() { std::vector<VertexInputElement>().swap(inputElements); }

// ---- the table ----

const VertexFormat* VertexFormat_Find(uint32_t id)
{
    FormatTable& t = VfTable();
    // Repeated lookups of one id skip the bucket scan. The returned pointer lasts only until that
    // format is deleted or the table is freed, so keep the id rather than the pointer.
    if (t.cache && uint32_t(t.cache->id) == id) return t.cache;
    for (const auto& f : t.buckets[id & (kFormatBuckets - 1)])
        if (uint32_t(f->id) == id) return t.cache = f.get();
    t.cache = nullptr;
    return nullptr;
}

bool VertexFormat_Begin()
{
    FormatTable& t = VfTable();
    if (t.building) return false;
    t.building = std::make_unique<VertexFormat>();
    t.runningBit = 1;
    return true;
}

bool VertexFormat_Add(int32_t type, int32_t usage)
{
    FormatTable& t = VfTable();
    // Makes the same checks as the script adders but returns false instead of reporting, and
    // leaves the format unchanged on refusal.
    if (!t.building || t.runningBit == 0 || type < 1 || type > 6 || usage < 1 || usage > 14) return false;
    if (usage == 5 || usage == 6) usage = VU_TEXCOORD;
    t.building->AddElement(type, usage, t.runningBit);
    t.runningBit <<= 1;
    return true;
}

uint32_t VertexFormat_End()
{
    FormatTable& t = VfTable();
    if (!t.building) return 0;
    // Moving the record out leaves building null, which is what allows the next VertexFormat_Begin
    // to succeed.
    std::unique_ptr<VertexFormat> f = std::move(t.building);
    t.runningBit = 0;
    f->id = int32_t(t.counter++ | VF_CUSTOM);
    f->BuildInputElements();
    // The id is copied out first, because f is empty after the move into the bucket.
    const uint32_t id = uint32_t(f->id);
    t.buckets[id & (kFormatBuckets - 1)].push_back(std::move(f));
    ++t.count;
    return id;
}

bool VertexFormat_IdGiven(int32_t id)
{
    const uint32_t bits = uint32_t(id);
    // After three formats the counter is 3, so 0x1000002 was given out and 0x1000003 was not.
    return (bits & VF_CUSTOM) != 0 && (bits & ~VF_CUSTOM) < VfTable().counter;
}

bool VertexFormat_Delete(uint32_t id)
{
    // Pending batched vertices are flushed while the format can still be found by its id.
    GR_VertexBatch_Flush();
    FormatTable& t = VfTable();
    auto& bucket = t.buckets[id & (kFormatBuckets - 1)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (uint32_t((*it)->id) != id) continue;
        // The cache is a plain pointer into the bucket, so it must be cleared before the erase
        // destroys the format, or the next lookup would read freed memory.
        if (t.cache == it->get()) t.cache = nullptr;
        bucket.erase(it);
        --t.count;
        return true;
    }
    return false;
}

void VertexFormat_FreeAll()
{
    GR_VertexBatch_Flush();
    FormatTable& t = VfTable();
    for (auto& bucket : t.buckets) bucket.clear();
    // The id counter is deliberately absent from this reset: ids given out earlier must not come
    // to name formats built later.
    t.count = 0;
    t.cache = nullptr;
    t.building.reset();
    t.runningBit = 0;
}

void VertexFormat_RegisterBuiltins()
{
    Code_Function_Add("vertex_format_begin", F_VertexFormatBegin, 0);
    Code_Function_Add("vertex_format_add_position", F_VertexFormatAddPosition, 0);
    Code_Function_Add("vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0);
    Code_Function_Add("vertex_format_add_colour", F_VertexFormatAddColour, 0);
    // Both spellings share one function, as do textcoord and texcoord below, so error messages
    // show the first spelling whichever one the script used.
    Code_Function_Add("vertex_format_add_color", F_VertexFormatAddColour, 0);
    Code_Function_Add("vertex_format_add_normal", F_VertexFormatAddNormal, 0);
    Code_Function_Add("vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0);
    Code_Function_Add("vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0);
    Code_Function_Add("vertex_format_add_custom", F_VertexFormatAddCustom, 2);
    Code_Function_Add("vertex_format_end", F_VertexFormatEnd, 0);
    Code_Function_Add("vertex_format_delete", F_VertexFormatDelete, 1);
    Code_Function_Add("vertex_format_get_info", F_VertexFormatGetInfo, 1);
}
