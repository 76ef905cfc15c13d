// Skeleton drawing and collision: a posed skeleton's region and mesh
// attachments as triangles in the vertex batch (slot blend modes with the
// blend state restored, tint and tint-black, clipping), the outlines of its
// bounding boxes, the frame draw every skeleton sprite goes through, the
// draw_skeleton family, the bounds queries, the collision tests and the
// slots under a point.
//
// Invariants:
// - Skeletons are posed in y-down space; the angle turns the vertices about
//   the skeleton's position, the skeleton itself is never rotated.
// - Drawing never reports errors: missing skeletons, attachments without a
//   texture and empty bounds draw nothing.
// - One batch reservation per attachment; the world-vertex scratch grows by
//   powers of two and is reused (no allocation in a steady frame).
// - Main thread only.
#pragma once

#include <cstdint>

class CDS_List;
class CInstance;
class CSkeletonInstance;
class CSkeletonSprite;
class CSprite;
struct spSkeleton;
struct spSkeletonBounds;

// The frame draw of a skeleton sprite: the owner instance's own skeleton
// (posed, Animation Update sent) when there is one, else a temporary pose.
void SkeletonSprite_DrawFrame(const CSprite* sprite, float frame, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha);
// draw_skeleton: names null keep the first animation and the default skin.
void SkeletonSprite_DrawSkeleton(const CSprite* sprite, const char* animation, const char* skin, float frame,
                                 float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                                 float alpha, CInstance* inst);
// draw_skeleton_time: the time in seconds to the nearest game frame; a
// skeleton without animations draws its setup pose.
void SkeletonSprite_DrawTime(const CSprite* sprite, const char* animation, const char* skin, float time, float x,
                             float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
// draw_skeleton_instance: a variant of an instance's skeleton, drawn from a copy.
void SkeletonSprite_DrawInstance(const CSprite* sprite, const CSkeletonInstance& source, const char* animation,
                                 const char* skin, float frame, float x, float y, float xscale, float yscale,
                                 float angle, uint32_t colour, float alpha);
// draw_skeleton_collision: the bounds' outlines in the draw colour.
void SkeletonSprite_DrawCollision(const CSprite* sprite, const char* animation, float frame, float x, float y,
                                  float xscale, float yscale, float angle);
void SkeletonDraw_Mesh(CSkeletonSprite* data, spSkeleton* skeleton, uint32_t colour, float alpha, float angle,
                       float cx, float cy);
void SkeletonDraw_Bounds(const spSkeletonBounds* bounds);

// Clears the list and appends the names of the slots whose attachments hold
// the point, topmost first; the instance is posed (Animation Update sent).
void SkeletonSprite_FindSlots(const CSprite* sprite, CInstance* inst, float frame, float x, float y, float xscale,
                              float yscale, float angle, float px, float py, CDS_List* list);
