/*
 * Keeps a stream's state and loop range in step, and holds the table of functions that sound files
 * are read through. The loop setters turn seconds into frames, clamp them against the length and
 * the other edge, then rearm the stream, since a moved edge can put a finished stream back inside
 * its loop. A hook table is copied in whole or refused.
 */
#include "audio/compressed_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/audio_hooks.h"
#include "audio/vval.h"

namespace {

int64_t FramesOf(const CompressedAudioStream* s, double seconds)
{
    // Cuts toward zero: 0.5 s at 44100 Hz is frame 22050. The limits below lie just inside
    // int64_t's range, beyond which the cast is undefined.
    const double f = std::trunc(seconds * double(s->info.sampleRate));
    if (std::isnan(f)) return 0;
    if (f >= 9.2e18) return INT64_MAX;
    if (f <= -9.2e18) return INT64_MIN;
    return int64_t(f);
}

// UTF-8 paths go to the C library as they are on this platform.
void* DefaultOpen(const char* path, void* context, void* (*opened)(void*, void*), void* (*failed)(void*))
{
    // Exactly one of the two callbacks runs, and its result is the answer; a null path counts as a
    // failed open.
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    return f ? opened(f, context) : failed(context);
}
int DefaultClose(void* file) { return std::fclose(static_cast<FILE*>(file)); }
size_t DefaultRead(void* dst, size_t size, size_t count, void* file) { return std::fread(dst, size, count, static_cast<FILE*>(file)); }
int DefaultSeek(void* file, int64_t offset, int origin) { return fseeko(static_cast<FILE*>(file), off_t(offset), origin); }
int64_t DefaultTell(void* file) { return int64_t(ftello(static_cast<FILE*>(file))); }

constexpr VVAL_FileHookTable kDefaultFiles = {DefaultOpen, DefaultClose, DefaultRead, DefaultSeek, DefaultTell};
VVAL_FileHookTable s_files = kDefaultFiles;

} // namespace

int32_t CompressedAudioStream_GetState(const CompressedAudioStream* s) { return s->state; }

bool CompressedAudioStream_AcceptsCommands(const CompressedAudioStream* s) { return s->state == 2 || s->state == 3; }

bool CompressedAudioStream_InLoop(const CompressedAudioStream* s)
{
    // The end is exclusive: a position equal to loopEnd is outside.
    return s->loopStart <= s->position && s->position < s->loopEnd;
}

void CompressedAudioStream_Rearm(CompressedAudioStream* s)
{
    if (s->state == 3 && (s->position < s->length || (s->looping && CompressedAudioStream_InLoop(s)))) s->state = 2;
}

void CompressedAudioStream_SetLooping(CompressedAudioStream* s, bool looping)
{
    s->looping = looping;
    CompressedAudioStream_Rearm(s);
}

void CompressedAudioStream_SetLoopStart(CompressedAudioStream* s, double seconds)
{
    const int64_t f = FramesOf(s, seconds);
    if (f >= s->length) s->loopStart = std::max<int64_t>(s->length - 1, 0);
    else if (f < 0) s->loopStart = 0;
    else if (f >= s->loopEnd) s->loopStart = std::max<int64_t>(s->loopEnd - 1, 0);
    else s->loopStart = f;
    CompressedAudioStream_Rearm(s);
}

void CompressedAudioStream_SetLoopEnd(CompressedAudioStream* s, double seconds)
{
    const int64_t f = FramesOf(s, seconds);
    // Zero stands for the whole length. With length 1000 and loop start 300, an end at frame 200
    // becomes 301, so that one frame is left to loop.
    if (f == 0 || f > s->length) s->loopEnd = s->length;
    else if (f < 0) s->loopEnd = 1;
    else if (f <= s->loopStart) s->loopEnd = std::min<int64_t>(s->loopStart + 1, s->length);
    else s->loopEnd = f;
    CompressedAudioStream_Rearm(s);
}

int32_t VVAL_SetFileHooks(const VVAL_FileHookTable* t)
{
    if (!t) {
        s_files = kDefaultFiles;
        return VVAL_OK;
    }
    // Checked before the copy, so a refused table leaves the installed one working.
    if (!t->open || !t->close || !t->read || !t->seek || !t->tell)
        return VVAL_SetError(VVAL_ERR_NULL, "Required filesystem function was not supplied\n");
    s_files = *t;
    return VVAL_OK;
}

const VVAL_FileHookTable& VVAL_FileHooks() { return s_files; }
