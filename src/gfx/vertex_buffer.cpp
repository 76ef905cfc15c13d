/*
 * Turns script calls into vertex data and draws it. vertex_begin picks a format and rewinds the
 * buffer, each writer stores one element, and vertex_end publishes the format that a submit needs.
 * The checked writers find their place by the element's usage and type; the fast ones append bytes
 * in call order, and release mode decides which set the script names run. A submit copies an
 * unfrozen buffer's vertices into the shared batch, while a frozen one is drawn from its device
 * copy after the batch is flushed. Both sets work on one buffer table and advance the same length
 * and vertex count.
 */
#include "gfx/vertex_buffer.h"

#include <algorithm>
#include <cstring>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "gfx/shader_resource.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "gfx/vertex_format.h"
#include "platform/console.h"

namespace {

// Storage never grows past what a 32-bit capacity and the device can hold.
constexpr uint64_t kVbMaxBytes = 0x7FFFFFFFu;

struct VertexBufferTable {
    // A slot's position is the index scripts hold, so buffers are never moved between slots. The
    // pointers own the buffers, so growing the vector leaves a VertexBuffer* obtained earlier
    // valid.
    std::vector<std::unique_ptr<VertexBuffer>> slots;
    bool releaseMode = false;
};

VertexBufferTable& VbTable()
{
    // Constructed on the first call, so the table does not depend on the initialization order of
    // other globals.
    static VertexBufferTable table;
    return table;
}

// capacity + stride + capacity / 2, repeated until need bytes fit; false when refused.
bool VbGrowFor(VertexBuffer* vb, uint64_t need, uint32_t stride)
{
    if (vb->capacity >= need) return true;
    // Summed in 64 bits so the total cannot wrap before Resize tests it against the limit. With
    // capacity 32768, stride 24 and need 32784, one step gives 32768 + 24 + 16384 = 49176.
    uint64_t cap = vb->capacity;
    while (cap < need) cap = cap + stride + cap / 2 + (stride == 0 && cap == 0 ? 1 : 0);
    return vb->Resize(cap);
}

// ---- the validating builder ----

VertexBuffer* VertexBuffer_BuilderCheck(RValue& result, int argc, int want, RValue* args)
{
    // Set before any test, so a writer's result is 0 whether it stores its value or reports an
    // error.
    RValue_AssignReal(&result, 0.0);
    if (argc != want) {
        Runtime_ReportError("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr || vb->frozen) {
        Runtime_ReportError("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (vb->buildingFormat == -1) {
        Runtime_ReportError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    // Room is sought only at the start of a vertex, and for its whole stride. The later elements
    // of the same vertex lie inside that room, because length does not move until the vertex is
    // complete.
    if (vb->writtenMask == 0) {
        const VertexFormat* f = VertexFormat_Find(uint32_t(vb->buildingFormat));
        if (f && uint64_t(vb->capacity) < uint64_t(vb->length) + f->stride &&
            !VbGrowFor(vb, uint64_t(vb->length) + f->stride, f->stride)) {
            Runtime_ReportError("VERTEX BUILDER: out of memory");
            return nullptr;
        }
    }
    return vb;
}

// The place of the first unwritten element of the usage (-1: any) and type,
// marking it written and completing the vertex when it was the last one;
// null after reporting when there is none.
uint8_t* VbElementSlot(VertexBuffer* vb, const char* name, int32_t usage, int32_t type)
{
    const VertexFormat* f = VertexFormat_Find(uint32_t(vb->buildingFormat));
    if (f == nullptr) {
        Runtime_ReportError("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // Repeated elements of one usage and type are filled in the format's order: with two float2
    // texcoords, the first vertex_texcoord call takes the first and the second call the next.
    // matched separates "all of them are written already" from "the format has none".
    const VertexElement* found = nullptr;
    bool matched = false;
    for (const VertexElement& e : f->elements) {
        if ((usage >= 0 && e.usage != usage) || e.type != type) continue;
        matched = true;
        if ((uint32_t(vb->writtenMask) & e.bit) == 0) {
            found = &e;
            break;
        }
    }
    if (found == nullptr) {
        Runtime_ReportError(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                                    : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
        return nullptr;
    }
    const uint64_t at = uint64_t(vb->length) + uint32_t(found->offset);
    if (at + uint32_t(VertexElement_TypeSize(type)) > vb->storage.size()) {
        // Only a format changed under an open vertex can get here; write nothing.
        Runtime_ReportError("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // Marked only after the bounds test, so a refused write leaves the element open.
    vb->writtenMask = int32_t(uint32_t(vb->writtenMask) | found->bit);
    // Writers that match by type alone pass -1 and give no order warning. The others warn once for
    // each lower bit still unset: with bits 1, 2 and 4, writing 4 first warns twice. The value is
    // stored all the same, since its offset does not depend on the order.
    if (usage >= 0)
        for (uint32_t b = 1; b != 0 && b < found->bit; b <<= 1)
            if ((uint32_t(vb->writtenMask) & b) == 0)
                g_DebugConsole.Output("warning - %s - vertex buffer is being filled out of order, should be filled in "
                                      "same order as format declaration\n",
                                      name);
    // Taken from the old length, before the completion step below can move it on to the next
    // vertex. The caller must store its bytes at once, as a later growth can move the storage.
    uint8_t* place = vb->storage.data() + at;
    // Equality with the format's mask means every element is written; only then do the count and
    // the length move, by one vertex and one stride.
    if (uint32_t(vb->writtenMask) == f->elementMask) {
        vb->writtenMask = 0;
        ++vb->vertexCount;
        vb->length += f->stride;
    }
    return place;
}

// ---- the fast builder: no checks beyond staying inside the table and the storage ----

uint8_t* VbFastSlot(int argc, int want, RValue* args, uint32_t size)
{
    if (argc < want) return nullptr;
    VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr || vb->frozen) return nullptr;
    // Room for a whole vertex ahead, and always for this value.
    const uint64_t need = uint64_t(vb->length) + std::max(size, vb->buildStride);
    if (need > vb->capacity && !VbGrowFor(vb, need, vb->buildStride)) return nullptr;
    uint8_t* place = vb->storage.data() + vb->length;
    vb->length += size;
    // Counts calls, not matched elements: the vertex is complete after as many writes as the
    // format has elements. The script must therefore write them in the format's order and with its
    // sizes, because length moves by the value's size and no offset is looked up.
    if (++vb->elementCounter == vb->elementsPerVertex) {
        vb->elementCounter = 0;
        ++vb->vertexCount;
    }
    return place;
}

// Puts alpha in the top byte over the colour's low 24 bits; a top byte already in the colour is
// dropped. Alpha 0.5 gives 127.5, cut to 127, so colour 0x0000FF becomes 0x7F0000FF.
uint32_t VbColourWord(uint32_t colour, float alpha)
{
    const float a = alpha * 255.0f;
    uint32_t byte = 0;
    // The range is tested before the cast, because converting a float that does not fit to an
    // unsigned integer is undefined in C++.
    if (a >= 255.0f) byte = 255;
    else if (a > 0.0f) byte = uint32_t(a); // truncated toward zero; NaN and negatives give 0
    return byte << 24 | (colour & 0xFFFFFF);
}

// memcpy asks no alignment of the destination, which is a plain byte address inside the storage.
void VbStoreFloats(uint8_t* at, const float* values, int n) { std::memcpy(at, values, size_t(n) * 4); }

// Reads n floats from args[1..n].
void VbReadFloats(RValue* args, int n, float* out)
{
    for (int i = 0; i < n; ++i) out[i] = Arg_GetFloat(args, 1 + i);
}

// One writer in both variants: the name, usage (-1 by type), type and float count.
template <int Usage, int Type, int Floats>
void VbFloatWriter(RValue& result, int argc, RValue* args, const char* name)
{
    // The values are read only when the count is right, so args is not read past its end; a wrong
    // count is reported by the check that follows. Reading them first also means that no buffer
    // pointer is held while arguments are converted.
    float v[4] = {};
    if (argc == Floats + 1) VbReadFloats(args, Floats, v);
    VertexBuffer* vb = VertexBuffer_BuilderCheck(result, argc, Floats + 1, args);
    if (vb == nullptr) return;
    if (uint8_t* at = VbElementSlot(vb, name, Usage, Type)) VbStoreFloats(at, v, Floats);
}
// Too few arguments, an unknown buffer or a frozen one ends the call without a report, and the
// script's result is left untouched.
template <int Floats>
void VbFastFloatWriter(int argc, RValue* args)
{
    if (argc < Floats + 1) return;
    float v[4] = {};
    VbReadFloats(args, Floats, v);
    if (uint8_t* at = VbFastSlot(argc, Floats + 1, args, Floats * 4)) VbStoreFloats(at, v, Floats);
}

// Usage and type must both match, so this fits a two-float position only; in a format whose
// position has three floats it reports that the selected type is missing.
void F_VertexPosition(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<VU_POSITION, VT_FLOAT2, 2>(r, argc, args, "vertex_position");
}
void F_VertexPosition3d(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<VU_POSITION, VT_FLOAT3, 3>(r, argc, args, "vertex_position_3d");
}
void F_VertexTexcoord(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<VU_TEXCOORD, VT_FLOAT2, 2>(r, argc, args, "vertex_texcoord");
}
void F_VertexNormal(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<VU_NORMAL, VT_FLOAT3, 3>(r, argc, args, "vertex_normal");
}
// Usage -1 matches by type alone: the value goes to the first unwritten one-float element,
// whatever its usage. The other vertex_floatN writers and vertex_ubyte4 work the same way.
void F_VertexFloat1(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<-1, VT_FLOAT1, 1>(r, argc, args, "vertex_float1");
}
void F_VertexFloat2(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<-1, VT_FLOAT2, 2>(r, argc, args, "vertex_float2");
}
void F_VertexFloat3(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<-1, VT_FLOAT3, 3>(r, argc, args, "vertex_float3");
}
void F_VertexFloat4(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    VbFloatWriter<-1, VT_FLOAT4, 4>(r, argc, args, "vertex_float4");
}

void F_VertexColour(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    uint32_t word = 0;
    if (argc == 3) {
        const float alpha = Arg_GetFloat(args, 2);
        word = VbColourWord(Arg_GetUint32(args, 1), alpha);
    }
    VertexBuffer* vb = VertexBuffer_BuilderCheck(r, argc, 3, args);
    if (vb == nullptr) return;
    if (uint8_t* at = VbElementSlot(vb, "vertex_colour", VU_COLOUR, VT_COLOUR)) std::memcpy(at, &word, 4);
}
// Stores the argument's 32 bits unchanged, alpha included, where vertex_colour composes the word
// from a colour and a separate alpha.
void F_VertexArgb(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    const uint32_t word = argc == 2 ? Arg_GetUint32(args, 1) : 0;
    VertexBuffer* vb = VertexBuffer_BuilderCheck(r, argc, 2, args);
    if (vb == nullptr) return;
    if (uint8_t* at = VbElementSlot(vb, "vertex_argb", VU_COLOUR, VT_COLOUR)) std::memcpy(at, &word, 4);
}
// Keeps the low 8 bits of each argument without clamping: 255 stays 255, 256 becomes 0 and 300
// becomes 44.
void VbReadBytes(RValue* args, uint8_t out[4])
{
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(Arg_GetUint32(args, 1 + i));
}
void F_VertexUbyte4(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    uint8_t bytes[4] = {};
    if (argc == 5) VbReadBytes(args, bytes);
    VertexBuffer* vb = VertexBuffer_BuilderCheck(r, argc, 5, args);
    if (vb == nullptr) return;
    if (uint8_t* at = VbElementSlot(vb, "vertex_ubyte4", -1, VT_UBYTE4)) std::memcpy(at, bytes, 4);
}

// With no usage to check, only the size matters, so one routine serves several script names:
// vertex_position, vertex_texcoord and vertex_float2 all come here.
void FF_VertexFloat2(RValue&, CInstance*, CInstance*, int argc, RValue* args) { VbFastFloatWriter<2>(argc, args); }
void FF_VertexFloat3(RValue&, CInstance*, CInstance*, int argc, RValue* args) { VbFastFloatWriter<3>(argc, args); }
void FF_VertexFloat1(RValue&, CInstance*, CInstance*, int argc, RValue* args) { VbFastFloatWriter<1>(argc, args); }
void FF_VertexFloat4(RValue&, CInstance*, CInstance*, int argc, RValue* args) { VbFastFloatWriter<4>(argc, args); }
void FF_VertexColour(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 3) return;
    const float alpha = Arg_GetFloat(args, 2);
    const uint32_t word = VbColourWord(Arg_GetUint32(args, 1), alpha);
    if (uint8_t* at = VbFastSlot(argc, 3, args, 4)) std::memcpy(at, &word, 4);
}
void FF_VertexArgb(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) return;
    const uint32_t word = Arg_GetUint32(args, 1);
    if (uint8_t* at = VbFastSlot(argc, 2, args, 4)) std::memcpy(at, &word, 4);
}
void FF_VertexUbyte4(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 5) return;
    uint8_t bytes[4];
    VbReadBytes(args, bytes);
    if (uint8_t* at = VbFastSlot(argc, 5, args, 4)) std::memcpy(at, bytes, 4);
}

// ---- buffers, builds, freezing ----

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // Replaced by a reference only when a slot was obtained, so a script sees -1 on any failure.
    RValue_AssignReal(&result, -1.0);
    if (argc != 0) {
        Runtime_ReportError("vertex_create_buffer: Illegal argument count");
        return;
    }
    const int32_t index = VertexBuffer_Create(0x8000);
    if (index >= 0) VertexBuffer_MakeRef(&result, index);
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1.0);
    if (argc < 1) return;
    // Small requests, 0 included, are raised to 256 bytes.
    const uint32_t size = std::max<uint32_t>(Arg_GetUint32(args, 0), 256);
    // A negative size reads as nearly 4 GB: refused rather than attempted.
    if (size > kVbMaxBytes || !MemoryManager::CanProvide(size)) {
        Runtime_ReportError("vertex_create_buffer_ext: size %u is too large", size);
        return;
    }
    const int32_t index = VertexBuffer_Create(size);
    if (index >= 0) VertexBuffer_MakeRef(&result, index);
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1.0);
    if (argc != 1) {
        Runtime_ReportError("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t index = Arg_GetRefIndex(args, 0, kVertexBufferRefTag);
    if (VertexBuffer_FromIndex(index) == nullptr) {
        Runtime_ReportError("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(index);
}

void F_VertexBegin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        Runtime_ReportError("Illegal vertex buffer specified");
        return;
    }
    const int32_t formatId = Arg_GetRefIndex(args, 1, kVertexFormatRefTag);
    VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr || vb->frozen) {
        Runtime_ReportError("Illegal vertex buffer specified");
        return;
    }
    const VertexFormat* f = VertexFormat_Find(uint32_t(formatId));
    if (f == nullptr) {
        Runtime_ReportError("Illegal vertex format specified");
        return;
    }
    // A half-written vertex from an earlier build is dropped here. Storage and capacity are kept,
    // so refilling a buffer with the same amount of data needs no new memory.
    vb->writtenMask = 0;
    vb->buildingFormat = f->id;
    vb->length = 0;
    vb->vertexCount = 0;
    vb->elementCounter = 0;
    // Copied from the format so that the fast writers need no format lookup per value; the checked
    // writers look the format up each time instead.
    vb->elementsPerVertex = uint32_t(f->elementCount);
    vb->buildStride = f->stride;
}

void F_VertexEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    VertexBuffer* vb = argc >= 1 ? VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag)) : nullptr;
    if (vb == nullptr || vb->frozen) {
        Runtime_ReportError("Illegal vertex buffer specified.");
        return;
    }
    // A nonzero mask means a checked writer has begun a vertex that is not complete. The build
    // stays open after the report, so the script can write the missing elements and call
    // vertex_end again.
    if (vb->writtenMask != 0) {
        Runtime_ReportError("Must finish writing vertex before end.");
        return;
    }
    // The id must be taken over before buildingFormat goes back to -1, or the buffer would end up
    // with no format and could not be submitted.
    vb->format = vb->buildingFormat;
    vb->buildingFormat = -1;
}

void F_VertexFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1.0);
    if (argc != 1) {
        Runtime_ReportError("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr || vb->frozen) {
        Runtime_ReportError("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // Freezing gives up the storage that the writers fill, so an open build has to be ended first.
    if (vb->buildingFormat != -1) {
        Runtime_ReportError("vertex_freeze: must end the vertex builder first");
        return;
    }
    VertexBuffer_Freeze(vb);
    RValue_AssignReal(&result, 0.0);
}

// An unknown or already frozen buffer is passed over without a report, and the result is still 0.
void FF_VertexFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb && !vb->frozen) VertexBuffer_Freeze(vb);
    RValue_AssignReal(&result, 0.0);
}

// ---- submitting ----

// The shared checks of the validating submits (name: the builtin's).
bool VbSubmitChecks(RValue& result, int argc, int want, RValue* args, const char* name)
{
    // The submits leave this value in place, so the result is -1 even after a successful draw and
    // tells a script nothing.
    RValue_AssignReal(&result, -1.0);
    if (argc != want) {
        Runtime_ReportError("%s: Illegal argument count", name);
        return false;
    }
    const VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr) {
        Runtime_ReportError("%s: Illegal vertex buffer specified.", name);
        return false;
    }
    if (vb->format == -1) {
        Runtime_ReportError("%s: Must finish with vertex_end() before submitting.", name);
        return false;
    }
    const int32_t primitive = Arg_GetInt32(args, 1);
    // Relies on the numeric order of the PR_ constants: the fan, 6, is the last, so ending the
    // range at the strip, 5, refuses only fans for frozen buffers.
    if (primitive < PR_POINTLIST || primitive > (vb->frozen ? PR_TRIANGLESTRIP : PR_TRIANGLEFAN)) {
        Runtime_ReportError("%s: Primitive type error.", name);
        return false;
    }
    return true;
}

void F_VertexSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!VbSubmitChecks(result, argc, 3, args, "vertex_submit")) return;
    // First 0 and count -1 stand for the whole buffer.
    VertexBuffer_Submit(Arg_GetRefIndex(args, 0, kVertexBufferRefTag), Arg_GetInt32(args, 1), &args[2], 0, -1);
}

// vertex_submit_ext's own part of both routines: the first vertex must not be negative.
void VbSubmitRange(RValue* args)
{
    const int32_t first = Arg_GetInt32(args, 3);
    if (first < 0) {
        Runtime_ReportError("vertex_submit_ext: offset cannot be a negative number!");
        return;
    }
    // A negative count in the last argument draws everything from first to the end.
    VertexBuffer_Submit(Arg_GetRefIndex(args, 0, kVertexBufferRefTag), Arg_GetInt32(args, 1), &args[2], first,
                        Arg_GetInt32(args, 4));
}

void F_VertexSubmitExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (VbSubmitChecks(result, argc, 5, args, "vertex_submit_ext")) VbSubmitRange(args);
}

// Skips the argument-count report and the primitive range test; VertexBuffer_Submit still checks
// the buffer index, the texture and the format.
void FF_VertexSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1.0);
    if (argc < 3) return;
    VertexBuffer_Submit(Arg_GetRefIndex(args, 0, kVertexBufferRefTag), Arg_GetInt32(args, 1), &args[2], 0, -1);
}

void FF_VertexSubmitExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1.0);
    if (argc >= 5) VbSubmitRange(args);
}

// The texture of a submit's argument: a texture-page-entry handle, a texture
// id, or -1 for none. A pointer value is never followed: it draws untextured.
bool VbSubmitTexture(const RValue* arg, GRTexture** out)
{
    *out = nullptr;
    if (RValue_Kind(arg) == RV_PTR) return true;
    // The handle test comes before the argument is read as a texture id. If the entry's page
    // cannot be fetched, the draw goes on untextured.
    if (const TexturePageEntry* e = TPE_FromHandle(Arg_GetReal(arg, 0))) {
        if (const TexturePage* p = Texture_Fetch(e->texture, false, false, false, true)) *out = p->texture;
        return true;
    }
    const int32_t id = Arg_GetInt32(arg, 0);
    if (id == -1) return true;
    // A missing texture returns false, which makes the caller drop the whole submit instead of
    // drawing it untextured.
    if (!Texture_EnsureLoaded(id, false, false, false, true)) {
        Runtime_ReportError("vertex_submit: trying to use a texture that does not exist");
        return false;
    }
    if (const TexturePage* p = Texture_Fetch(id, false, false, false, true)) *out = p->texture;
    return true;
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, 0.0);
    if (argc != 1) {
        Runtime_ReportError("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* vb = VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag));
    if (vb == nullptr) {
        Runtime_ReportError("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts completed vertices only, and can be asked during an open build: after two and a half
    // checked vertices it gives 2.
    RValue_AssignReal(&result, double(vb->vertexCount));
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1.0);
    const VertexBuffer* vb =
        argc >= 1 ? VertexBuffer_FromIndex(Arg_GetRefIndex(args, 0, kVertexBufferRefTag)) : nullptr;
    if (vb == nullptr) {
        Runtime_ReportError("Vertex Buffer index is out of range");
        return;
    }
    // The allocated size in bytes, not the bytes written: a new buffer from vertex_create_buffer
    // gives 32768. A frozen buffer still gives the size it had before freezing.
    RValue_AssignReal(&result, double(vb->capacity));
}

// Pairs the two routines behind one script name, so that both can be switched without the script
// noticing.
struct VbRoutines {
    const char* name;
    BuiltinRoutine checked;
    BuiltinRoutine fast;
};
// Kept in step by position with kVbSwappedArgs: a new row here needs its argument count at the
// same index there.
const VbRoutines kVbSwapped[] = {
    {"vertex_position", F_VertexPosition, FF_VertexFloat2},
    {"vertex_position_3d", F_VertexPosition3d, FF_VertexFloat3},
    {"vertex_colour", F_VertexColour, FF_VertexColour},
    {"vertex_color", F_VertexColour, FF_VertexColour},
    {"vertex_argb", F_VertexArgb, FF_VertexArgb},
    {"vertex_texcoord", F_VertexTexcoord, FF_VertexFloat2},
    {"vertex_normal", F_VertexNormal, FF_VertexFloat3},
    {"vertex_float1", F_VertexFloat1, FF_VertexFloat1},
    {"vertex_float2", F_VertexFloat2, FF_VertexFloat2},
    {"vertex_float3", F_VertexFloat3, FF_VertexFloat3},
    {"vertex_float4", F_VertexFloat4, FF_VertexFloat4},
    {"vertex_ubyte4", F_VertexUbyte4, FF_VertexUbyte4},
    {"vertex_submit", F_VertexSubmit, FF_VertexSubmit},
    {"vertex_submit_ext", F_VertexSubmitExt, FF_VertexSubmitExt},
    {"vertex_freeze", F_VertexFreeze, FF_VertexFreeze},
};
// The counts include the buffer argument: vertex_argb, at index 4, takes 2, the buffer and the
// colour.
constexpr int kVbSwappedArgs[] = {3, 4, 3, 3, 2, 3, 4, 2, 3, 4, 5, 5, 3, 5, 1};

} // namespace

// ---- the record and the table ----

VertexBuffer::VertexBuffer() = default;
// Defined here, where GR_VertexBufferRecord is a complete type; the header only declares it, and
// destroying the unique_ptr needs the full definition.
VertexBuffer::~VertexBuffer() = default;

// A refusal leaves storage and capacity as they were. Only the added bytes are asked of the memory
// manager, so shrinking is not refused for lack of memory.
bool VertexBuffer::Resize(uint64_t size)
{
    if (size > kVbMaxBytes || (size > storage.size() && !MemoryManager::CanProvide(size - storage.size())))
        return false;
    // May move the bytes, so a pointer into the storage must be taken after any growth, as the
    // slot functions do.
    storage.resize(size_t(size));
    capacity = uint32_t(size);
    return true;
}

// Leaves length, vertexCount and buildStride as they are; the caller has to set the length and
// count that fit its data.
void VertexBuffer::ResetAround(int32_t formatId, uint32_t elements)
{
    writtenMask = 0;
    buildingFormat = -1;
    format = formatId;
    elementCounter = 0;
    elementsPerVertex = elements;
}

int32_t VertexBuffer_Create(uint32_t size)
{
    auto vb = std::make_unique<VertexBuffer>();
    // The storage is obtained before a slot is looked for, so a refused size leaves the table
    // unchanged.
    if (!vb->Resize(size)) return -1;
    auto& slots = VbTable().slots;
    size_t index = 0;
    while (index < slots.size() && slots[index]) ++index;
    // The table starts at 32 slots and doubles. When 32 are full it grows to 64, and index, still
    // 32, is the first of the new empty ones.
    if (index == slots.size()) slots.resize(slots.empty() ? 32 : slots.size() * 2);
    slots[index] = std::move(vb);
    return int32_t(index);
}

VertexBuffer* VertexBuffer_FromIndex(int32_t index)
{
    auto& slots = VbTable().slots;
    return index >= 0 && size_t(index) < slots.size() ? slots[size_t(index)].get() : nullptr;
}

int32_t VertexBuffer_Count() { return int32_t(VbTable().slots.size()); }

// An empty or out-of-range index does nothing. The freed slot can be given to the next buffer
// created, so a reference kept after deletion may then name a different buffer.
void VertexBuffer_Delete(int32_t index)
{
    if (VertexBuffer_FromIndex(index)) VbTable().slots[size_t(index)].reset();
}

void VertexBuffer_MakeRef(RValue* out, int32_t index)
{
    // The old value is released before it is overwritten, so a reference it held is not leaked.
    RValue_FreeIfRef(out);
    RValue_InitRefTag(out, kVertexBufferRefTag, index);
}

void VertexBuffer_Freeze(VertexBuffer* vb)
{
    vb->device = std::make_unique<GR_VertexBufferRecord>();
    const VertexFormat* f = VertexFormat_Find(uint32_t(vb->format));
    // Only whole vertices that lie in the storage reach the device.
    int64_t count = vb->vertexCount;
    if (f && f->stride > 0) count = std::min<int64_t>(count, int64_t(vb->storage.size() / f->stride));
    GR_VertexBuffer_CreateDevice(vb->device.get(), uint32_t(vb->format), int32_t(std::max<int64_t>(count, 0)), 0);
    // length can pass vertexCount * stride when the fast writers leave a vertex unfinished, so the
    // byte count is bounded by the storage on its own.
    const size_t bytes = std::min<size_t>(vb->length, vb->storage.size());
    GR_VertexBuffer_Update(vb->device.get(), vb->storage.data(), int32_t(bytes));
    vb->frozen = true;
    // Must follow the upload, which reads these bytes. Swapping with an empty vector gives the
    // memory back, while clear() would keep it allocated.
    std::vector<uint8_t>().swap(vb->storage);
}

void VertexBuffer_Submit(int32_t index, int32_t primitive, const RValue* textureArg, int32_t first, int32_t count)
{
    VertexBuffer* vb = VertexBuffer_FromIndex(index);
    if (vb == nullptr) {
        Runtime_ReportError("Vertex Submit being passed an invalid buffer index");
        return;
    }
    const int64_t total = vb->vertexCount;
    // Held in 64 bits so the later products with the stride do not overflow. With 10 vertices,
    // first 8 and count 5, 2 are drawn; with first 12 the result is -2 and nothing is.
    int64_t n = std::min<int64_t>(count < 0 ? total : count, total - first);
    if (n <= 0 || first < 0) return;
    GRTexture* texture = nullptr;
    // Resolved after the empty range is dropped, so a submit that draws nothing neither loads a
    // texture nor reports a bad one.
    if (!VbSubmitTexture(textureArg, &texture)) return;
    const VertexFormat* f = VertexFormat_Find(uint32_t(vb->format));
    if (f == nullptr || f->stride == 0) {
        Runtime_ReportError("vertex_submit: vertex format invalid");
        return;
    }
    const int64_t stride = f->stride;
    if (vb->frozen) {
        // A frozen buffer keeps no CPU copy: a fan (which the device cannot
        // draw) has nothing to be copied from.
        if (!GR_PrimitiveDrawableFromDevice(primitive) || vb->device == nullptr) return;
        // Bounded again by what the device buffer holds, as there is no storage left to measure.
        n = std::min<int64_t>(n, vb->device->size / stride - first);
        if (n <= 0) return;
        // This draw bypasses the batch, so vertices already waiting there must go out first to
        // keep the drawing order.
        GR_VertexBatch_Flush();
        GR_VertexBuffer_Draw(primitive, int32_t(n), uint32_t(first * stride), uint32_t(vb->format), texture,
                             vb->device.get());
        return;
    }
    if (!Shader_InEffect() && !GR_FormatHasPositionColour(f->usageMask)) {
        Runtime_ReportError("vertex_submit: vertex format not supported by fixed function emulation (at a minimum you "
                            "need position and colour)");
        return;
    }
    // Counters can claim more than the storage holds (copies, fast writers):
    // only whole vertices inside it are read.
    n = std::min<int64_t>(n, int64_t(vb->storage.size()) / stride - first);
    if (n <= 0) return;
    const uint8_t* from = vb->storage.data() + first * stride;
    const int64_t maxVertices = GR_VertexBatch_MaxVertices(), maxBytes = GR_VertexBatch_MaxBytes();
    // The usual path: one reservation for the whole range, filled at once because its memory lasts
    // only until the next reservation or flush. A null return means the format was refused and
    // nothing is drawn.
    if (n * stride < maxBytes && n < maxVertices) {
        if (void* at = GR_VertexBatch_Reserve(primitive, texture, uint32_t(vb->format), int32_t(n)))
            std::memcpy(at, from, size_t(n * stride));
        return;
    }
    // Vertices per independent primitive. Strips and fans keep 0, because their neighbouring
    // primitives share vertices and cutting them would lose triangles or lines at the cut.
    int64_t unit = 0;
    if (primitive == PR_POINTLIST) unit = 1;
    else if (primitive == PR_LINELIST) unit = 2;
    else if (primitive == PR_TRIANGLELIST) unit = 3;
    // Rounded down to whole primitives so that none is split between two reservations. With room
    // for 1000 vertices a triangle list uses 1000 / 3 * 3 = 999, and 2400 vertices go out as 999,
    // 999 and 402.
    const int64_t chunk = unit ? std::min(maxVertices, maxBytes / stride) / unit * unit : 0;
    if (chunk == 0) {
        g_DebugConsole.Output("vertex_submit()::size exceeds maximum allowable size\n");
        return;
    }
    while (n > 0) {
        const int64_t part = std::min(n, chunk);
        void* at = GR_VertexBatch_Reserve(primitive, texture, uint32_t(vb->format), int32_t(part));
        if (at == nullptr) return;
        std::memcpy(at, from, size_t(part * stride));
        from += part * stride;
        n -= part;
    }
}

void VertexBuffer_SetReleaseMode(bool on)
{
    // Remembered as well as applied, so that a later VertexBuffer_RegisterBuiltins registers the
    // same variant.
    VbTable().releaseMode = on;
    for (const VbRoutines& r : kVbSwapped) Code_Function_Replace(r.name, on ? r.fast : r.checked);
}

bool VertexBuffer_ReleaseMode() { return VbTable().releaseMode; }

void VertexBuffer_ReleaseDeviceBuffers()
{
    // Empty slots and unfrozen buffers are passed over. The buffers and their frozen flags stay,
    // and with the storage gone there is nothing here to refill a device buffer from.
    for (auto& vb : VbTable().slots)
        if (vb && vb->device) VertexBuffer_ReleaseD3DBuffer(vb->device.get());
}

// Removes the slots along with the buffers, so VertexBuffer_Count drops to 0 and the next buffer
// gets index 0.
void VertexBuffer_FreeAll() { VbTable().slots.clear(); }

void VertexBuffer_RegisterBuiltins()
{
    Code_Function_Add("vertex_create_buffer", F_VertexCreateBuffer, 0);
    Code_Function_Add("vertex_create_buffer_ext", F_VertexCreateBufferExt, 1);
    Code_Function_Add("vertex_delete_buffer", F_VertexDeleteBuffer, 1);
    Code_Function_Add("vertex_begin", F_VertexBegin, 2);
    Code_Function_Add("vertex_end", F_VertexEnd, 1);
    // Read once for the whole table, so the swapped names are all registered in the same variant;
    // the names added directly have a single routine in both modes.
    const bool fast = VbTable().releaseMode;
    for (size_t i = 0; i < std::size(kVbSwapped); ++i)
        Code_Function_Add(kVbSwapped[i].name, fast ? kVbSwapped[i].fast : kVbSwapped[i].checked,
                          kVbSwappedArgs[i]);
    Code_Function_Add("vertex_get_number", F_VertexGetNumber, 1);
    Code_Function_Add("vertex_get_buffer_size", F_VertexGetBufferSize, 1);
}
