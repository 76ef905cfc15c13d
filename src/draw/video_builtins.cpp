/*
 * Script-facing side of the video player, a table of rows that each pair a name with a function.
 * Most functions are thin wrappers stamped from templates around a player call. video_draw does
 * the real work: it asks the player for a frame, uploads the pixels to a surface and returns an
 * array holding a status and the surface. That surface and its pixel buffer persist between calls,
 * so a call without a new frame can hand out the previous picture.
 */
#include "draw/video_builtins.h"

#include <vector>

#include "builtins/argpad.h"
#include "builtins/array_builtins.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/value.h"
#include "draw/video_player.h"
#include "gfx/surface.h"
#include "platform/console.h"

namespace {

// What video_draw owns: the surface the frames land in and their pixels.
struct VideoSurface {
    int32_t surface = -1;
    std::vector<uint8_t> pixels;
};
VideoSurface s_draw;

void FreeSurface()
{
    // The surface may already be gone by other means, so its id is tested before freeing; the id
    // returns to -1 in both cases.
    if (s_draw.surface != -1 && GR_Surface_IsValid(s_draw.surface)) GR_Surface_Free(s_draw.surface, false);
    s_draw.surface = -1;
}

void DrawResult(RValue& result, double status, int32_t surface)
{
    // Whatever the result held is let go first, then it is made a plain undefined value before the
    // array is put into it.
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitUndefined(&result);
    ArrayRecord* record = ArrayBuiltins_NewResult(result);
    Array_SetLength(record, 3);
    RValue_InitReal(record->ItemAt(0), status);
    RValue_InitSurfaceRef(record->ItemAt(1), surface);
    RValue_InitSurfaceRef(record->ItemAt(2), -1);
}

// The surface follows the size of the frame actually converted.
bool FitSurface(int32_t width, int32_t height)
{
    if (s_draw.surface != -1 && GR_Surface_IsValid(s_draw.surface) &&
        GR_Surface_GetWidth(s_draw.surface) == width && GR_Surface_GetHeight(s_draw.surface) == height)
        return true;
    // Reached for the first frame, after a change of size, or when the surface has disappeared
    // since the last draw.
    FreeSurface();
    s_draw.surface = GR_Surface_Create(width, height, -1, kSurfaceRGBA8);
    return s_draw.surface != -1;
}

void F_VideoDraw(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const int32_t state = VideoPlayer_StateWord();
    // Paused: the last surface goes out again without asking the player, so the picture stands
    // still.
    if (state == kVideoPaused) return DrawResult(result, 0, s_draw.surface);
    // An ending video (its last frame read, closed at the next tick) still
    // hands out the surface it showed.
    if (state != kVideoPlaying && state != kVideoOpened && state != kVideoEnding) {
        FreeSurface();
        return DrawResult(result, -1, -1);
    }
    int32_t width = 0, height = 0;
    const int32_t got = VideoPlayer_GetFrame(s_draw.pixels, &width, &height);
    // 0 means no frame could be delivered, which reports -1 but keeps the surface; 2 means nothing
    // new is due, so the old surface is returned below with status 0.
    if (got == 0) return DrawResult(result, -1, -1);
    if (got == 1 && FitSurface(width, height)) GR_Surface_WritePixels(s_draw.surface, s_draw.pixels.data(), width, height);
    DrawResult(result, s_draw.surface == -1 ? -1 : 0, s_draw.surface);
}

void F_VideoOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const std::string name = Arg_GetString(a.get(), 0);
    // The outcome of the open is not passed on: the script receives 0 for a failed open too.
    VideoPlayer_Open(name.c_str());
    RValue_AssignReal(&result, 0);
}

template <void (*Action)()>
void F_VideoAction(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Action();
    RValue_AssignReal(&result, 0);
}

template <void (*Setter)(double)>
void F_VideoSet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Setter(Arg_GetReal(a.get(), 0));
    RValue_AssignReal(&result, 0);
}

template <class T, T (*Getter)()>
void F_VideoGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Every getter's type widens to a real, so a bool arrives as 1 or 0.
    RValue_AssignReal(&result, double(Getter()));
}

// Reals act as booleans above one half: 0.5 turns looping off, 0.6 turns it on.
void SetLoop(double x) { VideoPlayer_SetLoop(x > 0.5); }
void SetVolume(double v) { VideoPlayer_SetVolume(v); }
void SeekTo(double ms) { VideoPlayer_SeekTo(ms); }
int32_t Format() { return 0; }

constexpr BuiltinEntry kVideoRows[] = {
    {"video_open", F_VideoOpen, 1},
    {"video_close", F_VideoAction<VideoPlayer_Close>, 0},
    {"video_draw", F_VideoDraw, 0},
    {"video_pause", F_VideoAction<VideoPlayer_Pause>, 0},
    {"video_resume", F_VideoAction<VideoPlayer_Resume>, 0},
    {"video_enable_loop", F_VideoSet<SetLoop>, 1},
    {"video_is_looping", F_VideoGet<bool, VideoPlayer_IsLooping>, 0},
    {"video_seek_to", F_VideoSet<SeekTo>, 1},
    {"video_set_volume", F_VideoSet<SetVolume>, 1},
    {"video_get_volume", F_VideoGet<double, VideoPlayer_GetVolume>, 0},
    {"video_get_duration", F_VideoGet<double, VideoPlayer_GetDuration>, 0},
    {"video_get_position", F_VideoGet<double, VideoPlayer_GetPosition>, 0},
    {"video_get_status", F_VideoGet<int32_t, VideoPlayer_GetStatus>, 0},
    {"video_get_format", F_VideoGet<int32_t, Format>, 0},
};

} // namespace

void Video_ReleaseSurface()
{
    FreeSurface();
    s_draw.pixels = {};
}

void Video_RegisterBuiltins() { Code_Function_AddRows(kVideoRows); }
