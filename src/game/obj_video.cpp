// objects/obj_video: the video screen. It plays "test.mp4" once (the name is
// opened through the file sandbox: the game's folder, then the save area) and
// moves on when the video ends.
//
// A file that is missing or cannot be played sends no video event, so Create
// also sets alarm 0 to three seconds: "video_start" clears it, and the alarm
// closes the video and moves on. A video that plays runs to its end.
#include "game/front_end.h"

namespace
{
constexpr int32_t kNoVideoSteps = 180;
constexpr int32_t kAlarmOff = -1;
} // namespace

// event_inherited();
// video_filename = "test.mp4";
HVL_EVENT(obj_video, PreCreate)
{
    HVL_CALL(event_inherited);
    hvl::Set(self, HVL_VAR("video_filename"), HVL_STR("test.mp4"));
    return result;
}

// video_open(video_filename);
// video_enable_loop(false);
// alarm[0] = 180;
HVL_EVENT(obj_video, Create)
{
    HVL_CALL(video_open, hvl::Get(self, HVL_VAR("video_filename")));
    HVL_CALL(video_enable_loop, false);
    hvl::SetElement(self, HVL_VAR("alarm"), 0, kNoVideoSteps);
    return result;
}

// Asynchronous event 70, the video player's reports:
// var _type = async_load[? "type"];
// if (_type == "video_start") alarm[0] = -1;
// else if (_type == "video_end") { video_close(); room_goto_next(); }
HVL_EVENT(obj_video, Other, ev_async_social)
{
    const hvl::Value type =
        HVL_CALL(ds_map_find_value, hvl::Get(self, HVL_VAR("async_load")), HVL_STR("type"));
    if (hvl::Eq(type, HVL_STR("video_start"))) {
        hvl::SetElement(self, HVL_VAR("alarm"), 0, kAlarmOff);
    } else if (hvl::Eq(type, HVL_STR("video_end"))) {
        HVL_CALL(video_close);
        HVL_CALL(room_goto_next);
    }
    return result;
}

// No video event came:
// video_close();
// room_goto_next();
HVL_EVENT(obj_video, Alarm, alarm0)
{
    HVL_CALL(video_close);
    HVL_CALL(room_goto_next);
    return result;
}

// var _data = video_draw();
// if (_data[0] == 0) draw_surface(_data[1], x, y);
HVL_EVENT(obj_video, Draw, ev_draw_normal)
{
    const hvl::Value data = HVL_CALL(video_draw);
    if (hvl::Eq(hvl::Index(data, 0), 0))
        HVL_CALL(draw_surface, hvl::Index(data, 1), hvl::Get(self, HVL_VAR("x")),
                 hvl::Get(self, HVL_VAR("y")));
    return result;
}
