// Effect descriptions from their JSON texts: the description's kind and
// shader or script, parameters with their types, sizes and defaults in every
// shape, sampler options, and the entries that are skipped or refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/effect_description.h"
#include "platform/console.h"

namespace {

EffectDescription Parsed(const char* text, bool* ok = nullptr)
{
    EffectDescription d;
    const bool parsed = EffectDescription_Parse(&d, text, std::strlen(text));
    if (ok) *ok = parsed;
    return d;
}

} // namespace

TEST(EffectDescription, KindsAndTheirShaderOrScript)
{
    const struct {
        const char* text;
        int32_t type;
        const char* shaderOrScript;
    } rows[] = {
        {R"({"name":"_filter_x","type":"filter"})", kEffectFilter, "_filter_x_shader"},
        {R"({"name":"effect_y","type":"effect"})", kEffectScript, "effect_y"},
        {R"({"name":"z"})", kEffectOther, "z_shader"},
    };
    for (const auto& r : rows) {
        const EffectDescription d = Parsed(r.text);
        EXPECT_EQ(d.type, r.type) << r.text;
        EXPECT_EQ(d.shaderOrScript, r.shaderOrScript) << r.text;
    }
    EffectDescription d;
    EffectDescription_MakeDefault(&d, "_effect_glow");
    EXPECT_EQ(d.type, kEffectScript);
    EffectDescription_MakeDefault(&d, "_filter_glow");
    EXPECT_EQ(d.shaderOrScript, "_filter_glow_shader");
}

TEST(EffectDescription, ParametersInEveryShape)
{
    const struct {
        const char* parameter;
        int32_t type, count;
        std::vector<double> defaults, min;
    } rows[] = {
        // An array of defaults fills the first values, the rest stay zero.
        {R"({"name":"p","type":"float","elements":2,"arraysize":3,"defaults":[1,2,3],"min":[0.5]})", kFxParamFloat, 6,
         {1, 2, 3, 0, 0, 0}, {0.5, 0, 0, 0, 0, 0}},
        // One value alone: "default" first, then "defaults"; floats single precision.
        {R"({"name":"p","type":"float","elements":1,"default":0.1})", kFxParamFloat, 1, {double(0.1f)}, {}},
        {R"({"name":"p","type":"int","elements":1,"defaults":7,"min":2})", kFxParamInt, 1, {7}, {2}},
        {R"({"name":"p","type":"bool","elements":1,"default":true,"min":1})", kFxParamBool, 1, {1}, {}},
        // Unknown types keep their sizes but read no values.
        {R"({"name":"p","type":"vec9","elements":2,"defaults":[1,2]})", kFxParamUnknown, 2, {0, 0}, {}},
        // Nothing when there is no array and more than one value.
        {R"({"name":"p","type":"float","elements":3,"default":1})", kFxParamFloat, 3, {}, {}},
    };
    for (const auto& r : rows) {
        const std::string text = std::string(R"({"name":"f","type":"filter","parameters":[)") + r.parameter + "]}";
        const EffectDescription d = Parsed(text.c_str());
        ASSERT_EQ(d.parameters.size(), 1u) << r.parameter;
        const EffectParameter& p = d.parameters[0];
        EXPECT_EQ(p.type, r.type) << r.parameter;
        EXPECT_EQ(p.ValueCount(), r.count) << r.parameter;
        EXPECT_EQ(p.defaults, r.defaults) << r.parameter;
        EXPECT_EQ(p.min, r.min) << r.parameter;
    }
    const EffectDescription s = Parsed(
        R"({"name":"f","parameters":[{"name":"tex","type":"sampler","elements":1,"default":"spr_a","options":"filter|x|repeat"}]})");
    ASSERT_EQ(s.parameters.size(), 1u);
    EXPECT_EQ(s.parameters[0].samplerDefaults, (std::vector<std::string>{"spr_a"}));
    EXPECT_TRUE(s.parameters[0].repeat);
    EXPECT_TRUE(s.parameters[0].filter);
}

TEST(EffectDescription, MalformedEntriesAreSkippedAndBadTextsRefused)
{
    static std::string console;
    console.clear();
    g_ConsoleSettings.outputCallback = [](const char* text) { console += text; };
    const EffectDescription d = Parsed(
        R"({"name":"f","parameters":[3,{"name":"a","type":"float","elements":1,"default":1},)"
        R"({"name":"huge","type":"float","elements":65536,"arraysize":2},{"name":"neg","elements":-1}]})");
    g_ConsoleSettings.outputCallback = nullptr;
    ASSERT_EQ(d.parameters.size(), 1u);
    EXPECT_EQ(d.parameters[0].name, "a");
    size_t lines = 0;
    for (size_t at = console.find("Malformed parameter in filter/effect f"); at != std::string::npos;
         at = console.find("Malformed parameter", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    // A text that is not JSON is refused and leaves the description as it was;
    // JSON whose top level is no object gives the empty description.
    const struct {
        const char* text;
        bool json;
    } texts[] = {{"{\"name\": ", false}, {"", false}, {"[1,2]", true}, {"\"text\"", true}};
    for (const auto& t : texts) {
        EffectDescription e;
        EffectDescription_MakeDefault(&e, "before");
        EXPECT_EQ(EffectDescription_Parse(&e, t.text, std::strlen(t.text)), t.json) << t.text;
        EXPECT_EQ(e.name, t.json ? "" : "before") << t.text;
        EXPECT_EQ(e.type, t.json ? kEffectOther : kEffectFilter) << t.text;
    }
    // Nesting past the parser's depth is refused, not followed.
    const std::string deep = std::string(R"({"name":"f","parameters":)") + std::string(100, '[') + std::string(100, ']') + "}";
    bool ok = true;
    Parsed(deep.c_str(), &ok);
    EXPECT_FALSE(ok);
}
