// zindle_data <file> [data folder]: writes the game's data file from its
// asset manifest and the data folder (data/zindle of the source tree by
// default) with the compiled code this program links, which is the program's
// own, and the files the game reads beside it into the same folder.
#include <cstdio>
#include <string>

#include "zindle_data_build.h"
#include "zindle_side_files.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "data.win";
    const std::string dataDir = argc > 2 ? argv[2] : ZindleData::kSourceDataDir;
    std::string error;
    const std::optional<DataFile::Image> image = ZindleData::Build(zindle::kObjects, dataDir, error);
    if (!image) {
        std::fprintf(stderr, "zindle_data: %s\n", error.c_str());
        return 1;
    }
    if (!image->Save(path)) {
        std::fprintf(stderr, "zindle_data: cannot write %s\n", path);
        return 1;
    }
    const std::string file(path);
    const size_t slash = file.rfind('/');
    if (!ZindleData::WriteSideFiles(slash == std::string::npos ? "" : file.substr(0, slash), error)) {
        std::fprintf(stderr, "zindle_data: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
