/*
 * Mixes sound through buses and keeps track of which emitter feeds which bus. For a block of
 * audio, AudioMixer_Prepare sizes the buffers, the buses are filled elsewhere, and
 * AudioMixer_MixBuses runs the extra buses, sums them into the main bus, processes that and adds
 * the result to the output. Effects are shared objects, held by the mixer's table and by bus
 * slots, so either can let go first. Changes to the bus list, slots and emitter lists take the
 * mixer lock, while the effect table is changed without it.
 */
#include "audio/audio_mixer.h"

#include <algorithm>
#include <atomic>

#include "audio/al_records.h"
#include "audio/al_types.h"
#include "audio/vval.h"
#include "audio/vval_al.h"
#include "audio/voices.h"

namespace {

constexpr double kUnityGain[2] = {0.0, 1.0}; // bypass off, gain 1

void AddInto(float* dst, const float* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) dst[i] += src[i];
}

// Without a current context the mask falls back to 1, the same value a fresh emitter has.
uint32_t DefaultListenerMask()
{
    ContextLock g;
    return g.get() ? g.get()->defaultListenerMask : 1;
}

} // namespace

// ---- buses ------------------------------------------------------------------------------------

AudioBus::AudioBus(AudioMixer* mixer, uint32_t id) : mixer_(mixer), id_(id), gainStage_(kUnityGain, DeviceFormat{48000, 2})
{
}

AudioBus::~AudioBus() = default;

std::shared_ptr<AudioEffect> AudioBus::AudioBus_GetEffect(int slot)
{
    if (slot < 0 || slot >= kBusSlots) return nullptr;
    VvalLock g(mixer_->Lock());
    return slots_[slot];
}

void AudioBus::AudioBus_SetEffect(int slot, std::shared_ptr<AudioEffect> effect)
{
    if (slot < 0 || slot >= kBusSlots) return;
    {
        VvalLock g(mixer_->Lock());
        // After the swap the parameter holds the old effect, which is released only when the lock
        // is gone.
        slots_[slot].swap(effect);
    }
    // The old effect, if this held its last reference, goes outside the lock.
}

void AudioBus::AudioBus_SetGain(double gain) { gainStage_.SetParameter(1, gain < 0 ? 0.0 : gain); }

void AudioBus::ProcessEffects(int32_t channels, int32_t frames)
{
    float* data = buffer_.Data();
    // No buffer means nothing to process, so the effects are not called at all.
    if (!data) return;
    for (auto& e : slots_)
        if (e) e->Process(data, channels, frames);
    gainStage_.Process(data, channels, frames);
}

// ---- the mixing object --------------------------------------------------------------------------

AudioMixer::AudioMixer() : main_(std::make_unique<AudioBus>(this, 0)) {}

AudioMixer::~AudioMixer() = default;

AudioBus* AudioMixer_CreateBus(AudioMixer* m)
{
    VvalLock g(m->lock_);
    // The bus sits behind a unique_ptr, so the pointer returned stays good when the vector grows.
    m->extra_.push_back(std::make_unique<AudioBus>(m, m->nextBusId_++));
    return m->extra_.back().get();
}

void AudioMixer_FreeBus(AudioMixer* m, AudioBus* bus)
{
    if (!bus || bus == m->main_.get()) return;
    // Declared outside the locked scope so that the bus is destroyed after the lock is released.
    std::unique_ptr<AudioBus> gone;
    {
        VvalLock g(m->lock_);
        // Moved, not only relinked, so the main bus lists them too.
        const std::vector<AudioEmitter*> moving = bus->Emitters();
        // Runs over a copy, because each move erases the emitter from the bus's own list.
        // AudioMixer_MoveEmitter takes the mixer lock again on this same thread.
        for (AudioEmitter* e : moving) AudioMixer_MoveEmitter(m, e, m->main_.get());
        // Sources routed to the bus without an emitter must not keep it either.
        {
            ContextLock c;
            // Sources keep a plain pointer to their bus, which would dangle once the bus is
            // destroyed. The context lock is taken inside the mixer lock here, an order other code
            // holding both has to match.
            for (ALsource* s = c.get() ? c.get()->sourceHead : nullptr; s; s = s->next)
                if (s->bus == bus) s->bus = m->main_.get();
        }
        auto it = std::find_if(m->extra_.begin(), m->extra_.end(), [bus](auto& b) { return b.get() == bus; });
        if (it == m->extra_.end()) return;
        gone = std::move(*it);
        m->extra_.erase(it);
    }
}

AudioBus* AudioMixer_FindBus(AudioMixer* m, uint32_t id)
{
    if (m->MainBus()->Id() == id) return m->MainBus();
    for (auto& b : m->ExtraBuses())
        if (b->Id() == id) return b.get();
    return nullptr;
}

int32_t AudioMixer_CreateEffect(AudioMixer* m, int32_t kind, const double* params)
{
    std::shared_ptr<AudioEffect> e = AudioEffect_Create(kind, params, m->format_);
    if (!e) return -1;
    const int32_t id = e->GetId();
    // The table holds its own reference; putting the effect in a bus slot adds another.
    m->effects_[id] = std::move(e);
    return id;
}

// Drops only the table's reference. An effect still in a bus slot goes on processing there, but
// its id can no longer be looked up.
void AudioMixer_FreeEffect(AudioMixer* m, int32_t id) { m->effects_.erase(id); }

std::shared_ptr<AudioEffect> AudioMixer_GetEffect(AudioMixer* m, int32_t id)
{
    auto it = m->effects_.find(id);
    return it == m->effects_.end() ? nullptr : it->second;
}

void AudioMixer_NotifyEffects(AudioMixer* m, const DeviceFormat& format)
{
    VvalLock g(m->lock_);
    // Stored under the same lock as the notices, so effects created later start with the new
    // format.
    m->format_ = format;
    for (auto& [id, e] : m->effects_) e->FormatChanged(format);
    // Effects held only by a bus slot hear of the change as well.
    auto notifySlots = [&](AudioBus* b) {
        for (int s = 0; s < kBusSlots; ++s) {
            AudioEffect* e = b->Slots()[s].get();
            // Effects in the table were told in the loop above, so the slots pass over them.
            if (e && !m->effects_.count(e->GetId())) e->FormatChanged(format);
        }
    };
    notifySlots(m->main_.get());
    for (auto& b : m->extra_) notifySlots(b.get());
}

void AudioMixer_MoveEmitter(AudioMixer* m, AudioEmitter* e, AudioBus* bus)
{
    if (!bus || e->bus == bus) return;
    VvalLock g(m->Lock());
    if (e->bus) {
        auto& list = e->bus->Emitters();
        // Uses the bus the emitter names to find the list to leave, so that pointer has to be
        // right before a move.
        list.erase(std::remove(list.begin(), list.end(), e), list.end());
    }
    auto& to = bus->Emitters();
    // The search keeps an emitter from being listed twice on one bus.
    if (std::find(to.begin(), to.end(), e) == to.end()) to.push_back(e);
    AudioEmitter_SetBus(e, bus);
}

void AudioMixer_Prepare(AudioMixer* m, int32_t sourceChannels, int32_t deviceChannels, int32_t frames)
{
    // The mix buffer follows the source's channel count; bus buffers follow the device's, since
    // they are summed sample by sample into the output.
    m->mix_.AudioBuffer_Resize(sourceChannels, frames);
    m->main_->Buffer().AudioBuffer_Resize(deviceChannels, frames);
    for (auto& b : m->extra_) b->Buffer().AudioBuffer_Resize(deviceChannels, frames);
}

void AudioMixer_MixBuses(AudioMixer* m, float* output, int32_t channels, int32_t frames)
{
    AudioBus* main = m->main_.get();
    float* mainData = main->Buffer().Data();
    if (!mainData || !output) return;
    // Counts single floats: 2 channels of 512 frames make 1024. The bus buffers need at least this
    // many, so the sizes must agree with the last AudioMixer_Prepare.
    const size_t n = size_t(channels) * size_t(frames);
    for (auto& b : m->extra_) {
        // A bypassed bus, or one with no listed emitters, skips its effects and its gain, yet its
        // buffer is still added below.
        if (!b->Bypassed() && !b->Emitters().empty()) b->ProcessEffects(channels, frames);
        if (const float* d = b->Buffer().Data()) AddInto(mainData, d, n);
    }
    // Comes after the extra buses, so the main bus's effects and gain work on the whole sum.
    if (!main->Bypassed()) main->ProcessEffects(channels, frames);
    // Adds to what the output already holds instead of overwriting it.
    AddInto(output, mainData, n);
}

// ---- emitters --------------------------------------------------------------------------------------

void AudioEmitter_Init(AudioEmitter* e, AudioMixer* m)
{
    *e = AudioEmitter();
    e->listenerMask = DefaultListenerMask();
    AudioMixer_MoveEmitter(m, e, m->MainBus());
}

void AudioEmitter_Reset(AudioEmitter* e, AudioMixer* m)
{
    AudioBus* was = e->bus;
    std::vector<SoundNoise*> keep; // the list is emptied, its storage reused
    keep.swap(e->noises);
    keep.clear();
    *e = AudioEmitter();
    e->noises.swap(keep);
    // The old bus is put back so that the move below can take the emitter off that bus's list.
    // With a null bus it would stay listed there.
    e->bus = was;
    e->listenerMask = DefaultListenerMask();
    AudioMixer_MoveEmitter(m, e, m->MainBus());
}

// Takes the first slot that is empty or whose noise is no longer active, and grows the list only
// when there is none. With slots active, null, active the answer is 1.
int32_t AudioEmitter_AddNoise(AudioEmitter* e, SoundNoise* noise)
{
    for (size_t i = 0; i < e->noises.size(); ++i) {
        if (!e->noises[i] || !e->noises[i]->active) {
            e->noises[i] = noise;
            return int32_t(i);
        }
    }
    e->noises.push_back(noise);
    return int32_t(e->noises.size() - 1);
}

void AudioEmitter_RemoveNoise(AudioEmitter* e, SoundNoise* noise)
{
    for (auto& slot : e->noises) {
        if (slot != noise) continue;
        // The slot is emptied, not erased, so the indexes of the other noises stay the same.
        slot = nullptr;
        if (noise) noise->emitter = nullptr;
    }
}

// Changes the emitter's pointer and its sources but not the buses' emitter lists;
// AudioMixer_MoveEmitter keeps those in step and calls this last.
void AudioEmitter_SetBus(AudioEmitter* e, AudioBus* bus)
{
    e->bus = bus;
    int32_t count = 0;
    const uint32_t* voices = VVAL_VoiceSourceIds(&count);
    for (SoundNoise* n : e->noises) {
        // A listed noise without a voice has no source to move.
        if (!n || n->voice < 0 || n->voice >= count) continue;
        vvalSourcePointer(voices[n->voice], AL_SOURCE_BUS, bus);
    }
}
