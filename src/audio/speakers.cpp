// Speaker setup of an output device: channel count, the speakers panned in
// angle order and the panning table 3D sounds read.
#include "audio/speakers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/output_device.h"
#include "audio/vval.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// A speaker and the angle it is panned at, in radians, negative to the left and 0 in front.
struct Panned {
    int32_t speaker;
    float angle;
};

// The angle (radians, positive to the right) a table row stands for.
float RowAngle(int k)
{
    // The table has four quadrants of 128 rows: front to right, right to back, back to left, left
    // to front. Within one, k / (128 - k) is the tangent, so rows are not evenly spaced in
    // degrees: row 32 is about 18.4 degrees, row 64 is 45. Each quadrant hands over before its
    // divisor reaches zero, and angles run from -pi up to just below pi.
    if (k < 128) return std::atan(float(k) / float(128 - k));
    if (k < 256) return std::atan(float(k - 128) / float(256 - k)) + kPi / 2;
    if (k < 384) return std::atan(float(k - 256) / float(384 - k)) - kPi;
    return std::atan(float(k - 384) / float(512 - k)) - kPi / 2;
}

struct SpeakerName {
    int32_t speaker;
    const char* name;
    const char* shortName;
};
constexpr SpeakerName kSpeakerNames[] = {
    {kSpeakerFrontLeft, "front-left", "fl"},   {kSpeakerFrontRight, "front-right", "fr"},
    {kSpeakerFrontCenter, "front-center", "fc"}, {kSpeakerBackLeft, "back-left", "bl"},
    {kSpeakerBackRight, "back-right", "br"},   {kSpeakerBackCenter, "back-center", "bc"},
    {kSpeakerSideLeft, "side-left", "sl"},     {kSpeakerSideRight, "side-right", "sr"},
};

int32_t SpeakerByName(const std::string& name)
{
    for (const SpeakerName& s : kSpeakerNames)
        if (name == s.name || name == s.shortName) return s.speaker;
    return -1;
}

// Each entry "name=degrees" gives a speaker the format pans its angle; the
// speakers are then sorted by angle. Bad entries are reported and skipped.
void ApplyLayout(Panned* p, int n, const char* layout)
{
    // Returns before the sort, so the caller's list must already be in ascending angle order.
    if (!layout || !*layout) return;
    const char* at = layout;
    while (*at) {
        const char* end = std::strchr(at, ',');
        if (!end) end = at + std::strlen(at);
        const std::string entry(at, end);
        // Moves past the entry before it is checked, so the continues below cannot read the same
        // entry again.
        at = *end ? end + 1 : end;
        while (*at == ' ') ++at; // spaces after a comma
        const size_t eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.pop_back(); // before the "="
        const int32_t speaker = eq == std::string::npos ? -1 : SpeakerByName(name);
        if (speaker < 0) {
            VVAL_Log(3, "Unknown speaker for %s: \"%s\"\n", "layout", entry.c_str());
            continue;
        }
        const char* digits = entry.c_str() + eq + 1;
        while (*digits == ' ') ++digits; // after the "="
        char* stop = nullptr;
        errno = 0;
        const long degrees = std::strtol(digits, &stop, 10);
        // The number must reach the end of the entry: "fl=-30" is taken, while "fl=", "fl=30x" and
        // "fl=200" are reported and skipped, as is a space after the digits.
        if (stop == digits || *stop != '\0' || errno != 0 || degrees < -180 || degrees > 180) {
            VVAL_Log(3, "Invalid angle for speaker \"%s\": %ld\n", name.c_str(), degrees);
            continue;
        }
        // A known speaker that this format does not pan matches nothing and changes nothing,
        // without a log line.
        for (int i = 0; i < n; ++i)
            if (p[i].speaker == speaker) p[i].angle = float(degrees) * kPi / 180.0f;
    }
    // The row search needs ascending angles. Speakers at the same angle keep their order, and the
    // empty span between them matches no row, so it never becomes a divisor.
    std::stable_sort(p, p + n, [](const Panned& a, const Panned& b) { return a.angle < b.angle; });
}

} // namespace

const char* Speakers_ConfigText(const char*, const char* fallback) { return fallback; }

void SetupSpeakers(ALCdevice_struct* d)
{
    SetupSpeakersWithLayout(d, Speakers_ConfigText("layout", ""));
}

void SetupSpeakersWithLayout(ALCdevice_struct* d, const char* layout)
{
    ++d->layoutChanges;
    // Each row below writes only two gains, so those of an earlier setup would remain without this
    // clearing.
    std::memset(d->pan, 0, sizeof d->pan);
    std::memset(d->speakers, 0, sizeof d->speakers);
    const uint32_t f = d->format;
    // Mono returns before the layout is read, so a layout text has no effect on it.
    if (f == AL_FORMAT_MONO8 || f == AL_FORMAT_MONO16 || f == AL_FORMAT_MONO_FLOAT32) {
        d->channels = 1;
        d->speakers[0] = kSpeakerFrontCenter;
        for (auto& row : d->pan) row[kSpeakerFrontCenter] = 1.0f;
        d->ConfigureChannels();
        return;
    }
    Panned p[8] = {};
    int n = 0;
    // Appends without a bounds check. The longest list below has seven entries for the eight
    // slots, and each is written in ascending angle order.
    auto add = [&](int32_t s, float a) { p[n++] = Panned{s, a}; };
    if (f == AL_FORMAT_STEREO8 || f == AL_FORMAT_STEREO16 || f == AL_FORMAT_STEREO_FLOAT32) {
        d->channels = 2;
        add(kSpeakerFrontLeft, -kPi / 2), add(kSpeakerFrontRight, kPi / 2);
    } else if (f >= AL_FORMAT_QUAD8 && f <= AL_FORMAT_QUAD32) {
        d->channels = 4;
        add(kSpeakerBackLeft, -3 * kPi / 4), add(kSpeakerFrontLeft, -kPi / 4), add(kSpeakerFrontRight, kPi / 4),
            add(kSpeakerBackRight, 3 * kPi / 4);
    } else if (f >= AL_FORMAT_51CHN8 && f <= AL_FORMAT_51CHN32) {
        // Six channels but five panned speakers: the low-frequency channel has no direction and
        // gets no gain in the table. The 6.1 and 7.1 cases likewise count one channel more than
        // they pan. The back speakers stand at 110 degrees either side.
        d->channels = 6;
        add(kSpeakerBackLeft, -1.9198622f), add(kSpeakerFrontLeft, -kPi / 6), add(kSpeakerFrontCenter, 0.0f),
            add(kSpeakerFrontRight, kPi / 6), add(kSpeakerBackRight, 1.9198622f);
    } else if (f >= AL_FORMAT_61CHN8 && f <= AL_FORMAT_61CHN32) {
        d->channels = 7;
        add(kSpeakerSideLeft, -kPi / 2), add(kSpeakerFrontLeft, -kPi / 6), add(kSpeakerFrontCenter, 0.0f),
            add(kSpeakerFrontRight, kPi / 6), add(kSpeakerSideRight, kPi / 2), add(kSpeakerBackCenter, kPi);
    } else if (f >= AL_FORMAT_71CHN8 && f <= AL_FORMAT_71CHN32) {
        d->channels = 8;
        add(kSpeakerBackLeft, -2.6179941f), add(kSpeakerSideLeft, -kPi / 2), add(kSpeakerFrontLeft, -kPi / 6),
            add(kSpeakerFrontCenter, 0.0f), add(kSpeakerFrontRight, kPi / 6), add(kSpeakerSideRight, kPi / 2),
            add(kSpeakerBackRight, 2.6179941f);
    } else {
        return; // any other format: channel count kept, table silent
    }
    ApplyLayout(p, n, layout);
    for (int i = 0; i < n; ++i) d->speakers[i] = p[i].speaker;
    // Stereo channels keep their order when the layout moves the speakers
    // (ConfigureChannels leaves stereo as it is).
    if (d->channels == 2) d->speakers[0] = kSpeakerFrontLeft, d->speakers[1] = kSpeakerFrontRight;
    for (int k = 0; k < kPanRows; ++k) {
        const float a = RowAngle(k);
        float* row = d->pan[k];
        bool placed = false;
        for (int i = 0; i + 1 < n && !placed; ++i) {
            if (p[i].angle <= a && a < p[i + 1].angle) {
                // Maps the way between the two speakers onto a quarter turn. In stereo, with
                // speakers at -90 and 90 degrees, row 0 (straight ahead) is halfway, so t is pi/4
                // and both gains are about 0.707.
                const float t = (a - p[i].angle) * (kPi / 2) / (p[i + 1].angle - p[i].angle);
                row[p[i].speaker] = std::cos(t);
                row[p[i + 1].speaker] = std::sin(t);
                placed = true;
            }
        }
        if (placed) continue;
        // Across the back: from the last speaker round to the first.
        const Panned& last = p[n - 1];
        const Panned& first = p[0];
        // Angles left of the first speaker are moved up a full turn so that they follow the last
        // one. In stereo, row 256 (-pi) becomes pi, halfway from 90 to 270 degrees, and both gains
        // are again about 0.707.
        const float a2 = a < first.angle ? a + 2 * kPi : a;
        const float t = (a2 - last.angle) * (kPi / 2) / (first.angle + 2 * kPi - last.angle);
        row[last.speaker] = std::cos(t);
        row[first.speaker] = std::sin(t);
    }
    d->ConfigureChannels();
}
