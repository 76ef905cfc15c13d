// Ogg Vorbis streams over the integer decoder: one over a compressed image in
// memory, one over a file read through the library's file hooks; probes that
// read a sound's duration, rate and channels; and a whole-image decode.
// The data is outside input: every read stays inside it, and a damaged
// stream fails with the decoder's text.
//
// Invariants:
// - Every read of an image or a file stays inside it; a damaged stream fails
//   with the decoder's text.
// - A memory stream never owns its image.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_hooks.h"
#include "audio/buffer_queue.h"
#include "audio/compressed_stream.h"

// The text of a decoder result code.
const char* VorbisErrorText(int code);

class VorbisStream : public CompressedAudioStream {
public:
    VorbisStream();
    ~VorbisStream() override;
    void Close() override;
    void Fail(const char* message) override;
    void DecodeInto(DecodedChunk& chunk) override;
    void Seek(double seconds) override;

    struct Decoder;

protected:
    // Opens the decoder over source; false with the failure already reported.
    // decoderMade tells whether the decoder opened at all: a failure after
    // that has closed the source along with the decoder.
    bool OpenDecoder(void* source, bool fileCallbacks, bool* decoderMade = nullptr);
    void ReleaseDecoder();

    std::unique_ptr<Decoder> dec_;
    bool decoderOpen_ = false;
};

class VorbisMemoryStream : public VorbisStream {
public:
    // The image stays owned by the caller.
    VorbisMemoryStream(const uint8_t* data, uint32_t size);
    ~VorbisMemoryStream() override;
    void Open() override;
};

class VorbisFileStream : public VorbisStream {
public:
    explicit VorbisFileStream(const char* utf8Path);
    ~VorbisFileStream() override;
    void Open() override;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The info of a file or of an image; false (and a logged error) when it does
// not open.
bool VorbisStream_ProbeFile(const char* utf8Path, VorbisStreamInfo* info);
bool VorbisStream_ProbeMemory(const uint8_t* data, uint32_t size, VorbisStreamInfo* info);

// The whole decoded sound (named apart from the graphics layer's DecodedImage, one program holds both): a chunk of 16-bit samples with no device buffer
// (id -1) over storage from the allocator hook.
struct DecodedSound {
    VvalBlock<uint8_t> storage;
    DecodedChunk chunk;
};
// None when the image does not open, does not decode or is too large.
std::unique_ptr<DecodedSound> VorbisStream_DecodeWhole(const uint8_t* data, uint32_t size);
