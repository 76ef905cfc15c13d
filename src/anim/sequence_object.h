// The sequence object model: every object of a sequence (the sequence, its
// tracks, keyframe stores, keyframes, keys, curves and playing instances) is
// a collected object of the core with its own object kind and class name.
//
// Invariants:
// - Change stamps: construction sets changeStamp and checkStamp to the global
//   counter and advances it; TakeStamp does the same for changeStamp.
//   IsChangedSince revalidates (Invalidate) at most once per counter value.
// - Holders never destroy what they reference: the collector frees every
//   object; each store of a child reference runs the write barrier, and each
//   class's VisitReferences hands the collector what it holds. Destructors
//   free plain memory only (texts, arrays, map storage, tags): they may run on
//   the collector's thread.
// - A track is in the global track table under its id from construction until
//   the collector frees it (PreFree takes it out, with its registered curves
//   out of the curve list).
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "anim/sequence_map.h"
#include "core/object.h"
#include "world/sequence_service.h"

class CAnimCurve;
class ChunkReader;
class CKeyFrameStore;
class CSequence;
class Keyframe;
class TrackEvalNode;

// One sample of a curve channel or a parameter track's channel.
struct CurveSample {
    float x;
    float y;
};
// A parameter track's channel turned into samples (frame, value), ascending.
struct SampledChannel {
    bool sampled = false;
    std::vector<CurveSample> samples;
};

// OBJECT_KIND of the sequence classes.
constexpr int32_t OBJKIND_SEQUENCE = 8;
constexpr int32_t OBJKIND_SEQUENCE_INSTANCE = 9;
constexpr int32_t OBJKIND_SEQUENCE_TRACK = 10;
// OBJKIND_ANIMCURVE (11), OBJKIND_ANIMCURVE_CHANNEL (12) and
// OBJKIND_ANIMCURVE_POINT (13) come with the sequence service, which saved
// game states read and make them through.
constexpr int32_t OBJKIND_SEQUENCE_KEYFRAME_STORE = 14;
constexpr int32_t OBJKIND_SEQUENCE_KEYFRAME = 15;
constexpr int32_t OBJKIND_SEQUENCE_KEYFRAME_DATA = 16;
constexpr int32_t OBJKIND_TRACK_EVAL_NODE = 18;

// Track type codes (the `type` property).
enum SequenceTrackType : int32_t {
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIPMASK = 8,
    TRACK_CLIPMASK_MASK = 9,
    TRACK_CLIPMASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
    TRACK_PARTICLE = 18,
    TRACK_AUDIO_EFFECT = 19,
};
// The key class of each store: the track type code of its track, or one of
// the sequence's two event kinds.
constexpr int32_t KEY_MESSAGE_EVENT = 100;
constexpr int32_t KEY_MOMENT_EVENT = 101;

// The track type of a stored class name without its two-character prefix
// ("RealTrack" -> 3), or 0 when none matches.
int32_t SequenceTrack_TypeOfName(const char* name);
bool SequenceTrack_HasKeys(int32_t type);
bool SequenceTrack_IsParameter(int32_t type);

// ---- the base ----

// The global change counter (starts at 1).
int32_t Sequence_ChangeCounter();

class CSequenceBaseClass : public VVObjectBase
{
  public:
    CSequenceBaseClass(int32_t kind, const char* className);
    // Recomputes the cached state from the parts; nothing here.
    virtual void Invalidate() {}
    bool IsChangedSince(int32_t stamp);
    void TakeStamp();

    int32_t changeStamp = 0;
    int32_t checkStamp = 0;
};

// An owned copy of a text (null stays null); freed with VM_Free.
char* Sequence_CopyText(const char* text);

// ---- keys ----

class CTrackKeyBase : public CSequenceBaseClass
{
  public:
    explicit CTrackKeyBase(int32_t keyType, const char* className = "SequenceKeyframeData");
    void VisitReferences(GCVisitor& visitor) override;
    int32_t keyType;
    int32_t channel = -1;
    // The keyframe whose channel map holds it (under `channel`), or null: a
    // key sits in one keyframe at most, so a changed channel re-keys that map.
    Keyframe* keyframe = nullptr;
};

class CGraphicTrackKey : public CTrackKeyBase
{
  public:
    CGraphicTrackKey() : CTrackKeyBase(TRACK_GRAPHIC, "SequenceGraphicKeyframeData") {}
    int32_t spriteIndex = -1;
};
class CAudioTrackKey : public CTrackKeyBase
{
  public:
    CAudioTrackKey() : CTrackKeyBase(TRACK_AUDIO, "SequenceAudioKeyframeData") {}
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};
// Keys that follow a curve: the embedded one when set, else the curve list's.
class CCurveTrackKey : public CTrackKeyBase
{
  public:
    CCurveTrackKey(int32_t keyType, const char* className) : CTrackKeyBase(keyType, className) {}
    void VisitReferences(GCVisitor& visitor) override;
    void SetEmbeddedCurve(CAnimCurve* curve);
    bool hasEmbeddedCurve = false;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
};
class CRealTrackKey : public CCurveTrackKey
{
  public:
    CRealTrackKey(int32_t keyType = TRACK_REAL, const char* className = "SequenceRealKeyframeData")
        : CCurveTrackKey(keyType, className)
    {
    }
    float value = 0.0f;
};
class CAudioEffectTrackKey : public CRealTrackKey
{
  public:
    CAudioEffectTrackKey() : CRealTrackKey(TRACK_AUDIO_EFFECT, "SequenceAudioEffectKeyframeData") {}
};
class CColorTrackKey : public CCurveTrackKey
{
  public:
    CColorTrackKey() : CCurveTrackKey(TRACK_COLOUR, "SequenceColourKeyframeData") {}
    uint32_t colour = 0xFFFFFFFFu;
};
class CBoolTrackKey : public CTrackKeyBase
{
  public:
    CBoolTrackKey() : CTrackKeyBase(TRACK_BOOL, "SequenceBoolKeyframeData") {}
    bool value = false;
};
class CStringTrackKey : public CTrackKeyBase
{
  public:
    CStringTrackKey() : CTrackKeyBase(TRACK_STRING, "SequenceStringKeyframeData") {}
    ~CStringTrackKey() override;
    char* value = nullptr;
};
class CSequenceTrackKey : public CTrackKeyBase
{
  public:
    CSequenceTrackKey() : CTrackKeyBase(TRACK_SEQUENCE, "SequenceSequenceKeyframeData") {}
    void VisitReferences(GCVisitor& visitor) override;
    int32_t sequenceIndex = -1;
};
class CSpriteFramesTrackKey : public CTrackKeyBase
{
  public:
    CSpriteFramesTrackKey() : CTrackKeyBase(TRACK_SPRITE_FRAMES, "SequenceSpriteFramesKeyframeData") {}
    int32_t imageIndex = 0;
};
class CInstanceTrackKey : public CTrackKeyBase
{
  public:
    CInstanceTrackKey() : CTrackKeyBase(TRACK_INSTANCE, "SequenceInstanceKeyframeData") {}
    int32_t objectIndex = -1;
};
class CTextTrackKey : public CTrackKeyBase
{
  public:
    CTextTrackKey() : CTrackKeyBase(TRACK_TEXT, "SequenceTextKeyframeData") {}
    ~CTextTrackKey() override;
    char* text = nullptr;
    bool wrap = false;
    int32_t alignment = 0; // low byte horizontal, next byte vertical
    int32_t fontIndex = -1;
};
class CParticleTrackKey : public CTrackKeyBase
{
  public:
    CParticleTrackKey() : CTrackKeyBase(TRACK_PARTICLE, "SequenceParticleKeyframeData") {}
    int32_t particleSystemIndex = -1;
};
class CMessageEventKey : public CTrackKeyBase
{
  public:
    CMessageEventKey() : CTrackKeyBase(KEY_MESSAGE_EVENT, "SequenceMessageEventKeyframeData") {}
    ~CMessageEventKey() override;
    int32_t eventCount = 0;
    char** events = nullptr; // eventCount owned texts (null entries allowed)
};
class CMomentEventKey : public CTrackKeyBase
{
  public:
    // Has the member "event" holding -1 until preparation binds its function.
    CMomentEventKey();
    ~CMomentEventKey() override;
    char* scriptName = nullptr; // kept until preparation
};

// A new key of the store's key class (the track type code or an event kind), or null.
CTrackKeyBase* SequenceKey_Create(int32_t keyType);

// ---- keyframes and stores ----

using KeyChannelMap = CHashMap<int32_t, CTrackKeyBase*, ChannelKeyTraits>;

class Keyframe : public CSequenceBaseClass
{
  public:
    Keyframe();
    void VisitReferences(GCVisitor& visitor) override;
    void Invalidate() override;
    // The first used entry of the channel map in slot order, or null.
    CTrackKeyBase* GetFirstKey() const;
    // A script moved it (its frame or length written): it takes a stamp, and
    // every store sorts itself again before its next search.
    void NoteMoved();
    // Puts the key in the channel map under its channel (replacing the key
    // there), taking it out of the keyframe that held it before (this one
    // too, under an older channel); DropKey takes it out. Both take a stamp.
    void PutKey(CTrackKeyBase* key);
    void DropKey(CTrackKeyBase* key);

    float frame = 0.0f;
    float length = 0.0f;
    bool stretch = false;
    bool disabled = false;
    int32_t keyType = 0;
    KeyChannelMap channels{1};
};

class CKeyFrameStore : public CSequenceBaseClass
{
  public:
    explicit CKeyFrameStore(int32_t keyType);
    ~CKeyFrameStore() override;
    void VisitReferences(GCVisitor& visitor) override;
    void Invalidate() override;

    int32_t GetKeyCount() const { return keyCount; }
    // Adds a keyframe made from the arguments, in frame order; false (the map
    // not taken) when a keyframe has exactly this frame already.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap& channelMap);
    // The keyframes setter: takes the list, sorted stably by frame so that
    // every search stays meaningful, and takes a stamp.
    void SetKeyframes(Keyframe* const* list, int32_t count);
    // A keyframe whose frame or length changed moves to its place by frame
    // (stable), and the store takes a stamp.
    void Resort();

    // The keyframes the head crossed between two positions for a loop mode
    // (0 once, 1 loop, 2 ping-pong): range r is first[r]..last[r] (-1 when
    // none), the higher index first when the motion is backward.
    bool FindKeys(int32_t loopMode, float speed, float sequenceLength, float from, float to, float direction,
                  int32_t first[2], int32_t last[2], bool edgeFlag, bool forceSplit) const;
    bool KeysInRange(float a, float b, int32_t* first, int32_t* last, float direction, bool edgeFlag,
                     float edgeValue) const;
    // The keyframe active at `time`, or -1.
    int32_t KeyAtTime(float time, float endTime) const;
    // The effective length of keyframe `index`.
    float KeyLength(int32_t index, float sequenceLength) const;
    // Sorts the keyframes again (stably, by frame) when any keyframe moved
    // since this store last sorted; the searches call it first.
    void KeepOrder() const;

    int32_t keyType;
    Keyframe** keys = nullptr;
    int32_t keyCount = 0;
    int32_t keyCapacity = 0;

  private:
    void Reserve(int32_t count);
    mutable int32_t sortedAtMove = 0;
};

// ---- tracks ----

constexpr int32_t TRACK_TAG_LINK = 0;
constexpr int32_t TRACK_TAG_INVISIBLE = 1;
constexpr int32_t TRACK_TAG_DISABLE = 2;

struct TrackTag {
    HV_MEMORY_MANAGED;
    int32_t kind = 0;
    int32_t linkedTrackId = -1; // TRACK_TAG_LINK
};
using TrackTagMap = IntHashMap<TrackTag*>;

class AudioBusStruct;
class AudioEffectStruct;

class CSequenceBaseTrack : public CSequenceBaseClass
{
  public:
    // Takes the next track id and enters the track table; keyed types make their store.
    // withStore false: no key store even for a type with keys (the script-made
    // audio and audio effect tracks).
    explicit CSequenceBaseTrack(int32_t type, bool withStore = true);
    ~CSequenceBaseTrack() override;
    void VisitReferences(GCVisitor& visitor) override;
    // Takes its registered curves out of the curve list and itself out of the track table.
    void PreFree() override;

    CKeyFrameStore* GetKeyframeStore() const { return store; }
    // The track its link tag names, or null (looked up by id each time: a freed
    // target is never reached through a stale pointer).
    CSequenceBaseTrack* GetLinkedTrack() const;
    // The store of the last track of the link chain (a cycle stops where it closes).
    CKeyFrameStore* GetLinkedKeyframeStore() const;
    int32_t GetKeyframeCount() const;
    bool IsEnabled() const;
    bool IsVisible() const;
    // The sprite-frames track's image index at frame x, -1 when no keyframe covers it.
    float GetImageIndexAt(float x) const;
    // A parameter track's value at frame t through its link chain: the last
    // track's channel n, or a colour track's packed colour; false without one
    // (sequence_param_track).
    bool GetValueLinked(int32_t n, float t, float length, float* out);
    bool GetValueLinked(float t, float length, uint32_t* out);

    // Adds (or replaces) the tag of the kind; RemoveTag takes it away.
    void AddTag(int32_t kind, int32_t linkedTrackId);
    void RemoveTag(int32_t kind);
    bool HasTag(int32_t kind) const { return tags && tags->Contains(kind); }
    void AddOwnedCurve(CAnimCurve* curve);
    // Puts a child in front of the children.
    void PushChild(CSequenceBaseTrack* child);
    // Takes a child of this track out of the children (no-op for another's).
    void UnlinkChild(CSequenceBaseTrack* child);
    // Replaces (or, without newChild, unlinks) the first child of the type;
    // without one, newChild goes in front. newChild leaves its old place first.
    void ReplaceChildOfType(CSequenceBaseTrack* newChild, int32_t type);
    // Takes the track out of its parent's children or its sequence's list, so
    // that it can be linked elsewhere without two lists sharing it.
    void Detach();
    // The `name` setter's rule: subType from the current name
    // (sequence_param_track).
    void UpdateParameterKind();

    int32_t id = -1;
    int32_t type = 0;
    char* name = nullptr;
    int32_t subType = 0;
    int32_t traits = 0;
    bool applyOnce = false;
    int32_t interpolation = 0; // parameter tracks: 0 step, 1 linear
    std::vector<CAnimCurve*> curves;
    CSequenceBaseTrack* parent = nullptr;
    CSequence* sequence = nullptr; // the sequence whose top-level list holds it
    CSequenceBaseTrack* firstChild = nullptr;
    CSequenceBaseTrack* lastChild = nullptr;
    TrackTagMap* tags = nullptr;
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* prev = nullptr;
    CKeyFrameStore* store = nullptr;
    // Parameter tracks: each channel's samples, rebuilt when the store changes.
    std::vector<SampledChannel> sampledChannels;
    // Audio tracks: the bus their sounds and effect tracks go through (made
    // on first need). Audio-effect tracks: their effect.
    AudioBusStruct* bus = nullptr;
    AudioEffectStruct* effect = nullptr;
};

// The track with this id, or null.
CSequenceBaseTrack* SequenceTrack_Find(int32_t id);
int32_t SequenceTrack_TableCount();

// ---- sequences and instances ----

class CSequence : public CSequenceBaseClass
{
  public:
    CSequence();
    void VisitReferences(GCVisitor& visitor) override;
    // Puts a track in front of the top-level list (it must be detached).
    void PushTrack(CSequenceBaseTrack* track);
    // Takes a top-level track of this sequence out of the list (no-op for another's).
    void UnlinkTrack(CSequenceBaseTrack* track);
    // Empties the top-level list.
    void ClearTracks();
    // Fills the sequence from its record at the file offset (sequence_load);
    // false (the chunk failed) when the record is damaged.
    bool Load(ChunkReader& chunk, uint32_t offset);
    // The object indices its instance tracks place, nested sequences
    // included, in order of first appearance; a sequence reached again
    // through its own nesting is not walked again (sequence_manager).
    std::vector<int32_t> GetObjects() const;
    // Folds the head by the loop mode; `direction` may flip in ping-pong.
    // `finished` is always written; `wrapped` only ever set (sequence_playback).
    void WrapHeadPosition(float* head, float* direction, bool* finished, bool* wrapped) const;
    // The message keys of a sprite's own sequence (or a graphic track's
    // sprite) that a head passed from one place to another, queued for the
    // element id; the step is the speed (per second over fps) times the
    // factor when that is not 0. Broadcast after the Step events as "sprite
    // event"s (sequence_playback).
    void QueueMessageEvents(int32_t elementId, double fps, float speedFactor, float direction, float fromHead,
                            float toHead) const;

    int32_t index = -1;
    char* name = nullptr;
    int32_t loopmode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 0.0f;
    float xorigin = 0.0f;
    float yorigin = 0.0f;
    float volume = 1.0f;
    bool fromDataFile = false;
    CKeyFrameStore* messageEventKeyframes = nullptr;
    CKeyFrameStore* momentKeyframes = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;
    CSequenceBaseTrack* lastTrack = nullptr;
    int32_t eventScriptCount = 0;
    IntHashMap<int32_t> eventScripts{8};
    // Function entries of the record (event kind, function name), bound by
    // Sequence_Prepare once all code is known.
    std::vector<std::pair<int32_t, std::string>> eventFunctionNames;

    ~CSequence() override;
};

class CSequenceInstance : public CSequenceBaseClass
{
  public:
    CSequenceInstance();

    int32_t index = -1;
    int32_t sequenceIndex = -1;
    float headPosition = 0.0f;
    float lastHeadPosition = 0.0f;
    float headDirection = 1.0f;
    float speedScale = 1.0f;
    float volume = 1.0f;
    bool paused = false;
    bool finished = false;
    bool started = false;
    bool headWrapped = false;
    int32_t elementID = -1;
    SequenceSoundMap soundMap{8};
    SequenceInstanceMap instanceMap{8};
    // Particle tracks by id: the system made for the track (-1 none) and the
    // asset it was made from.
    IntHashMap<int32_t> particleMap{8};
    IntHashMap<int32_t> particleAssetMap{8};
    // The evaluation tree of the top-level tracks (kept from step to step).
    TrackEvalNode* firstNode = nullptr;

    void VisitReferences(GCVisitor& visitor) override;
    // Releases its audio emitters and ends its particle systems.
    void PreFree() override;
    // Stops every recorded sound, frees the emitters that still exist and
    // empties the sound map (sequence_drive).
    void ReleaseAudioEmitters();

    // On its first update (its sequence on SequenceStack): the game instances
    // of its instance keys (layer -1: at depth 0) and one emitter per audio
    // key path, through nested sequences; the override object and its
    // replacement as sequence_drive.h describes them.
    void CreateTrackInstances(CSequenceBaseTrack* first, int32_t layerId, int32_t overrideObject = -1,
                              int32_t replacement = -1);
    // The keys of an object (kSequenceOverrideAll: every key) bound to the
    // replacement: the set-up above with that override.
    void OverrideObject(CSequenceBaseTrack* first, int32_t object, int32_t replacement, int32_t layerId);
    void CreateAudioEmitters(CSequenceBaseTrack* first);
    // Finishing and pausing: the instances are no longer held (kept in the map).
    void DetachInstances();
    // Release: each recorded instance let go once, the owned ones destroyed.
    void ReleaseInstances();
    // The message and moment keys its head passed in this step, appended in
    // the head's order to the pending queues (sequence_playback).
    void QueueMessageEvents(const CSequence* sequence, int32_t elementId, double fps);
    void QueueMoments(const CSequence* sequence, double fps);
    // Pause: its sounds paused and its instances detached; play: its sounds
    // resumed. Each does nothing when the instance is already so.
    void Pause();
    void Play();
};

// The event members of a sequence, by event kind (0 to 7).
const char* Sequence_EventMemberName(int32_t kind);
constexpr int32_t kSequenceEventMemberCount = 8;

// Forgets the track table (shut-down; the collector frees the tracks).
void SequenceTrack_ResetTable();
