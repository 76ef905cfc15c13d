/*
 * Gives scripts their audio functions. Each routine reads its arguments from the caller's array,
 * calls the audio layer and writes any answer into r; a routine without an answer leaves r alone.
 * The play routines fill a SoundPlayParams and finish in Audio_SoundPlay, while most others are
 * short lambdas inside the kBuiltins table that go through Audio_Do for an action or through
 * Audio_Ask and Get for a value. Audio_RegisterBuiltins and Audio_BuiltinNames both walk that
 * table, so a row added there is registered and listed without further work.
 */
#include "sound/audio_builtins.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "audio/audio_group.h"
#include "audio/audio_input.h"
#include "audio/buses.h"
#include "audio/emitters.h"
#include "audio/play_queue.h"
#include "audio/sound_asset.h"
#include "audio/sync_group.h"
#include "audio/voices.h"
#include "audio/vval.h"
#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "sound/audio_chunks.h"
#include "sound/audio_events.h"
#include "sound/audio_front.h"
#include "sound/audio_structs.h"

namespace {

// The same tag is used to check a reference coming in (Sound, SoundOrNone) and to make one going
// out (SoundRef), so a sound made by one builtin is accepted by the next.
constexpr uint32_t kRefSound = 0x1000002;
// Tags only the map that audio_get_recorder_info answers with.
constexpr uint32_t kRefDsMap = 0x2000002;

using Args = RValue*;

// The sound readers: a sound reference or a number; strict ones raise the
// type error for anything else, lenient ones answer -1.
int32_t Sound(Args a, int i) { return Arg_GetRefChecked(a, i, kRefSound, nullptr, true, false); }
// audio_exists reads its argument this way, so a script can ask about a value that is no sound and
// still get an answer. The play routines and audio_play_in_sync_group use the strict reader, where
// such a value is an error.
int32_t SoundOrNone(Args a, int i) { return Arg_GetRefChecked(a, i, kRefSound, nullptr, true, true); }

// These writers fix the kind of value a script receives, and the rows differ on purpose of their
// callers' expectations: audio_is_playing answers a real while audio_emitter_exists answers a
// bool. Swapping one writer for another changes the result's type for scripts, even when the
// number stays the same.
void Number(RValue& r, double v) { RValue_InitReal(&r, v); }
void Int32(RValue& r, int32_t v) { RValue_InitInt32(&r, v); }
void Bool(RValue& r, bool v) { RValue_InitBool(&r, v ? 1 : 0); }
// Wraps whatever id it is given, -1 included. audio_sound_get_asset therefore tests for -1 first
// and leaves r unwritten in that case.
void SoundRef(RValue& r, int32_t id) { RValue_InitRefTag(&r, kRefSound, id); }

// Lets a script skip an optional argument by passing undefined in its place, which counts the same
// as leaving it out.
bool Undefined(Args a, int i) { return RValue_Kind(&a[i]) == RV_UNDEFINED; }

// The optional tail of the play family: gain, offset, pitch, listener mask
// from `first` on, read only when the count ends inside the tail.
void ReadPlayTail(SoundPlayParams& p, int argc, Args a, int first)
{
    // The number of optional arguments given. audio_play_sound has 3 fixed ones, so a call with 5
    // makes this 2, and only gain and offset are read.
    const int extra = argc - first;
    // A count past the tail drops the tail as a whole: audio_play_sound with 8 arguments makes
    // this 5, and gain, offset, pitch and mask all keep the values they had.
    if (extra < 1 || extra > 4) return;
    // A slot that is missing or undefined leaves its field as the caller set it. F_PlaySoundOn
    // depends on this to keep the emitter's mask when the script names none.
    if (extra >= 4 && !Undefined(a, first + 3)) p.listenerMask = Arg_GetUint32(a, first + 3);
    if (extra >= 3 && !Undefined(a, first + 2)) {
        const double v = Arg_GetReal(a, first + 2);
        // Zero and negative pitches are raised to the smallest allowed value. The comparison is
        // also false for NaN, so that ends at the same floor.
        p.pitch = v > kAudioSmallestNormal ? v : kAudioSmallestNormal;
    }
    if (extra >= 2 && !Undefined(a, first + 1)) {
        const double v = Arg_GetReal(a, first + 1);
        // -1 is let through unchanged as a value of its own, while other negatives become 0: -1
        // stays -1, -3 gives 0 and 2.5 stays 2.5. NaN fails both tests and gives 0 as well.
        p.offset = v == -1 ? -1 : (v > 0 ? v : 0);
    }
    if (!Undefined(a, first)) {
        const double v = Arg_GetReal(a, first);
        // Negative gains and NaN become silence; there is no upper limit here, so a gain above 1
        // passes on as it is.
        p.gain = v > 0 ? v : 0;
    }
}

// Guards the routines registered with a count of -1 that read the caller's array directly, without
// a pad. It has to run before the first read, because an index past argc would lie outside that
// array. The false answer matters as well as the report: reporting may return when errors are
// suppressed, and the routine must still stop.
bool AtLeast(int argc, int minimum, const char* name)
{
    if (argc >= minimum) return true;
    Runtime_ReportError("%s requires at least %d arguments", name, minimum);
    return false;
}

// Takes sound, priority and loop, then the optional tail from index 3, so up to 7 arguments have a
// meaning. The kind stays as InitSoundPlayParams sets it, since neither a position nor an emitter
// is involved.
void F_PlaySound(RValue& r, CInstance*, CInstance*, int argc, Args a)
{
    if (!AtLeast(argc, 3, "audio_play_sound")) return;
    SoundPlayParams p;
    // Must come before any field is filled, as it would overwrite them, and it supplies the values
    // that ReadPlayTail leaves in place.
    InitSoundPlayParams(&p);
    p.sound = Sound(a, 0);
    p.priority = Arg_GetReal(a, 1);
    p.loop = Arg_GetBool(a, 2);
    ReadPlayTail(p, argc, a, 3);
    // The play routines answer with a plain real, not a sound reference.
    Number(r, Audio_SoundPlay(p));
}

// Takes the sound, its position, three falloff values, loop and priority, then the optional tail
// from index 9. Position and falloff are narrowed from double to float on the way into the
// parameters.
void F_PlaySoundAt(RValue& r, CInstance*, CInstance*, int argc, Args a)
{
    if (!AtLeast(argc, 9, "audio_play_sound_at")) return;
    SoundPlayParams p;
    InitSoundPlayParams(&p);
    // Selects the positioned form, for which the coordinates and falloff below are filled in.
    p.kind = 1;
    p.sound = Sound(a, 0);
    p.x = float(Arg_GetReal(a, 1)), p.y = float(Arg_GetReal(a, 2)), p.z = float(Arg_GetReal(a, 3));
    p.falloffReference = float(Arg_GetReal(a, 4));
    p.falloffMax = float(Arg_GetReal(a, 5));
    p.falloffFactor = float(Arg_GetReal(a, 6));
    // Loop comes before priority here and in F_PlaySoundOn, the reverse of F_PlaySound. Moving a
    // call from one builtin to another therefore needs those two arguments swapped.
    p.loop = Arg_GetBool(a, 7);
    p.priority = Arg_GetReal(a, 8);
    ReadPlayTail(p, argc, a, 9);
    Number(r, Audio_SoundPlay(p));
}

// Takes the emitter first, then sound, loop and priority, with the optional tail from index 4.
void F_PlaySoundOn(RValue& r, CInstance*, CInstance*, int argc, Args a)
{
    if (!AtLeast(argc, 4, "audio_play_sound_on")) return;
    SoundPlayParams p;
    InitSoundPlayParams(&p);
    // Selects the emitter form. No position is read here, unlike in F_PlaySoundAt.
    p.kind = 2;
    p.emitter = Arg_GetInt32(a, 0);
    p.sound = Sound(a, 1);
    p.loop = Arg_GetBool(a, 2);
    p.priority = Arg_GetReal(a, 3);
    // The emitter's mask becomes the starting value, and the tail read next may replace it, so an
    // explicit mask wins over the emitter's. With an unknown emitter the mask from
    // InitSoundPlayParams stays, and the play call still goes ahead with that emitter id.
    if (Audio_EmitterExists(p.emitter)) p.listenerMask = Audio_EmitterGetListenerMask(p.emitter);
    ReadPlayTail(p, argc, a, 4);
    Number(r, Audio_SoundPlay(p));
}

// The form that takes all its settings in one struct. Neither the argument order nor the tail
// rules of the other play routines apply to it, because SoundPlayParams_FromStruct does the
// reading.
void F_PlaySoundExt(RValue& r, CInstance*, CInstance*, int argc, Args given)
{
    // Makes index 0 readable even for a call without arguments: it then holds undefined, which the
    // kind test below turns into the error message.
    ArgPad<1> pad(argc, given);
    const Args a = pad.get();
    // The kind alone is not enough, since a value may be marked as an object and still hold a null
    // pointer, which would be handed on below.
    if (RValue_Kind(&a[0]) != RV_OBJECT || !a[0].obj) {
        Runtime_ReportError("Error: audio_play_sound_ext -> argument must be a struct");
        return;
    }
    SoundPlayParams p;
    SoundPlayParams_FromStruct(a[0].obj, &p);
    Number(r, Audio_SoundPlay(p));
}

// A struct result, or undefined when the front made none.
void StructOrUndefined(RValue& r, VVObjectBase* o)
{
    // Nothing is written for null, so the undefined result relies on r being undefined when the
    // routine starts.
    if (o) RValue_InitObject(&r, o);
}

// A bus argument: an AudioBus struct, else the typed argument error.
AudioBusStruct* Bus(Args a, int i)
{
    // Without a struct there is nothing to check and this function adds no message of its own.
    // Callers must expect null: audio_bus_get_emitters answers an empty array for it, while
    // audio_emitter_bus and audio_bus_clear_emitters pass it on.
    VVObjectBase* o = Arg_GetStruct(a, i);
    if (!o) return nullptr;
    // The kind tag is compared first because static_cast checks nothing at run time; any other
    // struct would be read with the wrong layout.
    if (o->OBJECT_KIND == OBJKIND_AUDIO_BUS) return static_cast<AudioBusStruct*>(o);
    // The running builtin supplies the name, so one helper serves them all. Arguments are counted
    // from 1 in the text: audio_emitter_bus passes i = 1 and the message says argument 2.
    Runtime_ReportError("%s argument %d incorrect type (struct) needs to be an AudioBus struct", Builtin_GetName(g_pCurrentBuiltin), i + 1);
    return nullptr;
}

// Accepts a kind and an optional parameter struct. It is registered with a count of -1, so it
// checks argc itself and looks at the second argument only when argc shows that it is there.
void F_EffectCreate(RValue& r, CInstance*, CInstance*, int argc, Args a)
{
    if (argc < 1) {
        Runtime_ReportError("audio_effect_create requires at least 1 argument");
        return;
    }
    const int32_t kind = Arg_GetInt32(a, 0);
    // The parameters: a struct, or nothing when absent or undefined.
    VVObjectBase* params = argc >= 2 && !Undefined(a, 1) ? Arg_GetStruct(a, 1) : nullptr;
    // The kind is not checked here; when Audio_EffectStructCreate makes nothing, the script
    // receives undefined.
    StructOrUndefined(r, Audio_EffectStructCreate(kind, params));
}

// ---- pass-through operations ---------------------------------------------------------------

// Each routine reads its fixed arguments through a pad wide enough for the
// longest row (7): a short call reads undefined, never past the caller's array.
constexpr int kPadded = 7;
// Opens a lambda with the signature every builtin has. It captures nothing, so it can stand in the
// same table column as the plain F_ functions. The parameter names r, argc and given are fixed,
// because UNUSED_ARGS refers to them. The macro's own argument is not used, and the rows leave it
// empty.
#define ROUTINE(name) [](RValue & r, CInstance*, CInstance*, int argc, Args given)
// Despite its name, this declares what the rows work with: a, the padded view of the arguments. It
// must be the first statement of a row, and rows read from a, not from given. The pad is a local
// of the routine, so a is valid until the routine returns. The void casts keep rows that use none
// of these names free of warnings. A row that takes more than 7 arguments needs kPadded raised
// first.
#define UNUSED_ARGS                          \
    const ArgPad<kPadded> pad(argc, given);  \
    const Args a = pad.get();                \
    (void)r, (void)argc, (void)a

// Fits a getter of the form (id, out pointer) to Audio_Ask, which wants a callable taking only the
// out pointer. Each row picks a fallback that suits its value: 1 for a pitch, 0 for a gain, -1 for
// a length, null for a name, which the row then shows as "<undefined>". Rows spell out T because a
// literal such as 0 would be deduced as int and clash with a uint8_t getter.
template <class T>
T Get(const char* op, T fallback, int32_t (*call)(int32_t, T*), int32_t id)
{
    // Capturing by reference is enough, since the value is returned from this very call and id and
    // call live until then.
    return Audio_Ask<T>(op, fallback, [&](T* o) { return call(id, o); });
}

// All that is left of the music builtins: the call prints a line and touches no audio. The names
// stay in the table, so scripts that use them still find a function. audio_music_is_playing also
// answers false.
void MusicDeprecated(const char* name) { g_DebugConsole.Output("%s :: deprecated function\n", name); }

// Used by the recorder rows that need a device. Both ways out answer false and the rows do not
// look at the result, so only the reported error can stop them. audio_get_recorder_count does not
// come through here: in a wallpaper it answers 0 without an error.
bool LiveWallpaperRefuses(const char* name)
{
    if (!g_CommandLine.wallpaper) return false;
    Runtime_ReportError("Error :: %s invalid in a Live Wallpaper\n", name);
    return false; // when the error is suppressed the builtin goes on
}

// Turns a list of ids into a script array, in the same order. The flag picks the element type,
// because the callers differ: audio_group_get_assets gives int32 elements and
// audio_bus_get_emitters gives reals. An empty list gives an array of length 0, not undefined.
void IdsToArray(RValue& r, const std::vector<int32_t>& ids, bool asInt32)
{
    // The array gets its full length first, so the loop only fills elements that exist and never
    // grows it.
    RValue_NewArray(&r, int32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        RValue* e = RValue_ArrayElementRef(&r, int32_t(i));
        if (asInt32)
            RValue_InitInt32(e, ids[i]);
        else
            RValue_InitReal(e, ids[i]);
    }
}

// One row of the table: the script name, the function behind it and the number of arguments it is
// registered with. In the lambda rows the arguments for Audio_Do are read into locals before the
// call, so a bad argument shows up before the audio operation starts.
struct Entry {
    // Points at a string literal, which lives as long as the program, so Audio_BuiltinNames can
    // hand the pointer out without a copy.
    const char* name;
    BuiltinRoutine routine;
    // -1 marks a variable count, and such a routine checks argc itself. Other rows give their
    // fixed count, up to the 7 of audio_listener_set_orientation: a listener and six orientation
    // values.
    int argc;
};

// clang-format off
const Entry kBuiltins[] = {
    // Playing sounds.
    {"audio_play_sound", F_PlaySound, -1},
    {"audio_play_sound_at", F_PlaySoundAt, -1},
    {"audio_play_sound_on", F_PlaySoundOn, -1},
    {"audio_play_sound_ext", F_PlaySoundExt, 1},
    // Sounds and voices.
    {"audio_stop_sound", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); Audio_Do("Audio_SoundStop", [&] { return VVAL_AudioStop(id); }); }, 1},
    {"audio_pause_sound", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); Audio_Do("Audio_SoundPause", [&] { return VVAL_AudioPause(id); }); }, 1},
    {"audio_resume_sound", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); Audio_Do("Audio_SoundResume", [&] { return VVAL_AudioResume(id); }); }, 1},
    {"audio_stop_all", ROUTINE() { UNUSED_ARGS; Audio_SoundStopAll(false); }, 0},
    {"audio_pause_all", ROUTINE() { UNUSED_ARGS; Audio_Do("Audio_SoundPauseAll", [] { return VVAL_AudioPauseAll(); }); }, 0},
    {"audio_resume_all", ROUTINE() { UNUSED_ARGS; Audio_Do("Audio_SoundResumeAll", [] { return VVAL_AudioResumeAll(); }); }, 0},
    {"audio_is_playing", ROUTINE() { UNUSED_ARGS; Number(r, Audio_SoundIsPlaying(Arg_GetInt32(a, 0))); }, 1},
    {"audio_is_paused", ROUTINE() { UNUSED_ARGS; Number(r, Audio_SoundIsPaused(Arg_GetInt32(a, 0))); }, 1},
    {"audio_exists", ROUTINE() { UNUSED_ARGS; Number(r, Audio_SoundExists(SoundOrNone(a, 0))); }, 1},
    {"audio_sound_is_playable", ROUTINE() { UNUSED_ARGS; Number(r, Audio_SoundExists(Arg_GetInt32(a, 0))); }, 1},
    {"audio_get_name", ROUTINE() { UNUSED_ARGS; const char* n = Get<const char*>("Audio_SoundGetName", nullptr, VVAL_AudioGetName, Arg_GetInt32(a, 0)); RValue_InitString(&r, n ? n : "<undefined>"); }, 1},
    {"audio_get_type", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); uint32_t t = 0; bool ok = false; Audio_Do("Audio_SoundGetType", [&] { const int32_t c = VVAL_AudioGetType(id, &t); ok = c == VVAL_OK; return c; }); Number(r, ok ? double(t) : -1.0); }, 1},
    {"audio_sound_length", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_SoundGetDuration", -1.0f, VVAL_AudioGetDuration, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_get_asset", ROUTINE() { UNUSED_ARGS; const int32_t s = Get<int32_t>("Audio_SoundGetIdFromVoice", -1, VVAL_AudioGetIdFromVoice, Arg_GetInt32(a, 0)); if (s != -1) SoundRef(r, s); }, 1},
    {"audio_sound_get_audio_group", ROUTINE() { UNUSED_ARGS; Int32(r, Get<int32_t>("Audio_SoundGetGroupId", -1, VVAL_AudioGetGroupId, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_gain", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const float g = Arg_GetFloat(a, 1); const int32_t ms = Arg_GetInt32(a, 2); Audio_Do("Audio_SoundSetGain", [&] { return VVAL_AudioSetGain(id, g, ms); }); }, 3},
    {"audio_sound_get_gain", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_SoundGetGain", 0.0f, VVAL_AudioGetGain, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_pitch", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const float p = Arg_GetFloat(a, 1); Audio_Do("Audio_SoundSetPitch", [&] { return VVAL_AudioSetPitch(id, p); }); }, 2},
    {"audio_sound_get_pitch", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_SoundGetPitch", 1.0f, VVAL_AudioGetPitch, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_set_track_position", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const float s = Arg_GetFloat(a, 1); Audio_Do("Audio_SoundSetPlaybackPosition", [&] { return VVAL_AudioSetPlaybackPosition(id, s); }); }, 2},
    {"audio_sound_get_track_position", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_SoundGetPlaybackPosition", 0.0f, VVAL_AudioGetPlaybackPosition, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_loop", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const bool on = Arg_GetBool(a, 1); Audio_Do("Audio_LoopSetState", [&] { return VVAL_LoopSetState(id, on ? 1 : 0); }); }, 2},
    {"audio_sound_get_loop", ROUTINE() { UNUSED_ARGS; Bool(r, Get<uint8_t>("Audio_LoopGetState", 0, VVAL_LoopGetState, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_loop_start", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const double s = Arg_GetReal(a, 1); Audio_Do("Audio_LoopSetStart", [&] { return VVAL_LoopSetStart(id, s); }); }, 2},
    {"audio_sound_get_loop_start", ROUTINE() { UNUSED_ARGS; Number(r, Get<double>("Audio_LoopGetStart", 0.0, VVAL_LoopGetStart, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_loop_end", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const double s = Arg_GetReal(a, 1); Audio_Do("Audio_LoopSetEnd", [&] { return VVAL_LoopSetEnd(id, s); }); }, 2},
    {"audio_sound_get_loop_end", ROUTINE() { UNUSED_ARGS; Number(r, Get<double>("Audio_LoopGetEnd", 0.0, VVAL_LoopGetEnd, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sound_set_listener_mask", ROUTINE() { UNUSED_ARGS; const int32_t id = Arg_GetInt32(a, 0); const uint32_t m = Arg_GetUint32(a, 1); Audio_Do("Audio_SoundSetListenerMask", [&] { return VVAL_AudioSetListenerMask(id, m); }); }, 2},
    {"audio_sound_get_listener_mask", ROUTINE() { UNUSED_ARGS; Int32(r, int32_t(Get<uint32_t>("Audio_SoundGetListenerMask", 0, VVAL_AudioGetListenerMask, Arg_GetInt32(a, 0)))); }, 1},
    // Emitters.
    {"audio_emitter_create", ROUTINE() { UNUSED_ARGS; Int32(r, Audio_Ask<int32_t>("Audio_EmitterCreate", -1, [](int32_t* o) { return VVAL_EmitterCreate(o); })); }, 0},
    {"audio_emitter_free", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterFree", [&] { return VVAL_EmitterFree(e); }); }, 1},
    {"audio_emitter_exists", ROUTINE() { UNUSED_ARGS; Bool(r, Audio_EmitterExists(Arg_GetInt32(a, 0))); }, 1},
    {"audio_emitter_position", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); const double x = Arg_GetReal(a, 1), y = Arg_GetReal(a, 2), z = Arg_GetReal(a, 3); Audio_Do("Audio_EmitterSetPosition", [&] { return VVAL_EmitterSetPosition(e, x, y, z); }); }, 4},
    {"audio_emitter_get_x", ROUTINE() { UNUSED_ARGS; float v[3] = {}; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterGetPosition", [&] { return VVAL_EmitterGetPosition(e, v); }); Number(r, v[0]); }, 1},
    {"audio_emitter_get_y", ROUTINE() { UNUSED_ARGS; float v[3] = {}; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterGetPosition", [&] { return VVAL_EmitterGetPosition(e, v); }); Number(r, v[1]); }, 1},
    {"audio_emitter_get_z", ROUTINE() { UNUSED_ARGS; float v[3] = {}; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterGetPosition", [&] { return VVAL_EmitterGetPosition(e, v); }); Number(r, v[2]); }, 1},
    {"audio_emitter_velocity", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); const double x = Arg_GetReal(a, 1), y = Arg_GetReal(a, 2), z = Arg_GetReal(a, 3); Audio_Do("Audio_EmitterSetVelocity", [&] { return VVAL_EmitterSetVelocity(e, x, y, z); }); }, 4},
    {"audio_emitter_get_vx", ROUTINE() { UNUSED_ARGS; float v[3] = {}; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterGetVelocity", [&] { return VVAL_EmitterGetVelocity(e, v); }); Number(r, v[0]); }, 1},
    {"audio_emitter_get_vy", ROUTINE() { UNUSED_ARGS; float v[3] = {}; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterGetVelocity", [&] { return VVAL_EmitterGetVelocity(e, v); }); Number(r, v[1]); }, 1},
    {"audio_emitter_get_vz", ROUTINE() { UNUSED_ARGS; float v[3] = {}; const int32_t e = Arg_GetInt32(a, 0); Audio_Do("Audio_EmitterGetVelocity", [&] { return VVAL_EmitterGetVelocity(e, v); }); Number(r, v[2]); }, 1},
    {"audio_emitter_falloff", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); const double ref = Arg_GetReal(a, 1), mx = Arg_GetReal(a, 2), f = Arg_GetReal(a, 3); Audio_Do("Audio_EmitterSetFalloff", [&] { return VVAL_EmitterSetFalloff(e, ref, mx, f); }); }, 4},
    {"audio_emitter_gain", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); const double g = Arg_GetReal(a, 1); Audio_Do("Audio_EmitterSetGain", [&] { return VVAL_EmitterSetGain(e, g); }); }, 2},
    {"audio_emitter_get_gain", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_EmitterGetGain", 0.0f, VVAL_EmitterGetGain, Arg_GetInt32(a, 0))); }, 1},
    {"audio_emitter_pitch", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); const double p = Arg_GetReal(a, 1); Audio_Do("Audio_EmitterSetPitch", [&] { return VVAL_EmitterSetPitch(e, p); }); }, 2},
    {"audio_emitter_get_pitch", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_EmitterGetPitch", 1.0f, VVAL_EmitterGetPitch, Arg_GetInt32(a, 0))); }, 1},
    {"audio_emitter_set_listener_mask", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); const uint32_t m = Arg_GetUint32(a, 1); Audio_Do("Audio_EmitterSetListenerMask", [&] { return VVAL_EmitterSetListenerMask(e, m); }); }, 2},
    {"audio_emitter_get_listener_mask", ROUTINE() { UNUSED_ARGS; Int32(r, int32_t(Audio_EmitterGetListenerMask(Arg_GetInt32(a, 0)))); }, 1},
    {"audio_emitter_bus", ROUTINE() { UNUSED_ARGS; const int32_t e = Arg_GetInt32(a, 0); Audio_EmitterSetBus(e, Bus(a, 1)); }, 2},
    {"audio_emitter_get_bus", ROUTINE() { UNUSED_ARGS; StructOrUndefined(r, Audio_EmitterGetBus(Arg_GetInt32(a, 0))); }, 1},
    // Listeners.
    {"audio_listener_position", ROUTINE() { UNUSED_ARGS; const double x = Arg_GetReal(a, 0), y = Arg_GetReal(a, 1), z = Arg_GetReal(a, 2); Audio_Do("Audio_ListenerSetPosition", [&] { return VVAL_ListenerSetPosition(0, x, y, z); }); }, 3},
    {"audio_listener_velocity", ROUTINE() { UNUSED_ARGS; const double x = Arg_GetReal(a, 0), y = Arg_GetReal(a, 1), z = Arg_GetReal(a, 2); Audio_Do("Audio_ListenerSetVelocity", [&] { return VVAL_ListenerSetVelocity(0, x, y, z); }); }, 3},
    {"audio_listener_orientation", ROUTINE() { UNUSED_ARGS; double v[6]; for (int i = 0; i < 6; ++i) v[i] = Arg_GetReal(a, i); Audio_Do("Audio_ListenerSetOrientation", [&] { return VVAL_ListenerSetOrientation(0, v[0], v[1], v[2], v[3], v[4], v[5]); }); }, 6},
    {"audio_listener_set_position", ROUTINE() { UNUSED_ARGS; const int32_t l = Arg_GetInt32(a, 0); const double x = Arg_GetReal(a, 1), y = Arg_GetReal(a, 2), z = Arg_GetReal(a, 3); Audio_Do("Audio_ListenerSetPosition", [&] { return VVAL_ListenerSetPosition(l, x, y, z); }); }, 4},
    {"audio_listener_set_velocity", ROUTINE() { UNUSED_ARGS; const int32_t l = Arg_GetInt32(a, 0); const double x = Arg_GetReal(a, 1), y = Arg_GetReal(a, 2), z = Arg_GetReal(a, 3); Audio_Do("Audio_ListenerSetVelocity", [&] { return VVAL_ListenerSetVelocity(l, x, y, z); }); }, 4},
    {"audio_listener_set_orientation", ROUTINE() { UNUSED_ARGS; const int32_t l = Arg_GetInt32(a, 0); double v[6]; for (int i = 0; i < 6; ++i) v[i] = Arg_GetReal(a, i + 1); Audio_Do("Audio_ListenerSetOrientation", [&] { return VVAL_ListenerSetOrientation(l, v[0], v[1], v[2], v[3], v[4], v[5]); }); }, 7},
    {"audio_listener_get_data", ROUTINE() { UNUSED_ARGS; Int32(r, Audio_ListenerGetData(Arg_GetInt32(a, 0))); }, 1},
    {"audio_get_listener_info", ROUTINE() { UNUSED_ARGS; Number(r, Audio_ListenerGetInfo(Arg_GetInt32(a, 0))); }, 1},
    {"audio_get_listener_count", ROUTINE() { UNUSED_ARGS; Number(r, Audio_Ask<int32_t>("Audio_ListenerGetCount", 0, [](int32_t* o) { return VVAL_ListenerGetCount(o); })); }, 0},
    {"audio_get_listener_mask", ROUTINE() { UNUSED_ARGS; Int32(r, int32_t(Audio_Ask<uint32_t>("Audio_ListenerGetGlobalMask", 0, [](uint32_t* o) { return VVAL_ListenerGetGlobalMask(o); }))); }, 0},
    {"audio_set_listener_mask", ROUTINE() { UNUSED_ARGS; const uint32_t m = Arg_GetUint32(a, 0); Audio_Do("Audio_ListenerSetGlobalMask", [&] { return VVAL_ListenerSetGlobalMask(m); }); }, 1},
    {"audio_master_gain", ROUTINE() { UNUSED_ARGS; const float g = float(Arg_GetReal(a, 0)); Audio_Do("Audio_ListenerSetGain", [&] { return VVAL_ListenerSetGain(0, g); }); }, 1},
    {"audio_set_master_gain", ROUTINE() { UNUSED_ARGS; const int32_t l = Arg_GetInt32(a, 0); const float g = float(Arg_GetReal(a, 1)); Audio_Do("Audio_ListenerSetGain", [&] { return VVAL_ListenerSetGain(l, g); }); }, 2},
    {"audio_get_master_gain", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_ListenerGetGain", 0.0f, VVAL_ListenerGetGain, Arg_GetInt32(a, 0))); }, 1},
    // Audio groups.
    {"audio_group_load", ROUTINE() { UNUSED_ARGS; Bool(r, Audio_GroupLoad(Arg_GetInt32(a, 0))); }, 1},
    {"audio_group_unload", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); bool ok = false; Audio_Do("Audio_GroupUnload", [&] { const int32_t c = VVAL_GroupUnload(g); ok = c == VVAL_OK; return c; }); Bool(r, ok); }, 1},
    {"audio_group_is_loaded", ROUTINE() { UNUSED_ARGS; Bool(r, Get<int32_t>("Audio_GroupIsLoaded", 0, VVAL_GroupGetState, Arg_GetInt32(a, 0)) == 2); }, 1},
    {"audio_group_load_progress", ROUTINE() { UNUSED_ARGS; Number(r, Get<double>("Audio_GroupGetLoadProgress", 0.0, VVAL_GroupGetLoadProgress, Arg_GetInt32(a, 0))); }, 1},
    {"audio_group_name", ROUTINE() { UNUSED_ARGS; const char* n = Get<const char*>("Audio_GroupGetName", nullptr, VVAL_GroupGetName, Arg_GetInt32(a, 0)); RValue_InitString(&r, n ? n : "<undefined>"); }, 1},
    {"audio_group_stop_all", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); Audio_Do("Audio_GroupStopAll", [&] { return VVAL_GroupStopAll(g); }); }, 1},
    {"audio_group_set_gain", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); const float v = Arg_GetFloat(a, 1); const int32_t ms = Arg_GetInt32(a, 2); Audio_Do("Audio_GroupSetGain", [&] { return VVAL_GroupSetGain(g, v, ms); }); }, 3},
    {"audio_group_get_gain", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_GroupGetGain", 0.0f, VVAL_GroupGetGain, Arg_GetInt32(a, 0))); }, 1},
    {"audio_group_get_assets", ROUTINE() { UNUSED_ARGS; IdsToArray(r, Audio_GroupGetAssetIds(Arg_GetInt32(a, 0)), true); }, 1},
    // Buffer sounds, play queues and streams.
    {"audio_create_buffer_sound", ROUTINE() { UNUSED_ARGS; int32_t v[6]; for (int i = 0; i < 6; ++i) v[i] = Arg_GetInt32(a, i); SoundRef(r, Audio_BufferSoundCreate(v[0], v[1], v[2], v[3], v[4], v[5])); }, 6},
    {"audio_free_buffer_sound", ROUTINE() { UNUSED_ARGS; Bool(r, Audio_BufferSoundFree(Arg_GetInt32(a, 0))); }, 1},
    {"audio_create_play_queue", ROUTINE() { UNUSED_ARGS; const int32_t f = Arg_GetInt32(a, 0), rate = Arg_GetInt32(a, 1), c = Arg_GetInt32(a, 2); Int32(r, Audio_QueueCreate(f, rate, c, true)); }, 3},
    {"audio_queue_sound", ROUTINE() { UNUSED_ARGS; int32_t v[4]; for (int i = 0; i < 4; ++i) v[i] = Arg_GetInt32(a, i); Int32(r, Audio_QueueBuffer(v[0], v[1], v[2], v[3])); }, 4},
    {"audio_free_play_queue", ROUTINE() { UNUSED_ARGS; Bool(r, Audio_QueueFree(Arg_GetInt32(a, 0))); }, 1},
    {"audio_create_stream", ROUTINE() { UNUSED_ARGS; SoundRef(r, Audio_StreamCreate(Arg_GetString(a, 0))); }, 1},
    {"audio_destroy_stream", ROUTINE() { UNUSED_ARGS; Number(r, Audio_StreamFree(Arg_GetInt32(a, 0))); }, 1},
    // Recording.
    {"audio_get_recorder_count", ROUTINE() { UNUSED_ARGS; Int32(r, g_CommandLine.wallpaper ? 0 : Audio_Ask<int32_t>("Audio_InputGetCount", 0, [](int32_t* o) { return VVAL_InputGetCount(o); })); }, 0},
    {"audio_get_recorder_info", ROUTINE() { UNUSED_ARGS; LiveWallpaperRefuses("audio_get_recorder_info"); RValue_InitRefTag(&r, kRefDsMap, Audio_InputGetInfo(Arg_GetInt32(a, 0))); }, 1},
    {"audio_start_recording", ROUTINE() { UNUSED_ARGS; LiveWallpaperRefuses("audio_start_recording"); Int32(r, Get<int32_t>("Audio_InputStart", -1, VVAL_InputStart, Arg_GetInt32(a, 0))); }, 1},
    {"audio_stop_recording", ROUTINE() { UNUSED_ARGS; LiveWallpaperRefuses("audio_stop_recording"); const int32_t h = Arg_GetInt32(a, 0); int32_t answer = -1; Audio_Do("Audio_InputStop", [&] { const int32_t c = VVAL_InputStop(h); if (c == VVAL_OK) answer = 0; return c; }); Int32(r, answer); }, 1},
    // Sync groups.
    {"audio_create_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t loop = Arg_GetInt32(a, 0) > 0; Int32(r, Audio_Ask<int32_t>("Audio_SyncGroupCreate", -1, [&](int32_t* o) { return VVAL_SyncGroupCreate(loop, o); })); }, 1},
    {"audio_destroy_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); Audio_Do("Audio_SyncGroupFree", [&] { return VVAL_SyncGroupFree(g); }); }, 1},
    {"audio_play_in_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); const int32_t s = Sound(a, 1); Int32(r, Audio_Ask<int32_t>("Audio_SyncGroupAddSound", -1, [&](int32_t* o) { return VVAL_SyncGroupAddSound(g, s, o); })); }, 2},
    {"audio_start_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); Audio_Do("Audio_SyncGroupPlay", [&] { return VVAL_SyncGroupPlay(g); }); }, 1},
    {"audio_pause_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); Audio_Do("Audio_SyncGroupPause", [&] { return VVAL_SyncGroupPause(g); }); }, 1},
    {"audio_resume_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); Audio_Do("Audio_SyncGroupResume", [&] { return VVAL_SyncGroupResume(g); }); }, 1},
    {"audio_stop_sync_group", ROUTINE() { UNUSED_ARGS; const int32_t g = Arg_GetInt32(a, 0); Audio_Do("Audio_SyncGroupStop", [&] { return VVAL_SyncGroupStop(g); }); }, 1},
    {"audio_sync_group_get_track_pos", ROUTINE() { UNUSED_ARGS; Number(r, Get<float>("Audio_SyncGroupGetPlaybackPosition", 0.0f, VVAL_SyncGroupGetPlaybackPosition, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sync_group_is_playing", ROUTINE() { UNUSED_ARGS; Bool(r, Get<uint8_t>("Audio_SyncGroupIsPlaying", 0, VVAL_SyncGroupIsPlaying, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sync_group_is_paused", ROUTINE() { UNUSED_ARGS; Bool(r, Get<uint8_t>("Audio_SyncGroupIsPaused", 0, VVAL_SyncGroupIsPaused, Arg_GetInt32(a, 0))); }, 1},
    {"audio_sync_group_debug", ROUTINE() { UNUSED_ARGS; }, 1},
    // Buses and effects.
    {"audio_bus_create", ROUTINE() { UNUSED_ARGS; StructOrUndefined(r, Audio_BusCreate()); }, 0},
    {"audio_bus_get_emitters", ROUTINE() { UNUSED_ARGS; AudioBusStruct* b = Bus(a, 0); IdsToArray(r, b && b->OfCurrentRun() ? Audio_BusGetEmitterIds(b->GetHandle()) : std::vector<int32_t>{}, false); }, 1},
    {"audio_bus_clear_emitters", ROUTINE() { UNUSED_ARGS; Audio_BusClearEmitters(Bus(a, 0)); }, 1},
    {"audio_effect_create", F_EffectCreate, -1},
    // System and conversions.
    {"audio_system", ROUTINE() { UNUSED_ARGS; Int32(r, 1); }, 0},
    {"audio_system_is_available", ROUTINE() { UNUSED_ARGS; Bool(r, Audio_Ask<uint8_t>("Audio_EngineIsAvailable", 0, [](uint8_t* o) { return VVAL_EngineIsAvailable(o); })); }, 0},
    {"audio_system_is_initialised", ROUTINE() { UNUSED_ARGS; Bool(r, true); }, 0},
    {"audio_channel_num", ROUTINE() { UNUSED_ARGS; const int32_t n = Arg_GetInt32(a, 0); Audio_Do("Audio_EngineSetNumVoices", [&] { return VVAL_EngineSetNumVoices(n); }); }, 1},
    {"audio_falloff_set_model", ROUTINE() { UNUSED_ARGS; const int32_t m = Arg_GetInt32(a, 0); Audio_Do("Audio_EngineSetFalloffModel", [&] { return VVAL_EngineSetFalloffModel(uint32_t(m)); }); }, 1},
    {"audio_debug", ROUTINE() { UNUSED_ARGS; Audio_EngineDebug(Arg_GetBool(a, 0)); }, 1},
    {"audio_throw_on_error", ROUTINE() { UNUSED_ARGS; Audio_SetThrowOnError(Arg_GetBool(a, 0)); }, 1},
    {"lin_to_db", ROUTINE() { UNUSED_ARGS; const double v = Arg_GetReal(a, 0); Number(r, Audio_Ask<double>("Audio_LinToDb", -HUGE_VAL, [&](double* o) { return VVAL_LinToDb(v, o); })); }, 1},
    {"db_to_lin", ROUTINE() { UNUSED_ARGS; const double v = Arg_GetReal(a, 0); Number(r, Audio_Ask<double>("Audio_DbToLin", 0.0, [&](double* o) { return VVAL_DbToLin(v, o); })); }, 1},
    // Deprecated music builtins.
    {"audio_play_music", ROUTINE() { UNUSED_ARGS; MusicDeprecated("audio_play_music"); }, 2},
    {"audio_stop_music", ROUTINE() { UNUSED_ARGS; MusicDeprecated("audio_stop_music"); }, 0},
    {"audio_pause_music", ROUTINE() { UNUSED_ARGS; MusicDeprecated("audio_pause_music"); }, 0},
    {"audio_resume_music", ROUTINE() { UNUSED_ARGS; MusicDeprecated("audio_resume_music"); }, 0},
    {"audio_music_gain", ROUTINE() { UNUSED_ARGS; MusicDeprecated("audio_music_gain"); }, 2},
    {"audio_music_is_playing", ROUTINE() { UNUSED_ARGS; MusicDeprecated("audio_music_is_playing"); Bool(r, false); }, 0},
};
// clang-format on

constexpr int32_t kBuiltinCount = int32_t(sizeof kBuiltins / sizeof kBuiltins[0]);
// Adding or removing a row stops the build until this number is changed too, so a row cannot get
// lost unnoticed in an edit of the long table.
static_assert(kBuiltinCount == 117, "the audio family has 117 builtins");

} // namespace

// Registers the rows in table order. Scripts can reach these functions only by the names given
// here.
void Audio_RegisterBuiltins()
{
    for (const Entry& e : kBuiltins) Code_Function_Add(e.name, e.routine, e.argc);
}

// Lists the registered names in table order and stores their number in count, which must not be
// null because it is written without a test.
const char* const* Audio_BuiltinNames(int32_t* count)
{
    // Static, so the pointer stays valid after the return and the caller must not free it. Every
    // call shares this one array and fills it again with the same pointers.
    static const char* names[kBuiltinCount];
    for (int32_t i = 0; i < kBuiltinCount; ++i) names[i] = kBuiltins[i].name;
    *count = kBuiltinCount;
    return names;
}
