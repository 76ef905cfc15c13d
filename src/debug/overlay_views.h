// Script-made debug views: the control family's base, views (each one overlay
// window) holding collapsible sections holding controls, the view list of the
// "DebugView" window, where new views, sections and controls go, deleting and
// finding them, drawing, and a section's Copy and Paste of its values as JSON
// text through the clipboard.
//
// Invariants:
// - Every view, section and control takes a fresh id from one running
//   counter; scripts hold a view or section as a pointer value whose payload
//   is that id (never an address), and lookups go by id, so a handle kept
//   after its view was deleted names nothing.
// - The current view is the last of the list, the current section the last of
//   the current view; a control made with no view (or no section) gets a
//   "Default" view (500 x 400, placed by Dear ImGui) or "Default" section.
// - Each list owns its items; deleting a view deletes its sections and their
//   controls.
// - Main thread only; drawing runs inside the overlay frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debug/overlay_frame.h"

struct json_object;

class DBGControl {
public:
    explicit DBGControl(int32_t fullWidth);
    virtual ~DBGControl() = default;
    DBGControl(const DBGControl&) = delete;
    DBGControl& operator=(const DBGControl&) = delete;

    virtual void Draw() = 0;
    // The value read through the control's reference(s) as a member named after each reference.
    virtual void SaveValue(json_object*) {}
    // Writes the JSON value through the control's reference whose name is key.
    virtual void LoadValue(const char*, json_object*) {}

    int32_t fullWidth;
    int32_t controlId;
    int32_t columnMask = 1;
};

class DBGSection : public DBGControl {
public:
    DBGSection(const char* name, bool open);
    void Draw() override;
    void Copy();
    void Paste();

    std::string name;
    std::vector<std::unique_ptr<DBGControl>> controls;
    bool open;
};

class DBGView : public DBGControl {
public:
    DBGView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
    void Draw() override;

    std::string name;
    bool visible;
    bool collapsed = false;
    int32_t x, y, width, height;
    std::vector<std::unique_ptr<DBGSection>> sections;
};

// The "DebugView" window (bit 0x100): draws every view; opens no window of its own.
class HVDebugViewControl : public HVDebugWindowBase {
public:
    HVDebugViewControl() : HVDebugWindowBase("DebugView", kOverlayWindowDebugView) {}
    void Draw() override;
};

// The next id of the family's running counter.
int32_t DebugOverlay_NextControlId();

DBGView* DebugOverlay_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height);
DBGSection* DebugOverlay_AddSection(const char* name, bool open);
// Puts a control into the current section (making the defaults first) and shows the overlay's views.
void DebugOverlay_AddControl(std::unique_ptr<DBGControl> control);
// By the id a script holds; false when no view (section) has it.
bool DebugOverlay_DeleteView(int32_t id);
bool DebugOverlay_DeleteSection(int32_t id);
bool DebugOverlay_ViewExists(int32_t id);
bool DebugOverlay_SectionExists(int32_t id);

// The view list in order (the "Views" menu, tests).
const std::vector<std::unique_ptr<DBGView>>& DebugOverlay_Views();
// Draws every view (the "DebugView" window's drawing).
void DebugOverlay_DrawViews();
// Deletes every view (tests).
void DebugOverlay_ClearViews();
