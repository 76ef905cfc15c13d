/*
 * Writes the ACRV and SEQN chunks. PutRecordTable lays out the head and the offset table and calls
 * back for each present entry; the callback writes a curve, or a sequence through
 * PutSequenceRecord, which calls PutTrack for its tracks. Inside a record the channels, tracks and
 * keyframes follow one another in place, found by counts and not by offsets. A reader has to walk
 * them in order, so one word too many or too few shifts the rest of the record.
 */
#include "datafile/sequences.h"

namespace DataFile
{

namespace
{

bool IsKeyed(const std::string& typeName)
{
    // Drops the two-character prefix: "HVGroupTrack" is compared as "GroupTrack". A shorter name
    // becomes empty and, like other names not listed below, counts as keyed.
    const std::string t = typeName.size() >= 2 ? typeName.substr(2) : "";
    return t != "ClipMaskTrack" && t != "ClipMask_Mask" && t != "ClipMask_Subject" && t != "GroupTrack";
}

bool IsParameter(const std::string& typeName)
{
    // Compared without the prefix, as in IsKeyed. For these types PutTrack writes an interpolation
    // word before the keyframe count.
    const std::string t = typeName.size() >= 2 ? typeName.substr(2) : "";
    return t == "RealTrack" || t == "ColourTrack" || t == "AudioEffectTrack";
}

// Channel count and channels (the part a curve record and an embedded curve share).
void PutChannels(Chunk& c, const CurveDesc& curve)
{
    c.U32(static_cast<uint32_t>(curve.channels.size()));
    for (const CurveChannelDesc& ch : curve.channels) {
        c.Text(ch.name);
        c.I32(ch.type);
        c.I32(ch.iterations);
        c.U32(static_cast<uint32_t>(ch.points.size()));
        for (const CurvePointDesc& p : ch.points) {
            c.F32(p.posx);
            c.F32(p.value);
            c.F32(p.inHandleX);
            c.F32(p.inHandleY);
            c.F32(p.outHandleX);
            c.F32(p.outHandleY);
        }
    }
}

void PutEmbeddedCurve(Chunk& c, const CurveDesc& curve)
{
    // An embedded curve is an ACRV record without its name word; curve.name is not written.
    c.U32(0);
    PutChannels(c, curve);
}

void PutEventKeyframes(Chunk& c, const std::vector<EventKeyframeDesc>& keyframes, bool moments)
{
    c.U32(static_cast<uint32_t>(keyframes.size()));
    for (const EventKeyframeDesc& k : keyframes) {
        c.F32(k.frame);
        c.F32(k.length);
        c.I32(k.stretch);
        c.I32(k.disabled);
        c.U32(static_cast<uint32_t>(k.channels.size()));
        for (const EventChannelDesc& ch : k.channels) {
            c.I32(ch.channel);
            c.U32(static_cast<uint32_t>(ch.texts.size()));
            if (moments) {
                // The count above is the full size, yet one name follows: a moment with three
                // texts writes 3 and the first of them.
                if (!ch.texts.empty()) c.Text(ch.texts.front());
            } else {
                for (const OptText& t : ch.texts)
                    c.Text(t);
            }
        }
    }
}

} // namespace

// Writes the three counts together, then the lists in the same order. Each child goes in whole,
// its own keyframes included, before the keyframes of this track. The labels of the children are
// dropped, so the result covers this track alone.
TrackLabels PutTrack(Chunk& c, const TrackDesc& track)
{
    TrackLabels labels;
    labels.record = c.Text(track.typeName);
    c.Text(track.name);
    c.I32(track.subType);
    c.I32(track.traits);
    c.I32(track.applyOnce);
    c.U32(static_cast<uint32_t>(track.tags.size()));
    c.U32(static_cast<uint32_t>(track.resources.size()));
    labels.childCount = c.U32(static_cast<uint32_t>(track.children.size()));
    for (const TrackTagDesc& tag : track.tags) {
        c.I32(tag.kind);
        // Other kinds have no second word, so a tag takes one or two words depending on its kind.
        if (tag.kind == 0) c.I32(tag.linkTarget);
    }
    for (const TrackResourceDesc& r : track.resources) {
        c.Text(r.typeName);
        // A curve resource without a curve still gets an empty one, 0 and a channel count of 0;
        // otherwise a reader would take the data behind it for the curve.
        if (r.typeName && *r.typeName == "HVAnimCurve") PutEmbeddedCurve(c, r.curve ? *r.curve : CurveDesc{});
    }
    for (const TrackDesc& child : track.children)
        PutTrack(c, child);
    // Group and clip-mask records end here: keyframes in the description are not written and
    // keyframeCount stays default.
    if (!IsKeyed(track.typeName)) return labels;
    c.Align(4);
    if (IsParameter(track.typeName)) c.I32(track.interpolation);
    labels.keyframeCount = c.U32(static_cast<uint32_t>(track.keyframes.size()));
    for (const KeyframeDesc& k : track.keyframes) {
        c.F32(k.frame);
        c.F32(k.length);
        c.I32(k.stretch);
        c.I32(k.disabled);
        c.U32(static_cast<uint32_t>(k.keys.size()));
        for (const KeyDesc& key : k.keys) {
            // Neither the number nor the kinds of the fields are written, so the caller must
            // supply the ones a reader expects for this track type.
            c.I32(key.channel);
            for (const KeyField& f : key.fields) {
                switch (f.kind) {
                case KeyField::Kind::Int:
                    c.I32(f.i);
                    break;
                case KeyField::Kind::Float:
                    c.F32(f.f);
                    break;
                case KeyField::Kind::Text:
                    c.Text(f.text);
                    break;
                }
            }
            if (key.embeddedCurve) PutEmbeddedCurve(c, *key.embeddedCurve);
        }
    }
    return labels;
}

// The order is fixed: messages before the tracks, functions and moments after them. The labels
// hold one entry per top-level track.
SequenceLabels PutSequenceRecord(Chunk& c, const SequenceDesc& s)
{
    SequenceLabels labels;
    labels.record = c.Text(s.name);
    c.I32(s.loopmode);
    c.F32(s.playbackSpeed);
    c.I32(s.playbackSpeedType);
    c.F32(s.length);
    c.I32(s.xorigin);
    c.I32(s.yorigin);
    c.F32(s.volume);
    PutEventKeyframes(c, s.messages, false);
    labels.trackCount = c.U32(static_cast<uint32_t>(s.tracks.size()));
    for (const TrackDesc& t : s.tracks)
        labels.tracks.push_back(PutTrack(c, t));
    c.U32(static_cast<uint32_t>(s.functions.size()));
    for (const SequenceFunctionDesc& f : s.functions) {
        c.I32(f.kind);
        c.Text(f.name);
    }
    PutEventKeyframes(c, s.moments, true);
    return labels;
}

namespace
{

// A chunk of a version word, a count and a table of record offsets (0 for an
// empty entry), the records after it; put(record) writes one and answers its label.
template <typename T, typename Put>
Label PutRecordTable(Chunk& c, const std::vector<std::optional<T>>& items, Put&& put)
{
    // The table must be reserved before the records. put appends a record and returns its start,
    // which SetRef then stores in the slot.
    const Label body = c.U32(1);
    c.U32(static_cast<uint32_t>(items.size()));
    const uint32_t table = c.Zeros(4 * items.size()).offset;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]) c.SetRef(table + 4 * static_cast<uint32_t>(i), put(i, *items[i]));
    return body;
}

} // namespace

AcrvLabels AddAcrv(Writer& w, const std::vector<std::optional<CurveDesc>>& curves)
{
    Chunk& c = w.Add("ACRV");
    AcrvLabels labels;
    // Sized first because the callback assigns by index while the table is being written.
    labels.records.resize(curves.size());
    labels.body = PutRecordTable(c, curves, [&](size_t i, const CurveDesc& curve) {
        labels.records[i] = c.Text(curve.name);
        c.U32(0);
        PutChannels(c, curve);
        return labels.records[i];
    });
    return labels;
}

SeqnLabels AddSeqn(Writer& w, const std::vector<std::optional<SequenceDesc>>& sequences)
{
    Chunk& c = w.Add("SEQN");
    SeqnLabels labels;
    labels.records.resize(sequences.size());
    labels.body = PutRecordTable(c, sequences, [&](size_t i, const SequenceDesc& s) {
        // The table needs the record's start alone; the track labels are kept for the caller.
        labels.records[i] = PutSequenceRecord(c, s);
        return labels.records[i].record;
    });
    return labels;
}

} // namespace DataFile
