#include "builtins/text_service.h"

namespace {

// The least each entry does while the text renderer (TextDraw_Register) has not
// installed the service: nothing is drawn, and text has no width.
constexpr TextService kTextServiceDefaults{
    .drawText = [](float, float, const char*) {},
    .textWidth = [](const char*) { return 0.0f; },
    .countFonts = &Seams_CountNothing,
};

constexpr SeamEntry kTextServiceEntries[] = {
    HV_SEAM_ENTRY(TextService, drawText),
    HV_SEAM_ENTRY(TextService, textWidth),
    HV_SEAM_ENTRY(TextService, countFonts),
};

} // namespace

HV_SERVICE_DEFINE(TextService, "Text", kTextServiceDefaults, kTextServiceEntries)
