// Event numbering, the 64-bit keys of the event tables, and the event-name
// formatter of error messages.
#pragma once

#include <cstdint>

enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
    // A timeline moment runs with this type; no table holds it.
    EVENT_TIMELINE_MOMENT = 100000,
};

// Step subtypes.
enum : int32_t { EVENT_STEP_NORMAL = 0, EVENT_STEP_BEGIN = 1, EVENT_STEP_END = 2 };

// Other subtypes.
enum : int32_t {
    EVENT_OTHER_OUTSIDE = 0,
    EVENT_OTHER_BOUNDARY = 1,
    EVENT_OTHER_GAME_START = 2,
    EVENT_OTHER_GAME_END = 3,
    EVENT_OTHER_ROOM_START = 4,
    EVENT_OTHER_ROOM_END = 5,
    EVENT_OTHER_NO_MORE_LIVES = 6,
    EVENT_OTHER_ANIMATION_END = 7,
    EVENT_OTHER_END_OF_PATH = 8,
    EVENT_OTHER_NO_MORE_HEALTH = 9,
    EVENT_OTHER_USER0 = 10, // to 25: User Defined 0 to 15
    EVENT_OTHER_CLOSE_BUTTON = 30,
    EVENT_OTHER_OUTSIDE_VIEW0 = 40,  // to 47
    EVENT_OTHER_BOUNDARY_VIEW0 = 50, // to 57
    EVENT_OTHER_ANIMATION_UPDATE = 58,
    EVENT_OTHER_ANIMATION_EVENT = 59,
    EVENT_OTHER_ASYNC_IMAGE_LOADED = 60,
    EVENT_OTHER_ASYNC_SOUND_LOADED = 61,
    EVENT_OTHER_ASYNC_HTTP = 62,
    EVENT_OTHER_ASYNC_DIALOG = 63,
    EVENT_OTHER_ASYNC_CLOUD = 67,
    EVENT_OTHER_ASYNC_NETWORKING = 68,
    EVENT_OTHER_ASYNC_STEAM = 69,
    EVENT_OTHER_ASYNC_SOCIAL = 70,
    EVENT_OTHER_ASYNC_PUSH = 71,
    EVENT_OTHER_ASYNC_SAVE_LOAD = 72,
    EVENT_OTHER_ASYNC_AUDIO_RECORDING = 73,
    EVENT_OTHER_ASYNC_AUDIO_PLAYBACK = 74,
    EVENT_OTHER_ASYNC_SYSTEM = 75,
    EVENT_OTHER_BROADCAST_MESSAGE = 76,
    EVENT_OTHER_ASYNC_AUDIO_PLAYBACK_ENDED = 80,
};

// Draw subtypes the renderer sends.
enum : int32_t {
    EVENT_DRAW_NORMAL = 0,
    EVENT_DRAW_GUI = 64,
    EVENT_DRAW_RESIZE = 65,
    EVENT_DRAW_BEGIN = 72,
    EVENT_DRAW_END = 73,
    EVENT_DRAW_GUI_BEGIN = 74,
    EVENT_DRAW_GUI_END = 75,
    EVENT_DRAW_PRE = 76,
    EVENT_DRAW_POST = 77,
};

// The event-table key: type << 32 | subtype (the subtype's 32 bits as they are).
constexpr int64_t Event_Key(int32_t type, int32_t subtype)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
                                static_cast<uint32_t>(subtype));
}

// Readable text of an event, for error messages. The text lives in one shared
// 512-byte buffer that the next call overwrites.
const char* Event_GetName(int32_t type, int32_t subtype);
// Readable name of a key code, in one shared 64-byte buffer.
const char* Key_GetName(int32_t key);
