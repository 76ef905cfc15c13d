/*
 * Decodes Ogg Vorbis to 16-bit PCM through Tremor's ov_ calls, from a compressed image in memory
 * or from a file reached through the file hooks. Opening sets state to 1, picks the matching
 * callback set, checks the stream's info and leaves state at 2. DecodeInto then fills one chunk
 * after another until the stream ends (state 3) or fails (state 4), and Seek moves the decoder
 * between fills. position, length and the loop points count frames, not bytes or samples. The
 * probes and the whole-image decode use a temporary decoder and report failures to the log.
 */
#include "audio/vorbis_stream.h"

#include <tremor/ivorbisfile.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "audio/vval.h"

struct VorbisStream::Decoder {
    OggVorbis_File vf;
};

namespace {

// The most one whole-image decode may hold (the library's buffers take a
// 32-bit size).
constexpr int64_t kMaxWholeBytes = int64_t(INT32_MAX);
// One decoder read asks for at most this much.
constexpr uint64_t kMaxReadBytes = 1u << 20;

// ---- memory callbacks: the image is data and dataSize, the offset readPosition
size_t MemRead(void* dst, size_t size, size_t count, void* source)
{
    auto* s = static_cast<CompressedAudioStream*>(source);
    // Caps count so that size * count below cannot wrap; the request is cut to the bytes left
    // anyway.
    if (size != 0 && count > SIZE_MAX / size) count = SIZE_MAX / size;
    // Cannot go below zero, because this function and MemSeek both keep readPosition within
    // 0..dataSize.
    const uint64_t left = s->dataSize - uint64_t(s->readPosition);
    const uint64_t n = std::min<uint64_t>(uint64_t(size) * count, left);
    if (n) std::memcpy(dst, s->data + s->readPosition, size_t(n));
    s->readPosition += int64_t(n);
    // This is a byte count, where fread would return items; the two agree when size is 1.
    return size_t(n);
}
// The origins are SEEK_SET, SEEK_CUR and SEEK_END. A target outside the image still moves the
// position to the nearer end, but returns -1: with size 100 and position 90, an offset of 20 from
// the current place leaves the position at 100.
int MemSeek(void* source, ogg_int64_t offset, int origin)
{
    auto* s = static_cast<CompressedAudioStream*>(source);
    const int64_t size = int64_t(s->dataSize);
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = s->readPosition; break;
    case 2: base = size; break;
    default: return -1;
    }
    // Overflow counts as beyond the nearer end.
    int64_t target;
    if (__builtin_add_overflow(base, int64_t(offset), &target)) target = offset < 0 ? -1 : size + 1;
    if (target >= 0 && target <= size) {
        s->readPosition = target;
        return 0;
    }
    s->readPosition = target > size ? size : 0;
    return -1;
}
int MemClose(void*) { return 0; }
long MemTell(void* source) { return long(int32_t(static_cast<CompressedAudioStream*>(source)->readPosition)); }

// ---- file callbacks: through the library's file hooks
size_t FileRead(void* dst, size_t size, size_t count, void* file) { return VVAL_FileHooks().read(dst, size, count, file); }
int FileSeek(void* file, ogg_int64_t offset, int origin)
{
    return VVAL_FileHooks().seek(file, int64_t(offset), origin);
}
int FileClose(void* file) { return VVAL_FileHooks().close(file); }
long FileTell(void* file) { return long(VVAL_FileHooks().tell(file)); }

const ov_callbacks& MemoryCallbacks()
{
    static const ov_callbacks c = {MemRead, MemSeek, MemClose, MemTell};
    return c;
}
const ov_callbacks& FileCallbacks()
{
    static const ov_callbacks c = {FileRead, FileSeek, FileClose, FileTell};
    return c;
}

// Reads rate, channels and lengths; null, or the message of the first check
// that fails.
const char* VorbisReadInfo(OggVorbis_File* vf, VorbisStreamInfo* info, int64_t* encoded, int64_t* decoded)
{
    // Link -1 means the current logical stream here, but the sum of all links in the two totals
    // below.
    const vorbis_info* vi = ov_info(vf, -1);
    if (!vi) return "Failed to retrieve vorbis info\n";
    if (vi->rate <= 0 || vi->rate > INT32_MAX) return "Sample rate was invalid\n";
    info->sampleRate = int32_t(vi->rate);
    if (vi->channels <= 0) return "Number of channels was invalid\n";
    info->channels = vi->channels;
    // OV_EINVAL is negative too, so it is tested before the general check to keep its own message.
    // An unseekable stream also gives it and is refused here.
    const int64_t enc = ov_raw_total(vf, -1);
    if (enc == OV_EINVAL) return "Failed to read the length of the encoded stream\n";
    if (enc <= 0) return "Encoded stream contained no data\n";
    const int64_t dec = ov_pcm_total(vf, -1);
    if (dec == OV_EINVAL) return "Failed to read the length of the decoded stream\n";
    if (dec <= 0) return "Decoded stream contained no data\n";
    // 66150 frames at 44100 Hz give 1.5 seconds. The two lengths are written only once every check
    // has passed, whereas info may be partly filled after a failure.
    info->duration = double(dec) / double(info->sampleRate);
    *encoded = enc;
    *decoded = dec;
    return nullptr;
}

// Turns seconds into a frame, rounding toward zero: 1.5 s at 44100 Hz is 66150, and a time less
// than one frame below zero becomes 0. The limits are tested before the cast, because converting
// NaN or an out-of-range double to int64_t is undefined; they give -1 or INT64_MAX, which
// ov_pcm_seek refuses.
int64_t FrameOf(double seconds, int32_t rate)
{
    const double f = std::trunc(seconds * double(rate));
    if (std::isnan(f) || f <= -9.2e18) return -1;
    return f >= 9.2e18 ? INT64_MAX : int64_t(f);
}

// Opens the file through the open hook; null when it does not open.
void* OpenThroughHook(const char* path)
{
    return VVAL_FileHooks().open(
        path, nullptr, [](void* file, void*) { return file; }, [](void*) -> void* { return nullptr; });
}

} // namespace

// The cases are Tremor's OV_ result codes. The texts are literals, so a returned pointer stays
// valid after the decoder is gone.
const char* VorbisErrorText(int code)
{
    switch (code) {
    case -1: return "The call returned a 'false' status.\n";
    case -2: return "Reached end of file.\n";
    case -3:
        return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by recapture, "
               "or a corrupt page)\n";
    case -128: return "A read from media returned an error.\n";
    case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.\n";
    case -130: return "The bitstream makes use of a feature not implemented in this library version.\n";
    case -131: return "Invalid argument value.\n";
    case -132: return "Bitstream/page/packet is not Vorbis data.\n";
    case -133: return "Invalid Vorbis bitstream header.\n";
    case -134: return "Vorbis version mismatch.\n";
    case -135: return "Packet data submitted to vorbis_synthesis is not audio data.\n";
    case -136: return "Invalid packet submitted to vorbis_synthesis.\n";
    case -137: return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n";
    case -138: return "Bitstream is not seekable.\n";
    default: return "Unknown error code.\n";
    }
}

VorbisStream::VorbisStream() : dec_(std::make_unique<Decoder>()) { std::memset(&dec_->vf, 0, sizeof dec_->vf); }

VorbisStream::~VorbisStream() { ReleaseDecoder(); }

// The flag makes repeated calls harmless: Close, Fail and both levels of destructor may call this,
// yet ov_clear runs once per opened decoder.
void VorbisStream::ReleaseDecoder()
{
    if (!decoderOpen_) return;
    ov_clear(&dec_->vf); // closes a file through its close callback
    decoderOpen_ = false;
}

bool VorbisStream::OpenDecoder(void* source, bool fileCallbacks, bool* decoderMade)
{
    if (decoderMade) *decoderMade = false;
    const int r = ov_open_callbacks(source, &dec_->vf, nullptr, 0, fileCallbacks ? FileCallbacks() : MemoryCallbacks());
    if (r != 0) {
        // This attempt has not set decoderOpen_, so Fail records the text without closing the
        // source, which is still the caller's.
        Fail(VorbisErrorText(r));
        return false;
    }
    decoderOpen_ = true;
    if (decoderMade) *decoderMade = true;
    int64_t encoded = 0, decoded = 0;
    state = 2; // a failed info check releases the decoder through Fail
    if (const char* m = VorbisReadInfo(&dec_->vf, &info, &encoded, &decoded)) {
        Fail(m);
        return false;
    }
    // The decoder's encoded length leaves out the header pages, so a memory
    // image keeps its own size as the bound of its reads.
    if (fileCallbacks) dataSize = uint64_t(encoded);
    length = decoded;
    // By default a loop ends at the stream's last frame. A loop end set before opening is
    // overwritten here.
    loopEnd = decoded;
    return true;
}

// state becomes 0 in either case; a decoder that is not released here stays open until the
// destructor.
void VorbisStream::Close()
{
    if (CompressedAudioStream_AcceptsCommands(this)) ReleaseDecoder();
    state = 0;
}

// The release comes before the change to state 4 because the check looks at the stream as it was;
// OpenDecoder sets state 2 beforehand for that reason.
void VorbisStream::Fail(const char* message)
{
    if (CompressedAudioStream_AcceptsCommands(this)) ReleaseDecoder();
    state = 4;
    errorMessage = message ? message : "";
}

// Each pass reads some frames, commits them, takes the new position from the decoder and jumps
// back if the loop end was reached. When less than one frame of space is left it returns with
// state still 2, so the next chunk carries on from position.
void VorbisStream::DecodeInto(DecodedChunk& chunk)
{
    if (state != 2 || !decoderOpen_) return;
    const int channels = info.channels;
    const uint64_t frameBytes = uint64_t(channels) * 2;
    DecodedChunk_SetFormat(chunk, uint32_t(info.sampleRate), channels, 2);
    auto mark = [&] {
        // {frame within the chunk, stream frame minus it}: the source adds its
        // own frame within the buffer.
        const uint64_t f = chunk.used / frameBytes;
        // If a loop jumps to stream frame 200 when the chunk holds 1000 frames, the mark is (1000,
        // -800), and buffer frame 1010 maps to stream frame 210.
        DecodedChunk_AddMark(chunk, f, position - int64_t(f));
    };
    // One mark serves until the next jump, since the difference between stream and chunk frames
    // stays constant while decoding runs straight on.
    mark();
    for (;;) {
        // Whole frames only: a read shorter than one frame would look like the end.
        uint64_t frames = DecodedChunk_FreeSpace(chunk) / frameBytes;
        if (frames == 0) return;
        const bool inLoop = looping && CompressedAudioStream_InLoop(this);
        // Keeps frames past the loop end out of the chunk: at position 4800 with loopEnd 5000, at
        // most 200 are asked for. position must be below loopEnd here, or the unsigned difference
        // would wrap.
        if (inLoop) frames = std::min<uint64_t>(frames, uint64_t(loopEnd - position));
        // The byte limit is rounded down to whole frames: six channels take 12 bytes a frame, so
        // it becomes 1048572. It also keeps n within the int that ov_read takes.
        const uint64_t n = std::min<uint64_t>(frames * frameBytes, kMaxReadBytes / frameBytes * frameBytes);
        int bitstream = 0;
        const long got = ov_read(&dec_->vf, reinterpret_cast<char*>(DecodedChunk_WritePointer(chunk)), int(n), &bitstream);
        // Zero means the end of the stream. Frames committed by earlier passes stay in the chunk,
        // so a chunk can hold data even though state is now 3.
        if (got == 0) {
            state = 3;
            return;
        }
        // Any negative result ends the stream, including OV_HOLE (-3), after which the library
        // itself could read on.
        if (got < 0) {
            Fail(VorbisErrorText(int(got)));
            return;
        }
        if (uint64_t(got) > n) { // never trusted beyond what was asked
            Fail(VorbisErrorText(-129));
            return;
        }
        DecodedChunk_Commit(chunk, uint64_t(got));
        const int64_t before = position;
        position = ov_pcm_tell(&dec_->vf);
        // Only a read that crosses loopEnd jumps back, so a stream already past it plays on to its
        // end. With loopEnd at the stream's length, the jump comes before a read can return 0.
        if (looping && before < loopEnd && position >= loopEnd) {
            const int r = ov_pcm_seek(&dec_->vf, loopStart);
            if (r != 0) {
                Fail(VorbisErrorText(r));
                return;
            }
            position = ov_pcm_tell(&dec_->vf);
            mark();
        }
    }
}

// A time outside the stream is not clamped: ov_pcm_seek returns an error and the stream fails.
// Seeking to the current frame returns before the rearm, so a stream standing at its end stays
// ended.
void VorbisStream::Seek(double seconds)
{
    if (!decoderOpen_) return;
    const int64_t frame = FrameOf(seconds, info.sampleRate);
    if (frame == position) return;
    const int r = ov_pcm_seek(&dec_->vf, frame);
    if (r != 0) {
        Fail(VorbisErrorText(r));
        return;
    }
    position = ov_pcm_tell(&dec_->vf);
    CompressedAudioStream_Rearm(this);
}

VorbisMemoryStream::VorbisMemoryStream(const uint8_t* d, uint32_t size)
{
    data = d;
    // Without an image the size is zero, so reads yield nothing and Open fails on the missing
    // header.
    dataSize = d ? size : 0;
}

VorbisMemoryStream::~VorbisMemoryStream() { ReleaseDecoder(); }

void VorbisMemoryStream::Open()
{
    state = 1;
    readPosition = 0;
    // The stream itself is the callbacks' source, since they need data, dataSize and readPosition.
    // The result shows in state and errorMessage.
    OpenDecoder(this, false);
}

VorbisFileStream::VorbisFileStream(const char* utf8Path) : path_(utf8Path ? utf8Path : "") {}

VorbisFileStream::~VorbisFileStream() { ReleaseDecoder(); }

void VorbisFileStream::Open()
{
    state = 1;
    void* file = OpenThroughHook(path_.c_str());
    if (!file) return Fail("Failed to open file stream");
    // data holds the hook's file handle here, not bytes, so it must not be read through.
    data = static_cast<const uint8_t*>(file);
    bool decoderMade = false;
    if (!OpenDecoder(file, true, &decoderMade)) {
        // A decoder that never opened leaves the file to us; one that opened
        // and then failed its info checks has closed it on release.
        if (!decoderMade) VVAL_FileHooks().close(file);
        data = nullptr;
    }
}

bool VorbisStream_ProbeFile(const char* utf8Path, VorbisStreamInfo* info)
{
    void* file = OpenThroughHook(utf8Path);
    if (!file) {
        VVAL_Log(2, "Error: Failed to open file stream\n");
        return false;
    }
    OggVorbis_File vf;
    std::memset(&vf, 0, sizeof vf);
    const int r = ov_open_callbacks(file, &vf, nullptr, 0, FileCallbacks());
    if (r != 0) {
        VVAL_FileHooks().close(file);
        VVAL_Log(2, "Error: Failed to open file stream: %s", VorbisErrorText(r));
        return false;
    }
    VorbisStreamInfo got;
    int64_t enc = 0, dec = 0;
    const char* m = VorbisReadInfo(&vf, &got, &enc, &dec);
    // Closes the file as well, and runs before the message is tested so that both outcomes release
    // it. The message is a literal and outlives the decoder.
    ov_clear(&vf);
    if (m) {
        VVAL_Log(2, "%s", m);
        return false;
    }
    if (info) *info = got;
    return true;
}

bool VorbisStream_ProbeMemory(const uint8_t* data, uint32_t size, VorbisStreamInfo* info)
{
    VorbisMemoryStream s(data, size);
    s.Open();
    if (s.state != 2) {
        VVAL_Log(2, "%s", s.errorMessage.c_str());
        return false;
    }
    if (info) *info = s.info;
    s.Close();
    return true;
}

std::unique_ptr<DecodedSound> VorbisStream_DecodeWhole(const uint8_t* data, uint32_t size)
{
    VorbisMemoryStream s(data, size);
    s.Open();
    if (s.state != 2) {
        VVAL_Log(2, "%s", s.errorMessage.c_str());
        return nullptr;
    }
    int64_t bytes = 0;
    // Ten seconds of stereo at 44100 Hz take 441000 * 4 = 1764000 bytes.
    if (__builtin_mul_overflow(s.length, int64_t(s.info.channels) * 2, &bytes) || bytes > kMaxWholeBytes) {
        VVAL_Log(2, "Error: Decoded stream is too large\n");
        return nullptr;
    }
    auto image = std::make_unique<DecodedSound>();
    if (!image->storage.Reset(size_t(bytes)) || !image->storage.get()) {
        VVAL_Log(2, "Error: Decoded stream is too large\n");
        return nullptr;
    }
    DecodedChunk& c = image->chunk;
    c.data = image->storage.get();
    c.capacity = uint64_t(bytes);
    c.bufferId = uint32_t(-1);
    s.DecodeInto(c);
    // The chunk has exactly the expected size, so a good decode normally stops for lack of space
    // with state still 2; only state 4 is a failure.
    if (s.state == 4) {
        VVAL_Log(2, "%s", s.errorMessage.c_str());
        return nullptr;
    }
    // A stream that ends early still returns the frames it gave, with just this warning.
    if (DecodedChunk_FreeSpace(c) != 0 || s.position != s.length)
        VVAL_Log(3, "Warning: Memory stream did not finish where expected\n");
    s.Close();
    return image;
}
