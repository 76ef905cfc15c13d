/*
 * Exposes the mixer's buses as calls that take integer handles and return a result code. Calls on
 * an existing bus share WithBus, which finds the mixer, then the bus, and runs a small function on
 * the pair, so the refusals for a missing mixer or an unknown handle are the same throughout.
 * Output pointers are checked before that. Results go out through those pointers, and the state
 * itself stays in the mixer and its buses.
 */
#include "audio/buses.h"

#include <cmath>
#include <memory>

#include "audio/audio_mixer.h"
#include "audio/emitters.h"
#include "audio/vval.h"

namespace {

int32_t BusNoMixer() { return VVAL_SetError(VVAL_ERR_NOT_INITIALISED, "Audio mixer has not been initialised\n"); }

// The bus of a handle through f, or the code of the refusal.
template <typename F>
int32_t WithBus(int32_t handle, F f)
{
    AudioMixer* m = VVAL_Mixer();
    if (!m) return BusNoMixer();
    // Negative handles are stopped before the cast, which would turn -1 into 4294967295.
    AudioBus* b = handle >= 0 ? AudioMixer_FindBus(m, uint32_t(handle)) : nullptr;
    if (!b) return AudioBus_NotFound();
    return f(m, b);
}

} // namespace

int32_t AudioBus_NotFound() { return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Handle did not map to an existing audio bus\n"); }

int32_t VVAL_BusCreate(int32_t* outHandle)
{
    if (!outHandle) return VVAL_NullParameter();
    AudioMixer* m = VVAL_Mixer();
    if (!m) return BusNoMixer();
    *outHandle = int32_t(AudioMixer_CreateBus(m)->Id());
    return VVAL_OK;
}

int32_t VVAL_BusDestroy(int32_t handle)
{
    // Handle 0 is the main bus, which the mixer needs for its whole life, so it is refused even
    // when there is no mixer.
    if (handle == 0) return VVAL_SetError(VVAL_ERR_STATE, "Cannot free main audio bus\n");
    // With no mixer there are no buses left to destroy, so this counts as success, unlike in the
    // other calls.
    if (!VVAL_Mixer()) return VVAL_OK;
    return WithBus(handle, [](AudioMixer* m, AudioBus* b) {
        AudioMixer_FreeBus(m, b);
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusClearEmitters(int32_t handle)
{
    return WithBus(handle, [](AudioMixer* m, AudioBus* b) {
        if (b == m->MainBus()) return VVAL_SetError(VVAL_ERR_STATE, "Cannot clear emitters on the main audio bus\n");
        // Walks the emitter table and not the bus's own list, because each move erases from that
        // list.
        for (auto& e : Emitters_Table())
            if (e->bus == b) AudioMixer_MoveEmitter(m, e.get(), m->MainBus());
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusGetEmitterCount(int32_t handle, int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    // Inactive emitters on the list are counted too, so this is enough room for the array
    // VVAL_BusGetEmitterIds fills.
    return WithBus(handle, [out](AudioMixer*, AudioBus* b) {
        *out = int32_t(b->Emitters().size());
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusGetEmitterIds(int32_t handle, int32_t* out)
{
    if (!out) return VVAL_NullParameter();
    return WithBus(handle, [out](AudioMixer*, AudioBus* b) {
        const auto& t = Emitters_Table();
        int32_t* at = out;
        // The ids are indexes into the emitter table, written in rising order and for active
        // emitters only. The caller provides the room; no count or end mark is written.
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i]->active && t[i]->bus == b) *at++ = int32_t(i);
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusGetParameter(int32_t handle, int32_t parameter, double* out)
{
    if (!out) return VVAL_NullParameter();
    // Parameter 0 is the bypass, read as 1.0 or 0.0, and parameter 1 is the gain.
    return WithBus(handle, [&](AudioMixer*, AudioBus* b) {
        if (parameter == 0) *out = b->Bypassed() ? 1.0 : 0.0;
        else if (parameter == 1) *out = b->AudioBus_GetGain();
        else return VVAL_SetError(VVAL_ERR_STATE, "Attempted to get unknown bus parameter\n");
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusSetParameter(int32_t handle, int32_t parameter, double value)
{
    return WithBus(handle, [&](AudioMixer*, AudioBus* b) {
        // Any value but zero turns the bypass on, NaN included. The gain below is first rounded to
        // single precision, so 0.1 is passed on as about 0.100000001, and a negative one becomes 0
        // in the bus.
        if (parameter == 0) b->AudioBus_SetBypass(value != 0.0 || std::isnan(value));
        else if (parameter == 1) b->AudioBus_SetGain(double(float(value)));
        else return VVAL_SetError(VVAL_ERR_STATE, "Attempted to set unknown bus parameter\n");
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusGetEffect(int32_t handle, int32_t slot, int32_t* outEffect)
{
    if (!outEffect) return VVAL_NullParameter();
    return WithBus(handle, [&](AudioMixer*, AudioBus* b) {
        // An empty slot and a slot outside 0 to 7 both come back as null, so both answer -1 with
        // VVAL_OK.
        std::shared_ptr<AudioEffect> e = b->AudioBus_GetEffect(slot);
        *outEffect = e ? e->GetId() : -1;
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusSetEffect(int32_t handle, int32_t slot, int32_t effect)
{
    return WithBus(handle, [&](AudioMixer* m, AudioBus* b) {
        // Looks only in the effect table, so an effect already freed there cannot be put in a slot
        // by its old id.
        std::shared_ptr<AudioEffect> e = AudioMixer_GetEffect(m, effect);
        if (!e) return VVAL_SetError(VVAL_ERR_INVALID_HANDLE, "Handle did not map to an existing audio effect\n");
        b->AudioBus_SetEffect(slot, std::move(e)); // a slot outside 0 to 7 is ignored
        return int32_t(VVAL_OK);
    });
}

int32_t VVAL_BusClearEffect(int32_t handle, int32_t slot)
{
    // Checked before the mixer and the handle, so slot 8 gives the range error even for an unknown
    // bus. A negative slot gets past this and is refused below as empty.
    if (slot > 7) return VVAL_SetError(VVAL_ERR_RANGE, "Attempted to clear a non-existent effect slot\n");
    return WithBus(handle, [&](AudioMixer*, AudioBus* b) {
        if (!b->AudioBus_GetEffect(slot)) return VVAL_SetError(VVAL_ERR_STATE, "Attempted to clear an empty bus slot\n");
        b->AudioBus_SetEffect(slot, nullptr);
        return int32_t(VVAL_OK);
    });
}
