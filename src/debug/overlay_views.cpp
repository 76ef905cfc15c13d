/*
 * Keeps the tree of script-made views, sections and controls, draws it, and copies a section's
 * values to and from the clipboard as JSON. New sections and controls go to the end of the tree,
 * and adding anything also sets the flag bits that make the "DebugView" window draw it. That
 * window's Draw walks the views, each view draws its sections, and each section its controls. The
 * ids from one counter serve both as script handles and as Dear ImGui ids.
 */
#include "debug/overlay_views.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cstdio>

#include "builtins/debug_builtins.h"
#include "platform/backend.h"

namespace {

// Not reset even by DebugOverlay_ClearViews, so an id kept from a deleted view does not match a
// newer one.
int32_t s_nextControlId = 0;

// Items are held by pointer, so the addresses the adders return stay valid while the list grows.
std::vector<std::unique_ptr<DBGView>>& Views()
{
    static std::vector<std::unique_ptr<DBGView>> views;
    return views;
}

void ShowViews() { DebugBuiltins_OverlayState().flags |= kOverlayShown | kOverlayWindowDebugView; }

DBGView* CurrentViewOrDefault()
{
    if (Views().empty()) Views().push_back(std::make_unique<DBGView>("Default", true, -1, -1, 500, 400));
    return Views().back().get();
}

} // namespace

DBGControl::DBGControl(int32_t fullWidth) : fullWidth(fullWidth), controlId(DebugOverlay_NextControlId()) {}

int32_t DebugOverlay_NextControlId() { return s_nextControlId++; }

// ---- containers ---------------------------------------------------------------------------------

DBGView::DBGView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
    : DBGControl(0), name(name ? name : ""), visible(visible), x(x), y(y), width(width), height(height)
{
}

DBGSection::DBGSection(const char* name, bool open) : DBGControl(0), name(name ? name : ""), open(open) {}

DBGView* DebugOverlay_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Views().push_back(std::make_unique<DBGView>(name, visible, x, y, width, height));
    ShowViews();
    return Views().back().get();
}

DBGSection* DebugOverlay_AddSection(const char* name, bool open)
{
    DBGView* view = CurrentViewOrDefault();
    view->sections.push_back(std::make_unique<DBGSection>(name, open));
    ShowViews();
    return view->sections.back().get();
}

void DebugOverlay_AddControl(std::unique_ptr<DBGControl> control)
{
    // The control took its id when it was built: with nothing made before, it has 0, the "Default"
    // view 1 and the "Default" section 2.
    DBGView* view = CurrentViewOrDefault();
    if (view->sections.empty()) view->sections.push_back(std::make_unique<DBGSection>("Default", true));
    view->sections.back()->controls.push_back(std::move(control));
    ShowViews();
}

bool DebugOverlay_DeleteView(int32_t id)
{
    auto& views = Views();
    auto it = std::find_if(views.begin(), views.end(), [id](const auto& v) { return v->controlId == id; });
    if (it == views.end()) return false;
    // When the last view goes, the one before it becomes current for later sections and controls.
    views.erase(it);
    return true;
}

bool DebugOverlay_DeleteSection(int32_t id)
{
    for (auto& view : Views()) {
        auto& sections = view->sections;
        auto it = std::find_if(sections.begin(), sections.end(), [id](const auto& s) { return s->controlId == id; });
        if (it == sections.end()) continue;
        sections.erase(it);
        return true;
    }
    return false;
}

bool DebugOverlay_ViewExists(int32_t id)
{
    for (const auto& view : Views())
        if (view->controlId == id) return true;
    return false;
}

bool DebugOverlay_SectionExists(int32_t id)
{
    for (const auto& view : Views())
        for (const auto& section : view->sections)
            if (section->controlId == id) return true;
    return false;
}

const std::vector<std::unique_ptr<DBGView>>& DebugOverlay_Views() { return Views(); }

void DebugOverlay_ClearViews() { Views().clear(); }

// ---- drawing -------------------------------------------------------------------------------------

void HVDebugViewControl::Draw() { DebugOverlay_DrawViews(); }

void DebugOverlay_DrawViews()
{
    // A button's script may not run here (calls are queued), so the list is stable while it draws.
    for (auto& view : Views()) view->Draw();
}

void DBGView::Draw()
{
    // A hidden view sets nothing: the next window's settings would carry over to whichever window begins next.
    if (!visible) return;
    // Only -1 for both leaves the placing to Dear ImGui; -1 with 50 is used as a real position.
    if (x != -1 || y != -1) ImGui::SetNextWindowPos(ImVec2(float(x), float(y)), ImGuiCond_Once, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)), ImGuiCond_Once);
    ImGui::SetNextWindowCollapsed(collapsed, ImGuiCond_Always);
    // The id keeps views of equal names apart.
    char title[256];
    // 200 bytes of name, 6 of "##view" and at most 11 of id fit in 256, so the id is not cut off.
    std::snprintf(title, sizeof title, "%.200s##view%d", name.c_str(), controlId);
    // The window's close button clears visible, and the "Views" menu can set it again. End is due
    // whatever Begin returns.
    if (ImGui::Begin(title, &visible, 0)) {
        ImGui::BeginChild("##Sections", ImVec2(0, 0), false, 0);
        for (auto& section : sections) {
            ImGui::PushID(section->controlId);
            section->Draw();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    // Kept for the next draw, whose forced collapsed state would otherwise undo the user's click.
    collapsed = ImGui::IsWindowCollapsed();
    ImGui::End();
}

void DBGSection::Draw()
{
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_AllowItemOverlap;
    if (open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
    const bool shown = ImGui::CollapsingHeader(name.c_str(), flags);
    // The buttons lie on the header, which the overlap flag allows. With a right edge of 500, Copy
    // covers 378 to 438 and Paste 440 to 500.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 122);
    if (ImGui::Button("Copy##foo", ImVec2(60, 20))) Copy();
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 60);
    if (ImGui::Button("Paste##foo", ImVec2(60, 20))) Paste();
    if (!shown) return;
    int32_t layout = columnMask;
    for (auto& control : controls) {
        ImGui::PushID(control->controlId);
        // Columns is called only when the layout changes. With a columnMask of 1, controls of
        // fullWidth 1, 0, 0, 1 call it at the second (two columns) and the fourth (back to one).
        if (columnMask & (layout ^ control->fullWidth)) {
            ImGui::Columns((control->fullWidth & columnMask) ? 1 : 2, nullptr, true);
            layout = control->fullWidth;
        }
        control->Draw();
        ImGui::PopID();
    }
    ImGui::Columns(1, nullptr, true);
}

// ---- Copy and Paste ---------------------------------------------------------------------------

void DBGSection::Copy()
{
    json_object* object = json_object_new_object();
    for (auto& control : controls) control->SaveValue(object);
    // The text belongs to the JSON object, so the object is released only after this call.
    Platform_Backend().SetClipboardText(json_object_to_json_string_ext(object, JSON_C_TO_STRING_PRETTY));
    json_object_put(object);
}

void DBGSection::Paste()
{
    const std::string text = Platform_Backend().GetClipboardText();
    if (text.empty()) return;
    json_tokener* tokener = json_tokener_new();
    if (!tokener) return;
    json_object* parsed = json_tokener_parse_ex(tokener, text.c_str(), int(text.size()));
    // Text that stops midway, such as {"a":1 with no closing brace, does not end in success and
    // changes no control.
    const bool whole = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (parsed && whole && json_object_is_type(parsed, json_type_object)) {
        json_object_object_foreach(parsed, key, value)
        {
            for (auto& control : controls) control->LoadValue(key, value);
        }
    }
    // Released last because key and value point into this tree; json-c accepts a null here.
    json_object_put(parsed);
}
