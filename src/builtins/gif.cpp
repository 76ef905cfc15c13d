/*
 * Records animated GIFs from surface pixels and encodes them with giflib. GIF_Open places a
 * Recording in s_slots and returns its index as the handle; GIF_AddFrame then stores each frame as
 * palette indices, using either the fixed palette or one learned for that frame. Encoding waits
 * for GIF_Finish, which writes the header, frames and trailer into memory and gives up the slot
 * whether or not it succeeds. The script builtins wrap these functions and answer -1 on failure,
 * and gif_save sends the finished bytes through a temporary buffer to reach a file.
 */
#include "builtins/gif.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "builtins/file_service.h"
#include "builtins/neuquant.h"
#include "builtins/sandbox.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/graphics_service.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/console.h"


namespace {

// A GIF stores its width and height in 16 bits each.
constexpr int32_t kMaxSide = 65535;
// Frames larger than 8192 x 8192 would take hundreds of megabytes each.
constexpr int64_t kMaxPixels = int64_t{1} << 26;
// One byte per pixel selects the colour, so both the fixed and the learned palettes have 256
// entries.
constexpr int32_t kPaletteSize = 256;
const char kRgba8Name[] = "surface_rgba8unorm";

// The raster holds one palette index per pixel, row after row. When quantised is set the indices
// refer to local; otherwise local is not filled and they refer to the file's global fixed palette.
struct Frame {
    std::vector<uint8_t> raster;
    bool quantised = false;
    GifColorType local[kPaletteSize];
    // Handed to giflib unchanged, which counts it in hundredths of a second.
    int32_t delay = 0;
};

// One open recording: giflib's encoder record writing into `bytes`, and the
// frames kept until the file is written.
struct Recording {
    // Closes the encoder of a recording dropped before GIF_Finish. Closing can still write through
    // WriteBytes, which works because members are destroyed only after this body has run.
    ~Recording()
    {
        int error = 0;
        if (gif) EGifCloseFile(gif, &error);
    }
    GifFileType* gif = nullptr;
    std::vector<uint8_t> bytes;
    int32_t width = 0, height = 0;
    // An index into the fixed palette, not a colour.
    uint8_t background = 0;
    std::vector<Frame> frames;
};

// The handle is the index and a null entry is a free slot. Each Recording sits behind its own
// pointer because giflib keeps its address as UserData, and that address must not change when the
// vector grows.
std::vector<std::unique_ptr<Recording>> s_slots;

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// giflib's output callback; a failed append makes giflib report a write error.
int WriteBytes(GifFileType* gif, const GifByteType* data, int length)
{
    // The exception is stopped here because it must not travel through giflib's C code.
    try {
        auto* recording = static_cast<Recording*>(gif->UserData);
        recording->bytes.insert(recording->bytes.end(), data, data + length);
        return length;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

Recording* Find(int32_t handle)
{
    // An emptied slot answers null like an index out of range, so a finished handle is refused
    // until its slot is used again.
    if (handle < 0 || static_cast<size_t>(handle) >= s_slots.size()) return nullptr;
    return s_slots[handle].get();
}

int32_t FreeSlot()
{
    // The lowest free slot is taken first, so handles are reused.
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (!s_slots[i]) return static_cast<int32_t>(i);
    // A full table doubles: with four slots taken it grows to eight and slot 4 is returned.
    const size_t old = s_slots.size();
    s_slots.resize(old == 0 ? 1 : old * 2);
    return static_cast<int32_t>(old);
}

void FixedPalette(GifColorType* colours)
{
    // Entry i is the colour that GIF_FixedIndex reduces to i, so rasters made with that function
    // read correctly against this palette.
    for (int32_t i = 0; i < kPaletteSize; ++i) GIF_FixedColour(i, &colours[i].Red, &colours[i].Green, &colours[i].Blue);
}

// The surface pixel under frame pixel (i, j), or null outside the surface.
const uint8_t* SourcePixel(const uint8_t* pixels, int32_t sw, int32_t sh, int64_t x, int64_t y)
{
    // Null pixels count as lying wholly outside. The coordinates are 64-bit so that adding a frame
    // position to an extreme offset cannot overflow.
    if (!pixels || x < 0 || y < 0 || x >= sw || y >= sh) return nullptr;
    return pixels + (y * sw + x) * 4;
}

// Copies the part of the surface under the frame into a window, trains the quantiser on it, then
// takes the 256 colours and every pixel's index from the trained network. A frame with too few
// pixels to train on is refused before anything in it changes.
bool FillQuantised(Frame& frame, const Recording& r, const uint8_t* pixels, int32_t sw, int32_t sh, int32_t x,
                   int32_t y)
{
    const size_t count = static_cast<size_t>(r.width) * r.height;
    if (count < static_cast<size_t>(kNeuQuantMinPixels)) {
        Runtime_ReportError("Gif too small");
        return false;
    }
    // Zero-filled, so frame pixels outside the surface enter the training as black.
    std::vector<uint8_t> window(count * 4, 0);
    for (int32_t j = 0; j < r.height; ++j)
        for (int32_t i = 0; i < r.width; ++i)
            if (const uint8_t* p = SourcePixel(pixels, sw, sh, int64_t{x} + i, int64_t{y} + j))
                std::memcpy(&window[(static_cast<size_t>(j) * r.width + i) * 4], p, 4);
    NeuQuant quantiser(window.data(), static_cast<int32_t>(count));
    quantiser.Learn();
    for (int32_t c = 0; c < kPaletteSize; ++c)
        quantiser.Colour(c, &frame.local[c].Red, &frame.local[c].Green, &frame.local[c].Blue);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* p = &window[k * 4];
        frame.raster[k] = static_cast<uint8_t>(quantiser.Index(p[0], p[1], p[2]));
    }
    frame.quantised = true;
    return true;
}

bool WriteFrame(GifFileType* gif, const Recording& r, const Frame& frame)
{
    // Sub-block id 1, then a 16-bit repeat count whose 0 means loop forever.
    static const GifByteType kLoop[3] = {1, 0, 0};
    static const GifByteType kNetscape[] = "NETSCAPE2.0";
    // Leader, name block, data block and trailer form one extension and must be written in this
    // order. The length 11 leaves out the name's terminator.
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif, 11, kNetscape) != GIF_OK || EGifPutExtensionBlock(gif, 3, kLoop) != GIF_OK ||
        EGifPutExtensionTrailer(gif) != GIF_OK)
        return false;
    // A graphics control block applies to the image that follows it, so it goes out before the
    // image descriptor.
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = frame.delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const size_t n = EGifGCBToExtension(&control, controlBytes);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), controlBytes) != GIF_OK) return false;
    // Left null for a fixed-palette frame, which makes the image use the global map.
    ColorMap local;
    if (frame.quantised) {
        local.reset(GifMakeMapObject(kPaletteSize, frame.local));
        // Going on without the map would show the learned indices in the global palette's colours.
        if (!local) return false;
    }
    if (EGifPutImageDesc(gif, 0, 0, r.width, r.height, false, local.get()) != GIF_OK) return false;
    for (int32_t row = 0; row < r.height; ++row) {
        // giflib takes the line as a non-const pointer, while the frame is const here.
        GifPixelType* line = const_cast<GifPixelType*>(&frame.raster[static_cast<size_t>(row) * r.width]);
        if (EGifPutLine(gif, line, r.width) != GIF_OK) return false;
    }
    return true;
}

// ---- builtins ---------------------------------------------------------------------------------

void F_GifOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_AssignReal(&result, -1);
    if (argc < 2) {
        Runtime_ReportError("gif_open: must specify dimensions for gif");
        return;
    }
    const int32_t width = Arg_GetInt32(args, 0);
    const int32_t height = Arg_GetInt32(args, 1);
    const bool hasBackground = argc > 2;
    // Red is the low byte, then green, then blue, as GIF_Open unpacks it.
    const uint32_t background = hasBackground ? static_cast<uint32_t>(Arg_GetInt32(args, 2)) : 0;
    RValue_AssignReal(&result, GIF_Open(width, height, hasBackground, background));
}

// Frees the surface's read-back block on every exit.
struct SurfacePixels {
    GifSurfaceImage image;
    ~SurfacePixels() { MEM_FREE(image.pixels); }
};

void F_GifAddSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    RValue_AssignReal(&result, -1);
    const int32_t handle = Arg_GetInt32(a.get(), 0);
    const int32_t surface = Arg_GetRefChecked(a.get(), 1, REFKIND_SURFACE, nullptr, true);
    const int32_t delay = Arg_GetInt32(a.get(), 2);
    // The offsets count only as a pair: with four arguments the fourth is ignored and both stay 0.
    const int32_t x = argc >= 5 ? Arg_GetInt32(args, 3) : 0;
    const int32_t y = argc >= 5 ? Arg_GetInt32(args, 4) : 0;
    // 0 selects the fixed palette; any other value, and the default, learns one for the frame.
    const int32_t quality = argc >= 6 ? Arg_GetInt32(args, 5) : 1;
    // Checked before the surface is read back, so a closed handle costs no copy.
    if (!GIF_IsOpen(handle)) return;
    SurfacePixels surfacePixels;
    GifSurfaceImage& image = surfacePixels.image;
    if (!GraphicsService_Get().surfaceImage(surface, &image)) return;
    // GIF_AddFrame reads four bytes per pixel, so other formats stop here with a console line and
    // the result stays -1.
    if (!image.rgba8) {
        g_DebugConsole.Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                              image.formatName ? image.formatName : "", kRgba8Name);
        return;
    }
    RValue_AssignReal(&result, GIF_AddFrame(handle, image.pixels, image.width, image.height, delay, x, y, quality));
}

// Calls a registered builtin by name; false when there is none.
bool CallByName(const char* name, int argc, RValue* args)
{
    const int32_t index = Code_Function_FindBuiltin(name);
    if (index < 0) return false;
    // The call takes pointers to the arguments. With a single argument the second pointer repeats
    // the first, so args[1] is not touched.
    RValue* pointers[2] = {&args[0], argc > 1 ? &args[1] : &args[0]};
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    VM_CallBuiltin(nullptr, nullptr, result, argc, index, pointers);
    RValue_FreeIfRef(&result);
    return true;
}

void F_GifSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const int32_t handle = Arg_GetInt32(a.get(), 0);
    const std::string name = Arg_GetString(a.get(), 1);
    RValue_AssignReal(&result, -1);
    if (!GIF_IsOpen(handle)) return;
    size_t size = 0;
    SandboxBlock bytes;
    // This ends the recording: even if the save below fails, the handle is no longer open.
    bytes.Reset(GIF_Finish(handle, &size));
    if (!bytes.get()) return;
    const int32_t buffer = FileService_Get().bufferFromBytes(static_cast<const uint8_t*>(bytes.get()), size);
    if (buffer < 0) return;
    // Saved and deleted through buffer_save and buffer_delete, so the name is
    // mapped as every saved buffer's is. A file that could not be written is
    // a failure, not a saved animation.
    RValue call[2];
    call[0].flags = call[1].flags = 0;
    RValue_InitRefTag(&call[0], REFKIND_BUFFER, buffer);
    RValue_InitString(&call[1], name.c_str());
    // Discards a failure left from earlier, so the check after buffer_save sees only that call's
    // outcome.
    Builtin_TakeFailure();
    const bool saved = CallByName("buffer_save", 2, call) && !Builtin_TakeFailure();
    // Runs whether or not the save worked, so the temporary buffer does not stay behind.
    CallByName("buffer_delete", 1, call);
    RValue_Free(&call[1]);
    if (saved) RValue_AssignReal(&result, 0);
}

// Unlike gif_save, the buffer is kept and its index is the result; a -1 from the service passes
// straight through.
void F_GifSaveBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t handle = Arg_GetInt32(a.get(), 0);
    RValue_AssignReal(&result, -1);
    if (!GIF_IsOpen(handle)) return;
    size_t size = 0;
    SandboxBlock bytes;
    bytes.Reset(GIF_Finish(handle, &size));
    if (bytes.get())
        RValue_AssignReal(&result,
                          FileService_Get().bufferFromBytes(static_cast<const uint8_t*>(bytes.get()), size));
}

} // namespace

uint8_t GIF_FixedIndex(uint8_t red, uint8_t green, uint8_t blue)
{
    // Three bits of red, three of green and two of blue: (200, 100, 50) gives 6 * 32 + 3 * 4 + 0 =
    // 204.
    return static_cast<uint8_t>((red >> 5) * 32 + (green >> 5) * 4 + (blue >> 6));
}

void GIF_FixedColour(int32_t i, uint8_t* red, uint8_t* green, uint8_t* blue)
{
    // Undoes the packing and takes the middle of each range: 204 splits into 6, 3 and 0, giving
    // (207, 111, 31).
    const int32_t r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
    *red = static_cast<uint8_t>((r + 0.5) * 255 * 0.125);
    *green = static_cast<uint8_t>((g + 0.5) * 255 * 0.125);
    *blue = static_cast<uint8_t>((b + 0.5) * 255 * 0.25);
}

int32_t GIF_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return -1;
    // Multiplied in 64 bits, since two sides of 65535 exceed 32 signed bits. Exactly 8192 x 8192
    // still passes.
    if (int64_t{width} * height > kMaxPixels) return -1;
    auto recording = std::make_unique<Recording>();
    int error = 0;
    // The recording's address becomes the UserData that WriteBytes casts back.
    recording->gif = EGifOpen(recording.get(), WriteBytes, &error);
    if (!recording->gif) return -1;
    recording->width = width;
    recording->height = height;
    if (hasBackground)
        recording->background = GIF_FixedIndex(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
    const int32_t slot = FreeSlot();
    s_slots[slot] = std::move(recording);
    return slot;
}

bool GIF_IsOpen(int32_t handle) { return Find(handle) != nullptr; }

int32_t GIF_AddFrame(int32_t handle, const uint8_t* pixels, int32_t surfaceWidth, int32_t surfaceHeight,
                     int32_t delay, int32_t x, int32_t y, int32_t quality)
{
    Recording* r = Find(handle);
    if (!r) return -1;
    // The frame is appended only once complete, so running out of memory answers -1 and leaves the
    // recording's earlier frames as they were.
    try {
        Frame frame;
        frame.delay = delay;
        // With the fixed palette, pixels outside the surface keep this background index.
        frame.raster.assign(static_cast<size_t>(r->width) * r->height, r->background);
        if (quality == 0) {
            for (int32_t j = 0; j < r->height; ++j)
                for (int32_t i = 0; i < r->width; ++i)
                    if (const uint8_t* p =
                            SourcePixel(pixels, surfaceWidth, surfaceHeight, int64_t{x} + i, int64_t{y} + j))
                        frame.raster[static_cast<size_t>(j) * r->width + i] = GIF_FixedIndex(p[0], p[1], p[2]);
        } else if (!FillQuantised(frame, *r, pixels, surfaceWidth, surfaceHeight, x, y)) {
            return -1;
        }
        r->frames.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

uint8_t* GIF_Finish(int32_t handle, size_t* size)
{
    *size = 0;
    Recording* r = Find(handle);
    if (!r) return nullptr;
    // Frees the slot at once, while r stays valid through owned until the function returns.
    std::unique_ptr<Recording> owned = std::move(s_slots[handle]);
    GifFileType* gif = r->gif;
    GifColorType colours[kPaletteSize];
    FixedPalette(colours);
    ColorMap global(GifMakeMapObject(kPaletteSize, colours));
    // Selects GIF89, which the extension blocks need, and must come before the screen descriptor
    // because that call writes the header.
    EGifSetGifVersion(gif, true);
    bool ok = global && EGifPutScreenDesc(gif, r->width, r->height, 8, r->background, global.get()) == GIF_OK;
    for (size_t i = 0; ok && i < r->frames.size(); ++i) ok = WriteFrame(gif, *r, r->frames[i]);
    int error = 0;
    // Cleared because the close below releases the encoder, and ~Recording would otherwise close
    // it a second time.
    r->gif = nullptr;
    // Writes the trailer and releases the encoder in every case.
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) return nullptr;
    // The encoded bytes die with the recording on return, so the caller gets its own block and
    // must free it.
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC_RAW(r->bytes.size()));
    if (!out) return nullptr;
    std::memcpy(out, r->bytes.data(), r->bytes.size());
    *size = r->bytes.size();
    return out;
}

// Destroying each open recording closes its encoder, and its frames are lost. Handles start again
// from 0.
void GIF_CloseAll() { s_slots.clear(); }

void GifBuiltins_Register()
{
    Code_Function_Add("gif_open", F_GifOpen, -1);
    Code_Function_Add("gif_save_buffer", F_GifSaveBuffer, 1);
    Code_Function_Add("gif_save", F_GifSave, 2);
    Code_Function_Add("gif_add_surface", F_GifAddSurface, 3);
}
