// Sounds on the manual device: data-file assets (WAVE images or Ogg Vorbis
// images kept compressed, or Ogg files streamed), plays through the front's
// play path, and periods rendered with the decoder passes run in between.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/sound_front.h"
#include "audio_fixture.h"
#include "datafile/wave.h"

namespace audio_test {

class SoundTest : public AudioTest {
protected:
    // Decoder passes run on the test's thread unless a test wants the workers.
    virtual bool DecoderThreads() const { return false; }

    void SetUp() override
    {
        VVAL_SetDecoderThreads(DecoderThreads());
        AudioTest::SetUp();
        AudioGroupManager_Create("audiogroup_default"); // group 0
    }
    void TearDown() override
    {
        AudioTest::TearDown();
        VVAL_SetDecoderThreads(true);
    }

    // A mono 16-bit WAVE sound whose every sample is value.
    int32_t AddWaveAsset(const std::string& name, uint32_t frames, int16_t value, uint32_t rate = 48000, int32_t group = 0)
    {
        DataFile::WaveDesc d;
        d.sampleRate = rate;
        d.samples.resize(size_t(frames) * 2);
        for (uint32_t i = 0; i < frames; ++i) std::memcpy(d.samples.data() + size_t(i) * 2, &value, 2);
        images_.push_back(DataFile::WaveImage(d));
        auto a = std::make_unique<SoundAsset>();
        a->name = name;
        a->groupId = group;
        a->compressedData = images_.back().data();
        a->compressedSize = uint32_t(images_.back().size());
        SoundAsset* raw = a.get();
        const int32_t id = SoundAsset_Add(std::move(a));
        if (group == 0) Prepare(raw);
        return id;
    }
    // An Ogg Vorbis image held in memory and decoded while it plays.
    int32_t AddOggAsset(const std::string& name, std::vector<uint8_t> image)
    {
        images_.push_back(std::move(image));
        auto a = std::make_unique<SoundAsset>();
        a->name = name;
        a->compressedData = images_.back().data();
        a->compressedSize = uint32_t(images_.back().size());
        SoundAsset* raw = a.get();
        const int32_t id = SoundAsset_Add(std::move(a));
        Prepare(raw);
        return id;
    }
    // An Ogg Vorbis file streamed from disk.
    int32_t AddStreamAsset(const std::string& name, const std::string& path)
    {
        auto a = std::make_unique<SoundAsset>();
        a->name = name;
        a->streamedFromFile = true;
        a->filePath = path;
        SoundAsset_GetInfo(a.get());
        return SoundAsset_Add(std::move(a));
    }
    int32_t Play(int32_t sound, bool loop = false, double pitch = 1.0)
    {
        SoundPlayParams p;
        InitSoundPlayParams(&p);
        p.sound = sound;
        p.loop = loop;
        p.pitch = pitch;
        return Audio_SoundPlay(p);
    }
    // One period: the decoder passes, the mix, then the library tick.
    std::vector<float> Period(uint32_t frames)
    {
        VVAL_SubTick();
        std::vector<float> out = Render(frames);
        VVAL_Tick();
        return out;
    }

    std::deque<std::vector<uint8_t>> images_;
};

} // namespace audio_test
