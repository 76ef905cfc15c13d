// hv_sample_game <file>: writes a small data file (a header and one empty
// room) with the project's writer, for running the program before the game's
// own data file exists.
#include <cstdio>

#include "datafile/header.h"
#include "datafile/rooms.h"
#include "datafile/writer.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "sample.win";
    DataFile::Writer w;
    DataFile::Gen8Desc header;
    header.roomOrder = {0};
    DataFile::AddGen8(w, header);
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
