// A current room of a given size for one test's scope: the draws that tile
// over the room (draw_sprite_tiled, draw_surface_tiled) do nothing without one.
#pragma once

#include <cstdint>

#include "world/room.h"
#include "world/room_list.h"

class ScopedTestRoom {
public:
    ScopedTestRoom(int32_t width, int32_t height) : room_(new CRoom())
    {
        room_->width = width;
        room_->height = height;
        Room_ReserveLive(1);
        Room_SetLive(0, room_);
        Room_SetCurrent(room_);
    }
    ~ScopedTestRoom()
    {
        Room_SetCurrent(nullptr);
        Room_FreeAll();
    }
    ScopedTestRoom(const ScopedTestRoom&) = delete;
    ScopedTestRoom& operator=(const ScopedTestRoom&) = delete;
    CRoom* Get() const { return room_; }

private:
    CRoom* room_;
};
