// The members scripts see on a playing sequence instance and on its
// evaluation nodes: values, kinds, limits, the parameter bits a write sets,
// the colour layouts and the errors and console lines of refused writes.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/sequence_eval.h"
#include "anim/sequence_manager.h"
#include "core/matrix.h"
#include "core/value.h"
#include "runner/game_state.h"
#include "runner/runner_test_support.h"
#include "sequence_property_fixture.h"

namespace
{

// Every test here goes through ReadOn and WriteOn, the path a script's access takes, and then
// checks the C++ fields directly, so script values and stored values are compared as two separate
// things.
class SequenceInstancePropertiesTest : public SequenceMemberTest
{
  protected:
    // A node serving a new track of the type (0: no track).
    static TrackEvalNode* NodeOfType(int32_t type)
    {
        // With type 0 the track pointer keeps what the constructor gave it, which the tests for
        // nodes without a track depend on.
        auto* node = new TrackEvalNode();
        if (type) node->track = new CSequenceBaseTrack(type);
        return node;
    }
    // Reads the whole member without an index and copies its elements out. A member that gives no
    // array yields an empty vector, so a comparison with expected values fails cleanly instead of
    // following a pointer that isn't there.
    static std::vector<double> Numbers(VVObjectBase* object, const char* member)
    {
        RValue v = ReadOn(object, member);
        std::vector<double> out;
        if (RValue_Kind(&v) == RV_ARRAY)
            for (int32_t i = 0; i < v.arr->length; ++i)
                out.push_back(RValue_AsReal(v.arr->ItemAt(i)));
        // The array is released only after its elements have been copied as plain doubles, so
        // callers have nothing to free.
        RValue_Free(&v);
        return out;
    }
};

// Reads and writes share this text whenever an index is given for a member that holds a single
// value, even index 0.
constexpr const char* kNotArray = "trying to index a property which is not an array";

TEST_F(SequenceInstancePropertiesTest, InstanceMembersWithTheirLimits)
{
    CSequence* seq = CSequenceManager::CreateSequence();
    // The length is the upper limit of the head position below: 99 written reads back as 60.
    seq->length = 60.0f;
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    // Without a sequence the member is a plain number; once sequenceIndex names a live one, the
    // same member reads as the object.
    EXPECT_EQ(NumberOn(inst, "sequence"), -1.0) << "no sequence: the index";
    inst->sequenceIndex = seq->index;
    RValue read = ReadOn(inst, "sequence");
    EXPECT_EQ(read.obj, seq);

    struct Case {
        const char* member;
        double written;
        double expected;
    };
    // The rows run in order on one instance, and each result depends on the written value alone.
    // The head is held within 0 and the length. The direction becomes 1 for 7 and -1 for zero,
    // negatives and NaN. The volume has a floor of 0 but passes 3 unchanged, and the speed scale
    // isn't limited on either side.
    const Case cases[] = {
        {"headPosition", -5, 0},
        {"headPosition", NAN, 0},
        {"headPosition", 12.25, 12.25},
        {"headPosition", 99, 60},
        {"headDirection", -0.25, -1},
        {"headDirection", 0, -1},
        {"headDirection", NAN, -1},
        {"headDirection", 7, 1},
        {"speedScale", -3.5, -3.5},
        {"speedScale", 0.1, 0.1f},
        {"volume", -1, 0},
        {"volume", 3, 3},
        {"volume", NAN, 0},
    };
    for (const Case& c : cases) {
        // Values go in as doubles and are kept as floats, so 0.1 reads back as 0.1f widened to
        // double, which is not equal to the double 0.1.
        WriteOn(inst, c.member, Real(c.written));
        EXPECT_EQ(NumberOn(inst, c.member), c.expected) << c.member << " written with " << c.written;
    }
    // A write moves both the head and the previous head, so the jump to 30 leaves no span between
    // the two.
    WriteOn(inst, "headPosition", Real(30));
    EXPECT_EQ(inst->lastHeadPosition, 30.0f) << "the previous head follows";

    // The field is set directly because scripts can't write it. The loop below shows the refusal
    // even though the written 1 equals the current value.
    inst->paused = true;
    struct ReadOnly {
        const char* member;
        double expected;
    };
    // These two members don't live on the instance: they read the game state. The 4 differs from
    // the -1 of the other members, so a mix-up would show.
    Game_State().asyncLoad = 4;
    Game_State().eventData = -1;
    for (const ReadOnly& c : {ReadOnly{"paused", 1}, ReadOnly{"finished", 0}, ReadOnly{"elementID", -1},
                              ReadOnly{"async_load", 4}, ReadOnly{"event_data", -1}}) {
        EXPECT_EQ(NumberOn(inst, c.member), c.expected) << c.member;
        EXPECT_EQ(ErrorOf([&] { WriteOn(inst, c.member, Real(1)); }), "Unable to set property") << c.member;
    }
    // The game state isn't part of the instance, so the 4 is taken out again once it has been
    // read.
    Game_State().asyncLoad = -1;
    for (const char* scalar : {"sequence", "headPosition", "headDirection", "speedScale", "volume", "paused"})
        EXPECT_EQ(ErrorOf([&] { ReadOn(inst, scalar, 0); }), kNotArray) << scalar;
    EXPECT_EQ(ErrorOf([&] { WriteOn(inst, "volume", Real(1), 0); }), kNotArray);
}

TEST_F(SequenceInstancePropertiesTest, TheSequenceWriteNamesASequenceOrLeavesItWithALine)
{
    CSequence* a = CSequenceManager::CreateSequence();
    CSequence* b = CSequenceManager::CreateSequence();
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    inst->sequenceIndex = a->index;
    // The capture starts after the sequences are made, so it holds only what the writes print.
    runner_test::ConsoleCapture console;
    // The write takes either the sequence object or its index. Both forms end as an index in
    // sequenceIndex, and the object form is checked for its console line too.
    WriteOn(inst, "sequence", Obj(b));
    EXPECT_EQ(inst->sequenceIndex, b->index);
    EXPECT_TRUE(console.Has("setting sequence ID " + std::to_string(b->index) + "!!!\n"));
    WriteOn(inst, "sequence", Real(a->index));
    EXPECT_EQ(inst->sequenceIndex, a->index);

    struct Case {
        RValue value;
        const char* line;
    };
    // The pointer is still passed on after the destroy, in the refused rows and again to the key
    // below. It is a sequence by kind but no longer one the manager knows, so checking the kind
    // alone would let it through.
    CSequence* destroyed = CSequenceManager::CreateSequence();
    CSequenceManager::DestroySequence(destroyed);
    // The rows separate the reasons for a refusal: a sequence that is gone, an object of another
    // kind, a null object, and numbers that name nothing, both above the range and below it.
    const Case refused[] = {
        {Obj(destroyed), "sequence property - specified sequence does not exist\n"},
        {Obj(inst), "sequence property - specified object is not a sequence\n"},
        {Obj(nullptr), "sequence property - invalid sequence specified\n"},
        {Real(57), "sequence property - specified sequence does not exist\n"},
        {Real(-1), "sequence property - specified sequence does not exist\n"},
    };
    for (const Case& c : refused) {
        // Clearing before each write lets the whole console text be compared, so a refused write
        // must print its one line and not the "setting sequence ID" line as well.
        console.Clear();
        WriteOn(inst, "sequence", c.value);
        EXPECT_EQ(inst->sequenceIndex, a->index) << c.line;
        EXPECT_EQ(console.Text(), c.line);
    }
    // The same for a nested-sequence key: a destroyed sequence names none.
    auto* key = static_cast<CSequenceTrackKey*>(SequenceKey_Create(TRACK_SEQUENCE));
    // A key differs from an instance in how it refuses: it raises a script error where the
    // instance only prints a line. In both cases the old index stays.
    WriteOn(key, "sequence", Obj(b));
    EXPECT_EQ(key->sequenceIndex, b->index);
    EXPECT_EQ(ErrorOf([&] { WriteOn(key, "sequence", Obj(destroyed)); }),
              "Invalid sequence passed to sequence property of keyframe channel");
    EXPECT_EQ(key->sequenceIndex, b->index);
}

TEST_F(SequenceInstancePropertiesTest, ActiveTracksAreTheRootNodesInChainOrder)
{
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    // An instance with no nodes gives an empty array, not -1 or undefined, so a script can loop
    // over the result without a check.
    RValue none = ReadOn(inst, "activeTracks");
    ASSERT_EQ(RValue_Kind(&none), RV_ARRAY);
    EXPECT_EQ(none.arr->length, 0);
    RValue_Free(&none);
    // The tree is linked by hand: a graphic root, an audio root after it, and a real node below
    // the first. The instance must list two nodes, because the walk follows next and doesn't go
    // down into firstChild.
    TrackEvalNode* first = NodeOfType(TRACK_GRAPHIC);
    first->next = NodeOfType(TRACK_AUDIO);
    first->firstChild = NodeOfType(TRACK_REAL);
    // The back link has to be set separately, since the "parent" member reads it and not the chain
    // it was reached through.
    first->firstChild->parent = first;
    inst->firstNode = first;
    RValue roots = ReadOn(inst, "activeTracks");
    ASSERT_EQ(roots.arr->length, 2);
    EXPECT_EQ(roots.arr->ItemAt(1)->obj, first->next);
    RValue_Free(&roots);
    // With an index the member gives the node itself rather than an array.
    RValue one = ReadOn(inst, "activeTracks", 1);
    EXPECT_EQ(one.obj, first->next);
    // The indices just outside both ends are tried: valid ones here are 0 and 1.
    for (int32_t outside : {-1, 2})
        EXPECT_EQ(ErrorOf([&] { ReadOn(inst, "activeTracks", outside); }),
                  "trying to access index " + std::to_string(outside) + " from an array with 2 elements");
    // On a node the same member starts from firstChild, so a script can walk the whole tree with
    // one name.
    RValue children = ReadOn(first, "activeTracks");
    EXPECT_EQ(children.arr->length, 1) << "a node's children";
    RValue_Free(&children);
    RValue parent = ReadOn(first->firstChild, "parent");
    EXPECT_EQ(parent.obj, first);
    // A root has no parent and a node may have no track; both read as the number -1, where a
    // present one reads as an object.
    EXPECT_EQ(NumberOn(first, "parent"), -1.0);
    RValue track = ReadOn(first, "track");
    EXPECT_EQ(track.obj, first->track);
    EXPECT_EQ(NumberOn(NodeOfType(0), "track"), -1.0);
}

TEST_F(SequenceInstancePropertiesTest, NodeValuesSetTheirParameterBits)
{
    struct Case {
        const char* member;
        // Pointers to members let one loop compare the script's value with the field it should
        // land in.
        float TrackEvalValues::*field;
        int32_t bit;
        // The whole expected value of evalFlags after the write: 0 for members that have no such
        // flag.
        uint8_t present;
    };
    // Members that belong together share one parameter bit: posx and posy both set bit 14, giving
    // a mask of 0x4000. The origins share bit 16 as well, but each has its own flag in evalFlags,
    // 1 and 2, so it stays known which of the two was given.
    const Case cases[] = {
        {"posx", &TrackEvalValues::posX, 14, 0},
        {"posy", &TrackEvalValues::posY, 14, 0},
        {"rotation", &TrackEvalValues::rotation, 8, 0},
        {"scalex", &TrackEvalValues::scaleX, 15, 0},
        {"scaley", &TrackEvalValues::scaleY, 15, 0},
        {"xorigin", &TrackEvalValues::originX, 16, 1},
        {"yorigin", &TrackEvalValues::originY, 16, 2},
        {"gain", &TrackEvalValues::gain, 5, 0},
        {"pitch", &TrackEvalValues::pitch, 6, 0},
        {"falloffRef", &TrackEvalValues::falloffRef, 7, 0},
        {"falloffMax", &TrackEvalValues::falloffMax, 7, 0},
        {"falloffFactor", &TrackEvalValues::falloffFactor, 7, 0},
        {"imageindex", &TrackEvalValues::imageIndex, 18, 8},
        {"imagespeed", &TrackEvalValues::imageSpeed, 17, 4},
    };
    for (const Case& c : cases) {
        // A fresh node for each row lets the mask be compared as a whole: exactly one bit, with
        // nothing left from an earlier write.
        TrackEvalNode* node = NodeOfType(TRACK_GRAPHIC);
        // 0.1 has no exact binary form, so its float and double differ. A small whole number would
        // hide a value that was stored or widened wrongly.
        WriteOn(node, c.member, Real(0.1));
        EXPECT_EQ(node->values.*c.field, 0.1f) << c.member;
        EXPECT_EQ(NumberOn(node, c.member), static_cast<double>(0.1f)) << c.member << ": widened exactly";
        EXPECT_EQ(node->values.setMask, uint64_t{1} << c.bit) << c.member;
        EXPECT_EQ(node->values.evalFlags, c.present) << c.member;
        EXPECT_EQ(ErrorOf([&] { ReadOn(node, c.member, 0); }), kNotArray) << c.member;
        // The refused write carries 5, so a change made before the index check would show in the
        // field on the next line.
        EXPECT_EQ(ErrorOf([&] { WriteOn(node, c.member, Real(5), 0); }), kNotArray) << c.member;
        EXPECT_EQ(node->values.*c.field, 0.1f) << c.member << ": a refused write changes nothing";
    }
    // The transform's parts rebuild the matrix.
    TrackEvalNode* node = NodeOfType(TRACK_GRAPHIC);
    // Each part is written alone, yet the matrix must already follow. Position x lands in element
    // 12 and scale y in element 5.
    WriteOn(node, "posx", Real(40));
    WriteOn(node, "scaley", Real(2));
    EXPECT_EQ(NumberOn(node, "matrix", 12), 40.0);
    EXPECT_EQ(NumberOn(node, "matrix", 5), 2.0);
    // The origin is taken off the position: 40 - 10 = 30 with the x scale at 1.
    WriteOn(node, "xorigin", Real(10));
    EXPECT_EQ(NumberOn(node, "matrix", 12), 30.0) << "the origin shifts the node";
    // At 90 degrees element 1 is minus the sine, so -1. Float trigonometry doesn't hit it exactly,
    // hence the tolerance.
    WriteOn(node, "rotation", Real(90));
    EXPECT_NEAR(NumberOn(node, "matrix", 1), -1.0, 1e-6);
}

TEST_F(SequenceInstancePropertiesTest, NodeMatrixReadsAndWritesWholeOrByElement)
{
    TrackEvalNode* node = NodeOfType(TRACK_GRAPHIC);
    // The matrix is set to a known state first, so the reads don't depend on what a new node
    // holds.
    Matrix_Identity(node->values.matrix);
    std::vector<double> m = Numbers(node, "matrix");
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[1], 0.0);
    for (int32_t outside : {16, -1})
        EXPECT_EQ(ErrorOf([&] { ReadOn(node, "matrix", outside); }),
                  "trying to access index " + std::to_string(outside) + " from an array with 16 elements");
    // 0xC100 is bits 15, 14 and 8, the ones for scale, position and rotation. One matrix element
    // counts as a write of the whole transform.
    WriteOn(node, "matrix", Real(7), 13);
    EXPECT_EQ(node->values.matrix[13], 7.0f);
    EXPECT_EQ(node->values.setMask, 0xC100u);
    // The message for a write starts with a capital letter, the one for a read with a small one;
    // the texts are compared exactly.
    EXPECT_EQ(ErrorOf([&] { WriteOn(node, "matrix", Real(7), 16); }),
              "Trying to access index 16 from an array with 16 elements");
    // Each element holds its own index, so element 15 must read 15 and a shifted copy would show.
    std::vector<RValue> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(Real(i));
    RValue whole = Array(items);
    WriteOn(node, "matrix", whole);
    EXPECT_EQ(node->values.matrix[15], 15.0f);
    RValue_Free(&whole);
    // Fifteen elements are refused just as a plain number is. A short array isn't copied in part,
    // so the last element still holds 15 afterwards.
    items.pop_back();
    RValue shortOne = Array(items);
    for (const RValue& bad : {shortOne, Real(3)})
        EXPECT_EQ(ErrorOf([&] { WriteOn(node, "matrix", bad); }), "Invalid array passed to matrix property");
    EXPECT_EQ(node->values.matrix[15], 15.0f);
    RValue_Free(&shortOne);
}

TEST_F(SequenceInstancePropertiesTest, BlendColoursAreAlphaRedGreenBlue)
{
    // Both spellings must reach the same storage and the same bit, so they run through identical
    // checks.
    for (const char* member : {"colormultiply", "colourmultiply", "coloradd", "colouradd"}) {
        const bool multiply = std::string(member).find("multiply") != std::string::npos;
        const uint64_t bit = uint64_t{1} << (multiply ? 10 : 9);
        TrackEvalNode* node = NodeOfType(TRACK_GRAPHIC);
        float* stored = multiply ? node->values.colourMultiply : node->values.colourAdd;
        // A packed colour has alpha in its top byte: 0x40FF0000 is alpha 0x40 = 64, red 255, and
        // no green or blue.
        WriteOn(node, member, Real(0x40FF0000));
        EXPECT_EQ(Numbers(node, member), (std::vector<double>{64.0f / 255.0f, 1, 0, 0})) << member;
        // Scripts see alpha first while the field keeps it last, so script index 0 is stored index
        // 3 and script index 1 is stored index 0.
        EXPECT_EQ(stored[3], 64.0f / 255.0f) << member << ": stored red, green, blue, alpha";
        EXPECT_EQ(node->values.setMask, bit) << member;
        // The bit from the packed write has to go first, or it would hide whether the element
        // write sets one.
        node->values.setMask = 0;
        WriteOn(node, member, Real(0.5), 1);
        EXPECT_EQ(Numbers(node, member), (std::vector<double>{64.0f / 255.0f, 0.5, 0, 0})) << member;
        EXPECT_EQ(node->values.setMask, 0u) << member << ": an element write sets no bit";
        EXPECT_EQ(NumberOn(node, member, 3), 0.0);
        EXPECT_EQ(ErrorOf([&] { ReadOn(node, member, 4); }),
                  "trying to access index 4 from an array with 4 elements");
        EXPECT_EQ(ErrorOf([&] { WriteOn(node, member, Real(1), -1); }),
                  "Trying to access index -1 from an array with 4 elements");
        // Four different values make any wrong order visible. The mask was cleared above, so the
        // bit found afterwards comes from this write.
        RValue argb = Array({Real(1), Real(0.25), Real(0.5), Real(0.75)});
        WriteOn(node, member, argb);
        EXPECT_EQ(Numbers(node, member), (std::vector<double>{1, 0.25, 0.5, 0.75})) << member;
        EXPECT_EQ(node->values.setMask, bit);
        RValue_Free(&argb);
        // An array one element short is refused. The error uses the American spelling whichever
        // name the script used.
        RValue three = Array({Real(1), Real(1), Real(1)});
        EXPECT_EQ(ErrorOf([&] { WriteOn(node, member, three); }),
                  multiply ? "Invalid array passed to colorMultiply property"
                           : "Invalid array passed to colorAdd property");
        RValue_Free(&three);
    }
}

TEST_F(SequenceInstancePropertiesTest, KindOutputsReadTheirTracksValuesOrTheDefault)
{
    struct Case {
        const char* member;
        int32_t type;
        int32_t TrackEvalNode::*field;
        // The value a script gets when the node's track is of another kind or missing. It is -4
        // for the instance and -1 for the rest.
        double fallback;
    };
    const Case cases[] = {
        {"spriteIndex", TRACK_GRAPHIC, &TrackEvalNode::spriteIndex, -1},
        {"emitterIndex", TRACK_AUDIO, &TrackEvalNode::emitterIndex, -1},
        {"soundIndex", TRACK_AUDIO, &TrackEvalNode::soundIndex, -1},
        {"instanceID", TRACK_INSTANCE, &TrackEvalNode::instanceID, -4},
        {"sequenceID", TRACK_SEQUENCE, &TrackEvalNode::sequenceID, -1},
    };
    for (const Case& c : cases) {
        TrackEvalNode* own = NodeOfType(c.type);
        own->*c.field = 7;
        EXPECT_EQ(NumberOn(own, c.member), 7.0) << c.member;
        // The other kind is a graphic track, except for the graphic row itself, which needs an
        // audio one.
        TrackEvalNode* other = NodeOfType(c.type == TRACK_GRAPHIC ? TRACK_AUDIO : TRACK_GRAPHIC);
        // The field holds 7 here too, so reading the default proves that the track's type decides
        // and not what is stored.
        other->*c.field = 7;
        EXPECT_EQ(NumberOn(other, c.member), c.fallback) << c.member << " on another kind";
        EXPECT_EQ(NumberOn(NodeOfType(0), c.member), c.fallback) << c.member << " without a track";
        EXPECT_EQ(ErrorOf([&] { WriteOn(own, c.member, Real(1)); }), "Unable to set property") << c.member;
    }
    TrackEvalNode* nested = NodeOfType(TRACK_SEQUENCE);
    EXPECT_EQ(NumberOn(nested, "sequence"), -1.0);
    nested->sequence = CSequenceManager::CreateSequence();
    RValue s = ReadOn(nested, "sequence");
    EXPECT_EQ(s.obj, nested->sequence);
}

TEST_F(SequenceInstancePropertiesTest, TextLayoutAndEffectsOnlyOnTextNodes)
{
    TrackEvalNode* graphic = NodeOfType(TRACK_GRAPHIC);
    TrackEvalNode* text = NodeOfType(TRACK_TEXT);
    struct Layout {
        const char* member;
        int32_t bit;
    };
    // The layout members each set one bit, with the two frame sizes sharing bit 20.
    for (const Layout& c :
         {Layout{"frameSizeX", 20}, Layout{"frameSizeY", 20}, Layout{"characterSpacing", 21},
          Layout{"lineSpacing", 22}, Layout{"paragraphSpacing", 23}}) {
        EXPECT_EQ(NumberOn(graphic, c.member), -1.0) << c.member;
        WriteOn(graphic, c.member, Real(9));
        EXPECT_EQ(graphic->values.setMask, 0u) << c.member << ": ignored off a text track";
        // The text node is reused for all rows, so the bit of the previous one is cleared before
        // the next is checked.
        text->values.setMask = 0;
        WriteOn(text, c.member, Real(9));
        EXPECT_EQ(NumberOn(text, c.member), 9.0) << c.member;
        EXPECT_EQ(text->values.setMask, uint64_t{1} << c.bit) << c.member;
        EXPECT_EQ(ErrorOf([&] { WriteOn(text, c.member, Real(1), 0); }), kNotArray);
    }

    // Until something is written, a text node has no effects block, and reads answer zeros without
    // making one.
    TrackEvalNode* fresh = NodeOfType(TRACK_TEXT);
    EXPECT_EQ(Numbers(fresh, "coreColor"), (std::vector<double>{0, 0, 0, 0})) << "no effects yet";
    EXPECT_EQ(NumberOn(fresh, "glowEnd"), 0.0);
    EXPECT_EQ(NumberOn(fresh, "outlineColour", 3), 0.0);
    // There are no colour elements to count yet, so index 9 gives 0. Once the block is made, an
    // index of 4 is already an error, as the colour rows below show.
    EXPECT_EQ(NumberOn(fresh, "outlineColour", 9), 0.0) << "any element of nothing made";
    // The first write of one effect makes the whole block with its starting values: a white core,
    // a glow end of 32, an opaque black shadow and an outline distance of 1.
    WriteOn(fresh, "glowStart", Real(2));
    EXPECT_EQ(Numbers(fresh, "coreColor"), (std::vector<double>{1, 1, 1, 1}))
        << "made with their first values";
    EXPECT_EQ(NumberOn(fresh, "glowEnd"), 32.0);
    EXPECT_EQ(Numbers(fresh, "shadowColour"), (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(NumberOn(fresh, "outlineDist"), 1.0);

    struct Effect {
        const char* member;
        int32_t bit; // -1: a switch
    };
    // The switches store their value but mark no parameter, so the mask must stay 0 for them. The
    // two shadow offsets share bit 32.
    const Effect effects[] = {
        {"thickness", 24},      {"glowStart", 26},      {"glowEnd", 27},           {"outlineDist", 29},
        {"shadowSoftness", 31}, {"shadowOffsetX", 32},  {"shadowOffsetY", 32},     {"effectsEnabled", -1},
        {"glowEnabled", -1},    {"outlineEnabled", -1}, {"dropShadowEnabled", -1},
    };
    for (const Effect& e : effects) {
        TrackEvalNode* t = NodeOfType(TRACK_TEXT);
        WriteOn(t, e.member, Real(1));
        EXPECT_EQ(NumberOn(t, e.member), 1.0) << e.member;
        EXPECT_EQ(t->values.setMask, e.bit < 0 ? 0 : uint64_t{1} << e.bit) << e.member;
        // Off a text track the write is dropped without an error, and the read gives 0 rather than
        // the 1 just written.
        WriteOn(graphic, e.member, Real(1));
        EXPECT_EQ(NumberOn(graphic, e.member), 0.0) << e.member << " off a text track";
        EXPECT_EQ(ErrorOf([&] { WriteOn(t, e.member, Real(1), 0); }), kNotArray) << e.member;
    }
    // The graphic node has by now been written once for every row, and still no effects block was
    // made on it.
    EXPECT_FALSE(graphic->values.textEffects.made);

    struct Colour {
        const char* member;
        int32_t bit;
    };
    for (const Colour& c : {Colour{"coreColor", 25}, Colour{"glowColour", 28}, Colour{"outlineColor", 30},
                            Colour{"shadowColour", 33}}) {
        TrackEvalNode* t = NodeOfType(TRACK_TEXT);
        // Unlike the blend colours, an element write here does set the bit. The colour parts are
        // kept as bytes, cut and not rounded: 0.5 * 255 = 127.5 becomes 127.
        WriteOn(t, c.member, Real(0.5), 2);
        EXPECT_EQ(t->values.setMask, uint64_t{1} << c.bit) << c.member << ": element writes set the bit";
        EXPECT_EQ(NumberOn(t, c.member, 2), 127.0f / 255.0f) << c.member;
        // 0x7FFF4000 splits into alpha 0x7F = 127, red 0xFF = 255, green 0x40 = 64 and blue 0.
        WriteOn(t, c.member, Real(0x7FFF4000));
        EXPECT_EQ(Numbers(t, c.member), (std::vector<double>{127.0f / 255.0f, 1, 64.0f / 255.0f, 0}))
            << c.member;
        // Alpha from an array is kept as given, so 0.5 stays 0.5 and doesn't become 127/255. The
        // other parts go through a byte and wrap: 1.5 * 255 = 382.5, cut to 382 = 0x17E, leaves
        // 0x7E.
        RValue argb = Array({Real(0.5), Real(0), Real(1), Real(1.5)});
        WriteOn(t, c.member, argb);
        EXPECT_EQ(Numbers(t, c.member), (std::vector<double>{0.5, 0, 1, 0x7E / 255.0f})) << c.member;
        RValue_Free(&argb);
        RValue two = Array({Real(1), Real(1)});
        // Only the fact of an error is checked here, not its text.
        EXPECT_NE(ErrorOf([&] { WriteOn(t, c.member, two); }), "") << c.member;
        RValue_Free(&two);
        EXPECT_EQ(ErrorOf([&] { WriteOn(t, c.member, Real(1), 4); }),
                  "Trying to access index 4 from an array with 4 elements");
        EXPECT_EQ(ErrorOf([&] { ReadOn(t, c.member, 4); }),
                  "trying to access index 4 from an array with 4 elements");
        // Index 9 would be refused on a text node; here the kind of the track is looked at first.
        EXPECT_EQ(ErrorOf([&] { WriteOn(graphic, c.member, Real(1), 9); }), "")
            << "ignored before the index check";
    }
}

TEST_F(SequenceInstancePropertiesTest, PrototypesAndClassNames)
{
    // The prototype is an object of its own with its own class name, set as soon as the instance
    // or node is made.
    CSequenceInstance* inst = CSequenceManager::CreateInstance();
    TrackEvalNode* node = NodeOfType(TRACK_GRAPHIC);
    EXPECT_STREQ(inst->ClassName(), "SequenceInstance");
    EXPECT_STREQ(inst->prototype->ClassName(), "SequenceInstancePrototype");
    EXPECT_STREQ(node->ClassName(), "SequenceEvalNode");
    EXPECT_STREQ(node->prototype->ClassName(), "SequenceEvalNodePrototype");
}

} // namespace
