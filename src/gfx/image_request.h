// The texture load manager's image requests: the image files of one sprite
// read in the background, decoded on the job workers and handed to the
// sprite side on the main thread, each request ending with one Image Loaded
// event ("filename", "id", "http_status", "status") unless it was ended
// silently. The sprite side makes a request (state 1) and hands it what to
// load: files to read (state 2) or the bytes of a download (state 4); the
// manager's frame step moves it on. A skeleton's request reads and parses its
// texts on the sprite side first (state 1) and hands over its atlas's page
// images as its files. A file that cannot be read, is of no image format or
// does not decode reaches the fill without pixels; the fill decides whether
// the sprite can do without them (a skeleton's page can), else -6.
//
// States: 0 new, 1 waiting for the sprite side, 2 read the files, 3 reads
// pending, 4 decode, 5 decodes pending, 6 fill the sprite, 7 filled (status
// 0), 8 sprite gone (-2), 9 ended (no event), 10 reported, 11 finished,
// 12 nothing to load or no sprite (-3), 13 not loaded (-4: a download that
// brought nothing, a skeleton's texts), 14 not decoded (-5: a decode job
// that could not be queued), 15 not filled (-6).
//
// Invariants:
// - The list, the id counter and every request's fields are guarded by the
//   manager's lock ("TextureLoadMutex"); read and decode jobs find their
//   request by id under it (a request freed meanwhile is not found) and keep
//   the bytes they work on alive themselves.
// - Files and downloads are outside input: the decoders keep their bounds;
//   data of no known format gets no decode, never a crash.
// - No step on the main thread works through the pixels: decodes and the
//   sprite side's own work run on the job workers, a download's bytes are
//   taken over without a copy, and a fill only moves what the workers made
//   (what it sends to the device at once is kept within kImageRequestStepBytes).
// - Sprites are filled and events posted on the main thread only (the
//   events after the lock is released).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/image_decode.h"
#include "gfx/texture_page.h"

enum : int32_t {
    kImageRequestNew = 0,
    kImageRequestWaiting = 1,
    kImageRequestRead = 2,
    kImageRequestReading = 3,
    kImageRequestDecode = 4,
    kImageRequestDecoding = 5,
    kImageRequestFill = 6,
    kImageRequestFilled = 7,
    kImageRequestSpriteGone = 8,
    kImageRequestEnded = 9,
    kImageRequestReported = 10,
    kImageRequestFinished = 11,
    kImageRequestNothing = 12,
    kImageRequestNotLoaded = 13,
    kImageRequestNotDecoded = 14,
    kImageRequestNotFilled = 15,
};

using SharedImageBytes = std::shared_ptr<std::vector<uint8_t>>;
// A download's bytes as they came, taken over without a copy (the block is
// freed with its last holder).
using DownloadedBytes = std::shared_ptr<const uint8_t>;

// The pixel bytes a fill may send to the device in one step (a frame's share).
constexpr size_t kImageRequestStepBytes = 16u << 20;

// What the sprite side keeps in a request of its own (a skeleton's texts and
// its parsed data); freed with the request, on the main thread.
struct ImageRequestSide {
    virtual ~ImageRequestSide() = default;
};

struct ImageRequestFile {
    std::string path;       // the mapped file to read
    bool background = false; // read by a job (else at once)
    SharedImageBytes data;   // its bytes, once read
    // A download's bytes, until the decode's worker has made `data` of them.
    DownloadedBytes download;
    size_t downloadSize = 0;
    DecodedImage image;      // its pixels, once decoded
};

// The frames a decoded strip is cut into, worked out on the job worker by the
// sprite side's cut routine: one trimmed page entry per frame and the bounds
// over all frames (left, top, right, bottom).
struct ImageStripCut {
    std::vector<TexturePageEntry> entries;
    float bounds[4] = {};
};
using ImageStripCutter = void (*)(const DecodedImage& image, int32_t frames, ImageStripCut& out);
// The sprite side's own work on a file's encoded bytes, on the job worker, in
// place of the decode and the cut: what its fill will take, or null when the
// bytes give nothing. It touches no sprite or texture. Once it no longer
// reads the bytes (its image decoded) it calls releaseBytes, which lets go of
// them (the request's hold included), so that what it makes of the pixels
// is never held beside the encoded file.
using ImageRequestWork = std::unique_ptr<ImageRequestSide> (*)(const uint8_t* bytes, size_t size,
                                                               const ImageRequestSide& settings,
                                                               const std::function<void()>& releaseBytes);

struct ImageLoadRequest {
    int32_t id = 0;
    int32_t sprite = -1;
    int32_t frames = 0; // 0 when not given
    int32_t xOrigin = 0, yOrigin = 0;
    bool prefetch = false; // keep the decoded pixels for the fill
    std::string fileName;  // as given: the event's "filename"
    int32_t httpStatus = 200;
    std::vector<ImageRequestFile> files;
    ImageStripCut cut;     // of the first file, when a cutter is set
    ImageStripCutter cutter = nullptr;
    // The fill on the main thread (the sprite exists): whether it took the images.
    bool (*apply)(ImageLoadRequest& request) = nullptr;
    std::unique_ptr<ImageRequestSide> side;
    // With a work set: it runs on the first file with `settings` (shared with
    // the worker), and what it gives waits in `worked` for the fill, which
    // runs whatever it gave (null included).
    ImageRequestWork work = nullptr;
    std::shared_ptr<const ImageRequestSide> settings;
    std::unique_ptr<ImageRequestSide> worked;
    // The event's "status" says only that the data arrived (0), whatever the
    // fill made of it (sprite_add's downloads).
    bool statusOfArrival = false;
    // A worker's finding, printed on the debug console (main thread) when
    // the request is reported.
    std::string message;
    std::atomic<int32_t> state{kImageRequestNew};
    int32_t pending = 0;  // reads or decodes not back yet
    bool ended = false;   // finish without an event
    bool spriteGone = false;
};

// Lists a new request in state 1 and answers its id (from its own counter,
// wrapping to 0).
int32_t ImageRequest_Queue(std::unique_ptr<ImageLoadRequest> request);
// The hand-overs of the sprite side (any thread): the files to read, or the
// bytes of a download with its status. A download that did not bring data
// with status 200 ends the request with -4. Nothing for a request that is gone.
void ImageRequest_ReadFiles(int32_t id, std::vector<ImageRequestFile> files);
void ImageRequest_SetDownload(int32_t id, int32_t httpStatus, DownloadedBytes data, size_t size, bool arrived);
// The listed request with the id, or null; the caller holds the manager's
// lock (`TextureLoadManager_Lock`) for as long as it uses it.
ImageLoadRequest* TextureLoadManager_FindImageRequest(int32_t id);
// Marks every request of the sprite as the sprite gone (its deletion).
void TextureLoadManager_CancelImageLoads(int32_t sprite);
// The requests listed (tests and the overlay).
int32_t ImageRequest_Count();
// The state of a listed request, -1 when it is gone.
int32_t ImageRequest_State(int32_t id);

// The manager's frame step and its shut-down (texture_group).
struct ImageLoadedEvent {
    std::string fileName;
    int32_t sprite, httpStatus, status;
};
void ImageRequests_Step(std::vector<ImageLoadedEvent>& events); // under the lock
void ImageRequests_Post(std::vector<ImageLoadedEvent>& events); // after it
void ImageRequests_Clear();
