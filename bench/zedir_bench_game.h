// The input library's benchmark game: the controller at object 0 and every
// compiled script and global unit of the binary, with the program's areas
// registered once.
#pragma once

#include <string>

#include "core/compiled.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/writer.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "requests/requests.h"
#include "runner/compiled_code.h"
#include "runner/startup.h"
#include "world/world.h"

namespace
{

inline bool WriteGame(const std::string& path)
{
    using namespace DataFile;
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    AddGen8(w, header);
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    ObjectDesc controller;
    controller.name = "input_controller_object";
    controller.persistent = true;
    controller.events = {{0, 0, hvl::CodeIndexOf("hvl_Object_input_controller_object_Create_0")},
                         {3, 1, hvl::CodeIndexOf("hvl_Object_input_controller_object_Step_1")},
                         {7, 3, hvl::CodeIndexOf("hvl_Object_input_controller_object_Other_3")}};
    AddObjt(w, {controller});
    RoomDesc room;
    room.name = "rm_bench";
    AddRoom(w, {room});
    return w.Build().Save(path);
}

inline void RegisterOnce()
{
    static const bool registered = [] {
        // The binary links the game's code too, whose extension functions this game lacks.
        Loader_RequireResolvedSlots(false);
        World_Install();
        Runner_Register();
        Files_Register();
        GFX_Register(&Draw_GraphicsRows());
        IO_Register();
        Requests_Register();
        // The window, display and camera builtins the pointer and the cursor read.
        Draw_Register();
        return true;
    }();
    (void)registered;
}

} // namespace
