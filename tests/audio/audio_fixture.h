// A running audio library on a manual output device with an injected clock
// and a captured log, so every period is rendered by the test itself.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/al_records.h"
#include "audio/audio_hooks.h"
#include "audio/output_device.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace audio_test {

// The injected clock (ns); device threads read it too.
inline std::atomic<int64_t>& Now()
{
    static std::atomic<int64_t> now{1000000000}; // 1 s: a reading of 0 means "never mixed"
    return now;
}
inline std::vector<std::string>& Logged()
{
    static std::vector<std::string> lines;
    return lines;
}
inline int64_t TestClock() { return Now(); }
inline void TestLog(int, const char* text) { Logged().emplace_back(text); }
inline void InstallTestHooks()
{
    VVAL_Hooks h{};
    h.clockNs = TestClock;
    h.log = TestLog;
    VVAL_SetHooks(&h);
}
inline bool LogHas(const std::string& part)
{
    for (auto& l : Logged())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

class AudioTest : public ::testing::Test {
protected:
    // Float output, so the rendered block is the mix itself.
    virtual uint32_t DeviceFormat() const { return AL_FORMAT_STEREO_FLOAT32; }
    virtual uint32_t DeviceRate() const { return 48000; }

    void SetUp() override
    {
        Now() = 1000000000;
        Logged().clear();
        InstallTestHooks();
        OutputDevice_Choose(OutputDeviceKind::Manual, DeviceFormat(), DeviceRate());
        ASSERT_EQ(VVAL_Init(), 0);
        device = ALCcontext_GetDevice(GetCurrentContext());
        ASSERT_NE(device, nullptr);
        vvalGetError();
    }
    void TearDown() override
    {
        VVAL_Quit();
        OutputDevice_Choose(OutputDeviceKind::System);
        VVAL_SetHooks(nullptr);
    }

    // One period of n frames; answers the float block (channels x n).
    std::vector<float> Render(uint32_t n)
    {
        std::vector<float> out(size_t(n) * device->channels, -99.0f);
        ManualDevice_Render(device, out.data(), n);
        return out;
    }

    uint32_t MakeBuffer(uint32_t format, const void* data, int32_t bytes, uint32_t rate)
    {
        uint32_t id = 0;
        vvalGenBuffers(1, &id);
        vvalBufferData(id, format, data, bytes, rate);
        return id;
    }
    uint32_t MakeSource(uint32_t buffer)
    {
        uint32_t id = 0;
        vvalGenSources(1, &id);
        vvalSourcei(id, AL_BUFFER, int32_t(buffer));
        return id;
    }
    // A source that plays straight through at full gain with no 3D panning.
    uint32_t MakeFlatSource(uint32_t buffer)
    {
        const uint32_t s = MakeSource(buffer);
        vvalSourcei(s, AL_DIRECT_GAIN_ONLY, 1);
        return s;
    }
    int32_t State(uint32_t source)
    {
        int32_t st = 0;
        vvalGetSourcei(source, AL_SOURCE_STATE, &st);
        return st;
    }

    ALCdevice_struct* device = nullptr;
};

} // namespace audio_test
