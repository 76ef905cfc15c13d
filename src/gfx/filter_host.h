// The filter host: the target of a filter's FX object (a collected object of
// kind 21, class "FilterHost") that owns the filter's shader and draws it.
// Its members are the seven event methods ("cleanup", "step",
// "layer_begin", "layer_end", "room_start", "room_end", "@@Dispose@@") and
// the parameter values named after the parameters.
//
// Drawing: in single-layer mode (the "hvAffectsSingleLayerOnly" member reads
// true) "layer_begin" redirects the layer into a cleared pooled surface of the
// target's size and "layer_end" draws it through the shader onto the target
// before, blended as premultiplied colour; in whole-target mode "layer_end"
// copies the current target through the shader into a pooled surface and
// back. Both act only in the ordinary Draw event (8, 0); a target of no size
// draws nothing; a filter whose shader has no program draws its layer
// unfiltered with one console line.
//
// Invariants:
// - Every state the drawing changes (GPU state stack, matrices, shader,
//   drawing depth, surface stack) is put back by "layer_end".
// - The host's temporary surface is -1 outside one layer's drawing.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object.h"
#include "gfx/effect_description.h"

struct ShaderResource;

class FilterHost : public VVObjectBase {
public:
    FilterHost(ShaderResource* shader, std::shared_ptr<const EffectDescription> description);
    ~FilterHost() override;

    // The "step" method: the elapsed time since the first step.
    void Step();
    void RoomEnd();
    void Dispose() { m_tempSurface = -1; }
    void LayerBegin();
    void LayerEnd();

    int32_t TempSurface() const { return m_tempSurface; }
    int64_t ElapsedMicroseconds() const { return m_elapsed; }

private:
    enum Uniform : int32_t { kVTime, kPTime, kSurfaceDimensions, kSurfaceTexelSize, kCamOffset, kPreMultiplyAlpha, kUniformCount };
    bool SingleLayer();
    void UploadUniforms(int32_t width, int32_t height, bool singleLayer);
    void UploadParameter(size_t index, double seconds);
    void UploadSampler(size_t index, const RValue* value);
    // The current view's rectangle on the target, as the renderer scales its ports.
    void SetScissor();

    // Looked up again when the shader table is replaced (a new game).
    int32_t m_shaderIndex;
    std::shared_ptr<const EffectDescription> m_description;
    int32_t m_tempSurface = -1;
    int64_t m_start = -1, m_elapsed = 0;
    int32_t m_uniforms[kUniformCount];
    std::vector<int32_t> m_handles, m_dimensions, m_texelSizes; // one per parameter, -1 when absent
    float m_world[16], m_view[16], m_projection[16];
    bool m_reportedMissing = false;
};
