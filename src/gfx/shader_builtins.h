// The shader builtins: selecting shaders, uniform and sampler handles,
// uniform uploads (scalars, arrays, buffers, matrices), stage textures and
// texel sizes.
#pragma once

void Shader_RegisterBuiltins();
