/*
 * Supplies the stand-by behaviour of the sequence service, so world code can call through the
 * table without testing for null pointers. Actions do nothing, and lookups answer that there is
 * nothing: false, -1, null or an empty info. Output parameters are mostly left as the caller had
 * them: the curve readers and describeSpriteSequence write none, while wrapSpriteHead writes only
 * finished. A caller therefore has to check the returned result, or initialise its outputs, before
 * using them.
 */
#include "world/sequence_service.h"

#include "world/sprites.h"

namespace {

// The least each entry does while the sequence subsystem (Anim_Register) has not installed the service.
constexpr SequenceService kSequenceServiceDefaults{
    .performEventAll = [](int32_t, int32_t) {},
    .updateAll = [] {},
    .exists = [](int32_t) { return false; },
    .createInstance = [](CRoom*, CSequenceElement*) { return -1; },
    .createEvent = [](int32_t) {},
    .destroyInstance = [](int32_t) {},
    .addRoomSequences = [](CRoom*, const int32_t*, int32_t) {},
    .drawElement = [](const float*, CLayer*, CLayerElement*) {},
    .loadSpriteSequence = [](ChunkReader&, uint32_t, CSequence** sequence) -> std::unique_ptr<SpriteAttachment> {
        *sequence = nullptr;
        // The output is cleared first, so the caller sees no sequence along with the null hold.
        // The chunk is not touched, which keeps this answer apart from a damaged sequence, where
        // the chunk fails.
        return nullptr;
    },
    .spriteSequenceInfo = [](const CSequence*) { return SpriteSequenceInfo{}; },
    .setSpriteSequenceSpeed = [](CSequence*, float, int32_t) {},
    .wrapSpriteHead = [](const CSequence*, float*, float*, bool* finished, bool*) { *finished = false; },
    .spriteFrameAt = [](const CSequence*, float) { return -1.0f; },
    .spriteHeadOfFrame = [](const CSequence*, float, int32_t) { return 0.0f; },
    .spriteHeadInKey = [](const CSequence*, float) { return 0.0f; },
    .queueSpriteMessages = [](const CSequence*, int32_t, double, float, float, float, float) {},
    .broadcastSpriteMessages = [] {},
    .describeSpriteSequence = [](const CSequence*, RValue*, RValue*) {},
    .readCurve = [](VVObjectBase*, AnimCurveRecord*) { return false; },
    .readCurveChannel = [](VVObjectBase*, AnimCurveChannelRecord*) { return false; },
    .readCurvePoint = [](VVObjectBase*, AnimCurvePointRecord*) { return false; },
    .curvePart = [](VVObjectBase*, int32_t) -> VVObjectBase* { return nullptr; },
    .makeCurve = [](VVObjectBase*, const AnimCurveRecord&, bool) -> VVObjectBase* { return nullptr; },
    .makeCurveChannel = [](VVObjectBase*, const AnimCurveChannelRecord&) -> VVObjectBase* { return nullptr; },
    .makeCurvePoint = [](VVObjectBase*, const AnimCurvePointRecord&) -> VVObjectBase* { return nullptr; },
};

// Lists each function pointer of SequenceService once, in the order the struct declares them. A
// new pointer needs a default above as well as a row here: a designated initialiser that leaves a
// member out still compiles and gives it a null pointer.
constexpr SeamEntry kSequenceServiceEntries[] = {
    HV_SEAM_ENTRY(SequenceService, performEventAll),
    HV_SEAM_ENTRY(SequenceService, updateAll),
    HV_SEAM_ENTRY(SequenceService, exists),
    HV_SEAM_ENTRY(SequenceService, createInstance),
    HV_SEAM_ENTRY(SequenceService, createEvent),
    HV_SEAM_ENTRY(SequenceService, destroyInstance),
    HV_SEAM_ENTRY(SequenceService, addRoomSequences),
    HV_SEAM_ENTRY(SequenceService, drawElement),
    HV_SEAM_ENTRY(SequenceService, loadSpriteSequence),
    HV_SEAM_ENTRY(SequenceService, spriteSequenceInfo),
    HV_SEAM_ENTRY(SequenceService, setSpriteSequenceSpeed),
    HV_SEAM_ENTRY(SequenceService, wrapSpriteHead),
    HV_SEAM_ENTRY(SequenceService, spriteFrameAt),
    HV_SEAM_ENTRY(SequenceService, spriteHeadOfFrame),
    HV_SEAM_ENTRY(SequenceService, spriteHeadInKey),
    HV_SEAM_ENTRY(SequenceService, queueSpriteMessages),
    HV_SEAM_ENTRY(SequenceService, broadcastSpriteMessages),
    HV_SEAM_ENTRY(SequenceService, describeSpriteSequence),
    HV_SEAM_ENTRY(SequenceService, readCurve),
    HV_SEAM_ENTRY(SequenceService, readCurveChannel),
    HV_SEAM_ENTRY(SequenceService, readCurvePoint),
    HV_SEAM_ENTRY(SequenceService, curvePart),
    HV_SEAM_ENTRY(SequenceService, makeCurve),
    HV_SEAM_ENTRY(SequenceService, makeCurveChannel),
    HV_SEAM_ENTRY(SequenceService, makeCurvePoint),
};

} // namespace

// The defaults passed here also serve as a marker: SequenceService_HasCurves compares the current
// makeCurve with the default one, so curves count as absent for as long as that pointer is
// unchanged.
HV_SERVICE_DEFINE(SequenceService, "Sequences", kSequenceServiceDefaults, kSequenceServiceEntries)
