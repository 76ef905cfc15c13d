// The game's asset manifest: every object, room, sprite, sound, font,
// sequence and particle system by the index the game data gives it. Game code
// and the data builder (tools/zindle_data) both read these tables, so an index
// is written once; game code names assets through the constants below
// (`Obj::obj_zindle`, `Snd::menu_confirm`), never by number.
//
// docs/ZINDLE_DATA.md lists the same tables with where each index comes from.
//
// Invariants:
// - Every asset index is written once, here: game code, the data builder and
//   docs/ZINDLE_DATA.md read the same tables, and game code names an asset only
//   through these constants.
// - An object's event list names only events whose compiled code is linked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "core/compiled.h"
#include "core/compiled_constants.h"

namespace zindle {

// ---- objects ------------------------------------------------------------------------------------

namespace Obj {
// Index of each object in the game data. The enum is unscoped with a fixed underlying type, so a
// constant such as `Obj::obj_zindle` converts to int32_t without a cast and fits the table rows
// and event subtypes below; the enclosing namespace supplies the prefix. The numbers run from 0 to
// 45 without a gap, because kObjects must hold its rows at these same positions.
enum : int32_t {
    input_controller_object = 0,
    obj_aura_blast = 1,
    obj_aura_charge = 2,
    obj_aura_courage = 3,
    obj_aura_dash = 4,
    obj_aura_fury = 5,
    obj_aura_heart = 6,
    obj_aura = 7,
    obj_bullet = 8,
    obj_button_exit = 9,
    obj_button_extras = 10,
    obj_button_highlighted_mainmenu = 11,
    obj_button_play = 12,
    obj_button_settings = 13,
    obj_camera_nochar = 14,
    obj_camera = 15,
    obj_collision_zindle = 16,
    obj_console = 17,
    obj_crate_missing = 18,
    obj_crate_wooden = 19,
    obj_credits = 20,
    obj_dummy = 21,
    obj_fullscreen = 22,
    obj_picture = 23, // the object without events: shows a picture
    obj_zindle = 24,
    obj_zindleblast = 25,
    obj_zindleshield = 26,
    obj_hud_kill = 27,
    obj_hud = 28,
    obj_init = 29,
    obj_logo = 30,
    obj_pause = 31,
    obj_rogut_regular = 32,
    obj_rogut_spawning = 33,
    obj_seq_tovasidmedia = 34,
    obj_settings_button = 35,
    obj_settings = 36,
    obj_soober_roar_thing = 37,
    obj_soober = 38,
    obj_spawner = 39,
    obj_teleporter_active = 40,
    obj_teleporter_arrow = 41,
    obj_teleporter_inactive = 42,
    obj_video = 43,
    obj_warning_browser = 44,
    obj_warning_controller = 45,
    // One past the last index, not an object. A new object takes the value 46, raises this to 47
    // and needs its own row at position 46 of kObjects; if one of these is missed, the assertions
    // at the end of the header stop the build.
    count = 46,
};
} // namespace Obj

// ---- rooms --------------------------------------------------------------------------------------

namespace Room {
// Index of each room. The numbers give identity only, not the sequence of play: rm_title is 3 here
// but stands at position 5 of kRoomOrder, and rm_intro, the highest index, stands at position 4.
// Code that wants the next room has to go by kRoomOrder rather than add one to an index.
enum : int32_t {
    rm_init = 0,
    rm_warning_browser = 1,
    rm_warning_controller = 2,
    rm_title = 3,
    rm_menu_home = 4,
    rm_lvl_1_1 = 5,
    rm_lvl_1_2 = 6,
    rm_lvl_1_3 = 7,
    rm_credits = 8,
    rm_lvl_test = 9,
    rm_settings = 10,
    rm_video = 11,
    rm_intro = 12,
    count = 13,
};
} // namespace Room

// ---- sprites (those with a role; the others are plain shapes "spr_<n>") -------------------------

namespace Spr {
// Only sprites with a role have a constant, so the numbering has gaps: 0 to 7, 10, 11, 39, 46 and
// 52 are absent. Those slots still count towards `count`, which is 62 although just 49 sprites are
// named.
enum : int32_t {
    hud_blast = 8,
    bullet_charged = 9,
    // Each highlighted button picture sits one index below its plain one: 12 and 13, 14 and 15, 16
    // and 17, 18 and 19. The settings rows keep the same order at 50 and 51, so stepping from
    // plain to highlighted means subtracting one.
    button_exit_highlighted = 12,
    button_exit = 13,
    button_extras_highlighted = 14,
    button_extras = 15,
    button_play_highlighted = 16,
    button_play = 17,
    button_settings_highlighted = 18,
    button_settings = 19,
    hud_charge = 20,
    // The play objects' own: the six pickups (each looks like its counter's
    // icon), the bullet, the controller, the body's box and the two crates.
    aura_blast = 21,
    // The same identifiers exist in Psys with other values: `Spr::aura_charge` is 22 and
    // `Psys::aura_charge` is 1. Both convert to int32_t, so the compiler accepts one where the
    // other is meant; the prefix is what keeps them apart.
    aura_charge = 22,
    aura_courage = 23,
    aura_dash = 24,
    aura_fury = 25,
    aura_heart = 26,
    hud_courage = 27,
    bullet = 28,
    zindle = 29,
    collision_zindle = 30,
    hud_dash = 31,
    crate_missing = 32,
    crate_wooden = 33,
    hud_fury = 34,
    zindle_dead = 35,
    // The level objects that the runtime draws by their own sprite (chosen
    // slots, see docs/ZINDLE_DATA.md): the dummy, the shield, the teleporters
    // and their arrow, the spawn-in and the roar.
    dummy = 36,
    zindleblast = 37,
    zindleshield = 38,
    hud_hearts = 40,
    hud_kills = 41,
    menu_backdrop = 42,
    // The sprites number the inactive teleporter before the active one, while in Obj the active
    // one comes first (40, against 42). No fixed offset leads from an object index to its sprite
    // index; the pairing is made in kObjects.
    teleporter_inactive = 43,
    teleporter_active = 44,
    rogut_hurt = 45,
    // The step from 45 to 47 is deliberate in effect: index 46 belongs to a sprite without a role.
    // Closing the gap would shift the later constants onto other pictures.
    rogut_cower = 47,
    rogut_chase = 48,
    rogut_spawning = 49,
    settings_row_highlighted = 50,
    settings_row = 51,
    teleporter_arrow = 53,
    soober_calm = 54,
    soober_roar = 55,
    soober_angry = 56,
    // The project's own, after the game's: pictures with their text drawn in
    // and the logos of the intro and the title.
    warning_browser = 57,
    warning_controller = 58,
    logo_intro = 59,
    logo_title = 60,
    title_prompt = 61, // the title's blinking "press" line (its logo sequence)
    count = 62,
};
} // namespace Spr

// ---- sounds -------------------------------------------------------------------------------------

namespace Snd {
// Index of each sound, 0 to 27 without a gap, matching the row positions of kSounds. Names such as
// `console` also occur in Fnt, where they number a different kind of asset.
enum : int32_t {
    aura_pickup = 0,
    console = 1,
    countdown_beep1 = 2,
    countdown_beep2 = 3,
    crate_broken = 4,
    crate_hit = 5,
    rogut_bump = 6,
    mus_quasmidmedia = 7, // the intro jingle, played by the moment function mom_playsound_mus_tovasidmedia
    // The filler constants hold slots that have no role name. They have to stay, since kSounds is
    // checked to be dense: without rows 8 and 9, shield_up would land at position 8 while carrying
    // index 10, and the build would stop.
    filler_8 = 8,
    filler_9 = 9,
    shield_up = 10,
    shield_down = 11,
    blast_launch = 12,
    shot = 13,
    roll_on = 14,
    dash_turn = 15,
    pause_closed = 16,
    pause_opened = 17,
    zindle_death = 18,
    rogut_death = 19,
    rogut_hit = 20,
    menu_confirm = 21,
    menu_move = 22,
    spawn_in_done = 23,
    teleporter_enter = 24,
    crate_gate_open = 25,
    teleporter_open = 26,
    blast_spent = 27,
    count = 28,
};
} // namespace Snd

// ---- fonts --------------------------------------------------------------------------------------

namespace Fnt {
// Index of each font. Slots 0 and 2 are fillers that keep the numbering dense, so that console
// stays 1 and credits stays 3.
enum : int32_t {
    filler_0 = 0,
    console = 1,
    filler_2 = 2,
    credits = 3,
    crate = 4,
    settings_label = 5,
    hud = 6,
    count = 7,
};
} // namespace Fnt

// ---- sequences ----------------------------------------------------------------------------------

namespace Seq {
// Index of each sequence. The menu's sequences are not adjacent (1, 4 and 7), and 2, 5 and 6 are
// fillers, so a menu position can't be turned into a sequence by adding to menu_play.
enum : int32_t {
    intro = 0,
    menu_play = 1,
    filler_2 = 2,
    countdown = 3,
    menu_extras = 4,
    filler_5 = 5,
    filler_6 = 6,
    menu_settings = 7,
    title_logo = 8,
    cursor = 9,
    title_to_menu = 10,
    count = 11,
};
} // namespace Seq

// ---- particle systems ---------------------------------------------------------------------------

namespace Psys {
// Index of each particle system. The six pickup effects take 0 to 5 in the same order as the
// pickup objects 1 to 6, one lower than the object index.
enum : int32_t {
    aura_blast = 0,
    aura_charge = 1,
    aura_courage = 2,
    aura_dash = 3,
    aura_fury = 4,
    aura_heart = 5,
    blast_launch = 6,
    death_bullet = 7, // also the wooden crate's splinters
    death_blast = 8,
    hit = 9,          // crate hit
    rogut_hit = 10,
    rogut_trail = 11,
    count = 12,
};
} // namespace Psys

// ---- tile sets ----------------------------------------------------------------------------------

namespace Tset {
enum : int32_t {
    ts_walls = 0, // the levels' walls
    count = 1,
};
} // namespace Tset

// ---- tables -------------------------------------------------------------------------------------

// An event of an object: its type and subtype as the runtime numbers them and
// the compiled function that answers it.
struct EventEntry {
    // The first two fields are filled by one macro: each ZINDLE_EVENT_ helper expands to two
    // values separated by a comma. Swapping the order of type and subtype here would swap them
    // silently in every row, as both are int32_t.
    int32_t type;
    // The meaning depends on the type. For a collision it is the other object's index, so the
    // bullet's row against obj_dummy holds 21; for the remaining types it is a constant from the
    // kit.
    int32_t subtype;
    // The function's name as text, not a pointer to it, so this header needs no declarations of
    // the compiled event functions.
    std::string_view function;
};

// One object's row. The rows in kObjects are written by position, so a field inserted in the
// middle shifts the values after it; a new field is best added at the end with a default. The
// defaults describe an object that is visible, neither solid nor persistent, and has no sprite or
// events.
struct ObjectEntry {
    int32_t index;
    std::string_view name;
    // -1 stands for no asset. Zero can't serve, because 0 is a real index for sprites and objects
    // alike: a parent of 0 would mean input_controller_object.
    int32_t sprite = -1;
    int32_t mask = -1;
    int32_t parent = -1;
    int32_t depth = 0;
    // Visibility governs drawing only. The cameras, obj_aura and obj_collision_zindle are
    // invisible and still list Step events, which the runtime performs all the same.
    bool visible = true;
    bool solid = false;
    // A persistent instance is carried into the next room rather than removed with the old one.
    // Three rows set this: input_controller_object, obj_console and obj_settings.
    bool persistent = false;
    // A view that owns nothing. It points into the arrays in `detail`, which have static storage
    // and therefore outlive any use of a row; a span made from a local array would dangle. The
    // length comes from the array, so adding a row to an event list needs no count changed here.
    std::span<const EventEntry> events{};
};

// One room's row. Rooms come in two sizes, so the row stores a flag and not a width and height; a
// room of a third size would need a further field. Nine rooms are front-end rooms and four are
// levels.
struct RoomEntry {
    int32_t index;
    std::string_view name;
    bool frontEnd; // 640 x 320; a level is 1280 x 640 (both with view 0: a 640 x 320 camera)
};

// A named asset of the other kinds: its index and name in the game data.
struct AssetEntry {
    // Shared by sprites, sounds, sequences, particle systems and tile sets. Nothing in a row tells
    // its kind; only the table it stands in does.
    int32_t index;
    std::string_view name;
};

// The window is exactly twice the 640 x 320 camera in both directions, so the camera's picture can
// fill it without being stretched out of shape. The level size has the same numbers but is a
// separate constant: changing one must not be taken to change the other.
inline constexpr int32_t kWindowWidth = 1280, kWindowHeight = 640;
inline constexpr int32_t kRoomSpeed = 60;
// Equal to the camera's size, which leaves a front-end room no space to scroll: 640 - 640 = 0
// across and 320 - 320 = 0 down.
inline constexpr int32_t kFrontEndWidth = 640, kFrontEndHeight = 320;
// Twice the camera's size each way, so the camera's left edge can range over 1280 - 640 = 640
// pixels and its top edge over 640 - 320 = 320 pixels while the view stays inside the level.
inline constexpr int32_t kLevelWidth = 1280, kLevelHeight = 640;

namespace detail {
// An event as the game's code defines it (`HVL_EVENT(obj_zindle, KeyPress,
// vk_f5)`): its type, its subtype's value and the compiled function's name
// (HVL_EVENT_NAME) all come from that one form, so no name is written twice.
#define ZINDLE_EVENT(object, event, ...)                                                                     \
    {ZINDLE_EVENT_##event(__VA_ARGS__), HVL_EVENT_NAME(object, event __VA_OPT__(, ) __VA_ARGS__)}
// Each event's type, then its subtype: none, an object, or a constant (or a
// letter, or an alarm) looked up where the kit looks it up.
#define ZINDLE_EVENT_Create() hvl::ev_create, ::hvl::kit::kOnlySubtype
// The helpers without a parameter belong to events that have a single subtype. Giving such an
// event a subtype in a list is a preprocessor error, because the macro takes no argument.
#define ZINDLE_EVENT_PreCreate() hvl::ev_pre_create, ::hvl::kit::kOnlySubtype
#define ZINDLE_EVENT_Destroy() hvl::ev_destroy, ::hvl::kit::kOnlySubtype
// The alarm is named `alarm0` or `alarm1` rather than written as a digit, since `sub` is pasted
// behind `subtypes::` and has to be an identifier there.
#define ZINDLE_EVENT_Alarm(sub) hvl::ev_alarm, ::hvl::kit::subtypes::sub
// The one helper that looks its subtype up in Obj and not in the kit. `ZINDLE_EVENT(obj_bullet,
// Collision, obj_dummy)` gives the pair hvl::ev_collision, Obj::obj_dummy, followed by the
// function's name. A misspelt target therefore fails to compile.
#define ZINDLE_EVENT_Collision(sub) hvl::ev_collision, Obj::sub
#define ZINDLE_EVENT_Step(sub) hvl::ev_step, ::hvl::kit::subtypes::sub
#define ZINDLE_EVENT_Draw(sub) hvl::ev_draw, ::hvl::kit::subtypes::sub
#define ZINDLE_EVENT_Other(sub) hvl::ev_other, ::hvl::kit::subtypes::sub
#define ZINDLE_EVENT_Mouse(sub) hvl::ev_mouse, ::hvl::kit::subtypes::sub
#define ZINDLE_EVENT_KeyPress(sub) hvl::ev_keypress, ::hvl::kit::subtypes::sub

// Begin Step is performed for all instances before any Step event of the same frame, so what this
// object sets there is ready for the Step events of the others. As an ordinary Step it would
// depend on the order of instances. Like the lists after it, the array is inline constexpr: all
// source files that include the header share one copy.
inline constexpr EventEntry kInputControllerEvents[] = {
    ZINDLE_EVENT(input_controller_object, Create),              // Create
    ZINDLE_EVENT(input_controller_object, Step, ev_step_begin), // Begin Step
    ZINDLE_EVENT(input_controller_object, Other, ev_game_end),  // Game End
};

// The front end's screens.
inline constexpr EventEntry kButtonExitEvents[] = {ZINDLE_EVENT(obj_button_exit, Step, ev_step_normal)};
// The menu buttons list no Draw event, so the runtime draws them by the sprite given in their
// kObjects row.
inline constexpr EventEntry kButtonExtrasEvents[] = {ZINDLE_EVENT(obj_button_extras, Step, ev_step_normal)};
inline constexpr EventEntry kButtonPlayEvents[] = {ZINDLE_EVENT(obj_button_play, Step, ev_step_normal)};
inline constexpr EventEntry kButtonSettingsEvents[] = {
    ZINDLE_EVENT(obj_button_settings, Step, ev_step_normal)};
// This object has no sprite in its row and appears through its own Draw GUI event. PreCreate is
// performed before Create, so values set in the first can be relied on in the second.
inline constexpr EventEntry kCursorEvents[] = {
    ZINDLE_EVENT(obj_button_highlighted_mainmenu, PreCreate),
    ZINDLE_EVENT(obj_button_highlighted_mainmenu, Create),
    ZINDLE_EVENT(obj_button_highlighted_mainmenu, Step, ev_step_normal),
    ZINDLE_EVENT(obj_button_highlighted_mainmenu, Draw, ev_gui),
};
inline constexpr EventEntry kCreditsEvents[] = {
    ZINDLE_EVENT(obj_credits, Create),
    ZINDLE_EVENT(obj_credits, Step, ev_step_normal),
    ZINDLE_EVENT(obj_credits, Draw, ev_draw_normal),
};
inline constexpr EventEntry kFullscreenEvents[] = {ZINDLE_EVENT(obj_fullscreen, KeyPress, F)};
inline constexpr EventEntry kInitEvents[] = {ZINDLE_EVENT(obj_init, Create)};
// There is no Draw event here: the logo is shown by the runtime's default drawing, from the
// logo_title sprite in its row. Adding a Draw event would replace that default, and the event
// would then have to draw the sprite itself.
inline constexpr EventEntry kLogoEvents[] = {
    ZINDLE_EVENT(obj_logo, Create),
    ZINDLE_EVENT(obj_logo, Step, ev_step_normal),
};
inline constexpr EventEntry kSeqTovasidmediaEvents[] = {ZINDLE_EVENT(obj_seq_tovasidmedia, Create)};
inline constexpr EventEntry kSettingsButtonEvents[] = {
    ZINDLE_EVENT(obj_settings_button, PreCreate),
    ZINDLE_EVENT(obj_settings_button, Step, ev_step_normal),
};
// The object is persistent, so this Step event goes on being performed after a change of room.
inline constexpr EventEntry kSettingsEvents[] = {ZINDLE_EVENT(obj_settings, Step, ev_step_normal)};
inline constexpr EventEntry kVideoEvents[] = {
    ZINDLE_EVENT(obj_video, PreCreate),
    ZINDLE_EVENT(obj_video, Create),
    ZINDLE_EVENT(obj_video, Alarm, alarm0),
    ZINDLE_EVENT(obj_video, Other, ev_async_social), // the video player's reports
    ZINDLE_EVENT(obj_video, Draw, ev_draw_normal),
};
inline constexpr EventEntry kWarningBrowserEvents[] = {
    ZINDLE_EVENT(obj_warning_browser, Create),
    ZINDLE_EVENT(obj_warning_browser, Mouse, ev_left_press),
};
inline constexpr EventEntry kWarningControllerEvents[] = {
    ZINDLE_EVENT(obj_warning_controller, Create),
    ZINDLE_EVENT(obj_warning_controller, Step, ev_step_normal),
};

// The level's objects.
#define ZINDLE_PICKUP_EVENTS(object)                                                                         \
    ZINDLE_EVENT(object, Create), ZINDLE_EVENT(object, Alarm, alarm0),                                       \
        ZINDLE_EVENT(object, Collision, obj_collision_zindle), ZINDLE_EVENT(object, Draw, ev_draw_normal)
// The macro expands to four rows (Create, Alarm 0, Collision with obj_collision_zindle, Draw) and
// puts the object's name into each function name, so the pickups can't drift apart in which events
// they answer.
inline constexpr EventEntry kAuraBlastEvents[] = {ZINDLE_PICKUP_EVENTS(obj_aura_blast)};
inline constexpr EventEntry kAuraChargeEvents[] = {ZINDLE_PICKUP_EVENTS(obj_aura_charge)};
// Written out because this pickup has only two of the four events. The macro would add Create and
// Alarm 0 rows, and a list may name only events whose compiled code is linked.
inline constexpr EventEntry kAuraCourageEvents[] = {
    ZINDLE_EVENT(obj_aura_courage, Collision, obj_collision_zindle),
    ZINDLE_EVENT(obj_aura_courage, Draw, ev_draw_normal),
};
inline constexpr EventEntry kAuraDashEvents[] = {ZINDLE_PICKUP_EVENTS(obj_aura_dash)};
inline constexpr EventEntry kAuraFuryEvents[] = {ZINDLE_PICKUP_EVENTS(obj_aura_fury)};
inline constexpr EventEntry kAuraHeartEvents[] = {ZINDLE_PICKUP_EVENTS(obj_aura_heart)};
// Not a base for the six pickups, despite the name they share: their rows have parent -1, so none
// of them inherits these events.
inline constexpr EventEntry kAuraEvents[] = {
    ZINDLE_EVENT(obj_aura, Create),
    ZINDLE_EVENT(obj_aura, Step, ev_step_normal),
};
// The bullet answers its own hits on four kinds of target. For the wooden crate both sides have a
// handler, this one and the crate's Collision with obj_bullet, so a change to what happens on that
// contact has to consider both functions. The outside event covers a bullet that leaves the room
// without hitting anything.
inline constexpr EventEntry kBulletEvents[] = {
    ZINDLE_EVENT(obj_bullet, Create),
    ZINDLE_EVENT(obj_bullet, Collision, obj_rogut_regular),
    ZINDLE_EVENT(obj_bullet, Collision, obj_dummy),
    ZINDLE_EVENT(obj_bullet, Collision, obj_crate_wooden),
    ZINDLE_EVENT(obj_bullet, Collision, obj_soober),
    ZINDLE_EVENT(obj_bullet, Other, ev_outside),
};
inline constexpr EventEntry kCameraNocharEvents[] = {
    ZINDLE_EVENT(obj_camera_nochar, PreCreate),
    ZINDLE_EVENT(obj_camera_nochar, Create),
    ZINDLE_EVENT(obj_camera_nochar, Step, ev_step_normal),
};
inline constexpr EventEntry kCameraEvents[] = {
    ZINDLE_EVENT(obj_camera, Create),
    ZINDLE_EVENT(obj_camera, Step, ev_step_normal),
};
// This invisible box stands in for the player in collisions: pickups, the wooden crate, enemies
// and the active teleporter name it in their Collision rows, and no list names obj_zindle. A new
// object that should react to the player's touch has to collide with this one.
inline constexpr EventEntry kCollisionZindleEvents[] = {
    ZINDLE_EVENT(obj_collision_zindle, PreCreate),
    ZINDLE_EVENT(obj_collision_zindle, Create),
    ZINDLE_EVENT(obj_collision_zindle, Step, ev_step_normal),
    ZINDLE_EVENT(obj_collision_zindle, Alarm, alarm0),
    ZINDLE_EVENT(obj_collision_zindle, Alarm, alarm1),
};
inline constexpr EventEntry kCrateMissingEvents[] = {
    ZINDLE_EVENT(obj_crate_missing, PreCreate),
    ZINDLE_EVENT(obj_crate_missing, Create),
    ZINDLE_EVENT(obj_crate_missing, Step, ev_step_normal),
    ZINDLE_EVENT(obj_crate_missing, Draw, ev_draw_normal),
};
inline constexpr EventEntry kCrateWoodenEvents[] = {
    ZINDLE_EVENT(obj_crate_wooden, Create),
    ZINDLE_EVENT(obj_crate_wooden, Step, ev_step_normal),
    ZINDLE_EVENT(obj_crate_wooden, Collision, obj_bullet),
    ZINDLE_EVENT(obj_crate_wooden, Collision, obj_collision_zindle),
};
// Drawn in the GUI pass, whose coordinates don't follow the camera, so the display stays in place
// while a level scrolls.
inline constexpr EventEntry kHudEvents[] = {ZINDLE_EVENT(obj_hud, Draw, ev_gui)};
inline constexpr EventEntry kHudKillEvents[] = {ZINDLE_EVENT(obj_hud_kill, Step, ev_step_normal)};
// The dummy has no Collision rows of its own. Contact with a bullet or a blast is handled by the
// projectile's event.
inline constexpr EventEntry kDummyEvents[] = {
    ZINDLE_EVENT(obj_dummy, Create),
    ZINDLE_EVENT(obj_dummy, Alarm, alarm0),
};
// There is no Collision row here, because contact is detected by obj_collision_zindle. Removing
// that object would leave this one untouched by pickups and enemies.
inline constexpr EventEntry kZindleEvents[] = {
    ZINDLE_EVENT(obj_zindle, Create),
    ZINDLE_EVENT(obj_zindle, Step, ev_step_normal),
    ZINDLE_EVENT(obj_zindle, Alarm, alarm0),
    ZINDLE_EVENT(obj_zindle, KeyPress, vk_f5),
    ZINDLE_EVENT(obj_zindle, KeyPress, N),
};
// The blast's Collision with an enemy performs the enemy's User Defined 1.
inline constexpr EventEntry kZindleblastEvents[] = {
    ZINDLE_EVENT(obj_zindleblast, Create),
    ZINDLE_EVENT(obj_zindleblast, Step, ev_step_normal),
    ZINDLE_EVENT(obj_zindleblast, Collision, obj_rogut_regular),
    ZINDLE_EVENT(obj_zindleblast, Collision, obj_dummy),
    ZINDLE_EVENT(obj_zindleblast, Other, ev_outside),
};
// End Step comes after the Step events of all instances in the frame, so the pause logic sees the
// frame's finished state. Draw GUI keeps its picture independent of the camera.
inline constexpr EventEntry kPauseEvents[] = {
    ZINDLE_EVENT(obj_pause, Create),
    ZINDLE_EVENT(obj_pause, Step, ev_step_end),
    ZINDLE_EVENT(obj_pause, Draw, ev_gui),
};
inline constexpr EventEntry kSooberRoarThingEvents[] = {
    ZINDLE_EVENT(obj_soober_roar_thing, Create),
    ZINDLE_EVENT(obj_soober_roar_thing, Alarm, alarm0),
    ZINDLE_EVENT(obj_soober_roar_thing, Collision, obj_collision_zindle),
};
// Of the two projectiles only the bullet has a Collision row for this enemy. The blast names
// obj_rogut_regular and obj_dummy, and with no parents set, neither of those rows extends to
// obj_soober.
inline constexpr EventEntry kSooberEvents[] = {
    ZINDLE_EVENT(obj_soober, Create),
    ZINDLE_EVENT(obj_soober, Step, ev_step_normal),
    ZINDLE_EVENT(obj_soober, Alarm, alarm0),
    ZINDLE_EVENT(obj_soober, Collision, obj_collision_zindle),
};
// Only the active teleporter has a Collision row. The inactive one further down has Step alone, so
// touching it performs nothing.
inline constexpr EventEntry kTeleporterActiveEvents[] = {
    ZINDLE_EVENT(obj_teleporter_active, Step, ev_step_normal),
    ZINDLE_EVENT(obj_teleporter_active, Collision, obj_collision_zindle),
};
inline constexpr EventEntry kTeleporterArrowEvents[] = {
    ZINDLE_EVENT(obj_teleporter_arrow, Create),
    ZINDLE_EVENT(obj_teleporter_arrow, Step, ev_step_normal),
};
inline constexpr EventEntry kTeleporterInactiveEvents[] = {
    ZINDLE_EVENT(obj_teleporter_inactive, Step, ev_step_normal)};
// Destroy is performed when the instance is destroyed, whatever code does it, which makes it the
// single place for work at the shield's end. Contact with an enemy is handled on the other side,
// in obj_rogut_regular's Collision with obj_zindleshield.
inline constexpr EventEntry kZindleshieldEvents[] = {
    ZINDLE_EVENT(obj_zindleshield, Create),
    ZINDLE_EVENT(obj_zindleshield, Destroy),
    ZINDLE_EVENT(obj_zindleshield, Alarm, alarm0),
    ZINDLE_EVENT(obj_zindleshield, Step, ev_step_normal),
};
// Hit and kill by a bullet or a blast are User Defined 0 and 1, which the
// projectile's own Collision event performs: the enemy has no Collision
// event with either.
inline constexpr EventEntry kRogutRegularEvents[] = {
    ZINDLE_EVENT(obj_rogut_regular, Create),
    ZINDLE_EVENT(obj_rogut_regular, Alarm, alarm0),
    ZINDLE_EVENT(obj_rogut_regular, Alarm, alarm1),
    ZINDLE_EVENT(obj_rogut_regular, Step, ev_step_normal),
    ZINDLE_EVENT(obj_rogut_regular, Collision, obj_collision_zindle),
    ZINDLE_EVENT(obj_rogut_regular, Collision, obj_rogut_regular),
    ZINDLE_EVENT(obj_rogut_regular, Collision, obj_zindleshield),
    ZINDLE_EVENT(obj_rogut_regular, Other, ev_user0),
    ZINDLE_EVENT(obj_rogut_regular, Other, ev_user1),
};
// An enemy still spawning can be touched by the player's box but has no User Defined events, and
// neither projectile lists it. Since it isn't a child of obj_rogut_regular, the projectile rows
// for that object don't reach it either.
inline constexpr EventEntry kRogutSpawningEvents[] = {
    ZINDLE_EVENT(obj_rogut_spawning, Create),
    ZINDLE_EVENT(obj_rogut_spawning, Step, ev_step_normal),
    ZINDLE_EVENT(obj_rogut_spawning, Collision, obj_collision_zindle),
};
inline constexpr EventEntry kSpawnerEvents[] = {
    ZINDLE_EVENT(obj_spawner, PreCreate),
    ZINDLE_EVENT(obj_spawner, Create),
    ZINDLE_EVENT(obj_spawner, Alarm, alarm0),
};
#undef ZINDLE_PICKUP_EVENTS

// The User Defined events are not performed by the runtime on its own; they run when code asks for
// them, which lets the console use them as subroutines. The rows below them answer drawing and the
// key that the runtime reports.
inline constexpr EventEntry kConsoleEvents[] = {
    ZINDLE_EVENT(obj_console, Create),            // Create
    ZINDLE_EVENT(obj_console, Step, ev_step_begin),  // Begin Step
    ZINDLE_EVENT(obj_console, Step, ev_step_normal), // Step
    ZINDLE_EVENT(obj_console, Other, ev_user0),      // User Defined 0: the interpreter
    ZINDLE_EVENT(obj_console, Other, ev_user1),      // User Defined 1: post a message
    ZINDLE_EVENT(obj_console, Other, ev_user2),      // User Defined 2: second-word candidates
    ZINDLE_EVENT(obj_console, Other, ev_user3),      // User Defined 3: third-word candidates
    ZINDLE_EVENT(obj_console, Draw, ev_gui),         // Draw GUI
    ZINDLE_EVENT(obj_console, KeyPress, vk_f1),      // Key Press F1
};
#undef ZINDLE_EVENT_KeyPress
#undef ZINDLE_EVENT_Mouse
#undef ZINDLE_EVENT_Other
#undef ZINDLE_EVENT_Draw
#undef ZINDLE_EVENT_Step
#undef ZINDLE_EVENT_Collision
#undef ZINDLE_EVENT_Alarm
#undef ZINDLE_EVENT_Destroy
#undef ZINDLE_EVENT_PreCreate
#undef ZINDLE_EVENT_Create
#undef ZINDLE_EVENT
} // namespace detail

// One row for each Obj constant, in index order, so `kObjects[Obj::obj_bullet]` is the bullet's
// row. The values after the name are sprite, mask, parent, depth, visible, solid, persistent and
// events. No row sets a mask, a parent, a depth or solidity. obj_picture gives index and name
// alone and takes the defaults for the rest. The sprite is the one an instance starts with:
// obj_rogut_regular starts with rogut_chase, though hurt and cower pictures exist too.
inline constexpr ObjectEntry kObjects[] = {
    {Obj::input_controller_object, "input_controller_object", -1, -1, -1, 0, true, false, true,
     detail::kInputControllerEvents},
    {Obj::obj_aura_blast, "obj_aura_blast", Spr::aura_blast, -1, -1, 0, true, false, false,
     detail::kAuraBlastEvents},
    {Obj::obj_aura_charge, "obj_aura_charge", Spr::aura_charge, -1, -1, 0, true, false, false,
     detail::kAuraChargeEvents},
    {Obj::obj_aura_courage, "obj_aura_courage", Spr::aura_courage, -1, -1, 0, true, false, false,
     detail::kAuraCourageEvents},
    {Obj::obj_aura_dash, "obj_aura_dash", Spr::aura_dash, -1, -1, 0, true, false, false,
     detail::kAuraDashEvents},
    {Obj::obj_aura_fury, "obj_aura_fury", Spr::aura_fury, -1, -1, 0, true, false, false,
     detail::kAuraFuryEvents},
    {Obj::obj_aura_heart, "obj_aura_heart", Spr::aura_heart, -1, -1, 0, true, false, false,
     detail::kAuraHeartEvents},
    {Obj::obj_aura, "obj_aura", -1, -1, -1, 0, false, false, false, detail::kAuraEvents},
    {Obj::obj_bullet, "obj_bullet", Spr::bullet, -1, -1, 0, true, false, false, detail::kBulletEvents},
    {Obj::obj_button_exit, "obj_button_exit", Spr::button_exit, -1, -1, 0, true, false, false,
     detail::kButtonExitEvents},
    {Obj::obj_button_extras, "obj_button_extras", Spr::button_extras, -1, -1, 0, true, false, false,
     detail::kButtonExtrasEvents},
    {Obj::obj_button_highlighted_mainmenu, "obj_button_highlighted_mainmenu", -1, -1, -1, 0, true, false, false,
     detail::kCursorEvents},
    {Obj::obj_button_play, "obj_button_play", Spr::button_play, -1, -1, 0, true, false, false,
     detail::kButtonPlayEvents},
    {Obj::obj_button_settings, "obj_button_settings", Spr::button_settings, -1, -1, 0, true, false, false,
     detail::kButtonSettingsEvents},
    {Obj::obj_camera_nochar, "obj_camera_nochar", -1, -1, -1, 0, false, false, false, detail::kCameraNocharEvents},
    {Obj::obj_camera, "obj_camera", -1, -1, -1, 0, false, false, false, detail::kCameraEvents},
    {Obj::obj_collision_zindle, "obj_collision_zindle", Spr::collision_zindle, -1, -1, 0, false, false, false,
     detail::kCollisionZindleEvents},
    {Obj::obj_console, "obj_console", -1, -1, -1, 0, true, false, true, detail::kConsoleEvents},
    {Obj::obj_crate_missing, "obj_crate_missing", Spr::crate_missing, -1, -1, 0, true, false, false,
     detail::kCrateMissingEvents},
    {Obj::obj_crate_wooden, "obj_crate_wooden", Spr::crate_wooden, -1, -1, 0, true, false, false,
     detail::kCrateWoodenEvents},
    {Obj::obj_credits, "obj_credits", -1, -1, -1, 0, true, false, false, detail::kCreditsEvents},
    {Obj::obj_dummy, "obj_dummy", Spr::dummy, -1, -1, 0, true, false, false, detail::kDummyEvents},
    {Obj::obj_fullscreen, "obj_fullscreen", -1, -1, -1, 0, true, false, false, detail::kFullscreenEvents},
    {Obj::obj_picture, "obj_picture"},
    {Obj::obj_zindle, "obj_zindle", Spr::zindle, -1, -1, 0, true, false, false, detail::kZindleEvents},
    {Obj::obj_zindleblast, "obj_zindleblast", Spr::zindleblast, -1, -1, 0, true, false, false,
     detail::kZindleblastEvents},
    {Obj::obj_zindleshield, "obj_zindleshield", Spr::zindleshield, -1, -1, 0, true, false, false,
     detail::kZindleshieldEvents},
    {Obj::obj_hud_kill, "obj_hud_kill", -1, -1, -1, 0, true, false, false, detail::kHudKillEvents},
    {Obj::obj_hud, "obj_hud", -1, -1, -1, 0, true, false, false, detail::kHudEvents},
    {Obj::obj_init, "obj_init", -1, -1, -1, 0, true, false, false, detail::kInitEvents},
    {Obj::obj_logo, "obj_logo", Spr::logo_title, -1, -1, 0, true, false, false, detail::kLogoEvents},
    {Obj::obj_pause, "obj_pause", -1, -1, -1, 0, true, false, false, detail::kPauseEvents},
    {Obj::obj_rogut_regular, "obj_rogut_regular", Spr::rogut_chase, -1, -1, 0, true, false, false,
     detail::kRogutRegularEvents},
    {Obj::obj_rogut_spawning, "obj_rogut_spawning", Spr::rogut_spawning, -1, -1, 0, true, false, false,
     detail::kRogutSpawningEvents},
    {Obj::obj_seq_tovasidmedia, "obj_seq_tovasidmedia", -1, -1, -1, 0, true, false, false,
     detail::kSeqTovasidmediaEvents},
    {Obj::obj_settings_button, "obj_settings_button", Spr::settings_row, -1, -1, 0, true, false, false,
     detail::kSettingsButtonEvents},
    {Obj::obj_settings, "obj_settings", -1, -1, -1, 0, true, false, true, detail::kSettingsEvents},
    {Obj::obj_soober_roar_thing, "obj_soober_roar_thing", Spr::soober_roar, -1, -1, 0, true, false, false,
     detail::kSooberRoarThingEvents},
    {Obj::obj_soober, "obj_soober", Spr::soober_calm, -1, -1, 0, true, false, false, detail::kSooberEvents},
    {Obj::obj_spawner, "obj_spawner", -1, -1, -1, 0, true, false, false, detail::kSpawnerEvents},
    {Obj::obj_teleporter_active, "obj_teleporter_active", Spr::teleporter_active, -1, -1, 0, true, false, false,
     detail::kTeleporterActiveEvents},
    {Obj::obj_teleporter_arrow, "obj_teleporter_arrow", Spr::teleporter_arrow, -1, -1, 0, true, false, false,
     detail::kTeleporterArrowEvents},
    {Obj::obj_teleporter_inactive, "obj_teleporter_inactive", Spr::teleporter_inactive, -1, -1, 0, true, false,
     false,
     detail::kTeleporterInactiveEvents},
    {Obj::obj_video, "obj_video", -1, -1, -1, 0, true, false, false, detail::kVideoEvents},
    {Obj::obj_warning_browser, "obj_warning_browser", -1, -1, -1, 0, true, false, false,
     detail::kWarningBrowserEvents},
    {Obj::obj_warning_controller, "obj_warning_controller", -1, -1, -1, 0, true, false, false,
     detail::kWarningControllerEvents},
};

// In index order, not in order of play; kRoomOrder below holds that. A new room needs a row here
// and a place there, and both are checked against Room::count.
inline constexpr RoomEntry kRooms[] = {
    {Room::rm_init, "rm_init", true},
    {Room::rm_warning_browser, "rm_warning_browser", true},
    {Room::rm_warning_controller, "rm_warning_controller", true},
    {Room::rm_title, "rm_title", true},
    {Room::rm_menu_home, "rm_menu_home", true},
    {Room::rm_lvl_1_1, "rm_lvl_1_1", false},
    {Room::rm_lvl_1_2, "rm_lvl_1_2", false},
    {Room::rm_lvl_1_3, "rm_lvl_1_3", false},
    {Room::rm_credits, "rm_credits", true},
    {Room::rm_lvl_test, "rm_lvl_test", false},
    {Room::rm_settings, "rm_settings", true},
    {Room::rm_video, "rm_video", true},
    {Room::rm_intro, "rm_intro", true},
};

// The title's transition leads to the menu, the test level to the first
// level, the last level to the credits.
inline constexpr int32_t kRoomOrder[] = {
    Room::rm_init,     Room::rm_warning_browser, Room::rm_warning_controller, Room::rm_video, Room::rm_intro,
    Room::rm_title,    Room::rm_menu_home,       Room::rm_lvl_test,           Room::rm_lvl_1_1, Room::rm_lvl_1_2,
    Room::rm_lvl_1_3,  Room::rm_credits,         Room::rm_settings,
};

// Sprites with a role; every other index up to Spr::count is "spr_<n>".
inline constexpr AssetEntry kNamedSprites[] = {
    {Spr::hud_blast, "spr_hud_blast"},
    {Spr::bullet_charged, "spr_bullet_charged"},
    {Spr::button_exit_highlighted, "spr_button_exit_highlighted"},
    {Spr::button_exit, "spr_button_exit"},
    {Spr::button_extras_highlighted, "spr_button_extras_highlighted"},
    {Spr::button_extras, "spr_button_extras"},
    {Spr::button_play_highlighted, "spr_button_play_highlighted"},
    {Spr::button_play, "spr_button_play"},
    {Spr::button_settings_highlighted, "spr_button_settings_highlighted"},
    {Spr::button_settings, "spr_button_settings"},
    {Spr::hud_charge, "spr_hud_charge"},
    {Spr::aura_blast, "spr_aura_blast"},
    {Spr::aura_charge, "spr_aura_charge"},
    {Spr::aura_courage, "spr_aura_courage"},
    {Spr::aura_dash, "spr_aura_dash"},
    {Spr::aura_fury, "spr_aura_fury"},
    {Spr::aura_heart, "spr_aura_heart"},
    {Spr::hud_courage, "spr_hud_courage"},
    {Spr::bullet, "spr_bullet"},
    {Spr::zindle, "spr_zindle"},
    {Spr::collision_zindle, "spr_collision_zindle"},
    {Spr::hud_dash, "spr_hud_dash"},
    {Spr::crate_missing, "spr_crate_missing"},
    {Spr::crate_wooden, "spr_crate_wooden"},
    {Spr::hud_fury, "spr_hud_fury"},
    {Spr::zindle_dead, "spr_zindle_dead"},
    {Spr::dummy, "spr_dummy"},
    {Spr::zindleblast, "spr_zindleblast"},
    {Spr::zindleshield, "spr_zindleshield"},
    {Spr::hud_hearts, "spr_hud_hearts"},
    {Spr::hud_kills, "spr_hud_kills"},
    {Spr::menu_backdrop, "spr_menu_backdrop"},
    {Spr::teleporter_inactive, "spr_teleporter_inactive"},
    {Spr::teleporter_active, "spr_teleporter_active"},
    {Spr::rogut_hurt, "spr_rogut_hurt"},
    {Spr::rogut_cower, "spr_rogut_cower"},
    {Spr::rogut_chase, "spr_rogut_chase"},
    {Spr::rogut_spawning, "spr_rogut_spawning"},
    {Spr::settings_row_highlighted, "spr_settings_row_highlighted"},
    {Spr::settings_row, "spr_settings_row"},
    {Spr::teleporter_arrow, "spr_teleporter_arrow"},
    {Spr::soober_calm, "spr_soober_calm"},
    {Spr::soober_roar, "spr_soober_roar"},
    {Spr::soober_angry, "spr_soober_angry"},
    {Spr::warning_browser, "spr_warning_browser"},
    {Spr::warning_controller, "spr_warning_controller"},
    {Spr::logo_intro, "spr_logo_intro"},
    {Spr::logo_title, "spr_logo_title"},
    {Spr::title_prompt, "spr_title_prompt"},
};

// Dense and in index order. The names are written out and not built from the constants, and one
// departs from the pattern: mus_quasmidmedia has no snd_ prefix.
inline constexpr AssetEntry kSounds[] = {
    {Snd::aura_pickup, "snd_aura_pickup"},
    {Snd::console, "snd_console"},
    {Snd::countdown_beep1, "snd_countdown_beep1"},
    {Snd::countdown_beep2, "snd_countdown_beep2"},
    {Snd::crate_broken, "snd_crate_broken"},
    {Snd::crate_hit, "snd_crate_hit"},
    {Snd::rogut_bump, "snd_rogut_bump"},
    {Snd::mus_quasmidmedia, "mus_quasmidmedia"},
    {Snd::filler_8, "snd_8"},
    {Snd::filler_9, "snd_9"},
    {Snd::shield_up, "snd_shield_up"},
    {Snd::shield_down, "snd_shield_down"},
    {Snd::blast_launch, "snd_blast_launch"},
    {Snd::shot, "snd_shot"},
    {Snd::roll_on, "snd_roll_on"},
    {Snd::dash_turn, "snd_dash_turn"},
    {Snd::pause_closed, "snd_pause_closed"},
    {Snd::pause_opened, "snd_pause_opened"},
    {Snd::zindle_death, "snd_zindle_death"},
    {Snd::rogut_death, "snd_rogut_death"},
    {Snd::rogut_hit, "snd_rogut_hit"},
    {Snd::menu_confirm, "snd_menu_confirm"},
    {Snd::menu_move, "snd_menu_move"},
    {Snd::spawn_in_done, "snd_spawn_in_done"},
    {Snd::teleporter_enter, "snd_teleporter_enter"},
    {Snd::crate_gate_open, "snd_crate_gate_open"},
    {Snd::teleporter_open, "snd_teleporter_open"},
    {Snd::blast_spent, "snd_blast_spent"},
};

// A font: face and pixel size (the generator rasterises them).
struct FontEntry {
    // Fonts need more than an index and a name, so they have their own row type. It keeps the
    // field name `index`, which the order check reads from whatever row type it is given.
    int32_t index;
    std::string_view name;
    std::string_view face;
    // Measured in pixels, so the value is independent of any screen resolution setting in points.
    int32_t size;
};

// The two filler rows carry a real face and size, so that each slot describes a font that can be
// made.
inline constexpr FontEntry kFonts[] = {
    {Fnt::filler_0, "fnt_0", "DejaVu Sans", 12},
    {Fnt::console, "fnt_console", "DejaVu Sans Mono", 16},
    {Fnt::filler_2, "fnt_2", "DejaVu Sans", 12},
    {Fnt::credits, "fnt_credits", "DejaVu Sans", 20},
    {Fnt::crate, "fnt_crate", "DejaVu Sans Bold", 14},
    {Fnt::settings_label, "fnt_settings_label", "DejaVu Sans", 18},
    {Fnt::hud, "fnt_hud", "DejaVu Sans Bold", 16},
};

// Position equals index, fillers included. A sequence inserted in the middle would have to
// renumber the Seq constants after it, so new ones go at the end, before `count`.
inline constexpr AssetEntry kSequences[] = {
    {Seq::intro, "seq_intro"},
    {Seq::menu_play, "seq_menu_play"},
    {Seq::filler_2, "seq_2"},
    {Seq::countdown, "seq_countdown"},
    {Seq::menu_extras, "seq_menu_extras"},
    {Seq::filler_5, "seq_5"},
    {Seq::filler_6, "seq_6"},
    {Seq::menu_settings, "seq_menu_settings"},
    {Seq::title_logo, "seq_title_logo"},
    {Seq::cursor, "seq_cursor"},
    {Seq::title_to_menu, "seq_title_to_menu"},
};

// `hit` and `rogut_hit` are separate systems, at 9 and 10: the first is for crates.
inline constexpr AssetEntry kParticleSystems[] = {
    {Psys::aura_blast, "ps_aura_blast"},
    {Psys::aura_charge, "ps_aura_charge"},
    {Psys::aura_courage, "ps_aura_courage"},
    {Psys::aura_dash, "ps_aura_dash"},
    {Psys::aura_fury, "ps_aura_fury"},
    {Psys::aura_heart, "ps_aura_heart"},
    {Psys::blast_launch, "ps_blast_launch"},
    {Psys::death_bullet, "ps_death_bullet"},
    {Psys::death_blast, "ps_death_blast"},
    {Psys::hit, "ps_hit"},
    {Psys::rogut_hit, "ps_rogut_hit"},
    {Psys::rogut_trail, "ps_rogut_trail"},
};

inline constexpr AssetEntry kTileSets[] = {
    {Tset::ts_walls, "ts_walls"},
};

// ---- the tables agree with the constants -------------------------------------------------------

namespace detail {
// Tells whether a table has exactly `count` rows and each row's index equals its position. The
// array is taken by reference so that N is deduced from it; as a plain pointer parameter its
// length would be lost. Position and index agreeing also rules out duplicates, since one index
// can't equal two positions.
template <class T, size_t N>
constexpr bool IndexedInOrder(const T (&table)[N], int32_t count)
{
    // A missing row at the end would pass the loop, which only looks at rows that exist. With 27
    // sounds instead of 28 all positions could agree, and only this comparison fails.
    if (static_cast<int32_t>(N) != count) return false;
    // Swapping rows 3 and 4 of kSounds gives index 4 at position 3, so the result is false at i =
    // 3.
    for (size_t i = 0; i < N; ++i)
        if (table[i].index != static_cast<int32_t>(i)) return false;
    return true;
}
// Tells whether kRoomOrder names each room once. The indices can't be compared with positions
// here, because the order differs from the numbering by design.
constexpr bool RoomOrderIsAPermutation()
{
    // The braces set all flags to false. The function runs at compile time, where reading an
    // uninitialised flag would not be a constant expression.
    bool seen[Room::count] = {};
    for (int32_t r : kRoomOrder) {
        // The range tests must come before `seen[r]`: the `||` stops at the first true part, so an
        // index of -1 or 13 returns false without touching the array.
        if (r < 0 || r >= Room::count || seen[r]) return false;
        seen[r] = true;
    }
    // The loop has shown the entries to be distinct and within 0 to 12; thirteen such entries must
    // cover all the rooms. Without the length test, an order that leaves a room out would pass.
    return std::size(kRoomOrder) == static_cast<size_t>(Room::count);
}
} // namespace detail

// These checks cost nothing at run time and stop the build of any source file that includes the
// header while a table and its constants disagree. kNamedSprites has no check of this kind because
// its indices have gaps: hud_blast, index 8, is its row 0. A new sprite constant therefore needs
// its row added by hand, and a sprite is found there by comparing indices, not by subscript.
static_assert(detail::IndexedInOrder(kObjects, Obj::count));
static_assert(detail::IndexedInOrder(kRooms, Room::count));
static_assert(detail::IndexedInOrder(kSounds, Snd::count));
static_assert(detail::IndexedInOrder(kFonts, Fnt::count));
static_assert(detail::IndexedInOrder(kSequences, Seq::count));
static_assert(detail::IndexedInOrder(kParticleSystems, Psys::count));
static_assert(detail::IndexedInOrder(kTileSets, Tset::count));
// Covers kRoomOrder alone; the rows of kRooms are checked separately above. A room added to the
// enum and to kRooms but left out of the order is caught here.
static_assert(detail::RoomOrderIsAPermutation());

} // namespace zindle
