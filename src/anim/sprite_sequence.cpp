// Sprites' own sequences; see the header.
#include "anim/sprite_sequence.h"

#include <algorithm>
#include <cmath>

#include "anim/sequence_eval.h"
#include "anim/sequence_load.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_object.h"
#include "anim/sequence_playback.h"
#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/operators.h"
#include "core/value.h"
#include "world/sprites.h"

namespace
{

// Keeps the sequence in the collector's object container while a sprite has it.
struct SpriteSequenceHold final : SpriteAttachment {
    explicit SpriteSequenceHold(CSequence* s) : sequence(s) { GCObjectContainer_Keep(sequence); }
    // The order matters: once the container lets go, the collector may free the sequence, and the
    // forget call still needs the pointer. After a failed load this runs for a sequence that never
    // reached Sequence_AddSpriteSequence, so forgetting an unknown one has to be harmless.
    ~SpriteSequenceHold() override
    {
        Sequence_ForgetSpriteSequence(sequence);
        GCObjectContainer_Remove(sequence);
    }
    // Not copyable, since a copy would release the same sequence a second time.
    SpriteSequenceHold(const SpriteSequenceHold&) = delete;
    SpriteSequenceHold& operator=(const SpriteSequenceHold&) = delete;
    CSequence* sequence;
};

// The first track when it shows sprite frames, else null.
const CSequenceBaseTrack* FramesTrack(const CSequence* s)
{
    // Only the first place counts; a sprite-frames track further along is not looked for.
    return s && s->firstTrack && s->firstTrack->type == TRACK_SPRITE_FRAMES ? s->firstTrack : nullptr;
}

const CKeyFrameStore* FramesStore(const CSequence* s)
{
    const CSequenceBaseTrack* t = FramesTrack(s);
    return t ? t->GetLinkedKeyframeStore() : nullptr;
}

// The fractional part, in [0, 1).
double Fraction(double v)
{
    // Truncation goes towards zero, so negative input leaves a negative rest that is moved up by
    // one: -0.25 becomes 0.75.
    const double f = v - std::trunc(v);
    return f < 0 ? f + 1 : f;
}

// A struct of numbers into an array cell.
template <size_t N>
void PutStruct(RValue* cell, const char* const (&names)[N], const double (&values)[N])
{
    // Names and values pair up by index, and the shared N makes lists of different length a
    // compile error.
    RValue_NewStruct(cell);
    InitStructObject(cell->obj);
    for (size_t i = 0; i < N; ++i) cell->obj->AddReal(names[i], values[i]);
}

} // namespace

std::unique_ptr<SpriteAttachment> SpriteSequence_Load(ChunkReader& chunk, uint32_t offset, CSequence** sequence)
{
    *sequence = nullptr;
    auto* s = new CSequence();
    // The hold is taken before loading, so the sequence is already kept while its record is being
    // read.
    auto hold = std::make_unique<SpriteSequenceHold>(s);
    if (!s->Load(chunk, offset)) return nullptr; // the hold lets the sequence go
    Sequence_AddSpriteSequence(s);
    *sequence = s;
    return hold;
}

SpriteSequenceInfo SpriteSequence_Info(const CSequence* s)
{
    SpriteSequenceInfo info;
    if (!s) return info;
    info.playbackSpeed = s->playbackSpeed;
    info.playbackSpeedType = s->playbackSpeedType;
    info.length = s->length;
    info.xorigin = s->xorigin;
    info.yorigin = s->yorigin;
    // Reported apart from the key count: a frames track without a key store gives true here and 0
    // keys.
    info.framesTrack = FramesTrack(s) != nullptr;
    const CKeyFrameStore* store = FramesStore(s);
    info.frameKeys = store ? store->keyCount : 0;
    info.messages = s->messageEventKeyframes && s->messageEventKeyframes->keyCount > 0;
    return info;
}

float SpriteSequence_FrameAt(const CSequence* s, float head)
{
    const CSequenceBaseTrack* t = FramesTrack(s);
    return t ? t->GetImageIndexAt(head) : -1.0f;
}

float SpriteSequence_HeadOfFrame(const CSequence* s, float imageIndex, int32_t frameCount)
{
    const CKeyFrameStore* store = FramesStore(s);
    if (!store || store->keyCount == 0 || frameCount <= 0) return 0.0f;
    store->KeepOrder();
    if (!std::isfinite(imageIndex)) return 0.0f;
    // With 2 keys and 4 frames, image index 3 is 0.75 of the way, so h is 1.5: halfway into key 1.
    // If that key starts at 10 with length 4, the head is 12. Indexes outside the sprite wrap
    // round, so -1 of 4 frames counts as 3.
    const double h = double(store->keyCount) * Fraction(double(imageIndex) / frameCount);
    double r = Fraction(h);
    double key = std::floor(h);
    // Rounding can leave a product a hair below a whole number. Within the epsilon it is taken as
    // the start of the next key, not the very end of the one before.
    if (r + Math_Epsilon >= 1.0) key += 1, r = 0;
    const int32_t k = int32_t(std::clamp(key, 0.0, double(store->keyCount - 1)));
    const Keyframe* kf = store->keys[k];
    return float(double(kf->frame) + r * double(kf->length));
}

float SpriteSequence_HeadInKey(const CSequence* s, float place)
{
    const CKeyFrameStore* store = FramesStore(s);
    if (!store || store->keyCount == 0 || !std::isfinite(place)) return 0.0f;
    // Keys are picked by their place in the store, so they have to be in order first.
    store->KeepOrder();
    const double whole = std::floor(double(place));
    // Place 1.25 with key 1 at frame 10 and length 4 gives 11. Only the key number is clamped, the
    // fraction is kept: with 2 keys, 5.5 is halfway into key 1, and -0.25 is three quarters into
    // key 0.
    const Keyframe* kf = store->keys[int32_t(std::clamp(whole, 0.0, double(store->keyCount - 1)))];
    return float(double(kf->frame) + (double(place) - whole) * double(kf->length));
}

bool SpriteSequence_FrameAtImageTime(const CSequence* q, const CSequence* outer, float imageTime, double fps,
                                     float* frame)
{
    const CKeyFrameStore* store = FramesStore(q);
    // Written as a negated comparison so that NaN is refused along with negative times.
    if (!store || !outer || !(imageTime >= 0.0f)) return false;
    // An outer sequence that does not move gives no time within Q: no key.
    if (outer->playbackSpeed == 0.0f) {
        *frame = -1.0f;
        // True, because the caller does get a value to set, namely -1.
        return true;
    }
    // Type 1 counts per game frame, so fps turns it into a rate per second first. Speed 1 at 60
    // fps inside an outer speed of 30 gives rate 2, and image time 3 becomes 6. A per-second speed
    // of 15 gives 0.5, and the same time becomes 1.5.
    const float rate = q->playbackSpeedType == 1 ? q->playbackSpeed * static_cast<float>(fps / outer->playbackSpeed)
                                                 : q->playbackSpeed / outer->playbackSpeed;
    const float t = Sequence_FoldLocal(imageTime * rate, q->length, q->loopmode, nullptr);
    const int32_t k = store->KeyAtTime(t, q->length);
    const auto* key = k >= 0 ? static_cast<const CSpriteFramesTrackKey*>(store->keys[k]->GetFirstKey()) : nullptr;
    *frame = key ? static_cast<float>(key->imageIndex) : -1.0f;
    return true;
}

void SpriteSequence_Describe(const CSequence* s, RValue* messages, RValue* frameInfo)
{
    // Set first, so that each way out leaves both results valid.
    RValue_InitUndefined(messages);
    RValue_InitUndefined(frameInfo);
    if (!s) return;
    if (const CKeyFrameStore* m = s->messageEventKeyframes; m && m->keyCount > 0) {
        m->KeepOrder();
        // The array is sized by a first pass. Both passes must skip the same keys, or the running
        // index below would leave the array.
        int32_t count = 0;
        for (int32_t i = 0; i < m->keyCount; ++i)
            if (const auto* key = static_cast<const CMessageEventKey*>(m->keys[i]->GetFirstKey())) count += key->eventCount;
        RValue_NewArray(messages, count);
        int32_t at = 0;
        for (int32_t i = 0; i < m->keyCount; ++i) {
            const auto* key = static_cast<const CMessageEventKey*>(m->keys[i]->GetFirstKey());
            // The cell index runs on across keys: keys with 2 and 1 texts fill cells 0, 1 and 2,
            // the first two sharing one frame. A missing text is stored as the number 0.
            for (int32_t t = 0; key && t < key->eventCount; ++t, ++at) {
                RValue* cell = messages->arr->ItemAt(at);
                RValue_NewStruct(cell);
                InitStructObject(cell->obj);
                cell->obj->AddReal("frame", m->keys[i]->frame);
                if (key->events[t]) cell->obj->AddString("message", key->events[t]);
                else cell->obj->AddReal("message", 0);
            }
        }
    }
    if (const CKeyFrameStore* f = FramesStore(s)) {
        f->KeepOrder();
        // A store without keys gives an empty array; undefined is left for a sequence that has no
        // frames store.
        RValue_NewArray(frameInfo, f->keyCount);
        for (int32_t i = 0; i < f->keyCount; ++i) {
            const auto* key = static_cast<const CSpriteFramesTrackKey*>(f->keys[i]->GetFirstKey());
            PutStruct(frameInfo->arr->ItemAt(i), {"frame", "duration", "image_index"},
                      {double(f->keys[i]->frame), double(f->keys[i]->length), key ? double(key->imageIndex) : -1.0});
        }
    }
}

void SpriteSequence_FillService(SequenceService& service)
{
    service.loadSpriteSequence = SpriteSequence_Load;
    service.spriteSequenceInfo = SpriteSequence_Info;
    // Needs a real sequence; the head and message entries below accept null.
    service.setSpriteSequenceSpeed = [](CSequence* s, float speed, int32_t speedType) {
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
    };
    // For a null sequence only the finished flag is written; head, direction and wrapped keep the
    // caller's values.
    service.wrapSpriteHead = [](const CSequence* s, float* head, float* direction, bool* finished, bool* wrapped) {
        *finished = false;
        if (s) s->WrapHeadPosition(head, direction, finished, wrapped);
    };
    service.spriteFrameAt = SpriteSequence_FrameAt;
    service.spriteHeadOfFrame = SpriteSequence_HeadOfFrame;
    service.spriteHeadInKey = SpriteSequence_HeadInKey;
    service.queueSpriteMessages = [](const CSequence* s, int32_t elementId, double fps, float speedFactor,
                                     float direction, float fromHead, float toHead) {
        if (s) s->QueueMessageEvents(elementId, fps, speedFactor, direction, fromHead, toHead);
    };
    // Clearing comes second, since it would otherwise drop the messages before they are sent.
    service.broadcastSpriteMessages = [] {
        Sprite_BroadcastMessages();
        Sprite_ClearMessageQueue();
    };
    service.describeSpriteSequence = SpriteSequence_Describe;
}
