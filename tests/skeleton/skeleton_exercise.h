// Runs an atlas text and a skeleton text through the whole kit, as the fuzz
// target and the fuzz-style tests do: both readers over exact-size copies
// (nothing past them may be read), then, for data that loads, a skeleton
// under every skin posed by every animation (set, or queued with a delay;
// layered by each blend, held, reversed) with mixing and its constraints, its
// bounds, every attachment's world vertices clipped by the clipping
// attachments, and its points.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "skeleton_fixture.h"

// Answers whether the skeleton text loaded.
inline bool ExerciseSkeletonTexts(const char* atlasText, size_t atlasLength, const char* jsonText, size_t jsonLength)
{
    // No terminator follows the copied text, so the readers have to go by the length they are
    // given.
    std::vector<char> atlasCopy(atlasText, atlasText + atlasLength);
    std::vector<char> jsonCopy(jsonText, jsonText + jsonLength);
    atlasCopy.shrink_to_fit();
    jsonCopy.shrink_to_fit();
    FixtureAtlas atlas(spAtlas_create(atlasCopy.data(), static_cast<int>(atlasLength), "", nullptr));
    // The atlas is not tested first: a refused atlas text does not end the run, and the skeleton
    // reader is still asked for.
    FixtureJson json(spSkeletonJson_create(atlas.get()));
    if (!json) return false;
    FixtureData data(spSkeletonJson_readSkeletonDataLength(json.get(), jsonCopy.data(), static_cast<int>(jsonLength)));
    if (!data) {
        // Trapping instead of returning turns a silent refusal into a crash that a fuzzer reports.
        if (!spKit_getLastError()[0]) __builtin_trap(); // a refusal always says why
        return false;
    }
    FixturePose skeleton(spSkeleton_create(data.get()));
    spAnimationStateData* stateData = spAnimationStateData_create(data.get());
    spAnimationState* state = spAnimationState_create(stateData);
    spSkeletonBounds* bounds = spSkeletonBounds_create();
    spSkeletonClipping* clipping = spSkeletonClipping_create();
    // Nothing returns early from here on. If a creation failed, made skips the posing loop, but
    // the disposals at the end still run.
    const bool made = skeleton && stateData && state && bounds && clipping;
    if (made) stateData->defaultMix = 0.2f;
    // The call takes no bone, so the setting is shared by the whole process and must be put back
    // before returning.
    spBone_setYDown(1);
    // The bound is inclusive to add one pass with a null skin: two skins give passes for skin 0,
    // skin 1 and none.
    for (int s = 0; made && s <= data->skinsCount; ++s) {
        spSkeleton_setSkin(skeleton.get(), s < data->skinsCount ? data->skins[s] : nullptr);
        // Comes after setSkin so that the slots' setup attachments are looked up in the new skin.
        spSkeleton_setSlotsToSetupPose(skeleton.get());
        for (int a = 0; a < data->animationsCount; ++a) {
            // Every fourth animation is queued instead of set. For a = 3, 7, 11 the delays are
            // -0.2, 0.1 and 0.4 seconds, so a negative one is tried too.
            spTrackEntry* entry = a % 4 == 3 ? spAnimationState_addAnimation(state, a % 2, data->animations[a], a % 3 != 0, 0.3f * static_cast<float>(a % 3) - 0.2f)
                                             : spAnimationState_setAnimation(state, a % 2, data->animations[a], a % 3 != 0);
            if (entry) {
                // The differing divisors vary the combinations: a = 1 is held at half alpha on
                // track 1, while a = 2 is reversed at full alpha on track 0.
                entry->mixBlend = static_cast<spMixBlend>(a % 4);
                entry->holdPrevious = a % 5 == 1;
                entry->reverse = a % 7 == 2;
                entry->alpha = a % 2 ? 0.5f : 1;
            }
            // Three steps of 0.35 cover 1.05 seconds, just past the end of a one-second animation.
            for (int step = 0; step < 3; ++step) {
                spAnimationState_update(state, 0.35f);
                spAnimationState_apply(state, skeleton.get());
            }
            // Bounds, clipping and attachment vertices below use world positions, so this must
            // follow the last apply.
            spSkeleton_updateWorldTransform(skeleton.get());
            spSkeletonBounds_update(bounds, skeleton.get(), 1);
            spSkeletonBounds_containsPoint(bounds, 1, 1);
            spSkeletonBounds_intersectsSegment(bounds, -5, -5, 5, 5);
            std::vector<float> world;
            // Draw order matters because a clip affects the slots drawn after its own, up to its
            // end slot.
            for (int i = 0; i < skeleton->slotsCount; ++i) {
                spSlot* slot = skeleton->drawOrder[i];
                spAttachment* attachment = slot->attachment;
                if (!attachment) continue;
                if (attachment->type == SP_ATTACHMENT_CLIPPING) {
                    spSkeletonClipping_clipStart(clipping, slot, reinterpret_cast<spClippingAttachment*>(attachment));
                    continue;
                }
                if (attachment->type == SP_ATTACHMENT_REGION) {
                    auto* region = reinterpret_cast<spRegionAttachment*>(attachment);
                    world.assign(8, 0);
                    spRegionAttachment_computeWorldVertices(region, slot->bone, world.data(), 0, 2);
                    unsigned short quad[6] = {0, 1, 2, 2, 3, 0};
                    if (spSkeletonClipping_isClipping(clipping)) spSkeletonClipping_clipTriangles(clipping, world.data(), 8, quad, 6, region->uvs, 2);
                } else if (attachment->type == SP_ATTACHMENT_POINT) {
                    float x, y;
                    spPointAttachment_computeWorldPosition(reinterpret_cast<spPointAttachment*>(attachment), slot->bone, &x, &y);
                    spPointAttachment_computeWorldRotation(reinterpret_cast<spPointAttachment*>(attachment), slot->bone);
                } else {
                    auto* vertices = reinterpret_cast<spVertexAttachment*>(attachment);
                    // The extra element keeps world.data() pointing at real storage when
                    // worldVerticesLength is 0.
                    world.assign(static_cast<size_t>(vertices->worldVerticesLength) + 1, 0);
                    spVertexAttachment_computeWorldVertices(vertices, slot, 0, vertices->worldVerticesLength, world.data(), 0, 2);
                    // This branch takes the remaining types as vertex attachments, but only a mesh
                    // has triangles and texture coordinates to clip.
                    auto* mesh = attachment->type == SP_ATTACHMENT_MESH ? reinterpret_cast<spMeshAttachment*>(attachment) : nullptr;
                    if (mesh && spSkeletonClipping_isClipping(clipping) && mesh->uvs) spSkeletonClipping_clipTriangles(clipping, world.data(), mesh->super.worldVerticesLength, mesh->triangles, mesh->trianglesCount, mesh->uvs, 2);
                }
                // Called after the slot's own vertices were clipped, so the end slot still lies
                // within the clip.
                spSkeletonClipping_clipEnd(clipping, slot);
            }
            // Closes a clip whose end slot did not come up in the loop; otherwise the next pose
            // would start with it still on.
            spSkeletonClipping_clipEnd2(clipping);
        }
    }
    spBone_setYDown(0);
    spSkeletonClipping_dispose(clipping);
    spSkeletonBounds_dispose(bounds);
    // The state goes before the state data it was created from; skeleton and data follow when
    // their owners leave scope.
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    return true;
}
