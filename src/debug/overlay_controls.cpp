/*
 * Builds the debug overlay's controls and draws them with Dear ImGui on top of debug references,
 * which are indexes into a shared table of readable and writable values. The adders that take
 * references check them, build one control and hand it over to DebugOverlay_AddControl. In each
 * draw a bound widget reads its reference afresh and writes back only when ImGui reports an edit;
 * a failed read disables it, blanks it or shows a message. Saved values travel as JSON keyed by
 * the reference's name. Small helpers without state parse items, fit text and work out slider
 * steps and frames.
 */
#include "debug/overlay_controls.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/array.h"
#include "core/gc.h"
#include "core/maths.h"
#include "core/operators.h"
#include "debug/debug_ref.h"
#include "debug/overlay_views.h"
#include "files/json.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "platform/support.h"
#include "runner/async_events.h"
#include "runner/time_source.h"
#include "world/sprites.h"

namespace {

// Dear ImGui's sliders take ranges up to half the type's extent.
constexpr double kSliderFloatLimit = double(FLT_MAX) / 2;
constexpr int32_t kSliderIntLimit = INT32_MAX / 2;

// The pointer belongs to the table entry's string, so it is for immediate use; LabelOr copies it
// before a control keeps it. An unknown reference gives an empty name, not null, so callers can
// pass the result straight to strcmp.
const char* RefName(int32_t ref)
{
    const DebugRef* r = DebugRef_At(ref);
    return r ? r->name.c_str() : "";
}

// Only a null label falls back to the reference's name; an empty label is kept as given.
std::string LabelOr(const char* label, int32_t ref) { return label ? label : RefName(ref); }

// The adders reject other indexes up front, which leaves -1 free to mean "no reference" in the
// text controls.
bool InTable(int32_t ref) { return ref >= 0 && ref < DebugRef_Count(); }

// The value read through a reference, or "Unable to evaluate".
std::string ShownText(int32_t ref)
{
    DebugValue v;
    if (!DebugRef_Read(ref, &v.v)) return "Unable to evaluate";
    return DebugValue_Text(&v.v);
}

bool IsCallable(const RValue* value) { return TimeSource_IsCallable(*value); }

// Stores under the reference's name, not the control's label, so a changed label still finds its
// saved value. Two controls on one reference share a key, and json-c replaces the earlier entry.
// An unreadable reference adds no key.
void Save(json_object* object, int32_t ref)
{
    DebugValue v;
    if (!DebugRef_Read(ref, &v.v)) return;
    json_object* json = RValueToJSON(RefName(ref), &v.v);
    // json_object_object_add takes over the reference to json, so it is not released here.
    json_object_object_add(object, RefName(ref), json);
}

// Can be offered every saved key: it acts only on the one that equals this reference's name, and
// converts the JSON only after that test.
void Load(const char* key, json_object* json, int32_t ref)
{
    if (!InTable(ref) || std::strcmp(key, RefName(ref)) != 0) return;
    DebugValue v;
    JSONToRValue(key, json, &v.v);
    DebugRef_Write(ref, &v.v);
}

// A sprite's two references, sprite and frame.
void SavePair(json_object* object, int32_t sprite, int32_t frame)
{
    Save(object, sprite);
    Save(object, frame);
}

// Each half tests the key itself, so with two different names one call restores one half, and the
// pair needs both keys.
void LoadPair(const char* key, json_object* json, int32_t sprite, int32_t frame)
{
    Load(key, json, sprite);
    Load(key, json, frame);
}

// Hands over a real even for whole numbers; the numbered drop-down and both sliders store their
// results this way.
void WriteReal(int32_t ref, double d)
{
    DebugValue v;
    RValue_AssignReal(&v.v, d);
    DebugRef_Write(ref, &v.v);
}

// Label, then the widget in the next column.
class TwoColumn : public DBGControl {
public:
    TwoColumn(std::string label, int32_t ref) : DBGControl(0), label(std::move(label)), ref(ref) {}
    // Needs a column layout to be current: the first NextColumn moves to the widget's cell, the
    // second past it. Being final, it keeps a widget from dropping the second step and shifting
    // the rows below.
    void Draw() final
    {
        ImGui::TextUnformatted(label.c_str());
        ImGui::NextColumn();
        DrawWidget();
        ImGui::NextColumn();
    }
    // An override may return early, as DBGSprite does, because Draw makes both column moves. The
    // widgets share the ID "##value", of which ImGui displays nothing, so rows are told apart by
    // the ID stack in force when Draw runs.
    virtual void DrawWidget() = 0;
    void SaveValue(json_object* object) override { Save(object, ref); }
    void LoadValue(const char* key, json_object* json) override { Load(key, json, ref); }

    std::string label;
    int32_t ref;
};

// Reads its function in each draw, so a newly assigned function is picked up by itself, and a
// value that cannot be called greys the button out.
class DBGButton : public DBGControl {
public:
    DBGButton(std::string label, int32_t ref, int32_t w, int32_t h)
        : DBGControl(1), label(std::move(label)), ref(ref), width(w), height(h)
    {
    }
    void Draw() override
    {
        DebugValue v;
        const bool callable = DebugRef_Read(ref, &v.v) && IsCallable(&v.v);
        // The condition is an argument, not an if around the call, so that EndDisabled below has
        // its matching begin on both paths.
        ImGui::BeginDisabled(!callable);
        // The function as read now, called in the next frame's asynchronous phase.
        if (ImGui::Button(label.c_str(), ImVec2(float(width), float(height))) && callable)
            Async_QueueCall(v.v, nullptr);
        ImGui::EndDisabled();
    }
    std::string label;
    int32_t ref, width, height;
};

class DBGCheckBox : public TwoColumn {
public:
    using TwoColumn::TwoColumn;
    void DrawWidget() override
    {
        DebugValue v;
        const bool ok = DebugRef_Read(ref, &v.v);
        // The reference is the truth: state is overwritten here before ImGui may flip it on a
        // click, so it carries nothing from one frame to the next.
        state = ok && RValue_AsBool(&v.v);
        ImGui::BeginDisabled(!ok);
        if (ImGui::Checkbox("##value", &state) && ok) {
            DebugValue b;
            RValue_AssignBool(&b.v, state ? 1 : 0);
            DebugRef_Write(ref, &b.v);
        }
        ImGui::EndDisabled();
    }
    bool state = false;
};

class DBGColour : public TwoColumn {
public:
    using TwoColumn::TwoColumn;
    void DrawWidget() override
    {
        DebugValue v;
        const bool ok = DebugRef_Read(ref, &v.v);
        // An unreadable reference shows as white in the disabled editor.
        const uint32_t colour = ok ? DebugOverlay_ColourBits(&v.v) : 0xFFFFFFFFu;
        float f[4];
        // Byte i becomes component i, with red in the low byte: 0xFF8000 gives red 0.0, green
        // about 0.502 and blue 1.0.
        for (int i = 0; i < 4; ++i) f[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
        ImGui::BeginDisabled(!ok);
        // ColorEdit3 edits three components; f[3] only carries bits 24 to 31 across, so that the
        // value written back still includes them.
        if (ImGui::ColorEdit3("##value", f, 0) && ok) {
            uint32_t out = 0;
            for (int i = 0; i < 4; ++i) out |= (uint32_t(Saturate_Int32(double(f[i] * 255.0f))) & 0xFF) << (8 * i);
            DebugValue c;
            RValue_AssignInt64(&c.v, int64_t(out));
            DebugRef_Write(ref, &c.v);
        }
        ImGui::EndDisabled();
    }
};

// Offers a fixed list in one of two modes: with values null, item i stands for numbers[i],
// otherwise for element i of values. The list in use must be as long as texts, whose size bounds
// the loop and the index; both adders fill them in step.
class DBGDropDown : public TwoColumn {
public:
    using TwoColumn::TwoColumn;
    // Ends the hold that DebugOverlay_AddDropDownValues took. Before this point values must stay
    // kept, as the control itself has only raw pointers to it.
    ~DBGDropDown() override { GCObjectContainer_Remove(keeper); }
    void DrawWidget() override
    {
        DebugValue v;
        const bool ok = DebugRef_Read(ref, &v.v);
        // Stays 0 when nothing matches, so a value outside the list displays the first item.
        int selection = 0;
        const int count = int(texts.size());
        if (ok) {
            for (int i = 0; i < count; ++i) {
                // Numbers must be equal as doubles, while valued items are compared with a
                // tolerance of 0.00001. The first match wins: with "A:1,B:1" a value of 1 shows A.
                const bool match = !values ? RValue_AsReal(&v.v) == double(numbers[size_t(i)])
                                           : RValue_Compare(&v.v, values->ItemAt(i), 0.00001, false) == 0;
                if (match) {
                    selection = i;
                    break;
                }
            }
        }
        // Combo wants an array of C strings. Rebuilding it from texts in each draw keeps the
        // pointers current, and clear leaves the vector's capacity for reuse.
        pointers.clear();
        for (const std::string& t : texts) pointers.push_back(t.c_str());
        ImGui::BeginDisabled(!ok);
        const int before = selection;
        // Picking the item already shown writes nothing, so a value that matched only within the
        // tolerance, such as 1.000001 for 1, is not replaced.
        if (ImGui::Combo("##value", &selection, pointers.data(), count, 4) && ok && selection != before &&
            selection >= 0 && selection < count) {
            if (!values) {
                WriteReal(ref, double(numbers[size_t(selection)]));
            } else {
                DebugValue chosen;
                RValue_Assign(&chosen.v, values->ItemAt(selection));
                DebugRef_Write(ref, &chosen.v);
            }
        }
        ImGui::EndDisabled();
    }
    std::vector<std::string> texts;
    std::vector<int64_t> numbers; // numbered items
    // Valued items: a private array that the object container keeps for the
    // collector (its keeper) as long as the control lives.
    ArrayRecord* values = nullptr;
    VVObjectBase* keeper = nullptr;
    std::vector<const char*> pointers;
};

class DBGSameLine : public DBGControl {
public:
    DBGSameLine() : DBGControl(1) {}
    // Offset 0 puts the next item right after the previous one, so the effect depends on which
    // controls were added before and after this one.
    void Draw() override { ImGui::SameLine(0); }
};

class DBGSlider : public TwoColumn {
public:
    DBGSlider(std::string label, int32_t ref, double minimum, double maximum, double step)
        : TwoColumn(std::move(label), ref), minimum(minimum), maximum(maximum), step(step)
    {
    }
    void DrawWidget() override
    {
        DebugValue v;
        const bool ok = DebugRef_Read(ref, &v.v);
        // The widget works on a float, but a value that is merely displayed is not written and
        // keeps its precision. After an edit the float is stored: 0.1 becomes about 0.100000001.
        float value = ok ? float(RValue_AsReal(&v.v)) : 0.0f;
        ImGui::BeginDisabled(!ok);
        int32_t steps = 0, count = 0;
        bool changed = false;
        // With a usable step the slider moves over whole step numbers. Minimum 0, maximum 10, step
        // 2.5 and value 5 give step 2 of 4; dragging to 3 writes 0 + 3 * 2.5 = 7.5.
        if (DebugOverlay_SliderSteps(double(value), minimum, maximum, step, &steps, &count)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3f", double(value));
            // The text stands in for the format and has no % in it, so ImGui prints the value and
            // not the step number.
            if (ImGui::SliderInt("##value", &steps, 0, count, text, 0)) {
                value = float(minimum + double(float(steps)) * step);
                changed = true;
            }
        } else {
            // Reached when the step is zero, negative or NaN, or the range holds too many steps.
            // The bounds are clamped while still doubles, before a cast to float could overflow.
            const float lo = float(std::fmax(std::fmin(minimum, kSliderFloatLimit), -kSliderFloatLimit));
            const float hi = float(std::fmax(std::fmin(maximum, kSliderFloatLimit), -kSliderFloatLimit));
            changed = ImGui::SliderFloat("##value", &value, lo, hi, "%.3f", 0);
        }
        if (changed && ok) WriteReal(ref, double(value));
        ImGui::EndDisabled();
    }
    double minimum, maximum, step;
};

// Inherits the bounds and step as doubles, so their difference cannot overflow as int32 arithmetic
// could; only the value and the fallback slider's bounds are integers.
class DBGSliderInt : public DBGSlider {
public:
    using DBGSlider::DBGSlider;
    void DrawWidget() override
    {
        DebugValue v;
        const bool ok = DebugRef_Read(ref, &v.v);
        int value = ok ? RValue_AsInt32(&v.v) : 0;
        ImGui::BeginDisabled(!ok);
        int32_t steps = 0, count = 0;
        bool changed = false;
        if (DebugOverlay_SliderSteps(double(value), minimum, maximum, step, &steps, &count)) {
            char text[64];
            std::snprintf(text, sizeof text, "%d", value);
            if (ImGui::SliderInt("##value", &steps, 0, count, text, 0)) {
                // The offset and then the sum are saturated, so neither can leave the int32 range.
                // With minimum 10 and step 5, step 2 gives 10 + 10 = 20.
                value = Saturate_Int32(minimum + double(Saturate_Int32(double(steps) * step)));
                changed = true;
            }
        } else {
            // The low bound is held from below and the high bound from above at 1073741823 either
            // way, since ImGui asserts on int sliders that reach further.
            const int lo = std::max(Saturate_Int32(minimum), -kSliderIntLimit);
            const int hi = std::min(Saturate_Int32(maximum), kSliderIntLimit);
            changed = ImGui::SliderInt("##value", &value, lo, hi, "%d", 0);
        }
        if (changed && ok) WriteReal(ref, double(value));
        ImGui::EndDisabled();
    }
};

// What a sprite frame shows: its texture and corners, or false.
struct SpriteFrame {
    // Can be null, like entry, even when ReadSpriteFrame returned true, so test both before
    // drawing.
    GRTexture* texture = nullptr;
    const TexturePageEntry* entry = nullptr;
    // Factors from page pixels to texture coordinates: with texelW at 1/1024, x 256 becomes 0.25.
    float texelW = 0, texelH = 0;
    int32_t frame = 0, count = 0;
    const char* name = "";
};

// False means there is no frame to describe; true means name, frame and count are filled, while
// the image may still be missing. DBGSprite then prints its caption alone, and DBGSpriteButton
// draws nothing.
bool ReadSpriteFrame(int32_t spriteRef, int32_t frameRef, SpriteFrame* out)
{
    DebugValue s, f;
    if (!DebugRef_Read(spriteRef, &s.v) || !DebugRef_Read(frameRef, &f.v)) return false;
    CSprite* sprite = Sprite_FromIndex(RValue_AsInt32(&s.v));
    if (!sprite || sprite->tpes.empty()) return false;
    out->count = int32_t(sprite->tpes.size());
    // Wraps the stored number before it indexes tpes. The empty test above rules out the -1 that
    // DebugOverlay_WrapFrame gives for a count of 0.
    out->frame = DebugOverlay_WrapFrame(RValue_AsInt32(&f.v), out->count);
    out->name = sprite->name ? sprite->name : "";
    out->entry = TPE_Get(sprite->tpes[size_t(out->frame)]);
    if (!out->entry) return true;
    TexturePage* page = Texture_Fetch(out->entry->texture, false, false, false, false);
    if (!page || !page->texture) return true;
    out->texture = page->texture;
    out->texelW = page->inverseWidth;
    out->texelH = page->inverseHeight;
    return true;
}

// Width and height: the control's, else the cropped image's (keeping its aspect).
ImVec2 SpriteSize(const TexturePageEntry& e, int32_t width, int32_t height)
{
    // For a 64 by 32 crop, width 128 and height 0 give 128 by 64. Only the height follows the
    // other side: width 0 and height 100 give 64 by 100. A crop width of 0 skips the division.
    const int32_t cw = e.cropWidth, ch = e.cropHeight;
    const int32_t w = width > 0 ? width : cw;
    const int32_t h = height > 0 ? height : (cw > 0 ? Saturate_Int32(double(ch) * double(w) / double(cw)) : ch);
    return ImVec2(float(w), float(h));
}

class DBGSprite : public TwoColumn {
public:
    DBGSprite(std::string label, int32_t spriteRef, int32_t frameRef, int32_t w, int32_t h)
        : TwoColumn(std::move(label), spriteRef), frameRef(frameRef), width(w), height(h)
    {
    }
    void DrawWidget() override
    {
        SpriteFrame f;
        if (!ReadSpriteFrame(ref, frameRef, &f)) return;
        // The frame is a zero-based index, so the last of 4 frames reads 3/4.
        ImGui::Text("%s - frame %d/%d", f.name, f.frame, f.count);
        if (!f.entry || !f.texture) return;
        const TexturePageEntry& e = *f.entry;
        const ImVec2 size = SpriteSize(e, width, height);
        // Remembered so that the image can be shifted by the entry's offsets, and the end position
        // still be counted from where the widget began.
        const ImVec2 cursor = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(cursor.x + e.xOffset, cursor.y + e.yOffset));
        ImGui::Image(static_cast<ImTextureID>(f.texture), size, ImVec2(e.x * f.texelW, e.y * f.texelH),
                     ImVec2((e.x + e.cropWidth) * f.texelW, (e.y + e.cropHeight) * f.texelH));
        ImGui::SetCursorPos(ImVec2(cursor.x + size.x, cursor.y + size.y));
    }
    void SaveValue(json_object* object) override { SavePair(object, ref, frameRef); }
    void LoadValue(const char* key, json_object* json) override { LoadPair(key, json, ref, frameRef); }
    int32_t frameRef, width, height;
};

class DBGSpriteButton : public DBGControl {
public:
    DBGSpriteButton() : DBGControl(0) {}
    void Draw() override
    {
        DebugValue fn;
        SpriteFrame f;
        // Everything must be readable in this same draw; if anything is missing, no button exists
        // to be clicked.
        if (!DebugRef_Read(functionRef, &fn.v) || !IsCallable(&fn.v) || !ReadSpriteFrame(spriteRef, frameRef, &f) ||
            !f.entry || !f.texture)
            return;
        const TexturePageEntry& e = *f.entry;
        const ImVec2 size = SpriteSize(e, width, height);
        const int32_t cw = e.cropWidth, ch = e.cropHeight;
        int32_t sw = sourceWidth > 0 ? sourceWidth : cw;
        // Trims the source to the crop: with a crop width of 64, x 48 and a source width of 32, 80
        // exceeds 64 and 16 remain. The sum is 64-bit because two large int32 values could
        // overflow.
        if (int64_t(x) + sw > cw) sw = cw - x;
        int32_t sh = sourceHeight > 0 ? sourceHeight : ch;
        if (int64_t(y) + sh > ch) sh = ch - y;
        const ImVec2 cursor = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(cursor.x + e.xOffset + (x <= cw ? x : 0), cursor.y + e.yOffset + (y <= ch ? y : 0)));
        // ImageButton takes its ID from the texture, so two buttons whose sprites share a texture
        // page would clash without the control's own ID around it.
        ImGui::PushID(controlId);
        const bool pressed = ImGui::ImageButton(
            static_cast<ImTextureID>(f.texture), size, ImVec2(float(e.x + x) * f.texelW, float(e.y + y) * f.texelH),
            ImVec2(float(e.x + x + sw) * f.texelW, float(e.y + y + sh) * f.texelH), -1,
            ImGui::ColorConvertU32ToFloat4(background), ImGui::ColorConvertU32ToFloat4(tint));
        ImGui::PopID();
        if (pressed) Async_QueueCall(fn.v, nullptr);
        ImGui::SetCursorPos(ImVec2(cursor.x + size.x, cursor.y + size.y));
    }
    void SaveValue(json_object* object) override { SavePair(object, spriteRef, frameRef); }
    void LoadValue(const char* key, json_object* json) override { LoadPair(key, json, spriteRef, frameRef); }
    int32_t functionRef = -1, spriteRef = -1, frameRef = -1, width = 0, height = 0, x = 0, y = 0;
    int32_t sourceWidth = 0, sourceHeight = 0;
    // By default opaque black lies behind the image, and a white tint leaves its colours
    // unchanged.
    uint32_t background = 0xFF000000u, tint = 0xFFFFFFFFu;
};

class DBGText : public DBGControl {
public:
    DBGText(std::string label, int32_t ref) : DBGControl(1), label(std::move(label)), ref(ref) {}
    void Draw() override
    {
        // With a reference the current value is shown and the label ignored. Both go out
        // unformatted, so a % in the text is printed and not read as a format.
        if (ref < 0) ImGui::TextUnformatted(label.c_str());
        else ImGui::TextUnformatted(ShownText(ref).c_str());
    }
    std::string label;
    int32_t ref;
};

class DBGTextInput : public TwoColumn {
public:
    DBGTextInput(std::string label, int32_t ref, int32_t type) : TwoColumn(std::move(label), ref), type(type) {}
    void DrawWidget() override
    {
        DebugValue v;
        const bool ok = DebugRef_Read(ref, &v.v);
        // Gives the disabled box the text of 0 to show when there is no value.
        if (!ok) RValue_AssignReal(&v.v, 0);
        const std::string text = DebugOverlay_FitTextInput(DebugValue_Text(&v.v));
        // The fitted text is at most kTextInputBytes - 1 bytes, so it and its closing zero stay
        // within the buffer. Reloading in each draw does not undo typing, since ImGui edits its
        // own copy while the box is active.
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        ImGui::BeginDisabled(!ok);
        // Without flags InputText reports each edit, so the reference is written while the user
        // types and not only on Enter.
        if (ImGui::InputText("##value", buffer, kTextInputBytes - 1, 0) && ok) {
            DebugValue out;
            // Text that does not convert writes 0 (the quiet conversion leaves its answer unset).
            bool unconverted = false;
            if (type == 2) {
                const int64_t i = String_ToInt64(buffer, false, &unconverted);
                RValue_AssignInt64(&out.v, unconverted ? 0 : i);
            } else if (type == 3) {
                const double d = String_ToReal(buffer, false, &unconverted);
                RValue_AssignReal(&out.v, unconverted ? 0 : d);
            } else {
                RValue_SetString(&out.v, buffer);
            }
            DebugRef_Write(ref, &out.v);
        }
        ImGui::EndDisabled();
    }
    // 1 for a string, 2 for an int64, 3 for a real, as DebugOverlay_AddTextInput chooses.
    int32_t type;
    char buffer[kTextInputBytes] = {};
};

class DBGTextSeparator : public DBGControl {
public:
    DBGTextSeparator(std::string label, int32_t ref, float align)
        : DBGControl(1), label(std::move(label)), ref(ref), alignment(align)
    {
    }
    void Draw() override
    {
        // Dear ImGui 1.86 has no separator text: the text aligned, then the rule.
        const std::string text = ref < 0 ? label : ShownText(ref);
        const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(text.c_str()).x;
        // With 200 pixels of room, alignment 0.5 moves the text by 100 and 1.0 by 200. Text wider
        // than the space stays at the left.
        if (room > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room * alignment);
        ImGui::TextUnformatted(text.c_str());
        ImGui::Separator();
    }
    std::string label;
    int32_t ref;
    float alignment;
};

// Display only: the empty overrides replace TwoColumn's saving and loading, so a watched value is
// neither stored nor overwritten from saved data.
class DBGWatch : public TwoColumn {
public:
    using TwoColumn::TwoColumn;
    void DrawWidget() override { ImGui::TextUnformatted(ShownText(ref).c_str()); }
    void SaveValue(json_object*) override {}
    void LoadValue(const char*, json_object*) override {}
};

} // namespace

// ---- helpers ------------------------------------------------------------------------------------

void DebugOverlay_ParseItems(const char* items, std::vector<std::string>* texts, std::vector<int64_t>* numbers)
{
    // Both lists grow together, and a number after a colon restarts the count: "A,B:5,C" gives A
    // 0, B 5 and C 6. Null counts as empty text and yields one nameless item numbered 0; a
    // trailing comma adds a nameless last item.
    texts->clear();
    numbers->clear();
    const std::string all = items ? items : "";
    int64_t running = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = all.find(',', start);
        std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            // The number must be read before resize cuts it off the item. Without digits after the
            // colon strtoll gives 0.
            running = std::strtoll(item.c_str() + colon + 1, nullptr, 10);
            item.resize(colon);
        }
        texts->push_back(item);
        numbers->push_back(running);
        ++running;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

std::string DebugOverlay_FitTextInput(const std::string& text)
{
    // One byte is left for the closing zero. If a three-byte character starts at kMax - 1, the
    // byte at kMax is a continuation byte, so the cut moves back by one and the character is
    // dropped whole.
    constexpr size_t kMax = kTextInputBytes - 1;
    if (text.size() <= kMax) return text;
    size_t cut = kMax;
    // Back up over continuation bytes to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

uint32_t DebugOverlay_ColourBits(const RValue* v)
{
    // Keeps the low 32 bits: -1 becomes 0xFFFFFFFF, and 0x1000000FF becomes 0xFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(RValue_AsInt64(v)) & 0xFFFFFFFFu);
}

// Tells the sliders whether to move in steps. The two outputs are written only when it returns
// true.
bool DebugOverlay_SliderSteps(double value, double minimum, double maximum, double step, int32_t* steps,
                              int32_t* stepCount)
{
    // Phrased as a negation so that a NaN step is refused along with zero and negative ones.
    if (!(step > 0)) return false;
    const double count = (maximum - minimum) / step;
    // Also refuses infinite and NaN counts. The full int32 range with step 1 has 4294967295 steps,
    // too many for SliderInt's int, so the caller falls back to its plain slider.
    if (!(count >= double(INT32_MIN) && count <= double(INT32_MAX))) return false;
    *stepCount = Saturate_Int32(count);
    *steps = Saturate_Int32((value - minimum) / step);
    return true;
}

int32_t DebugOverlay_WrapFrame(int32_t frame, int32_t count)
{
    return count > 0 ? Maths_WrapFrame(frame, count) : -1;
}

// ---- adders ---------------------------------------------------------------------------------------

void DebugOverlay_AddButton(const char* label, int32_t ref, int32_t width, int32_t height)
{
    // An index outside the table adds no control and reports nothing; the other adders that need a
    // reference do the same.
    if (!InTable(ref)) return;
    DebugOverlay_AddControl(std::make_unique<DBGButton>(LabelOr(label, ref), ref, width, height));
}

void DebugOverlay_AddCheckBox(const char* label, int32_t ref)
{
    if (!InTable(ref)) return;
    DebugOverlay_AddControl(std::make_unique<DBGCheckBox>(LabelOr(label, ref), ref));
}

void DebugOverlay_AddColour(const char* label, int32_t ref)
{
    if (!InTable(ref)) return;
    DebugOverlay_AddControl(std::make_unique<DBGColour>(LabelOr(label, ref), ref));
}

void DebugOverlay_AddDropDown(const char* label, int32_t ref, const char* items)
{
    if (!InTable(ref)) return;
    auto d = std::make_unique<DBGDropDown>(LabelOr(label, ref), ref);
    DebugOverlay_ParseItems(items, &d->texts, &d->numbers);
    DebugOverlay_AddControl(std::move(d));
}

void DebugOverlay_AddDropDownValues(const char* label, int32_t ref, const std::vector<std::string>& texts,
                                    const RValue* values, int32_t count)
{
    if (!InTable(ref) || count <= 0 || !values) return;
    auto d = std::make_unique<DBGDropDown>(LabelOr(label, ref), ref);
    // The values are copied into an array of the control's own, so the caller's buffer need not
    // outlive this call.
    ArrayRecord* held = Array_Create();
    Array_SetLength(held, count);
    for (int32_t i = 0; i < count; ++i) {
        RValue_CopyConstruct(held->ItemAt(i), &values[i]);
        // A list of texts shorter than count is allowed: the remaining items show their value's
        // own text.
        d->texts.push_back(size_t(i) < texts.size() ? texts[size_t(i)] : DebugValue_Text(&values[i]));
    }
    // Comes after the loop so that one barrier covers all the copied elements; the hold taken next
    // lasts until the control's destructor.
    GC_WriteBarrierBulk(held->owner);
    GCObjectContainer_Keep(held->owner);
    d->values = held;
    d->keeper = held->owner;
    DebugOverlay_AddControl(std::move(d));
}

void DebugOverlay_AddSameLine() { DebugOverlay_AddControl(std::make_unique<DBGSameLine>()); }

void DebugOverlay_AddSlider(const char* label, int32_t ref, double minimum, double maximum, double step)
{
    if (!InTable(ref)) return;
    DebugOverlay_AddControl(std::make_unique<DBGSlider>(LabelOr(label, ref), ref, minimum, maximum, step));
}

void DebugOverlay_AddSliderInt(const char* label, int32_t ref, int32_t minimum, int32_t maximum, int32_t step)
{
    if (!InTable(ref)) return;
    DebugOverlay_AddControl(std::make_unique<DBGSliderInt>(LabelOr(label, ref), ref, double(minimum),
                                                           double(maximum), double(step)));
}

void DebugOverlay_AddSprite(const char* label, int32_t spriteRef, int32_t frameRef, int32_t width, int32_t height)
{
    if (!InTable(spriteRef) || !InTable(frameRef)) return;
    DebugOverlay_AddControl(std::make_unique<DBGSprite>(LabelOr(label, spriteRef), spriteRef, frameRef, width, height));
}

void DebugOverlay_AddSpriteButton(int32_t functionRef, int32_t spriteRef, int32_t frameRef, int32_t width,
                                  int32_t height, int32_t x, int32_t y, int32_t sourceWidth, int32_t sourceHeight,
                                  uint32_t background, uint32_t tint)
{
    if (!InTable(functionRef) || !InTable(spriteRef) || !InTable(frameRef)) return;
    auto b = std::make_unique<DBGSpriteButton>();
    b->functionRef = functionRef;
    b->spriteRef = spriteRef;
    b->frameRef = frameRef;
    b->width = width;
    b->height = height;
    b->x = x;
    b->y = y;
    b->sourceWidth = sourceWidth;
    b->sourceHeight = sourceHeight;
    b->background = background;
    b->tint = tint;
    DebugOverlay_AddControl(std::move(b));
}

void DebugOverlay_AddText(const char* label, int32_t ref)
{
    // A bad reference is not fatal here: it turns the control into plain label text, and only
    // without a label is nothing added.
    if (!InTable(ref)) ref = -1;
    if (ref < 0 && !label) return;
    DebugOverlay_AddControl(std::make_unique<DBGText>(label ? label : "", ref));
}

void DebugOverlay_AddTextInput(const char* label, int32_t ref, const char* type)
{
    if (!InTable(ref)) return;
    // Only the first character counts: "int" gives 2, "real" gives 3, and a null type or any other
    // letter means a string.
    const char t = type ? type[0] : 's';
    const int32_t kind = (t == 'd' || t == 'i') ? 2 : (t == 'f' || t == 'g' || t == 'r') ? 3 : 1;
    DebugOverlay_AddControl(std::make_unique<DBGTextInput>(LabelOr(label, ref), ref, kind));
}

void DebugOverlay_AddTextSeparator(const char* label, int32_t ref, int32_t kind)
{
    if (!InTable(ref)) ref = -1;
    if (ref < 0 && !label) return;
    // Kind 1 centres the text, 2 puts it at the right, and any other value leaves it at the left.
    const float align = kind == 1 ? 0.5f : kind == 2 ? 1.0f : 0.0f;
    DebugOverlay_AddControl(std::make_unique<DBGTextSeparator>(label ? label : "", ref, align));
}

void DebugOverlay_AddWatch(const char* label, int32_t ref)
{
    if (!InTable(ref)) return;
    DebugOverlay_AddControl(std::make_unique<DBGWatch>(LabelOr(label, ref), ref));
}
