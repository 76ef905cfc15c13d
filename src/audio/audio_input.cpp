/*
 * Opens recording devices by name and hands out integer handles for them. Starting an input
 * refreshes the device names, turns an index into a name, opens that device and stores it in one
 * static table. The handle then serves to ask for waiting bytes, fetch samples and stop. Stopping
 * closes the device and erases its entry, so a handle works only between those two calls. The
 * table has no lock of its own.
 */
#include "audio/audio_input.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/capture_device.h"
#include "audio/vval.h"
#include "audio/vval_al.h"

namespace {

struct AudioInput {
    std::string name;
    std::unique_ptr<ALCdevice_capture> device; // null when it could not be opened
    bool capturing = false;
};

struct InputTable {
    std::unordered_map<int32_t, std::unique_ptr<AudioInput>> inputs;
    std::deque<int32_t> freed;
    int32_t next = 0;
    std::vector<std::string> devices;
};
InputTable& I()
{
    static InputTable t;
    return t;
}

// Reads the device names again; answers how many there are.
int32_t Audio_RefreshInputDevices()
{
    InputTable& t = I();
    const char* list = vvalcGetString(nullptr, 0x310);
    if (!list) {
        t.devices.clear();
        return 0;
    }
    std::vector<std::string> names;
    // The names lie end to end, each closed by a zero, and an empty name ends the list:
    // "Mic\0Line\0\0" gives two.
    for (const char* p = list; *p; p += std::strlen(p) + 1) names.emplace_back(p);
    // An unchanged list keeps its strings, so pointers given out by VVAL_InputGetInfo outlive a
    // refresh that finds nothing new.
    if (names != t.devices) t.devices = std::move(names);
    return int32_t(t.devices.size());
}

int32_t NoDevice() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index does not map to an existing audio input device\n"); }

AudioInput* Active(int32_t handle)
{
    auto it = I().inputs.find(handle);
    return it != I().inputs.end() && it->second->capturing ? it->second.get() : nullptr;
}

int32_t NotActive() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Handle did not map to an active audio input\n"); }

// Erasing the entry also destroys its device record, so the device has to be closed before this
// call.
void Remove(int32_t handle)
{
    I().inputs.erase(handle);
    I().freed.push_back(handle);
}

} // namespace

void AudioInputs_Clear()
{
    InputTable& t = I();
    for (auto& [h, in] : t.inputs)
        if (in->capturing) CaptureDevice_Close(in->device.get());
    t.inputs.clear();
    t.freed.clear();
    // Numbering starts over, so a handle kept from before the clear may later name another input.
    t.next = 0;
}

int32_t VVAL_InputGetCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = Audio_RefreshInputDevices();
    return VVAL_OK;
}

int32_t VVAL_InputGetInfo(int32_t device, const char** out)
{
    if (!out) return VVAL_NullParameter();
    if (device < 0 || device >= Audio_RefreshInputDevices())
        return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Index did not map to an existing audio input device\n");
    *out = I().devices[size_t(device)].c_str();
    return VVAL_OK;
}

int32_t VVAL_InputStart(int32_t device, int32_t* outHandle)
{
    if (!outHandle) return VVAL_NullParameter();
    if (device < 0 || device >= Audio_RefreshInputDevices()) return NoDevice();
    InputTable& t = I();
    const std::string& name = t.devices[size_t(device)];
    int32_t handle = -1;
    // Matched by name, because an index can point at another device after a refresh.
    for (auto& [h, in] : t.inputs)
        if (in->name == name) handle = h;
    if (handle < 0) {
        if (!t.freed.empty()) {
            // After handles 0 and 1 are stopped in that order, the next start gets 0 and the one
            // after it 1.
            handle = t.freed.front();
            t.freed.pop_front();
        } else {
            handle = t.next++;
        }
        auto in = std::make_unique<AudioInput>();
        in->name = name;
        in->device = CaptureDevice_Open(name.c_str());
        if (!in->device) {
            VVAL_Log(2, "Error: Unable to open audio input device '%s'\n", name.c_str());
            // The number was already taken, so it is given back here or it would be lost. The new
            // entry never reached the table.
            t.freed.push_back(handle);
            return VVAL_SetError(VVAL_ERR_FAILED, "Failed to open audio input device\n");
        }
        t.inputs.emplace(handle, std::move(in));
    }
    AudioInput* in = t.inputs[handle].get();
    // Stopping removes the entry, so one found by name is still running. A second start of the
    // same device ends here and leaves outHandle unwritten.
    if (in->capturing) return VVAL_SetError(VVAL_ERR_STATE, "Audio input device is already active\n");
    CaptureDevice_Start(in->device.get());
    in->capturing = true;
    *outHandle = handle;
    return VVAL_OK;
}

int32_t VVAL_InputStop(int32_t handle)
{
    AudioInput* in = Active(handle);
    if (!in) return NotActive();
    CaptureDevice_Close(in->device.get());
    in->capturing = false;
    // Last, because the entry behind the local pointer is gone afterwards.
    Remove(handle);
    return VVAL_OK;
}

int32_t VVAL_InputGetActiveCount(int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    *out = int32_t(I().inputs.size());
    return VVAL_OK;
}

int32_t VVAL_InputGetAvailable(int32_t handle, int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    AudioInput* in = Active(handle);
    if (!in) return NotActive();
    int32_t samples = 0;
    // The answer counts 16-bit samples, hence the doubling below: 400 samples are reported as 800
    // bytes.
    vvalcGetIntegerv(in->device.get(), 0x312, 1, &samples);
    *out = samples * 2;
    return VVAL_OK;
}

int32_t VVAL_InputGetData(int32_t handle, void* buffer, int32_t bytes)
{
    if (!buffer) return VVAL_NullParameter();
    if (bytes < 0) return VVAL_SetError(VVAL_ERR_RANGE, "Requested audio input data size cannot be less than 0\n");
    if (bytes % 2 != 0) return VVAL_SetError(VVAL_ERR_RANGE, "Requested audio input data size must be a multiple of 2\n");
    AudioInput* in = Active(handle);
    if (!in) return NotActive();
    // The size is even by now, so halving it cuts no sample: 3200 bytes ask for 1600 samples.
    CaptureDevice_Samples(in->device.get(), buffer, bytes / 2);
    return VVAL_OK;
}
