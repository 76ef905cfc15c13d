// The speaker setup's options: the device layer's configuration lookup and
// the "layout" option that moves panned speakers.
//
// Invariants:
// - A setup rewrites the device's whole speaker list and panning table (both
//   cleared first), so nothing of an earlier setup survives it; a format with
//   no known layout keeps its channel count and leaves the table silent.
// - The panned speakers are in angle order, and every table row gives gains
//   to the two speakers either side of its angle (cosine and sine of the way
//   between them, so their powers sum to one); mono puts every row on the
//   front centre.
// - A bad layout entry (an unknown speaker, an angle that is not a whole
//   number of degrees in -180..180) is logged and skipped; the stereo
//   channels keep their order whatever the layout says.
// - The module keeps no state of its own: the device holds the result.
#pragma once

#include <cstdint>

struct ALCdevice_struct;

// The device layer's configuration lookup: this system has no configuration
// source, so every request answers the default given.
const char* Speakers_ConfigText(const char* name, const char* fallback);

// SetupSpeakers with a "layout" text in place of the configured one: entries
// "name=degrees" separated by commas move the speakers the format pans.
void SetupSpeakersWithLayout(ALCdevice_struct* device, const char* layout);
