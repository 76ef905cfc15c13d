/*
 * Turns the curve and sequence chunks of a data file into live objects. Each chunk has its entry
 * count at body + 4 and a table of 4-byte record offsets from body + 8, and a cursor walks each
 * record from front to back. A sequence record leads on to message keyframes, nested tracks, event
 * functions and moment keyframes. The order of the reads is the file format, so none can be moved
 * or dropped. The chunk remembers a failure: loops stop on Ok(), the load returns false, and
 * objects already registered stay.
 */
#include "anim/sequence_load.h"

#include <cstring>
#include <string>

#include "anim/anim_curve.h"
#include "anim/sequence_manager.h"
#include "anim/sequence_object.h"
#include "core/gc.h"
#include "core/value.h"
#include "runner/data_file.h"

namespace
{

// What the records of one chunk may read in all: four times the file. Many
// entries naming one record cannot multiply the file into objects.
class ReadBudget
{
  public:
    // A file of 1000 bytes allows 4000 bytes of reads, or 1000 words, shared by all cursors given
    // the same budget.
    explicit ReadBudget(const ChunkReader& chunk) : m_left(uint64_t(chunk.File().Size()) * 4) {}
    // Compares before subtracting, so the unsigned remainder cannot wrap; a refused request uses
    // nothing up.
    bool Take(uint64_t bytes)
    {
        if (bytes > m_left) return false;
        m_left -= bytes;
        return true;
    }

  private:
    uint64_t m_left;
};

// The one cursor every sequence and curve record is read through.
class RecordCursor
{
  public:
    // Keeps references to the chunk and the budget, so both must outlive the cursor.
    RecordCursor(ChunkReader& chunk, ReadBudget& budget, uint64_t offset)
        : m_chunk(chunk), m_budget(budget), m_at(offset)
    {
    }

    bool Ok() const { return m_chunk.Ok(); }
    uint64_t Offset() const { return m_at; }
    ChunkReader& Chunk() { return m_chunk; }

    // Each number of a record comes through here, which makes this the one place where the budget
    // is charged. The position moves on even after a failure, so callers may read several fields
    // in a row and test Ok() afterwards.
    uint32_t U32()
    {
        if (m_chunk.Ok() && !m_budget.Take(4)) Fail("the records read more than four times the file", m_at);
        const uint32_t v = m_chunk.U32(m_at);
        m_at += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        // Copies the bits, since reading an integer through a float pointer would break the
        // aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A record holds a text as a 4-byte reference, so the cursor moves by 4 however long the text
    // is.
    const char* Text() { return m_chunk.Text(U32()); }
    // A count whose entries of at least `entryBytes` each fit in the rest of
    // the file; with `belowOneIsNone` a negative count means no entries.
    int32_t Count(uint64_t entryBytes, const char* what, bool belowOneIsNone = false)
    {
        // The position is saved so that an error points at the count and not at what follows it. A
        // failure returns 0, which keeps the caller's loop from running. Ten points of 24 bytes
        // need 240 bytes after the count word. The product is taken in 64 bits and cannot overflow
        // for the record sizes used here.
        const uint64_t at = m_at;
        const int32_t n = I32();
        if (!Ok()) return 0;
        if (n < 0 && belowOneIsNone) return 0;
        if (n < 0) return Fail(what, at), 0;
        if (!m_chunk.File().Has(m_at, static_cast<uint64_t>(n) * entryBytes)) return Fail(what, at), 0;
        return n;
    }
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    void Align4() { m_at = (m_at + 3) & ~uint64_t(3); }
    bool Fail(const char* what, uint64_t at) { return m_chunk.Fail(what, at); }
    bool Fail(const std::string& what) { return m_chunk.Fail(what.c_str(), m_at); }

  private:
    ChunkReader& m_chunk;
    ReadBudget& m_budget;
    uint64_t m_at;
};

// These are least sizes, used to check counts before looping. A curve channel is four words: name,
// type, iterations and point count.
constexpr uint64_t kChannelRecordBytes = 16;
// Six floats: position, value and two handles of two each.
constexpr uint64_t kPointBytes = 24;
// Eight words: type name, name, subtype, traits, the apply-once switch and three counts. The lists
// that follow come on top.
constexpr uint64_t kTrackRecordBytes = 32;
// Five words: frame, length, stretch, disabled and channel count.
constexpr uint64_t kKeyframeHeaderBytes = 20;

// The curve body after its name: an unused word, the channel count and the channels.
bool ReadCurveBody(RecordCursor& in, CAnimCurve* curve)
{
    // The word is not used, but it must be read to bring the cursor to the channel count.
    in.U32();
    const int32_t channels = in.Count(kChannelRecordBytes, "a curve's channel count is out of range");
    curve->TakeStamp();
    for (int32_t c = 0; c < channels && in.Ok(); ++c) {
        auto* channel = new CAnimCurveChannel();
        // The channel joins the curve before its fields are read, so a record that breaks off
        // halfway still leaves it reachable from the curve.
        curve->AddChannel(channel);
        channel->name = Sequence_CopyText(in.Text());
        channel->type = in.I32();
        channel->iterations = in.I32();
        const int32_t points = in.Count(kPointBytes, "a curve channel's point count is out of range");
        channel->TakeStamp();
        for (int32_t p = 0; p < points && in.Ok(); ++p) {
            auto* point = new CCurvePoint();
            point->posx = in.F32();
            point->value = in.F32();
            point->inHandleX = in.F32();
            point->inHandleY = in.F32();
            point->outHandleX = in.F32();
            point->outHandleY = in.F32();
            point->TakeStamp();
            channel->AddPoint(point);
        }
    }
    return in.Ok();
}

// An embedded curve; registered ones take a slot of the curve list.
CAnimCurve* AnimCurve_ReadEmbedded(RecordCursor& in, bool registered)
{
    CAnimCurve* curve = registered ? CAnimCurveManager::CreateCurve() : new CAnimCurve();
    if (!curve) return in.Fail("a curve could not be placed in the curve list", in.Offset()), nullptr;
    // The outcome is not tested here: a curve cut short is still returned, and the callers stop on
    // their own Ok() checks. Null means only that no list slot could be had.
    ReadCurveBody(in, curve);
    return curve;
}

// A frame just below the end is the end, so the play-once end step collects it.
float SnapFrame(float frame, float length)
{
    // With a length of 60, frame 59.9999 becomes 60, while 59.99 and anything from 60 up stay as
    // they are.
    return (length - 0.0002f < frame && frame < length) ? length : frame;
}

// Fills a key of the track's key class from its channel record.
void ReadKeyFields(RecordCursor& in, CTrackKeyBase* key)
{
    // The casts rely on SequenceKey_Create having made the class that belongs to keyType. Each
    // case must read exactly the words its record holds, or all later reads of the record would be
    // out of step.
    switch (key->keyType) {
    case TRACK_GRAPHIC:
        static_cast<CGraphicTrackKey*>(key)->spriteIndex = in.I32();
        break;
    case TRACK_AUDIO: {
        auto* k = static_cast<CAudioTrackKey*>(key);
        k->soundIndex = in.I32();
        k->emitterIndex = in.I32();
        k->playbackMode = in.I32();
        break;
    }
    case TRACK_REAL:
    case TRACK_AUDIO_EFFECT:
    case TRACK_COLOUR: {
        // Three types share one layout: the value or colour, the embedded switch, the curve number
        // and, if the switch is not 0, a whole curve body straight after it.
        auto* k = static_cast<CCurveTrackKey*>(key);
        if (key->keyType == TRACK_COLOUR)
            static_cast<CColorTrackKey*>(key)->colour = in.U32();
        else
            static_cast<CRealTrackKey*>(key)->value = in.F32();
        const int32_t embedded = in.I32();
        k->curveIndex = in.I32();
        if (embedded != 0 && in.Ok()) k->SetEmbeddedCurve(AnimCurve_ReadEmbedded(in, false));
        break;
    }
    case TRACK_BOOL:
        // Only the low byte counts, so a word of 0x100 reads as false.
        static_cast<CBoolTrackKey*>(key)->value = (in.U32() & 0xFFu) != 0;
        break;
    case TRACK_STRING:
        static_cast<CStringTrackKey*>(key)->value = Sequence_CopyText(in.Text());
        break;
    case TRACK_SEQUENCE:
        static_cast<CSequenceTrackKey*>(key)->sequenceIndex = in.I32();
        break;
    case TRACK_SPRITE_FRAMES:
        static_cast<CSpriteFramesTrackKey*>(key)->imageIndex = in.I32();
        break;
    case TRACK_INSTANCE:
        static_cast<CInstanceTrackKey*>(key)->objectIndex = in.I32();
        break;
    case TRACK_TEXT: {
        auto* k = static_cast<CTextTrackKey*>(key);
        k->text = Sequence_CopyText(in.Text());
        // Only 1 turns wrapping on; unlike the other switches, a 2 here means off.
        k->wrap = in.I32() == 1;
        k->alignment = in.I32();
        k->fontIndex = in.I32();
        break;
    }
    case TRACK_PARTICLE:
        static_cast<CParticleTrackKey*>(key)->particleSystemIndex = in.I32();
        break;
    default:
        break;
    }
}

// Bytes of a channel record after the channel word, without an embedded curve.
uint64_t KeyRecordBytes(int32_t type)
{
    // The totals include the channel word: audio is 4 + 3 * 4 = 16, text 4 + 4 * 4 = 20, and a key
    // with one field 4 + 4 = 8. They must stay in step with ReadKeyFields, since the channel count
    // is checked against them.
    switch (type) {
    case TRACK_AUDIO:
    case TRACK_REAL:
    case TRACK_COLOUR:
    case TRACK_AUDIO_EFFECT:
        return 16;
    case TRACK_TEXT:
        return 20;
    default:
        return 8;
    }
}

struct KeyframeHeader {
    float frame;
    bool stretch, disabled;
    int32_t channels;
};

// Serves message and moment keyframes. Track keyframes have the same five words but read them in
// their own loop, because they keep the length.
KeyframeHeader ReadKeyframeHeader(RecordCursor& in, uint64_t channelBytes)
{
    KeyframeHeader h{};
    h.frame = in.F32();
    in.F32(); // the length: event keyframes have none
    h.stretch = in.I32() != 0;
    h.disabled = in.I32() != 0;
    h.channels = in.Count(channelBytes, "a keyframe's channel count is out of range");
    return h;
}

void SequenceTrack_ReadKeyframes(RecordCursor& in, CSequenceBaseTrack* track)
{
    in.Align4();
    // A linked track reads into the store at the end of its link chain, when
    // that holds keys of this track's class.
    CKeyFrameStore* store = track->GetLinkedKeyframeStore();
    // Falls back to the track's own store when the link chain gives none or one of another key
    // class, because keys are later read as the class their store names.
    if (!store || store->keyType != track->type) store = track->store;
    // Only parameter tracks have this word in their record, so the test also decides where the
    // keyframe count is found.
    if (SequenceTrack_IsParameter(track->type)) track->interpolation = in.I32();
    // A track's keyframe list ends at once when its count is below 1.
    const int32_t count = in.Count(kKeyframeHeaderBytes, "a track's keyframe count is out of range", true);
    const uint64_t recordBytes = KeyRecordBytes(track->type);
    for (int32_t i = 0; i < count && in.Ok(); ++i) {
        const float frame = in.F32();
        const float length = in.F32();
        const bool stretch = in.I32() != 0;
        const bool disabled = in.I32() != 0;
        const int32_t channels = in.Count(recordBytes, "a keyframe's channel count is out of range");
        KeyChannelMap map(1);
        for (int32_t c = 0; c < channels && in.Ok(); ++c) {
            CTrackKeyBase* key = SequenceKey_Create(track->type);
            key->channel = in.I32();
            ReadKeyFields(in, key);
            // The key is filed under the channel number just read, after its own fields are
            // filled.
            map.Insert(key->channel, key);
        }
        // The keyframe enters the store only once all its channels have been read without a
        // failure.
        if (in.Ok()) store->AddKeyframe(frame, length, stretch, disabled, map);
    }
}

CSequenceBaseTrack* SequenceTrack_Read(RecordCursor& in, int32_t depth)
{
    // Each level of child tracks is one more nested call, so the limit also bounds the stack a
    // file can use. Top tracks start at depth 0, and a track at exactly kMaxTrackDepth is still
    // read.
    if (depth > kMaxTrackDepth) {
        in.Fail("track records nest deeper than " + std::to_string(kMaxTrackDepth));
        return nullptr;
    }
    const char* typeName = in.Text();
    if (!in.Ok()) return nullptr;
    // The stored name carries a two-character prefix.
    const int32_t type = typeName && std::strlen(typeName) >= 2 ? SequenceTrack_TypeOfName(typeName + 2) : 0;
    if (type == 0) {
        in.Fail(std::string("the track type name \"") + (typeName ? typeName : "") +
                "\" names no track type");
        return nullptr;
    }
    auto* track = new CSequenceBaseTrack(type);
    track->name = Sequence_CopyText(in.Text());
    track->subType = in.I32();
    track->traits = in.I32();
    track->applyOnce = in.I32() != 0;
    // All three counts stand together ahead of their lists, so they are read first; the lists
    // follow in the same order.
    const int32_t tagCount = in.Count(4, "a track's tag count is out of range");
    const int32_t resourceCount = in.Count(4, "a track's resource count is out of range");
    const int32_t childCount = in.Count(kTrackRecordBytes, "a track's child count is out of range");
    for (int32_t i = 0; i < tagCount && in.Ok(); ++i) {
        // Only a link tag has a second word. The other two known kinds are stored with -1, and an
        // unknown kind uses up just its own word.
        const int32_t kind = in.I32();
        if (kind == TRACK_TAG_LINK)
            track->AddTag(kind, in.I32());
        else if (kind == TRACK_TAG_INVISIBLE || kind == TRACK_TAG_DISABLE)
            track->AddTag(kind, -1);
    }
    for (int32_t i = 0; i < resourceCount && in.Ok(); ++i) {
        // A resource with another type name is passed over after its one name word. A curve takes
        // a slot in the curve list and is noted on the track as owned.
        const char* resourceType = in.Text();
        if (resourceType && std::strcmp(resourceType, "HVAnimCurve") == 0)
            if (CAnimCurve* curve = AnimCurve_ReadEmbedded(in, true)) track->AddOwnedCurve(curve);
    }
    for (int32_t i = 0; i < childCount && in.Ok(); ++i)
        if (CSequenceBaseTrack* child = SequenceTrack_Read(in, depth + 1)) track->PushChild(child);
    // Keyframes come last, after the children, and a track without a store reads none. A failure
    // anywhere gives null, so a parent takes in only tracks that were read whole.
    if (track->store && in.Ok()) SequenceTrack_ReadKeyframes(in, track);
    return in.Ok() ? track : nullptr;
}

// Message (or moment) keyframes of a sequence record into its store.
void ReadEventKeyframes(RecordCursor& in, CSequence* sequence, bool moments)
{
    const int32_t count =
        in.Count(kKeyframeHeaderBytes, moments ? "the moment keyframe count is out of range"
                                               : "the message keyframe count is out of range");
    for (int32_t i = 0; i < count && in.Ok(); ++i) {
        // The 8 bytes are the least a channel needs here: its number and its name or message
        // count.
        const KeyframeHeader h = ReadKeyframeHeader(in, 8);
        // Needs the sequence's length, so LoadRecord must have read it before calling this.
        const float frame = SnapFrame(h.frame, sequence->length);
        KeyChannelMap map(1);
        for (int32_t c = 0; c < h.channels && in.Ok(); ++c) {
            const int32_t channel = in.I32();
            if (moments) {
                // However large the count, one name follows it when it is above 0 and none
                // otherwise.
                const int32_t names = in.I32();
                auto* key = new CMomentEventKey();
                key->channel = channel;
                if (names > 0) key->scriptName = Sequence_CopyText(in.Text());
                map.Insert(channel, key);
            } else {
                const int32_t messages = in.Count(4, "a message channel's message count is out of range");
                auto* key = new CMessageEventKey();
                key->channel = channel;
                if (messages > 0) {
                    key->events =
                        static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(messages)));
                    // The loop below has no early exit, so every counted pointer is set even if a
                    // read fails on the way.
                    key->eventCount = messages;
                    for (int32_t m = 0; m < messages; ++m)
                        key->events[m] = Sequence_CopyText(in.Text());
                }
                map.Insert(channel, key);
            }
        }
        CKeyFrameStore* store = moments ? sequence->momentKeyframes : sequence->messageEventKeyframes;
        if (in.Ok()) store->AddKeyframe(frame, 0.0f, h.stretch, h.disabled, map);
    }
}

} // namespace

namespace
{

// The length must be set before either group of event keyframes is read, as both snap to it.
// Message keyframes come before the tracks and moment keyframes after the function list.
bool LoadRecord(CSequence* sequence, ChunkReader& chunk, ReadBudget& budget, uint32_t offset)
{
    RecordCursor in(chunk, budget, offset);
    sequence->name = Sequence_CopyText(in.Text());
    sequence->loopmode = in.I32();
    sequence->playbackSpeed = in.F32();
    sequence->playbackSpeedType = in.I32();
    sequence->length = in.F32();
    // The file keeps the origin as whole numbers, while the sequence holds floats.
    sequence->xorigin = static_cast<float>(in.I32());
    sequence->yorigin = static_cast<float>(in.I32());
    sequence->volume = in.F32();
    ReadEventKeyframes(in, sequence, false);
    const int32_t tracks = in.Count(kTrackRecordBytes, "the track count is out of range");
    for (int32_t i = 0; i < tracks && in.Ok(); ++i)
        if (CSequenceBaseTrack* track = SequenceTrack_Read(in, 0)) sequence->PushTrack(track);
    const int32_t functions = in.Count(8, "the function count is out of range");
    sequence->eventScriptCount = 0;
    for (int32_t i = 0; i < functions && in.Ok(); ++i) {
        const int32_t kind = in.I32();
        const char* function = in.Text();
        // A nameless entry is not counted; one of kind -1 is counted, but its name is not kept.
        // The entries (0, "a"), (-1, "b") and (3, "") give a count of 2 and one stored name.
        if (!function || function[0] == '\0') continue;
        ++sequence->eventScriptCount;
        if (kind != -1) sequence->eventFunctionNames.emplace_back(kind, function);
    }
    ReadEventKeyframes(in, sequence, true);
    return in.Ok();
}

} // namespace

// Reads a single record on a budget of its own, whereas SEQN_Load spreads one budget over the
// whole chunk.
bool CSequence::Load(ChunkReader& chunk, uint32_t offset)
{
    ReadBudget budget(chunk);
    return LoadRecord(this, chunk, budget, offset);
}

bool CAnimCurveManager::ReadChunk(ChunkReader& chunk)
{
    const uint32_t body = chunk.Body();
    if (!chunk.BodyHas(8)) return false;
    const int32_t count = chunk.I32(body + 4);
    // A negative count fails here, while SEQN_Load takes it as an empty chunk. The whole offset
    // table is checked before the loop, so each entry can be fetched directly.
    if (count < 0 || !chunk.Table(body + 8, static_cast<uint64_t>(count), 4))
        return chunk.Fail("the curve count is out of range", body + 4);
    ReadBudget budget(chunk);
    for (int32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t offset = chunk.U32(body + 8 + 4 * static_cast<uint64_t>(i));
        // An empty entry still takes its slot: the curve at slot i is entry i.
        CAnimCurve* curve = CAnimCurveManager::CreateCurveAt(i);
        if (offset == 0) continue;
        RecordCursor in(chunk, budget, offset);
        curve->name = Sequence_CopyText(in.Text());
        ReadCurveBody(in, curve);
        curve->fromDataFile = true;
    }
    return chunk.Ok();
}

// Makes a sequence for each entry, in table order, even when the entry's offset is 0 and there is
// nothing to read into it. A count of 0 or below loads nothing and still succeeds.
bool SEQN_Load(ChunkReader& chunk)
{
    const uint32_t body = chunk.Body();
    if (!chunk.BodyHas(8)) return false;
    const int32_t count = chunk.I32(body + 4);
    if (count > 0 && !chunk.Table(body + 8, static_cast<uint64_t>(count), 4)) return false;
    ReadBudget budget(chunk);
    for (int32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t offset = chunk.U32(body + 8 + 4 * static_cast<uint64_t>(i));
        CSequence* sequence = CSequenceManager::CreateSequence();
        if (!sequence)
            return chunk.Fail("a sequence could not be placed in the sequence table",
                              body + 8 + 4 * static_cast<uint64_t>(i));
        // The returned value can be dropped, because a failure stays on the chunk and ends the
        // loop at its next Ok() test.
        if (offset != 0) LoadRecord(sequence, chunk, budget, offset);
        sequence->fromDataFile = true;
    }
    return chunk.Ok();
}
