// Effect descriptions: what a filter or script effect is called, which shader
// or constructor script makes it, and its parameters with their types and
// defaults. They come from the FEDS chunk's JSON texts, from a global text
// variable named after the effect with "_info" appended, or are made up from
// the name alone.
//
// Invariants:
// - A parameter's values (defaults, min, max) are empty or hold exactly
//   ValueCount() entries; ValueCount() is at most kEffectParamMaxValues.
// - Parsing never throws: a text that is not JSON answers false and leaves
//   the description as it was; a top level that is not an object leaves it
//   empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum EffectType : int32_t { kEffectOther = 0, kEffectFilter = 1, kEffectScript = 2 };
enum EffectParamType : int32_t {
    kFxParamUnknown = 0,
    kFxParamFloat = 1,
    kFxParamInt = 2,
    kFxParamBool = 3,
    kFxParamSampler = 4
};

// Values per parameter (elements x array size); a parameter asking for more
// is malformed and skipped.
constexpr int32_t kEffectParamMaxValues = 65536;
// The deepest JSON nesting a description is parsed with.
constexpr int32_t kEffectJsonDepth = 32;

struct EffectParameter {
    std::string name, displayName;
    float timeModulation = 0;
    int32_t type = kFxParamUnknown;
    int32_t elements = 0;
    int32_t arraySize = 0;
    // Floats (as single floats), ints and bools (0 or 1) as numbers; samplers as texts.
    std::vector<double> defaults, min, max;
    std::vector<std::string> samplerDefaults;
    bool repeat = false, filter = false;

    int32_t ValueCount() const { return elements * (arraySize > 1 ? arraySize : 1); }
    bool HasDefaults() const { return !defaults.empty() || !samplerDefaults.empty(); }
};

struct EffectDescription {
    std::string name, displayName;
    // The filter's shader ("<name>_shader") or the effect's constructor script.
    std::string shaderOrScript;
    int32_t type = kEffectOther;
    std::vector<EffectParameter> parameters;

    // The parameter of that name, or null.
    const EffectParameter* Find(const char* parameterName) const;
};

// Fills the description from an info text; false when it is not JSON (the
// caller reports it). A top level that is not an object gives the empty
// description (no name, type 0, no parameters). Malformed parameter entries
// are skipped with a console line.
bool EffectDescription_Parse(EffectDescription* description, const char* text, size_t length);
// The description of a name nothing describes: an effect when the name
// begins with "effect_" or "_effect_", else a filter.
void EffectDescription_MakeDefault(EffectDescription* description, const char* name);
