// hv_sample_game <file>: writes a small data file (a header and one empty
// room) with the project's writer, for running the program before the game's
// own data file exists. It carries the compiled code the program links: every
// script of the compiled-function table, every global-initialisation unit in
// GLOB, the input library's controller at object index 0, and the package of
// the child-process library the game's code calls.
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/compiled.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/writer.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "sample.win";
    DataFile::Writer w;
    DataFile::Gen8Desc header;
    header.roomOrder = {0};
    DataFile::AddGen8(w, header);
    DataFile::AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    const int32_t create = hvl::CodeIndexOf("hvl_Object_input_controller_object_Create_0");
    if (create >= 0) {
        DataFile::ObjectDesc controller;
        controller.name = "input_controller_object";
        controller.persistent = true;
        controller.events = {{0, 0, create}, // Create; Begin Step; Other, Game End
                             {3, 1, hvl::CodeIndexOf("hvl_Object_input_controller_object_Step_1")},
                             {7, 3, hvl::CodeIndexOf("hvl_Object_input_controller_object_Other_3")}};
        DataFile::AddObjt(w, {controller});
    }
    // The game's compiled code calls the child-process library's functions.
    DataFile::AddExtn(w, {DataFile::ProcessLibraryPackage()});
    DataFile::RoomDesc room;
    room.name = "room_sample";
    DataFile::AddRoom(w, {room});
    if (!w.Build().Save(path)) {
        std::fprintf(stderr, "hv_sample_game: cannot write %s\n", path);
        return 1;
    }
    std::printf("Wrote %s\n", path);
    return 0;
}
