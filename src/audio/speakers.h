// The speaker setup's options: the device layer's configuration lookup and
// the "layout" option that moves panned speakers.
#pragma once

#include <cstdint>

struct ALCdevice_struct;

// The device layer's configuration lookup: this system has no configuration
// source, so every request answers the default given.
const char* Speakers_ConfigText(const char* name, const char* fallback);

// SetupSpeakers with a "layout" text in place of the configured one: entries
// "name=degrees" separated by commas move the speakers the format pans.
void SetupSpeakersWithLayout(ALCdevice_struct* device, const char* layout);
