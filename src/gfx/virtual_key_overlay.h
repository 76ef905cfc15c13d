// The virtual keys that scripts show, drawn over the finished frame as white
// rectangles: their GUI rectangles mapped into the window through the
// application surface's place in it.
#pragma once

// Draws every shown virtual key (nothing when none is shown).
void IO_DrawVirtualKeys();
