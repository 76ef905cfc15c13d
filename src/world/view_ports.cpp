#include "world/view_ports.h"

namespace {
ViewPortEntry s_ports[kViewPortCount];
bool InTable(int32_t view) { return view >= 0 && view < kViewPortCount; }
} // namespace

void ViewPorts_Publish(int32_t view, const ViewPortEntry& values)
{
    if (!InTable(view)) return;
    s_ports[view] = values;
    s_ports[view].published = true;
}

void ViewPorts_Clear(int32_t view)
{
    if (InTable(view)) s_ports[view].published = false;
}

void ViewPorts_ClearAll()
{
    for (ViewPortEntry& e : s_ports) e = ViewPortEntry{};
}

const ViewPortEntry* ViewPorts_Get(int32_t view) { return InTable(view) ? &s_ports[view] : nullptr; }
