// Sounds on the manual device: the game's sounds filed as the data file's
// reader files them (WAVE images, Ogg Vorbis images kept compressed or
// decoded at load, Ogg files streamed), plays through the library's play
// entry, and periods rendered with the decoder passes run in between.
#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/audio_group.h"
#include "audio/sound_asset.h"
#include "audio/voices.h"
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
        int32_t group = -1;
        ASSERT_EQ(VVAL_GroupCreate("audiogroup_default", &group), VVAL_OK); // group 0, before start-up
        AudioTest::SetUp();
    }
    void TearDown() override
    {
        AudioTest::TearDown();
        VVAL_SetDecoderThreads(true);
    }

    static std::vector<uint8_t> MonoWave(uint32_t frames, int16_t value, uint32_t rate = 48000)
    {
        DataFile::WaveDesc d;
        d.sampleRate = rate;
        d.samples.resize(size_t(frames) * 2);
        for (uint32_t i = 0; i < frames; ++i) std::memcpy(d.samples.data() + size_t(i) * 2, &value, 2);
        return DataFile::WaveImage(d);
    }
    // Files a sound as the data file's reader does; answers its index.
    int32_t AddSound(const std::string& name, int32_t kind, double duration, int32_t group = 0, int32_t index = 0,
                     const char* path = nullptr)
    {
        SoundAssetDesc d;
        d.name = name.c_str();
        d.kind = kind;
        d.duration = float(duration);
        d.groupId = group;
        d.indexInGroup = index;
        d.filePath = path;
        int32_t id = -1;
        EXPECT_EQ(VVAL_AudioAdd(&d, &id), VVAL_OK);
        return id;
    }
    // Hands the sound its file, as the group's data reader does, and prepares
    // it when its group is loaded.
    void GiveData(int32_t id, const std::vector<uint8_t>& file)
    {
        std::vector<uint8_t> image(4 + file.size());
        const uint32_t n = uint32_t(file.size());
        std::memcpy(image.data(), &n, 4);
        std::memcpy(image.data() + 4, file.data(), file.size());
        images_.push_back(std::move(image));
        SoundAsset* a = Audio_GetSound(id);
        ASSERT_EQ(VVAL_GroupSetAudioData(a->groupId, a->indexInGroup, images_.back().data(), images_.back().size()),
                  VVAL_OK);
        if (AudioGroupManager_IsLoaded(a->groupId)) Prepare(a);
    }
    // A mono 16-bit WAVE sound whose every sample is value.
    int32_t AddWaveAsset(const std::string& name, uint32_t frames, int16_t value, uint32_t rate = 48000, int32_t group = 0)
    {
        const int32_t id = AddSound(name, 0, double(frames) / rate, group, nextIndex_++);
        GiveData(id, MonoWave(frames, value, rate));
        return id;
    }
    // An Ogg Vorbis image held in memory and decoded while it plays (kind 102)
    // or once when prepared (kind 103).
    int32_t AddOggAsset(const std::string& name, const std::vector<uint8_t>& image, int32_t kind = 102)
    {
        const int32_t id = AddSound(name, kind, -1.0, 0, nextIndex_++);
        GiveData(id, image);
        SoundAsset_OpenStream(Audio_GetSound(id));
        return id;
    }
    // An Ogg Vorbis file streamed from disk.
    int32_t AddStreamAsset(const std::string& name, const std::string& path)
    {
        const int32_t id = AddSound(name, 1, -1.0, 0, nextIndex_++, path.c_str());
        SoundAsset_OpenStream(Audio_GetSound(id));
        return id;
    }
    int32_t PlayParams(const SoundPlayParams& p)
    {
        int32_t id = -2;
        EXPECT_EQ(VVAL_AudioPlay(&p, &id), VVAL_OK);
        return id;
    }
    int32_t Play(int32_t sound, bool loop = false, double pitch = 1.0, double priority = 0.0)
    {
        SoundPlayParams p;
        InitSoundPlayParams(&p);
        p.sound = sound;
        p.loop = loop;
        p.pitch = pitch;
        p.priority = priority;
        return PlayParams(p);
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
    int32_t nextIndex_ = 0;
};

} // namespace audio_test
