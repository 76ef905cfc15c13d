/*
 * Implements the script functions for shaders, uniforms and stage textures, and registers them by
 * name. The handlers read their arguments, report bad ones as runtime errors and pass the rest to
 * the shader and texture layers. Selecting a shader records a request and applies it at once if it
 * differs from the one in effect. Uniform setters first apply whatever request is still pending,
 * because their writes go to the shader in effect. Batched vertices are flushed before a change,
 * so they still draw with the state they were queued under.
 */
#include "gfx/shader_builtins.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/ibuffer.h"
#include "core/value.h"
#include "files/buffer_table.h"
#include "gfx/shader_resource.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"

namespace {

// A shader index of argument 0 inside the table, or -1 after "Illegal shader handle".
bool ShaderIndexArgument(const RValue* args, int argc, int32_t* index)
{
    *index = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    // A missing argument was read as -1 and is refused here too. The report may return, so callers
    // still have to stop on false.
    if (*index < 0 || *index >= Shader_Count()) {
        Runtime_ReportError("Illegal shader handle");
        return false;
    }
    return true;
}

// The array of argument 1, or null after the family's reports.
ArrayRecord* UniformArrayArgument(const RValue* args, int argc)
{
    if (argc < 2 || RValue_Kind(&args[1]) != RV_ARRAY || args[1].arr == nullptr) {
        Runtime_ReportError("Illegal argument type");
        return nullptr;
    }
    return args[1].arr;
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // A missing argument counts as -1, which selects no shader and raises no error. Other negative
    // values are refused below.
    const int32_t index = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    if (index != -1 && (index < 0 || index >= Shader_Count())) {
        Runtime_ReportError("Illegal shader handle");
        return;
    }
    // An index inside the table can still name an empty slot. That gives null, which selects no
    // shader just as -1 does.
    Shader_Set(index == -1 ? nullptr : Shader_FromIndex(index));
    // Nothing is pending when the requested shader is already in effect, and the flush and the
    // upload of the built-in uniforms are then skipped.
    if (Shader_ChangePending()) Shader_Apply();
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t index = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    if (index < 0 || index >= Shader_Count()) {
        Runtime_ReportError("Illegal shader index %d", index);
        return;
    }
    RValue_SetString(&result, Shader_GetName(index));
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // The flush comes before the early return, so the batch is drawn even when no shader was
    // requested.
    GR_VertexBatch_Flush();
    if (Shader_Requested() == nullptr) return;
    Shader_Set(nullptr);
    if (Shader_ChangePending()) Shader_Apply();
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const ShaderResource* r = Shader_Requested();
    // The index is given only if the table still holds this very resource at that place; otherwise
    // the script gets -1.
    RValue_AssignReal(&result, r && Shader_FromIndex(r->index) == r ? r->index : -1);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Set first so that each error path leaves -1, a handle that the uniform writes ignore.
    RValue_AssignReal(&result, -1);
    int32_t index;
    if (!ShaderIndexArgument(args, argc, &index)) return;
    const char* name = argc > 1 ? Arg_GetString(args, 1) : "";
    // The handle is a position in this shader's own uniform table. It means something only while
    // that shader is in effect.
    RValue_AssignReal(&result, Shader_GetUniformHandle(Shader_FromIndex(index), name));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    int32_t index;
    if (!ShaderIndexArgument(args, argc, &index)) return;
    const char* name = argc > 1 ? Arg_GetString(args, 1) : "";
    RValue_AssignReal(&result, Shader_GetSamplerIndex(Shader_FromIndex(index), name));
}

// (handle, x [, y [, z [, w]]]): values past the fourth are ignored.
template <bool Integers>
void F_ShaderSetUniformScalars(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) return;
    const int32_t handle = Arg_GetInt32(args, 0);
    // A handle alone gives 0, which the setters refuse; a handle with six values gives 4.
    // Components not passed stay 0.
    const int32_t count = std::min(argc - 1, 4);
    double v[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) v[i] = Arg_GetReal(args, i + 1);
    // This also flushes the batch, so vertices queued before the call draw with the uniform's
    // former value.
    Shader_ApplyPending();
    if (Integers) Shader_SetUniformI(handle, count, v[0], v[1], v[2], v[3]);
    else Shader_SetUniformF(handle, count, v[0], v[1], v[2], v[3]);
}

// (handle, array): every element as a 32-bit integer or a single float.
template <class T>
void F_ShaderSetUniformArray(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArrayRecord* a = UniformArrayArgument(args, argc);
    if (a == nullptr) return;
    // An empty array is refused here, before an empty vector's data pointer could reach the
    // setter.
    if (a->Length() == 0) {
        Runtime_ReportError("Illegal array count");
        return;
    }
    const int32_t handle = Arg_GetInt32(args, 0);
    // The elements are script values of varying kinds, so they are converted into one packed block
    // that can be copied byte for byte.
    std::vector<T> values(static_cast<size_t>(a->Length()));
    for (int32_t i = 0; i < a->Length(); ++i) {
        if constexpr (std::is_same_v<T, int32_t>) values[size_t(i)] = RValue_AsInt32(a->ItemAt(i));
        else values[size_t(i)] = float(RValue_AsReal(a->ItemAt(i)));
    }
    Shader_ApplyPending();
    if constexpr (std::is_same_v<T, int32_t>) Shader_SetUniformIArray(handle, int32_t(values.size()), values.data());
    else Shader_SetUniformFArray(handle, int32_t(values.size()), values.data());
}

void F_ShaderSetUniformFBuffer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 4) {
        Runtime_ReportError("shader_set_uniform_f_buffer: Illegal argument count expected 4 got %d", argc);
        return;
    }
    const int32_t handle = Arg_GetInt32(args, 0);
    const int32_t index = Arg_GetRef(args, 1, REFKIND_BUFFER, Buffer_Count(), nullptr, false);
    IBuffer* buffer = GetIBuffer(index);
    if (buffer == nullptr) {
        Runtime_ReportError("Illegal Buffer Index %d", index);
        return;
    }
    const int32_t offset = Arg_GetInt32(args, 2);
    if (offset < 0) {
        Runtime_ReportError("Illegal Buffer Offset %d", offset);
        return;
    }
    const int32_t count = Arg_GetInt32(args, 3);
    // The sum is made in 64 bits: a count of 1073741824 needs 4294967296 bytes, which would wrap
    // to 0 in 32 bits and pass. With offset 8 and count 4 the buffer must hold at least 24 bytes.
    if (count <= 0 || int64_t(offset) + 4 * int64_t(count) > buffer->size) {
        Runtime_ReportError("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    Shader_ApplyPending();
    std::vector<float> values(static_cast<size_t>(count));
    // One value is reused for all the reads and freed once after the loop.
    RValue v{};
    for (int32_t i = 0; i < count; ++i) {
        // The floats are read tightly packed, four bytes apart, from the given byte offset.
        buffer->Peek(offset + 4 * i, DT_F32, &v);
        values[size_t(i)] = float(RValue_AsReal(&v));
    }
    RValue_Free(&v);
    Shader_SetUniformFArray(handle, count, values.data());
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t handle = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    Shader_ApplyPending();
    // The script passes no matrix. The world matrix of this moment is copied, and changing it
    // later leaves the uniform as it is.
    float world[16];
    GR_Matrix_Get(MATRIX_WORLD, world);
    Shader_SetUniformMatrices(handle, 1, world);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArrayRecord* a = UniformArrayArgument(args, argc);
    if (a == nullptr) return;
    // Rounds down to whole matrices of 16 values: 40 elements give 32, thus two matrices, and the
    // last 8 are ignored. Fewer than 16 give 0 and are reported.
    const int32_t whole = a->Length() / 16 * 16;
    if (whole == 0) {
        Runtime_ReportError("Illegal array count");
        return;
    }
    const int32_t handle = Arg_GetInt32(args, 0);
    std::vector<float> values(static_cast<size_t>(whole));
    for (int32_t i = 0; i < whole; ++i) values[size_t(i)] = float(RValue_AsReal(a->ItemAt(i)));
    Shader_ApplyPending();
    Shader_SetUniformMatrices(handle, whole / 16, values.data());
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, 0);
    int32_t index;
    if (!ShaderIndexArgument(args, argc, &index)) return;
    const ShaderResource* r = Shader_FromIndex(index);
    // An empty table slot and a shader with a recorded error both answer 0.
    RValue_AssignReal(&result, r && !r->hasError ? 1 : 0);
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, 1);
}

// The texture id a script value names when its page is ready, -1 when the
// value is a texture id that is not ready yet, -2 when it names nothing ready.
// A value is a texture id or a texture-page entry handle, never an address.
int32_t StageTextureId(double value)
{
    const int32_t pages = Texture_TableCount();
    // The range is tested before the cast, so the conversion to a 32-bit integer cannot overflow.
    // The comparison with the truncated value then turns away fractions such as 3.5.
    if (value >= 0 && value < pages && value == double(int32_t(value)) &&
        Texture_EnsureLoaded(int32_t(value), false, false, false, true))
        return int32_t(value);
    // With 10 pages, an unready id 3, a fraction such as 3.5 and negative values all end here.
    // Only values from 10 up are tried as entry handles.
    if (value == -1 || value < pages) return -1;
    const TexturePageEntry* e = TPE_FromHandle(value);
    if (e && Texture_EnsureLoaded(e->texture, false, false, false, true)) return e->texture;
    return -2;
}

// A missing argument becomes -1, which clears the stage in one caller and leaves the default texel
// size in the other.
double StageTextureValue(const RValue* args, int argc, int i) { return argc > i ? double(Arg_GetPtr(args, i)) : -1.0; }

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t stage = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    const double value = StageTextureValue(args, argc, 1);
    GR_VertexBatch_Flush();
    const int32_t id = StageTextureId(value);
    // A value that names nothing ready leaves the stage's texture alone, whereas -1 goes on and
    // clears it.
    if (id == -2) return;
    const TexturePage* page = id >= 0 ? Texture_FetchPage(id) : nullptr;
    GR_SetTexture(stage, page ? page->texture : nullptr);
}

template <bool Width>
void F_TextureGetTexelSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The answer stays 1 when no page is found. Both negative results of the lookup are treated
    // alike here.
    RValue_AssignReal(&result, 1);
    const int32_t id = StageTextureId(StageTextureValue(args, argc, 0));
    const TexturePage* page = id >= 0 ? Texture_GetEntry(id) : nullptr;
    if (page) RValue_AssignReal(&result, Width ? page->inverseWidth : page->inverseHeight);
}

} // namespace

void Shader_RegisterBuiltins()
{
    // The scalar uniform setters give -1 where the others give a fixed count, since they take a
    // varying number of values and check it themselves.
    Code_Function_Add("shader_set", F_ShaderSet, 1);
    Code_Function_Add("shader_get_name", F_ShaderGetName, 1);
    Code_Function_Add("shader_reset", F_ShaderReset, 1);
    Code_Function_Add("shader_current", F_ShaderCurrent, 0);
    Code_Function_Add("shader_get_uniform", F_ShaderGetUniform, 2);
    Code_Function_Add("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2);
    Code_Function_Add("shader_set_uniform_i", F_ShaderSetUniformScalars<true>, -1);
    Code_Function_Add("shader_set_uniform_i_array", F_ShaderSetUniformArray<int32_t>, 2);
    Code_Function_Add("shader_set_uniform_f", F_ShaderSetUniformScalars<false>, -1);
    Code_Function_Add("shader_set_uniform_f_array", F_ShaderSetUniformArray<float>, 2);
    Code_Function_Add("shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4);
    Code_Function_Add("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1);
    Code_Function_Add("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2);
    Code_Function_Add("shader_is_compiled", F_ShaderIsCompiled, 1);
    Code_Function_Add("shaders_are_supported", F_ShadersAreSupported, 0);
    Code_Function_Add("texture_set_stage", F_TextureSetStage, 2);
    Code_Function_Add("texture_get_texel_width", F_TextureGetTexelSize<true>, 1);
    Code_Function_Add("texture_get_texel_height", F_TextureGetTexelSize<false>, 1);
}
