// Track operations and the object model: stamps, the track table, links and
// the stores they reach, tags, child replacement, the sprite-frames image
// index, invalidation through keys and curves, the managers' slots and the
// objects a sequence places, a creation that finds no empty slot; sequences stay alive while their table holds them;
// a shutdown ends the particle systems its instances hold at once.
#include <vector>

#include "anim/anim_curve.h"
#include "anim/particle_system.h"
#include "anim_fixture.h"

namespace
{

// Builds sequences, tracks and keys by hand through the managers and checks what the stores, links
// and tables answer. TopTrack and AddFrame do the shared set-up, and each test then changes one
// thing and reads it back through the object that should notice. Sequences made by the manager
// stay alive through its table. A track made with plain new lives only as long as a sequence, a
// parent or GCObjectContainer_Keep reaches it, so the tests that run a collection hold what they
// need first and save ids beforehand.
class SequenceTrackTest : public AnimObjectsTest
{
  protected:
    // A sequence in the table with one top-level track of the type.
    CSequenceBaseTrack* TopTrack(int32_t type)
    {
        // Every call makes a new sequence, so the tracks of two calls never share one, and each
        // call uses up a slot in the sequence table. The caller gets only the track; the table
        // keeps the sequence, and through it the track.
        CSequence* s = CSequenceManager::CreateSequence();
        auto* t = new CSequenceBaseTrack(type);
        s->PushTrack(t);
        return t;
    }
    // A negative image leaves the channel map empty, which gives a keyframe that spans frames but
    // has no key.
    static void AddFrame(CSequenceBaseTrack* t, float frame, float length, bool stretch, int32_t image)
    {
        KeyChannelMap map(1);
        if (image >= 0) {
            auto* key = new CSpriteFramesTrackKey();
            key->imageIndex = image;
            map.Insert(0, key);
        }
        t->store->AddKeyframe(frame, length, stretch, false, map);
    }
};

TEST_F(SequenceTrackTest, StampsFollowConstructionAndChanges)
{
    auto* a = new CCurvePoint();
    auto* b = new CCurvePoint();
    GCObjectContainer_Keep(a);
    GCObjectContainer_Keep(b);
    // The stamp comes from a counter that objects share, so the one built directly after a holds
    // the next value. Any stamp taken between the two constructions would break this equality.
    EXPECT_EQ(b->changeStamp, a->changeStamp + 1);
    a->TakeStamp();
    // A new stamp moves the older object past the younger one: with a at 10 and b at 11, a now has
    // at least 12.
    EXPECT_GT(a->changeStamp, b->changeStamp);
    EXPECT_EQ(a->OBJECT_KIND, OBJKIND_ANIMCURVE_POINT);
    EXPECT_STREQ(a->ClassName(), "CurvePoint");
}

TEST_F(SequenceTrackTest, ConstructionGivesKindsStoresAndDefaults)
{
    CSequence* s = CSequenceManager::CreateSequence();
    EXPECT_EQ(s->OBJECT_KIND, OBJKIND_SEQUENCE);
    EXPECT_EQ(s->playbackSpeed, 30.0f);
    EXPECT_EQ(s->playbackSpeedType, 0);
    EXPECT_EQ(s->volume, 1.0f);
    EXPECT_EQ(s->length, 0.0f);
    // This default is a script-visible member and not a C++ field, so it is looked up by name.
    EXPECT_EQ(s->FindMemberByName("event_broadcast_message")->val, -1.0);
    EXPECT_EQ(s->messageEventKeyframes->keyType, KEY_MESSAGE_EVENT);
    // Types in the first list get a keyframe store and a matching key class; those in the second
    // get a track without a store. Type 12 is in neither list, and asking for its key below gives
    // null.
    const int32_t keyed[] = {1, 2, 3, 4, 5, 6, 7, 13, 14, 17, 18, 19};
    const int32_t bare[] = {8, 9, 10, 11};
    for (int32_t type : keyed) {
        auto* t = new CSequenceBaseTrack(type);
        s->PushTrack(t);
        // An ASSERT and not an EXPECT, because the next line reads through the pointer.
        ASSERT_NE(t->store, nullptr) << type;
        EXPECT_EQ(t->store->OBJECT_KIND, OBJKIND_SEQUENCE_KEYFRAME_STORE);
        CTrackKeyBase* key = SequenceKey_Create(type);
        ASSERT_NE(key, nullptr) << type;
        EXPECT_EQ(key->keyType, type);
        EXPECT_EQ(key->OBJECT_KIND, OBJKIND_SEQUENCE_KEYFRAME_DATA);
    }
    for (int32_t type : bare) {
        auto* t = new CSequenceBaseTrack(type);
        s->PushTrack(t);
        EXPECT_EQ(t->store, nullptr) << type;
    }
    EXPECT_STREQ(s->firstTrack->ClassName(), "SequenceTrack");
    // The class name is compared only when the last track ends the list; otherwise the empty
    // string makes the comparison fail. One line thus checks both the end of the list and the
    // second track's class.
    EXPECT_STREQ(s->lastTrack->next == nullptr ? s->firstTrack->next->ClassName() : "", "SequenceTrack");
    auto* colour = new CSequenceBaseTrack(TRACK_COLOUR);
    s->PushTrack(colour);
    EXPECT_STREQ(colour->ClassName(), "SequenceColourTrack");
    EXPECT_EQ(SequenceKey_Create(12), nullptr);
    EXPECT_EQ(SequenceTrack_TypeOfName("ClipMask_Subject"), TRACK_CLIPMASK_SUBJECT);
    EXPECT_EQ(SequenceTrack_TypeOfName("realtrack"), 0) << "case matters";
}

TEST_F(SequenceTrackTest, LinkedTracksReachTheStoreAtTheEndOfTheChain)
{
    // Built from the end backwards, since a link tag needs the id of a track that already exists.
    // The three tracks lie in three sequences, so a link is not limited to its own sequence.
    CSequenceBaseTrack* last = TopTrack(TRACK_REAL);
    CSequenceBaseTrack* middle = TopTrack(TRACK_REAL);
    CSequenceBaseTrack* first = TopTrack(TRACK_REAL);
    middle->AddTag(TRACK_TAG_LINK, last->id);
    first->AddTag(TRACK_TAG_LINK, middle->id);
    KeyChannelMap map(1);
    // The only keyframe goes into the last store, so a count of 1 from the other two can only have
    // come through the links.
    last->store->AddKeyframe(0, 1, false, false, map);
    // GetLinkedTrack goes a single step, to middle, while GetLinkedKeyframeStore follows the whole
    // chain to last.
    EXPECT_EQ(first->GetLinkedTrack(), middle);
    EXPECT_EQ(first->GetLinkedKeyframeStore(), last->store);
    EXPECT_EQ(first->GetKeyframeCount(), 1);
    EXPECT_EQ(middle->GetKeyframeCount(), 1);

    // A cycle ends where it closes; a link to no track behaves as unlinked.
    last->AddTag(TRACK_TAG_LINK, first->id);
    // The chain is now first, middle, last and first again. The check asks only that the walk
    // returns with some store, not which one.
    EXPECT_NE(first->GetLinkedKeyframeStore(), nullptr);
    CSequenceBaseTrack* lone = TopTrack(TRACK_REAL);
    // The id belongs to no track, so the link finds nothing and the store falls back to the
    // track's own.
    lone->AddTag(TRACK_TAG_LINK, 999999);
    EXPECT_EQ(lone->GetLinkedTrack(), nullptr);
    EXPECT_EQ(lone->GetLinkedKeyframeStore(), lone->store);
    EXPECT_TRUE(lone->IsEnabled());
    EXPECT_TRUE(lone->IsVisible());
}

TEST_F(SequenceTrackTest, ReplaceChildOfType)
{
    CSequenceBaseTrack* clip = TopTrack(TRACK_CLIPMASK);
    auto* mask = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    clip->ReplaceChildOfType(mask, TRACK_CLIPMASK_MASK);
    EXPECT_EQ(clip->firstChild, mask) << "no child of the type: the new one goes in front";
    auto* subject = new CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT);
    clip->ReplaceChildOfType(subject, TRACK_CLIPMASK_SUBJECT);
    // There is no subject child yet, so this one also goes in front and the list becomes subject,
    // mask.
    EXPECT_EQ(clip->firstChild, subject);
    EXPECT_EQ(subject->next, mask);
    EXPECT_EQ(clip->lastChild, mask);
    auto* mask2 = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    clip->ReplaceChildOfType(mask2, TRACK_CLIPMASK_MASK);
    // A child of the type exists this time, so the new mask takes its place in the list instead of
    // going to the front.
    EXPECT_EQ(subject->next, mask2);
    EXPECT_EQ(mask2->prev, subject);
    EXPECT_EQ(clip->lastChild, mask2);
    // The replaced mask must let go of its neighbours, or a walk starting from it would still lead
    // into the list.
    EXPECT_EQ(mask->next, nullptr);
    EXPECT_EQ(mask->prev, nullptr);
    // A null replacement takes the child of that type out. The mask behind it becomes the first
    // child, so its back pointer must be cleared.
    clip->ReplaceChildOfType(nullptr, TRACK_CLIPMASK_SUBJECT);
    EXPECT_EQ(clip->firstChild, mask2);
    EXPECT_EQ(mask2->prev, nullptr);
    clip->ReplaceChildOfType(nullptr, TRACK_GROUP); // nothing
    EXPECT_EQ(clip->firstChild, mask2);
}

TEST_F(SequenceTrackTest, ReplaceChildOfTypeKeepsBothListsWhole)
{
    CSequenceBaseTrack* clip = TopTrack(TRACK_CLIPMASK);
    auto* mask = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    auto* subject = new CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT);
    // PushChild puts the new child in front, so the one pushed last comes first.
    clip->PushChild(mask);
    clip->PushChild(subject); // subject, mask
    // Replacing a child by itself leaves the list as it was.
    clip->ReplaceChildOfType(subject, TRACK_CLIPMASK_SUBJECT);
    EXPECT_EQ(clip->firstChild, subject);
    EXPECT_EQ(subject->next, mask);
    EXPECT_EQ(mask->prev, subject);
    // A mask taken from another clip mask leaves that one's list.
    CSequenceBaseTrack* other = TopTrack(TRACK_CLIPMASK);
    auto* moved = new CSequenceBaseTrack(TRACK_CLIPMASK_MASK);
    auto* stays = new CSequenceBaseTrack(TRACK_CLIPMASK_SUBJECT);
    other->PushChild(moved);
    other->PushChild(stays); // stays, moved
    // Two lists change in one call: clip goes from subject, mask to subject, moved, and other goes
    // from stays, moved to stays alone. The end pointer of other must step back to stays, or it
    // would point into clip's list.
    clip->ReplaceChildOfType(moved, TRACK_CLIPMASK_MASK);
    EXPECT_EQ(moved->parent, clip);
    EXPECT_EQ(subject->next, moved);
    EXPECT_EQ(moved->next, nullptr);
    EXPECT_EQ(clip->lastChild, moved);
    EXPECT_EQ(other->firstChild, stays);
    EXPECT_EQ(stays->next, nullptr);
    EXPECT_EQ(other->lastChild, stays);
    EXPECT_EQ(mask->parent, nullptr) << "the replaced child belongs to no track";
}

TEST_F(SequenceTrackTest, SpriteFramesImageIndex)
{
    CSequenceBaseTrack* t = TopTrack(TRACK_SPRITE_FRAMES);
    // With no keyframe in the store the answer is -1, the same value as for a frame that no
    // keyframe spans.
    EXPECT_EQ(t->GetImageIndexAt(0), -1.0f);
    AddFrame(t, 0, 1, true, 0);
    AddFrame(t, 10, 4, false, 5);
    // The stretched keyframe runs on to the next one at frame 10, despite its length of 1. Frame 4
    // is 4/10 of the way from image 0 to image 5, which gives 2.
    EXPECT_EQ(t->GetImageIndexAt(4), 2.0f);
    // The last keyframe has no following image and moves through its own: frame 12 is halfway
    // through the 4 frames from 10, so 5 becomes 5.5.
    EXPECT_EQ(t->GetImageIndexAt(12), 5.5f);
    // The end of a keyframe is exclusive: 10 + 4 = 14 is already outside.
    EXPECT_EQ(t->GetImageIndexAt(14), -1.0f);
    EXPECT_EQ(t->GetImageIndexAt(-1), -1.0f);
    CSequenceBaseTrack* gap = TopTrack(TRACK_SPRITE_FRAMES);
    AddFrame(gap, 0, 2, false, 1);
    AddFrame(gap, 5, 2, false, -1);
    AddFrame(gap, 8, 0, false, 3);
    // The first keyframe covers frames 0 up to 2 and the next starts at 5, so nothing spans frame
    // 3.
    EXPECT_EQ(gap->GetImageIndexAt(3), -1.0f) << "in a gap";
    EXPECT_EQ(gap->GetImageIndexAt(6), 3.0f) << "no key here: the next keyframe's image";
    EXPECT_EQ(gap->GetImageIndexAt(8), -1.0f) << "length 0 spans no frame";
}

TEST_F(SequenceTrackTest, KeyframesFollowTheCurvesOfRealKeysOnly)
{
    CAnimCurve* curve = CAnimCurveManager::CreateCurve();
    auto* channel = new CAnimCurveChannel();
    curve->AddChannel(channel);
    auto* point = new CCurvePoint();
    channel->AddPoint(point);
    CSequenceBaseTrack* real = TopTrack(TRACK_REAL);
    CSequenceBaseTrack* colour = TopTrack(TRACK_COLOUR);
    // Both tracks get a key that names the same curve, so the type of track is the only difference
    // between the two stores.
    for (CSequenceBaseTrack* t : {real, colour}) {
        KeyChannelMap map(1);
        auto* key = static_cast<CCurveTrackKey*>(SequenceKey_Create(t->type));
        // The key refers to the curve by its index in the curve table, not by pointer.
        key->curveIndex = curve->index;
        map.Insert(0, key);
        t->store->AddKeyframe(0, 10, false, false, map);
    }
    // The baselines are read after the keyframes are in, so that only later changes count as new.
    const int32_t realStamp = real->store->changeStamp;
    const int32_t colourStamp = colour->store->changeStamp;
    EXPECT_FALSE(real->store->IsChangedSince(realStamp));
    point->value = 3;
    // The value is written straight into the field, so the point has to take a stamp for the
    // change to be noticed.
    point->TakeStamp();
    // The change is found from the store through its key and the curve down to the point, though
    // neither the store nor the key was touched.
    EXPECT_TRUE(real->store->IsChangedSince(realStamp));
    EXPECT_FALSE(colour->store->IsChangedSince(colourStamp)) << "a colour keyframe checks its keys only";
    colour->store->keys[0]->GetFirstKey()->TakeStamp();
    EXPECT_TRUE(colour->store->IsChangedSince(colourStamp));
    // A real key's own change (a script setting its value) is seen too, not only its curve's.
    const int32_t later = real->store->changeStamp;
    real->store->keys[0]->GetFirstKey()->TakeStamp();
    EXPECT_TRUE(real->store->IsChangedSince(later));
}

TEST_F(SequenceTrackTest, SequenceSlotsAreReusedAfterRelease)
{
    CSequence* a = CSequenceManager::CreateSequence();
    CSequence* b = CSequenceManager::CreateSequence();
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    // The capacity doubles when the slots are full: two sequences fill 2 slots, and the third
    // makes it 4.
    EXPECT_EQ(CSequenceManager::SequenceCapacity(), 2);
    CSequence* c = CSequenceManager::CreateSequence();
    EXPECT_EQ(CSequenceManager::SequenceCapacity(), 4);
    EXPECT_EQ(CSequenceManager::GetSequence(3), nullptr) << "inside the capacity, beyond the used slots";
    CSequenceManager::DestroySequence(a);
    EXPECT_FALSE(CSequenceManager::ContainsSequence(a));
    // The slot freed by a is used again before any slot beyond the used ones.
    EXPECT_EQ(CSequenceManager::CreateSequence()->index, 0);
    c->name = Sequence_CopyText("twin");
    b->name = Sequence_CopyText("twin");
    EXPECT_EQ(CSequenceManager::FindSequenceByName("twin"), b) << "the lower slot";
    EXPECT_EQ(CSequenceManager::FindSequenceByName(nullptr), nullptr);
    CSequenceManager::DestroySequence(b);
    // Slot 0 has the new sequence, slot 1 was freed with b and slot 2 has c, so the ids are 0 and
    // 2 with the hole left out.
    std::vector<int32_t> ids;
    Sequence_GetAllIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
    // Instances have a table of their own, so their indices start at 0 whatever the sequences use.
    CSequenceInstance* i0 = CSequenceManager::CreateInstance();
    EXPECT_EQ(i0->index, 0);
    EXPECT_EQ(CSequenceManager::GetInstance(0), i0);
    CSequenceManager::RemoveInstance(i0);
    EXPECT_EQ(CSequenceManager::CreateInstance()->index, 0);
}

// A table whose count says one object fewer than its full slots hold: it does
// not grow, and no slot is empty. Nothing is placed or kept, and none answered.
template <typename T> void ExpectNothingMadeWhenNoSlotIsEmpty()
{
    SequenceSlotTable<T> table;
    T* a = new T();
    T* b = new T();
    table.slots = {a, b};
    table.count = 1;
    // Read before the attempts and compared after them, so an object left in the kept set by
    // either Place or Create would show.
    const int32_t kept = GC_Container()->kept->Used();
    T* loose = new T();
    EXPECT_EQ(table.Place(loose), -1);
    EXPECT_FALSE(GC_Container()->kept->Contains(loose));
    EXPECT_EQ(table.Create(), nullptr);
    EXPECT_EQ(table.slots, (std::vector<T*>{a, b}));
    EXPECT_EQ(table.count, 1);
    EXPECT_EQ(GC_Container()->kept->Used(), kept);
}

TEST_F(SequenceTrackTest, ACreationThatFindsNoEmptySlotAnswersNone)
{
    ExpectNothingMadeWhenNoSlotIsEmpty<CSequence>();
    ExpectNothingMadeWhenNoSlotIsEmpty<CSequenceInstance>();
    ExpectNothingMadeWhenNoSlotIsEmpty<CAnimCurve>();
    GC_CollectAll(); // the objects no table kept are freed
}

TEST_F(SequenceTrackTest, HoldingTheFirstTrackOfAListKeepsTheList)
{
    // A list of three tracks that no sequence or parent holds.
    auto* first = new CSequenceBaseTrack(TRACK_GROUP);
    auto* second = new CSequenceBaseTrack(TRACK_GROUP);
    auto* third = new CSequenceBaseTrack(TRACK_GROUP);
    // The links are set by hand, as PushTrack would give the tracks a sequence to hold them and
    // hide what is tested.
    first->next = second;
    second->prev = first;
    second->next = third;
    third->prev = second;
    // The pointers were stored directly, so the collector is told of each new reference
    // separately.
    GC_WriteBarrier(first, second);
    GC_WriteBarrier(second, third);
    // Ids are saved before the collection, because a freed track could no longer be asked for its
    // own.
    const int32_t ids[] = {second->id, third->id};
    // Only the first track is held; the other two can survive only if marking follows the next
    // pointers.
    GCObjectContainer_Keep(first);
    GC_CollectAll();
    for (int32_t id : ids)
        EXPECT_NE(SequenceTrack_Find(id), nullptr) << id;
    GCObjectContainer_Remove(first);
}

// A track keeps the track it links to, not only the store it reads through it.
TEST_F(SequenceTrackTest, HoldingATrackKeepsItsLinkedTrack)
{
    auto* holder = new CSequenceBaseTrack(TRACK_REAL);
    auto* linked = new CSequenceBaseTrack(TRACK_REAL);
    // The tag stores the linked track's id, not a pointer, so keeping the holder must resolve that
    // id to reach the track.
    holder->AddTag(TRACK_TAG_LINK, linked->id);
    const int32_t id = linked->id;
    GCObjectContainer_Keep(holder);
    GC_CollectAll();
    EXPECT_EQ(SequenceTrack_Find(id), linked);
    GCObjectContainer_Remove(holder);
}

TEST_F(SequenceTrackTest, TheTablesKeepTheirObjectsAndTheCollectorFreesReleasedOnes)
{
    CSequence* s = CSequenceManager::CreateSequence();
    CSequenceBaseTrack* t = TopTrack(TRACK_GRAPHIC);
    const int32_t trackId = t->id;
    // The sequence s took slot 0, so the one made inside TopTrack is in slot 1.
    CSequence* holder = CSequenceManager::GetSequence(1);
    ASSERT_EQ(holder->firstTrack, t);
    auto* curve = CAnimCurveManager::CreateCurve();
    t->AddOwnedCurve(curve);
    GC_CollectAll();
    EXPECT_EQ(SequenceTrack_Find(trackId), t) << "kept through its sequence";
    EXPECT_TRUE(CSequenceManager::ContainsSequence(s));
    // This only releases the sequence from its table; the track and its curve go with the
    // collection that follows.
    CSequenceManager::DestroySequence(holder);
    GC_CollectAll();
    EXPECT_EQ(SequenceTrack_Find(trackId), nullptr) << "a freed track leaves the track table";
    EXPECT_FALSE(CAnimCurveManager::Contains(curve)) << "and takes its curves out of the curve list";
}

TEST_F(SequenceTrackTest, ShutdownEndsTheParticleSystemsOfItsInstancesAtOnce)
{
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    const int32_t held = ParticleSystem_Create(-1, true, nullptr);
    // The map goes from a track id to the id of the particle system the instance holds for that
    // track.
    inst->particleMap.Insert(TopTrack(TRACK_PARTICLE)->id, held);
    Sequence_Shutdown();
    EXPECT_FALSE(ParticleSystem_Exists(held));
    // The next game's system takes the freed id; collecting the old instance leaves it.
    const int32_t next = ParticleSystem_Create(-1, true, nullptr);
    // The rest proves something only if the id really is used again, so the test stops here
    // otherwise.
    ASSERT_EQ(next, held);
    // The old instance is freed now. If it still ended the system by its stored id, it would take
    // down the new one that has the same id.
    GC_CollectAll();
    EXPECT_TRUE(ParticleSystem_Exists(next));
    ParticleSystem_Destroy(next);
}

TEST_F(SequenceTrackTest, ObjectsOfASequenceOnceEachAndSelfNestingEnds)
{
    CSequence* s = CSequenceManager::CreateSequence();
    CSequence* inner = CSequenceManager::CreateSequence();
    // A track of instance or sequence keys, one keyframe per value.
    auto keyed = [](CSequence* seq, int32_t type, std::vector<int32_t> values) {
        auto* t = new CSequenceBaseTrack(type);
        seq->PushTrack(t);
        float frame = 0;
        for (int32_t v : values) {
            KeyChannelMap map(1);
            CTrackKeyBase* key = SequenceKey_Create(type);
            // The two key classes keep their value in different fields, so the cast must follow
            // the type the key was created with.
            if (type == TRACK_INSTANCE)
                static_cast<CInstanceTrackKey*>(key)->objectIndex = v;
            else
                static_cast<CSequenceTrackKey*>(key)->sequenceIndex = v;
            map.Insert(0, key);
            // Each value gets a keyframe of its own, one frame long, at frames 0, 1, 2 and so on.
            t->store->AddKeyframe(frame++, 1, false, false, map);
        }
    };
    auto place = [&](CSequence* seq, std::vector<int32_t> objects) { keyed(seq, TRACK_INSTANCE, objects); };
    auto nest = [&](CSequence* seq, std::vector<int32_t> sequences) {
        keyed(seq, TRACK_SEQUENCE, sequences);
    };
    place(inner, {7, 9});
    nest(inner, {s->index});    // inner nests the outer one again
    nest(s, {inner->index, 5}); // 5 names no sequence
    place(s, {3, -1, 7});
    place(s, {3});
    // Object 3 is placed twice in s and 7 in both sequences, yet each is listed once. The 9 comes
    // only through inner, and -1 and the unknown sequence 5 add nothing.
    EXPECT_EQ(s->GetObjects(), (std::vector<int32_t>{3, 7, 9}));
}

} // namespace
