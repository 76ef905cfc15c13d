/*
 * Turns the JSON text of an effect into an EffectDescription, or makes one up from a bare name.
 * EffectDescription_Parse reads the names and the type, derives the shader or script name from
 * them, and then sends each entry of the parameter list through ReadParameter. That function must
 * settle an entry's type and sizes before it reads values, because ReadValues and NumbersOf take
 * their count from them. The JSON values passed around are borrowed from the root, which is
 * released when the parse returns.
 */
#include "gfx/effect_description.h"

#include <json-c/json.h>

#include <cstring>
#include <memory>

#include "platform/console.h"

namespace {

// Deleter that gives back the root's reference. Values reached through Key or by index belong to
// their parent and must not be released on their own.
struct JsonRelease {
    void operator()(json_object* o) const { json_object_put(o); }
};
struct TokenerRelease {
    void operator()(json_tokener* t) const { json_tokener_free(t); }
};

// json-c represents a JSON null as a null pointer, so a member set to null looks the same as a
// missing one.
json_object* Key(json_object* object, const char* key)
{
    json_object* value = nullptr;
    return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

// A value that is not a string comes back as its JSON text, so a name of 12 reads as "12". The
// text belongs to the JSON value, hence the copy.
std::string TextOf(json_object* object, const char* key)
{
    json_object* value = Key(object, key);
    const char* text = value ? json_object_get_string(value) : nullptr;
    return text ? text : "";
}

int32_t ParamTypeOf(const std::string& text)
{
    if (text == "float") return kFxParamFloat;
    if (text == "int") return kFxParamInt;
    if (text == "bool") return kFxParamBool;
    if (text == "sampler") return kFxParamSampler;
    return kFxParamUnknown;
}

double NumberOf(json_object* value, int32_t type)
{
    switch (type) {
    // Narrowed to a single float on purpose: 0.1 becomes about 0.100000001, the value a float
    // parameter can really hold.
    case kFxParamFloat: return double(float(json_object_get_double(value)));
    case kFxParamInt: return double(json_object_get_int(value));
    case kFxParamBool: return json_object_get_boolean(value) ? 1.0 : 0.0;
    default: return 0.0;
    }
}

// Values of the default shape: an array of up to `count` entries (the rest
// stay zero), or a single value when the parameter holds exactly one.
template <typename Read>
bool ReadValues(json_object* object, const char* first, const char* second, const EffectParameter& p, Read read)
{
    const int32_t count = p.ValueCount();
    // The first key that holds an array wins. With a count of 4 and an array of 2, read gets two
    // entries and then null for 2 and 3.
    for (const char* key : {first, second}) {
        json_object* value = Key(object, key);
        if (!value || !json_object_is_type(value, json_type_array)) continue;
        const size_t length = json_object_array_length(value);
        for (int32_t i = 0; i < count; ++i) read(i, size_t(i) < length ? json_object_array_get_idx(value, size_t(i)) : nullptr);
        return count > 0;
    }
    // An array size of 1 also means one value, but then only the array form is accepted.
    if (p.elements != 1 || p.arraySize != 0) return false;
    // A single value is looked up in the other order, so "default" goes before "defaults".
    json_object* single = Key(object, second);
    if (!single) single = Key(object, first);
    if (!single) return false;
    read(0, single);
    return true;
}

std::vector<double> NumbersOf(json_object* object, const char* first, const char* second, const EffectParameter& p)
{
    std::vector<double> out;
    const bool numeric = p.type == kFxParamFloat || p.type == kFxParamInt || p.type == kFxParamBool;
    ReadValues(object, first, second, p, [&](int32_t i, json_object* v) {
        // Sized on the first read, so the list stays empty when the text gives no values and
        // otherwise has exactly ValueCount() entries. An unknown type keeps the zeros.
        if (out.empty()) out.assign(size_t(p.ValueCount()), 0.0);
        if (v && numeric) out[size_t(i)] = NumberOf(v, p.type);
    });
    return out;
}

// False for an entry whose sizes are out of range.
bool ReadParameter(json_object* object, EffectParameter* p)
{
    p->name = TextOf(object, "name");
    p->displayName = TextOf(object, "displayname");
    if (json_object* m = Key(object, "convertValueToTimeModulated")) p->timeModulation = float(json_object_get_double(m));
    p->type = ParamTypeOf(TextOf(object, "type"));
    json_object* elements = Key(object, "elements");
    json_object* arraySize = Key(object, "arraysize");
    const int64_t e = elements ? json_object_get_int64(elements) : 0;
    const int64_t a = arraySize ? json_object_get_int64(arraySize) : 0;
    // Each size is bounded before the two are multiplied, so the 64-bit product cannot overflow.
    // Elements 4 with array size 16384 makes 65536 and passes; 16385 makes 65540 and is refused.
    if (e < 0 || a < 0 || e > kEffectParamMaxValues || a > kEffectParamMaxValues || e * (a > 1 ? a : 1) > kEffectParamMaxValues)
        return false;
    p->elements = int32_t(e);
    p->arraySize = int32_t(a);
    if (p->type == kFxParamSampler) {
        ReadValues(object, "defaults", "default", *p, [&](int32_t i, json_object* v) {
            if (p->samplerDefaults.empty()) p->samplerDefaults.assign(size_t(p->ValueCount()), std::string());
            const char* text = v ? json_object_get_string(v) : nullptr;
            if (text) p->samplerDefaults[size_t(i)] = text;
        });
        const std::string options = TextOf(object, "options");
        size_t start = 0;
        // Splits at the bars: "repeat|filter" gives the words at 0 to 5 and 7 to 12, then start
        // becomes 14, past the size of 13, and the loop ends. Empty options give one empty word
        // that matches nothing.
        while (start <= options.size()) {
            const size_t bar = std::min(options.find('|', start), options.size());
            const std::string word = options.substr(start, bar - start);
            if (word == "repeat") p->repeat = true;
            if (word == "filter") p->filter = true;
            start = bar + 1;
        }
        return true;
    }
    p->defaults = NumbersOf(object, "defaults", "default", *p);
    if (p->type == kFxParamFloat || p->type == kFxParamInt) {
        p->min = NumbersOf(object, "min", "min", *p);
        p->max = NumbersOf(object, "max", "max", *p);
    }
    return true;
}

} // namespace

// A linear search; of two parameters with the same name the earlier one is found.
const EffectParameter* EffectDescription::Find(const char* parameterName) const
{
    if (!parameterName) return nullptr;
    for (const EffectParameter& p : parameters)
        if (p.name == parameterName) return &p;
    return nullptr;
}

bool EffectDescription_Parse(EffectDescription* d, const char* text, size_t length)
{
    if (!text) return false;
    std::unique_ptr<json_tokener, TokenerRelease> tokener(json_tokener_new_ex(kEffectJsonDepth));
    if (!tokener) return false;
    std::unique_ptr<json_object, JsonRelease> root(json_tokener_parse_ex(tokener.get(), text, int(length)));
    // Text that breaks off early leaves the tokener waiting for more, which is not success either.
    // The bare text null has a null root and is refused too.
    if (!root || json_tokener_get_error(tokener.get()) != json_tokener_success) return false;
    *d = EffectDescription{};
    if (!json_object_is_type(root.get(), json_type_object)) return true;
    d->name = TextOf(root.get(), "name");
    d->displayName = TextOf(root.get(), "displayname");
    const std::string type = TextOf(root.get(), "type");
    d->type = type == "filter" ? kEffectFilter : type == "effect" ? kEffectScript : kEffectOther;
    // A script effect named "glow" keeps "glow"; any other type, even an unrecognised one, gets
    // "glow_shader".
    d->shaderOrScript = d->type == kEffectScript ? d->name : d->name + "_shader";
    d->parameters.clear();
    json_object* list = Key(root.get(), "parameters");
    if (!list || !json_object_is_type(list, json_type_array)) return true;
    const size_t count = json_object_array_length(list);
    d->parameters.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        json_object* entry = json_object_array_get_idx(list, i);
        EffectParameter p;
        if (!entry || !json_object_is_type(entry, json_type_object) || !ReadParameter(entry, &p)) {
            g_DebugConsole.Output("Malformed parameter in filter/effect %s\n", d->name.c_str());
            continue;
        }
        d->parameters.push_back(std::move(p));
    }
    return true;
}

void EffectDescription_MakeDefault(EffectDescription* d, const char* name)
{
    *d = EffectDescription{};
    d->name = d->displayName = name ? name : "";
    // rfind with position 0 can match only at the start, so "my_effect_x" becomes a filter.
    const bool effect = d->name.rfind("effect_", 0) == 0 || d->name.rfind("_effect_", 0) == 0;
    d->type = effect ? kEffectScript : kEffectFilter;
    d->shaderOrScript = effect ? d->name : d->name + "_shader";
}
