// Signed-distance-field text: the three software shaders of the device that
// draw it (plain; core with outline and glow; the blurred drop shadow), and
// the bracket around each pass of an SDF font's text that selects the
// game's shader of that name ("__vv_sdf_shader", "__vv_sdf_effect_shader",
// "__vv_sdf_blur_shader"), feeds its uniforms and samples linearly.
//
// Invariants:
// - The programs are registered with the device once (SdfText_RegisterShaders,
//   at the renderer's registration); a game's SHDR entries name them by
//   their byte code.
// - A shader the game lacks, or a script shader in effect, leaves the text
//   to the shader in effect: nothing is selected and nothing is restored.
// - At most one SDF pass is active; a second begin changes nothing.
// - Main thread only (the shaders themselves run on render threads and keep
//   no state).
#pragma once

#include <cstdint>

#include "draw/font.h"

// The device programs the game's SDF shader entries name: a vertex program
// (position, colour, texture coordinates) and the three pixel programs.
void SdfText_RegisterShaders();
extern const char* const kSdfVertexProgram;
extern const char* const kSdfPixelPrograms[3];
// The game's shader names, by mode (0 plain, 1 effects, 2 drop shadow).
extern const char* const kSdfShaderNames[3];

// True when the text draws a shadow pass first: no script shader in effect,
// an SDF font, effects and drop shadow both on (effects: null for the font's own).
bool Font_HasActiveEffects(const Font* font, const FontEffects* effects);
// Before and after a pass of an SDF font's text.
void Font_BeginSDFDraw(const Font& font, bool shadowPass, const FontEffects* effects);
void Font_EndSDFDraw();
// The mode active (-1 none).
int32_t Font_SDFMode();

// Runs draw(ox, oy) once per pass of a text in the font: first a shadow pass
// at the drop shadow's offset when Font_HasActiveEffects, then the normal
// pass at (0, 0); each pass of an SDF font inside the bracket.
template <class Draw>
void Font_DrawPasses(const Font& font, const FontEffects* effects, Draw draw);

template <class Draw>
void Font_DrawPasses(const Font& font, const FontEffects* effects, Draw draw)
{
    const FontEffects& e = effects ? *effects : font.effects;
    for (int pass = Font_HasActiveEffects(&font, effects) ? 0 : 1; pass < 2; ++pass) {
        if (font.sdf) Font_BeginSDFDraw(font, pass == 0, effects);
        draw(pass == 0 ? e.dropShadowOffsetX : 0.0f, pass == 0 ? e.dropShadowOffsetY : 0.0f);
        if (font.sdf) Font_EndSDFDraw();
    }
}
