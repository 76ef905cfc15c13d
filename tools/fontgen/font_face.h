// The face a build-time font generator rasterises from, opened at one pixel
// size and closed with its library when the generator is done with it.
#pragma once

#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

class FontFace {
public:
    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace()
    {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }

    // False, with a message on standard error, when the face cannot be used.
    bool Open(const char* path, int pixelSize)
    {
        if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, path, 0, &face_) == 0 &&
            FT_Set_Pixel_Sizes(face_, 0, pixelSize) == 0)
            return true;
        std::fprintf(stderr, "cannot open the face %s\n", path);
        return false;
    }
    FT_Face operator->() const { return face_; }
    FT_Face Get() const { return face_; }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};
