// Skeleton drawing and collision; see the header.
#include "draw/skeleton_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "builtins/ds_list.h"
#include "core/value.h"
#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_sprite.h"
#include "gfx/draw_helpers.h"
#include "gfx/render_state.h"
#include "gfx/shader_resource.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "platform/frame_pacer.h"
#include "skeleton/skeleton_kit.h"
#include "world/instance.h"

namespace {

// SkeletonDraw_Mesh puts these values into the render states as they are, so they must agree with
// the numbering the render state manager uses for blend factors.
constexpr uint32_t kSkeletonBlendOne = 2, kSkeletonBlendInvSrcColour = 4, kSkeletonBlendSrcAlpha = 5,
                   kSkeletonBlendInvSrcAlpha = 6, kSkeletonBlendDestColour = 9;
// Two triangles over the four corners of a region attachment, sharing the diagonal from corner 0
// to corner 2. The order of the corners is the one spRegionAttachment_computeWorldVertices writes
// them in.
constexpr unsigned short kSkeletonQuadIndices[6] = {0, 1, 2, 2, 3, 0};

// World vertices of the attachment being drawn, reused by every draw.
std::vector<float> s_skeletonWorld;
// The tint-black uniform of the shader last seen, and its last values.
struct SkeletonTintCache {
    // Only compared by address, to notice that another shader came into effect.
    const ShaderResource* shader = nullptr;
    // Stays -1 when there is no shader or the shader lacks the uniform; SkeletonApplyTint then
    // uploads nothing.
    int32_t handle = -1;
    // The four floats of the last upload, compared byte by byte with the next ones.
    float values[4] = {};
    // Set when the shader changes, because the values above were sent to another shader and say
    // nothing about the new one; cleared by the next upload.
    bool force = false;
};
// Outlives single draws, so consecutive skeletons with the same shader and tint need no new upload
// and no batch flush.
SkeletonTintCache s_skeletonTint;

// Gives a buffer of at least the asked number of floats. The next call hands out the same memory
// and may move it when it grows, so a caller must be done with one attachment's vertices before
// asking again. Old contents are not cleared.
float* SkeletonScratch(size_t floats)
{
    if (s_skeletonWorld.size() < floats) {
        // Doubles from 8 until the request fits: 20 floats go 8, 16, 32. The buffer grows in few
        // steps and does not shrink.
        size_t n = 8;
        while (n < floats) n *= 2;
        s_skeletonWorld.resize(n);
    }
    return s_skeletonWorld.data();
}

// Chooses the source and destination factor for a slot's blend mode. The caller uses the same pair
// for colour and alpha. Normal blending and unknown modes share the default, which is ordinary
// alpha blending.
void SkeletonBlendFactors(int mode, uint32_t& source, uint32_t& destination)
{
    switch (mode) {
    case SP_BLEND_MODE_ADDITIVE: source = kSkeletonBlendSrcAlpha, destination = kSkeletonBlendOne; return;
    case SP_BLEND_MODE_MULTIPLY: source = kSkeletonBlendDestColour, destination = kSkeletonBlendInvSrcAlpha; return;
    case SP_BLEND_MODE_SCREEN: source = kSkeletonBlendOne, destination = kSkeletonBlendInvSrcColour; return;
    default: source = kSkeletonBlendSrcAlpha, destination = kSkeletonBlendInvSrcAlpha; return;
    }
}

// Limits a colour channel to 0..255 and drops the fraction, so 63.75 becomes 63. Without the
// limit, a product above 255 would spill into the neighbouring channel when the caller shifts and
// combines the four.
uint32_t SkeletonChannel(double v)
{
    const double c = v < 0 ? 0 : v > 255 ? 255 : v;
    return uint32_t(c);
}

// The page of the attachment last drawn and its texture: slots mostly
// share a page, so one draw fetches each page's texture once.
struct SkeletonPageLookup {
    // May be null after a lookup: an attachment without an atlas region is remembered like any
    // other.
    const spAtlasPage* page = nullptr;
    GRTexture* texture = nullptr;
    // Tells "nothing looked up yet" from "the last page was null"; both have a null page pointer.
    bool known = false;
};

// The page texture behind a region or mesh attachment, or null.
GRTexture* SkeletonAttachmentTexture(void* regionObject, SkeletonPageLookup& last)
{
    // Each link may be absent: no region, no page, no record on the page or a negative texture id.
    // All of them end in a null texture, and the caller then skips the attachment.
    const auto* region = static_cast<const spAtlasRegion*>(regionObject);
    const spAtlasPage* atlasPage = region ? region->page : nullptr;
    if (last.known && atlasPage == last.page) return last.texture;
    const auto* record = atlasPage ? static_cast<const SkeletonPageTexture*>(atlasPage->rendererObject) : nullptr;
    const int32_t id = record ? record->Texture() : -1;
    const TexturePage* page = id >= 0 ? Texture_FetchPage(id) : nullptr;
    // A failed lookup is stored too, so further attachments on the same page do not repeat it. The
    // lookup object lives for one SkeletonDraw_Mesh call, so the texture pointer is not carried
    // into a later draw.
    last = {atlasPage, page ? page->texture : nullptr, true};
    return last.texture;
}

// The tint-black uniform of the shader in effect, uploaded when it changed.
void SkeletonApplyTint(const spSlot* slot, float r, float g, float b, float a)
{
    // Compared on each drawn attachment, since the handle belongs to one shader. With no shader
    // the cache takes null, so a shader that comes back later counts as new and gets a forced
    // upload.
    const ShaderResource* shader = Shader_InEffect();
    if (shader != s_skeletonTint.shader) {
        s_skeletonTint.shader = shader;
        // The uniform is sought under its plain name first and then with a leading underscore.
        s_skeletonTint.handle = shader ? Shader_GetUniformHandle(shader, "hv_SpineTintBlackColour") : -1;
        if (shader && s_skeletonTint.handle < 0)
            s_skeletonTint.handle = Shader_GetUniformHandle(shader, "_hv_SpineTintBlackColour");
        s_skeletonTint.force = true;
    }
    if (!shader || s_skeletonTint.handle < 0) return;
    // A slot without a dark colour sends black, yet its alpha is still passed on. The dark colour
    // is multiplied by the light tint already worked out for the attachment.
    const spColor dark = slot->darkColor ? *slot->darkColor : spColor{0, 0, 0, 0};
    const float values[4] = {r * dark.r, g * dark.g, b * dark.b, a};
    if (!s_skeletonTint.force && std::memcmp(values, s_skeletonTint.values, sizeof values) == 0) return;
    // Vertices already in the batch were meant for the old tint. They must be drawn before the
    // uniform changes, or they would take on the new one.
    GR_VertexBatch_Flush();
    std::memcpy(s_skeletonTint.values, values, sizeof values);
    s_skeletonTint.force = false;
    Shader_SetUniformFArray(s_skeletonTint.handle, 4, values);
}

// Turns n world vertices about (cx, cy) in place: each once, however many
// triangles share it.
void SkeletonTurn(float* world, int n, double c, double s, double cx, double cy)
{
    // Both offsets are read before either coordinate is written, because the new x and the new y
    // each depend on the old pair.
    for (int i = 0; i < n; ++i) {
        const double wx = world[2 * i] - cx, wy = world[2 * i + 1] - cy;
        world[2 * i] = float(cx + wx * c - wy * s);
        world[2 * i + 1] = float(cy + wx * s + wy * c);
    }
}

// Writes the triangles (indices into the turned world and uv pairs) into
// the batch, in reservations of whole triangles.
void SkeletonEmit(GRTexture* texture, const float* world, const float* uvs, const unsigned short* indices, int count,
                  uint32_t colour)
{
    const float z = Draw_CurrentDepth();
    // Rounded down to a multiple of three so that no triangle is split between two reservations:
    // room for 1000 vertices gives chunks of 999. A result of 0 would never advance the loop,
    // hence the check in its condition.
    const int perChunk = GR_VertexBatch_MaxVertices() / 3 * 3;
    for (int at = 0; at < count && perChunk > 0; at += perChunk) {
        const int n = std::min(perChunk, count - at);
        auto* v = static_cast<GRVertexTextured*>(
            GR_VertexBatch_Reserve(PR_TRIANGLELIST, texture, VF_TEXTURE_COLOUR_POSITION, n));
        // When the batch gives no room the remaining triangles are dropped; chunks already written
        // stay.
        if (!v) return;
        for (int k = 0; k < n; ++k) {
            // One index picks both the uv pair and the position, so the two arrays must run in
            // parallel, as they do for regions, meshes and clipped output alike.
            const int i = indices[at + k];
            v[k] = {uvs[2 * i], uvs[2 * i + 1], colour, world[2 * i], world[2 * i + 1], z};
        }
    }
}

// A temporary skeleton of the sprite with the named animation (the first
// without a name) set looping on track 0.
void SkeletonShowAnimation(CSkeletonInstance& k, const char* animation)
{
    k.SetAnimation(animation, true, nullptr);
}

// The skin by name, else the default skin, unless it is shown already.
void SkeletonShowSkinByName(CSkeletonInstance& k, const char* skin)
{
    if (!k.skeleton) return;
    // Without a name and without a default skin there is nothing to choose, and the skeleton keeps
    // what it shows.
    const char* name = skin ? skin : k.skeletonData->defaultSkin ? k.skeletonData->defaultSkin->name : nullptr;
    if (!name || (k.skeleton->skin && std::strcmp(k.skeleton->skin->name, name) == 0)) return;
    spSkeleton_setSkinByName(k.skeleton, name);
    // Must follow the change of skin: the setup attachments are looked up through the skin now
    // set, so slots stop showing what the former skin put there.
    spSkeleton_setSlotsToSetupPose(k.skeleton);
}

// Cross product of the edge a -> b with P - a.
double SkeletonCross(const float* a, const float* b, float px, float py)
{
    // Negative on the +y side of an edge that runs along +x: with a = (0,0), b = (10,0) and P =
    // (5,5) it is 0 * 5 - 10 * 5 = -50. On the line itself it is 0, so the strict comparisons of
    // the callers leave points on an edge out.
    return double(b[1] - a[1]) * (px - a[0]) - double(b[0] - a[0]) * (py - a[1]);
}

// Tells whether the attachment a slot shows covers the point, by requiring the point on the same
// side of every edge: negative for regions and mesh triangles, positive for bounding boxes. Other
// attachment types cover nothing, nor does a slot on an inactive bone. The bones' world transforms
// must be up to date, so FindSlots updates the skeleton first.
bool SkeletonAttachmentHolds(spSlot* slot, float px, float py)
{
    spAttachment* a = slot->bone->active ? slot->attachment : nullptr;
    if (!a) return false;
    if (a->type == SP_ATTACHMENT_REGION) {
        float v[8];
        spRegionAttachment_computeWorldVertices(reinterpret_cast<spRegionAttachment*>(a), slot->bone, v, 0, 2);
        return SkeletonCross(v + 0, v + 2, px, py) < 0 && SkeletonCross(v + 4, v + 6, px, py) < 0 &&
               SkeletonCross(v + 2, v + 4, px, py) < 0 && SkeletonCross(v + 6, v + 0, px, py) < 0;
    }
    if (a->type != SP_ATTACHMENT_BOUNDING_BOX && a->type != SP_ATTACHMENT_MESH) return false;
    auto* va = reinterpret_cast<spVertexAttachment*>(a);
    const int n = va->worldVerticesLength;
    // The length counts floats, so fewer than 6 means fewer than three vertices and no area.
    if (n < 6) return false;
    float* w = SkeletonScratch(size_t(n));
    spVertexAttachment_computeWorldVertices(va, slot, 0, n, w, 0, 2);
    if (a->type == SP_ATTACHMENT_BOUNDING_BOX) {
        for (int i = 0; i < n; i += 2) {
            // Wraps from the last vertex to the first: with n = 8, i = 6 gives j = 0 and closes
            // the outline.
            const int j = (i + 2) % n;
            if (!(SkeletonCross(w + i, w + j, px, py) > 0)) return false;
        }
        return true;
    }
    const auto* mesh = reinterpret_cast<const spMeshAttachment*>(a);
    // One triangle that holds the point is enough. The indices count vertices, so they are doubled
    // to reach the x, y pairs in the scratch buffer.
    for (int t = 0; t + 2 < mesh->trianglesCount; t += 3) {
        const float* p0 = w + 2 * mesh->triangles[t];
        const float* p1 = w + 2 * mesh->triangles[t + 1];
        const float* p2 = w + 2 * mesh->triangles[t + 2];
        if (SkeletonCross(p0, p1, px, py) < 0 && SkeletonCross(p1, p2, px, py) < 0 && SkeletonCross(p2, p0, px, py) < 0)
            return true;
    }
    return false;
}

} // namespace

// Draws the slots back to front. For each drawable attachment it sets blending, works out the
// colour, uploads the tint, computes world vertices, clips them, turns them about (cx, cy) and
// writes them to the batch. The caller must have updated the bones and called spBone_setYDown
// beforehand, as the draw functions below do.
void SkeletonDraw_Mesh(CSkeletonSprite* data, spSkeleton* k, uint32_t colour, float alpha, float angle, float cx,
                       float cy)
{
    if (!data || !k) return;
    const bool blendModes = Draw_State().skeletonBlendModes;
    constexpr int32_t kStates[4] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};
    uint32_t saved[4] = {};
    // The four states are saved only when the loop is going to change them, and the end of the
    // function restores them under the same condition.
    if (blendModes)
        for (int i = 0; i < 4; ++i) saved[i] = g_RenderStateManager.GetRenderState(kStates[i]);
    // Red is the lowest byte: 0x0080FF gives dr = 1, dg about 0.5 and db = 0.
    const double dr = (colour & 0xFF) / 255.0, dg = ((colour >> 8) & 0xFF) / 255.0, db = ((colour >> 16) & 0xFF) / 255.0;
    // Negated because y grows downwards. For an angle of 90, c is 0 and s is -1, so a point 10 to
    // the right of the centre moves to 10 above it, a turn against the clock on screen.
    const double t = -double(angle) * double(3.1415927f) / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    spSkeletonClipping* clipper = data->clipper;
    SkeletonPageLookup lookup;
    for (int i = 0; i < k->slotsCount; ++i) {
        // Taken from drawOrder, not from slots, since an animation may reorder what is drawn in
        // front.
        spSlot* slot = k->drawOrder[i];
        // A slot on a bone the skin leaves out shows nothing.
        spAttachment* a = slot->bone->active ? slot->attachment : nullptr;
        if (!a) {
            // A clip region ends at a slot named in its attachment. That slot may show nothing, so
            // skipped slots are reported as well; otherwise the clip would run on over the slots
            // behind it in the order.
            if (clipper) spSkeletonClipping_clipEnd(clipper, slot);
            continue;
        }
        if (a->type == SP_ATTACHMENT_CLIPPING) {
            // Made when the first clipping attachment turns up and kept on the sprite data for
            // later draws, so sprites without clipping do without one.
            if (!data->clipper) data->clipper = clipper = spSkeletonClipping_create();
            if (clipper) spSkeletonClipping_clipStart(clipper, slot, reinterpret_cast<spClippingAttachment*>(a));
            continue;
        }
        // Bounding boxes, paths and points have nothing to draw.
        if (a->type != SP_ATTACHMENT_REGION && a->type != SP_ATTACHMENT_MESH) {
            if (clipper) spSkeletonClipping_clipEnd(clipper, slot);
            continue;
        }
        if (blendModes) {
            uint32_t source, destination;
            SkeletonBlendFactors(slot->data->blendMode, source, destination);
            g_RenderStateManager.SetRenderState(RS_SRCBLEND, source);
            g_RenderStateManager.SetRenderState(RS_SRCBLENDALPHA, source);
            g_RenderStateManager.SetRenderState(RS_DESTBLEND, destination);
            g_RenderStateManager.SetRenderState(RS_DESTBLENDALPHA, destination);
        }
        const bool region = a->type == SP_ATTACHMENT_REGION;
        const spColor own = region ? reinterpret_cast<spRegionAttachment*>(a)->color
                                   : reinterpret_cast<spMeshAttachment*>(a)->color;
        // Skeleton, slot, attachment and call each contribute a factor. With slot and attachment
        // alpha of 0.5 and the others 1, al is 0.25, and the packed alpha byte is 63.
        const double r = k->color.r * slot->color.r * own.r * dr, g = k->color.g * slot->color.g * own.g * dg,
                     b = k->color.b * slot->color.b * own.b * db, al = k->color.a * slot->color.a * own.a * alpha;
        const uint32_t word = SkeletonChannel(r * 255) | SkeletonChannel(g * 255) << 8 | SkeletonChannel(b * 255) << 16 |
                              SkeletonChannel(al * 255) << 24;
        // Has to come before this attachment's vertices are written, since it may flush the batch
        // to let the earlier ones keep their tint.
        SkeletonApplyTint(slot, float(r), float(g), float(b), float(al));
        const float* uvs;
        const unsigned short* indices;
        int indexCount, worldLength;
        float* world;
        GRTexture* texture;
        if (region) {
            auto* ra = reinterpret_cast<spRegionAttachment*>(a);
            world = SkeletonScratch(8);
            spRegionAttachment_computeWorldVertices(ra, slot->bone, world, 0, 2);
            uvs = ra->uvs, indices = kSkeletonQuadIndices, indexCount = 6, worldLength = 8;
            texture = SkeletonAttachmentTexture(ra->rendererObject, lookup);
        } else {
            auto* mesh = reinterpret_cast<spMeshAttachment*>(a);
            worldLength = mesh->super.worldVerticesLength;
            // At least eight floats are asked for even when the mesh has fewer.
            world = SkeletonScratch(size_t(std::max(worldLength, 8)));
            spVertexAttachment_computeWorldVertices(&mesh->super, slot, 0, worldLength, world, 0, 2);
            uvs = mesh->uvs, indices = mesh->triangles, indexCount = mesh->trianglesCount;
            texture = SkeletonAttachmentTexture(mesh->rendererObject, lookup);
        }
        if (clipper && spSkeletonClipping_isClipping(clipper)) {
            // Clipping happens before the turn, because the clip polygon is also in unturned world
            // space. Turning first would cut the attachment along the wrong lines.
            spSkeletonClipping_clipTriangles(clipper, world, worldLength, const_cast<unsigned short*>(indices),
                                             indexCount, const_cast<float*>(uvs), 2);
            // All of the vertices, uvs and indices must be swapped together, as the clipped
            // triangles index the clipped arrays. These buffers belong to the clipper and are
            // refilled by the next clip, so turning them in place harms nothing.
            world = clipper->clippedVertices->items;
            worldLength = clipper->clippedVertices->size;
            uvs = clipper->clippedUVs->items;
            indices = clipper->clippedTriangles->items;
            indexCount = clipper->clippedTriangles->size;
        }
        // The index count is 0 when clipping removed the whole attachment.
        if (indexCount > 0 && texture && uvs) {
            SkeletonTurn(world, worldLength / 2, c, s, cx, cy);
            SkeletonEmit(texture, world, uvs, indices, indexCount, word);
        }
        // Called after drawing, so the slot that ends a clip region is itself still clipped.
        if (clipper) spSkeletonClipping_clipEnd(clipper, slot);
    }
    // Closes a region whose end slot did not come up in the loop. The clipper is shared by later
    // draws of this sprite data, which would otherwise begin clipped.
    if (clipper) spSkeletonClipping_clipEnd2(clipper);
    if (blendModes)
        for (int i = 0; i < 4; ++i) g_RenderStateManager.SetRenderState(kStates[i], saved[i]);
}

// Outlines the overall box first and then each polygon, in the current draw colour. The
// coordinates are used as the bounds hold them, without a further turn.
void SkeletonDraw_Bounds(const spSkeletonBounds* b)
{
    if (!b) return;
    auto line = [](float x1, float y1, float x2, float y2) {
        // With a shader in effect the line is written as textured vertices on the white texture,
        // which gives the shader the same vertex format the skeleton mesh uses.
        if (!Shader_InEffect()) return Draw_Line(x1, y1, x2, y2);
        auto* v = static_cast<GRVertexTextured*>(
            GR_VertexBatch_Reserve(PR_LINELIST, GR_WhiteTexture(), VF_TEXTURE_COLOUR_POSITION, 2));
        if (!v) return;
        const uint32_t colour = Draw_GetColour();
        const float z = Draw_CurrentDepth();
        v[0] = {0, 0, colour, x1, y1, z};
        v[1] = {0, 0, colour, x2, y2, z};
    };
    line(b->minX, b->minY, b->minX, b->maxY);
    line(b->minX, b->maxY, b->maxX, b->maxY);
    line(b->maxX, b->maxY, b->maxX, b->minY);
    line(b->maxX, b->minY, b->minX, b->minY);
    for (int p = 0; p < b->count; ++p) {
        const spPolygon* poly = b->polygons[p];
        // The count is in floats, two to a vertex, and the wrap below joins the last vertex to the
        // first.
        for (int i = 0; i + 1 < poly->count; i += 2) {
            const int j = (i + 2) % poly->count;
            line(poly->vertices[i], poly->vertices[i + 1], poly->vertices[j], poly->vertices[j + 1]);
        }
    }
}

// Draws the owner instance's live skeleton when it has one, posed for this frame. Otherwise it
// falls back to a temporary skeleton with the default animation and skin.
void SkeletonSprite_DrawFrame(const CSprite* sprite, float frame, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha)
{
    CInstance* owner = Skeleton_OwnerInstance();
    if (CSkeletonInstance* k = owner ? Skeleton_OfInstance(owner) : nullptr) {
        // A global switch of the Spine runtime that the world transforms depend on, so each entry
        // point sets it before any Update.
        spBone_setYDown(1);
        // An instance that has a skeleton object without a skeleton in it draws nothing; it does
        // not fall back to the temporary one.
        if (!k->skeleton) return;
        k->Update(frame, x, y, xscale, yscale, angle, owner, sprite);
        // The turning centre is read from the skeleton after Update has placed it.
        SkeletonDraw_Mesh(SkeletonSprite_Of(sprite), k->skeleton, colour, alpha, angle, k->skeleton->x,
                          k->skeleton->y);
        if (k->drawCollision) SkeletonDraw_Bounds(k->bounds);
        return;
    }
    SkeletonSprite_DrawSkeleton(sprite, nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

// Poses either the skeleton of the given instance or a temporary one that is released on return.
// With an instance, the animation and skin chosen here stay on its skeleton after the draw.
void SkeletonSprite_DrawSkeleton(const CSprite* sprite, const char* animation, const char* skin, float frame, float x,
                                 float y, float xscale, float yscale, float angle, uint32_t colour, float alpha,
                                 CInstance* inst)
{
    CSkeletonSprite* data = SkeletonSprite_Of(sprite);
    if (!data) return;
    spBone_setYDown(1);
    CSkeletonInstance* own = inst ? Skeleton_OfInstance(inst) : nullptr;
    std::unique_ptr<CSkeletonInstance> temp;
    if (!own) {
        temp = std::make_unique<CSkeletonInstance>(data);
        own = temp.get();
    }
    CSkeletonInstance& k = *own;
    const spAnimation* before = k.currentAnimation;
    // A named animation already on track 0 is left alone instead of being set again. A null name
    // always goes through SetAnimation, which chooses the default.
    if (!animation || std::strcmp(animation, k.GetAnimationName(0)) != 0) k.SetAnimation(animation, true, nullptr);
    if (!skin || std::strcmp(skin, k.GetSkinName()) != 0) k.SetSkin(skin);
    // Marks the pose as stale for the Update that follows, whose frame and placement may be the
    // same as last time.
    if (k.currentAnimation != before) k.dirty = true;
    k.Update(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    if (k.skeleton) SkeletonDraw_Mesh(data, k.skeleton, colour, alpha, angle, k.skeleton->x, k.skeleton->y);
}

// Draws at a time in seconds by turning it into a frame position at the game's frame rate, on a
// temporary skeleton. An instance's own skeleton is not touched.
void SkeletonSprite_DrawTime(const CSprite* sprite, const char* animation, const char* skin, float time, float x,
                             float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CSkeletonSprite* data = SkeletonSprite_Of(sprite);
    if (!data) return;
    spBone_setYDown(1);
    CSkeletonInstance k(data);
    SkeletonShowAnimation(k, animation);
    SkeletonShowSkinByName(k, skin);
    // Without an animation (or one of no length) the setup pose is drawn.
    const spAnimation* a = k.currentAnimation;
    float position = 0;
    // Guards the division below against a length of zero.
    if (a && a->duration > 0) {
        const double L = double(a->duration) * FramePacer::GetFPS();
        // Rounds to the nearest frame. An animation of 2 seconds at 60 frames a second has L =
        // 120; time 0.5 gives 0.25 * 120 + 0.5 = 30.5 and so frame 30.
        position = float(std::floor(double(time) / a->duration * L + 0.5));
    }
    k.Update(position, x, y, xscale, yscale, angle, nullptr, nullptr);
    if (k.skeleton) SkeletonDraw_Mesh(data, k.skeleton, colour, alpha, angle, k.skeleton->x, k.skeleton->y);
}

// Draws a copy of another skeleton with its own animation, skin and placement, so the source keeps
// its pose. After posing, the copy takes over the source's emptied slots and custom attachments.
void SkeletonSprite_DrawInstance(const CSprite* sprite, const CSkeletonInstance& source, const char* animation,
                                 const char* skin, float frame, float x, float y, float xscale, float yscale,
                                 float angle, uint32_t colour, float alpha)
{
    CSkeletonSprite* data = SkeletonSprite_Of(sprite);
    if (!data || !source.skeleton) return;
    spBone_setYDown(1);
    // Built without sprite data, since Copy takes the state over from the source.
    CSkeletonInstance k(nullptr);
    k.Copy(source);
    k.SetAnimation(animation, true, nullptr);
    // A skin object the copy took over gives way: the skin is chosen by name.
    k.ReleaseSkinObject();
    SkeletonShowSkinByName(k, skin);
    k.Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // Runs after Update so that the animation just applied cannot replace the attachments put in
    // here. Slots are paired by index, which holds because the copy has the source's slots in the
    // same order.
    for (int i = 0; i < source.skeleton->slotsCount && k.skeleton; ++i) {
        const spSlot* from = source.skeleton->slots[i];
        if (!from->attachment) {
            spSlot_setAttachment(k.skeleton->slots[i], nullptr);
            continue;
        }
        // Only custom attachments are carried over, found by name with the first match winning. A
        // slot showing anything else keeps what the chosen skin and animation gave it.
        for (const spAttachment* custom : k.customAttachments)
            if (std::strcmp(custom->name, from->attachment->name) == 0) {
                k.SetAttachment(from->data->name, custom->name, true);
                break;
            }
    }
    if (k.skeleton) SkeletonDraw_Mesh(data, k.skeleton, colour, alpha, angle, k.skeleton->x, k.skeleton->y);
}

// Shows the collision outlines of an animation, on a temporary skeleton with no skin chosen by
// name. There is no colour argument; SkeletonDraw_Bounds takes the current draw colour.
void SkeletonSprite_DrawCollision(const CSprite* sprite, const char* animation, float frame, float x, float y,
                                  float xscale, float yscale, float angle)
{
    CSkeletonSprite* data = SkeletonSprite_Of(sprite);
    if (!data) return;
    spBone_setYDown(1);
    CSkeletonInstance k(data);
    SkeletonShowAnimation(k, animation);
    k.Update(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    SkeletonDraw_Bounds(k.bounds);
}

// Lists the names of the slots whose attachment covers (px, py), frontmost first. It works only on
// an instance's own skeleton and builds no temporary one.
void SkeletonSprite_FindSlots(const CSprite* sprite, CInstance* inst, float frame, float x, float y, float xscale,
                              float yscale, float angle, float px, float py, CDS_List* list)
{
    if (!list) return;
    // Cleared before the other checks, so a call that finds no skeleton leaves an empty list and
    // not old names.
    list->Clear();
    spBone_setYDown(1);
    CSkeletonInstance* k = SkeletonSprite_Of(sprite) && inst ? Skeleton_OfInstance(inst) : nullptr;
    if (!k || !k->skeleton) return;
    k->Update(frame, x, y, xscale, yscale, angle, inst, nullptr);
    std::vector<const char*> found;
    for (int i = 0; i < k->skeleton->slotsCount; ++i) {
        spSlot* slot = k->skeleton->drawOrder[i];
        if (SkeletonAttachmentHolds(slot, px, py)) found.push_back(slot->data->name);
    }
    // The draw order runs from back to front, so it is read backwards: if "body" is drawn before
    // "arm" and both are hit, the list holds "arm" and then "body".
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        RValue v;
        RValue_InitString(&v, *it);
        list->Add(&v);
        RValue_Free(&v);
    }
}

// ---- bounds and collisions of skeleton instances ---------------------------------------------

bool CSkeletonInstance::GetBoundingBox(float out[4], float f, float x, float y, float xscale, float yscale, float a)
{
    CInstance* owner = Skeleton_OwnerInstance();
    // The owner is the instance a surrounding SkeletonOwnerScope has set, as in ComputeBounds;
    // without one Update receives no sprite.
    Update(f, x, y, xscale, yscale, a, nullptr, owner ? Sprite_FromIndex(owner->sprite_index) : nullptr);
    // On failure the output array is left as it was, so callers must look at the result first.
    if (!bounds || bounds->count == 0) return false;
    out[0] = bounds->minX, out[1] = bounds->minY, out[2] = bounds->maxX, out[3] = bounds->maxY;
    return true;
}

// Like GetBoundingBox, but for the pose the skeleton already has: it takes no frame or placement
// and only brings the world state up to date.
bool CSkeletonInstance::GetBoundsBox(float out[4])
{
    UpdateWorld();
    if (!bounds || bounds->count == 0) return false;
    out[0] = bounds->minX, out[1] = bounds->minY, out[2] = bounds->maxX, out[3] = bounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetBoundsCount()
{
    UpdateWorld();
    return bounds ? bounds->count : 0;
}

// Gives one polygon's attachment name and its x, y pairs. The polygons and the boxes are parallel
// arrays, so one index serves both. A missing name becomes an empty string, and an index out of
// range leaves both outputs unchanged.
bool CSkeletonInstance::GetBoundsPolygon(int32_t index, std::string& name, std::vector<float>& coordinates)
{
    UpdateWorld();
    if (!bounds || index < 0 || index >= bounds->count) return false;
    const spBoundingBoxAttachment* box = bounds->boundingBoxes[index];
    name = box && box->super.super.name ? box->super.super.name : "";
    const spPolygon* p = bounds->polygons[index];
    coordinates.assign(p->vertices, p->vertices + p->count);
    return true;
}

// Like the other Collide methods, it poses the skeleton first and then tests against the refreshed
// bounds, so the pose passed in remains on the skeleton afterwards.
bool CSkeletonInstance::CollidePoint(float f, float x, float y, float xs, float ys, float a, float px, float py)
{
    Update(f, x, y, xs, ys, a, nullptr, nullptr);
    return bounds && spSkeletonBounds_containsPoint(bounds, px, py) != nullptr;
}

bool CSkeletonInstance::CollideLine(float f, float x, float y, float xs, float ys, float a, float x1, float y1,
                                    float x2, float y2)
{
    Update(f, x, y, xs, ys, a, nullptr, nullptr);
    return bounds && spSkeletonBounds_intersectsSegment(bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(float f, float x, float y, float xs, float ys, float a, float x1, float y1,
                                         float x2, float y2)
{
    Update(f, x, y, xs, ys, a, nullptr, nullptr);
    if (!bounds) return false;
    // The first segment is the diagonal and the other four are the sides. The diagonal can find a
    // polygon lying wholly inside: for the rectangle (0,0) to (10,10), a small box around (5,5)
    // touches no side but is crossed by it.
    const float lines[5][4] = {
        {x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1},
    };
    for (const auto& l : lines)
        if (spSkeletonBounds_intersectsSegment(bounds, l[0], l[1], l[2], l[3])) return true;
    return false;
}

// Poses both skeletons and then tests each polygon edge of the other one as a segment against the
// bounds of this one, stopping at the first hit.
bool CSkeletonInstance::CollideSkeleton(float f, float x, float y, float xs, float ys, float a,
                                        CSkeletonInstance& other, float of, float ox, float oy, float oxs, float oys,
                                        float oa)
{
    Update(f, x, y, xs, ys, a, nullptr, nullptr);
    other.Update(of, ox, oy, oxs, oys, oa, nullptr, nullptr);
    if (!bounds || !other.bounds) return false;
    for (int p = 0; p < other.bounds->count; ++p) {
        const spPolygon* poly = other.bounds->polygons[p];
        for (int i = 0; i + 1 < poly->count; i += 2) {
            const int j = (i + 2) % poly->count;
            if (spSkeletonBounds_intersectsSegment(bounds, poly->vertices[i], poly->vertices[i + 1],
                                                   poly->vertices[j], poly->vertices[j + 1]))
                return true;
        }
    }
    return false;
}

namespace {

// Crossings of the row at y with the polygon's edges, by the containment
// test's own arithmetic (spPolygon_containsPoint), sorted: (i, y) is inside
// when an odd number of them lie below i, so the inside of the row is the
// runs (c[0], c[1]], (c[2], c[3]], ...
std::vector<float> s_skeletonCrossings;

// Returns the shared buffer, which the next call overwrites, so a row must be finished before
// another is asked for.
const std::vector<float>& SkeletonRowCrossings(const spPolygon* p, float y)
{
    std::vector<float>& out = s_skeletonCrossings;
    out.clear();
    const float* v = p->vertices;
    // Drops a stray last float so that vertices are read as whole pairs.
    const int count = p->count & ~1;
    for (int i = 0, previous = count - 2; i < count; previous = i, i += 2) {
        const float yi = v[i + 1], yp = v[previous + 1];
        // One end must lie strictly above the row and the other on or below it. A vertex on the
        // row is thus not counted twice, level edges are skipped and the division below cannot be
        // by zero. For a square from (0,0) to (10,10), row 5 gives crossings 0 and 10, while row 0
        // gives none.
        if ((yi < y && yp >= y) || (yp < y && yi >= y)) {
            const float xi = v[i], xp = v[previous];
            const float x = xi + (y - yi) / (yp - yi) * (xp - xi);
            if (!std::isnan(x)) out.push_back(x); // a NaN is never below a point
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Whole pixels from trunc(lo) to hi inclusive, kept within the int range;
// false when there are none (or a bound is NaN).
bool SkeletonPixelRange(float lo, float hi, int32_t& first, int32_t& last)
{
    if (std::isnan(lo) || std::isnan(hi)) return false;
    // Cut towards zero, so 2.7 starts at 2 and -1.5 at -1. The limits keep the conversion to int
    // defined for huge or infinite bounds, and leave the loops over the range room to count past
    // its end without overflow.
    first = int32_t(std::clamp<double>(std::trunc(double(lo)), -1e9, 1e9));
    last = int32_t(std::clamp<double>(std::floor(double(hi)), -1e9, 1e9));
    return first <= last;
}

// The pixels of one inside run (c0, c1] within [first, last].
bool SkeletonRunPixels(float c0, float c1, int32_t first, int32_t last, int32_t& a, int32_t& b)
{
    // The left end is excluded and the right end included: the run (2, 5] has the pixels 3, 4 and
    // 5, and (2.3, 5] has the same ones. The clipping to the range is done in double, before the
    // conversion to int.
    const double lo = std::floor(double(c0)) + 1, hi = std::floor(double(c1));
    a = int32_t(std::max<double>(lo, first));
    b = int32_t(std::min<double>(hi, last));
    return a <= b;
}

// Calls visit(i, j) for every whole pixel of the box (trunc of the left and
// top to the right and bottom inclusive) inside a polygon of the bounds,
// row by row, until it answers true.
template <typename Visit>
bool SkeletonScanPolygons(const spSkeletonBounds* bounds, float left, float top, float right, float bottom,
                          Visit&& visitRun)
{
    int32_t i0, i1, j0, j1;
    // An empty overlap on either axis ends the scan with no hit.
    if (!SkeletonPixelRange(left, right, i0, i1) || !SkeletonPixelRange(top, bottom, j0, j1)) return false;
    for (int32_t j = j0; j <= j1; ++j)
        for (int p = 0; p < bounds->count; ++p) {
            const std::vector<float>& c = SkeletonRowCrossings(bounds->polygons[p], float(j));
            // Takes the sorted crossings in pairs, each pair being one inside run. A last crossing
            // without a partner is ignored.
            for (size_t k = 0; k + 1 < c.size(); k += 2) {
                int32_t a, b;
                // The visitor receives a whole run, as its first and last pixel and the row, and
                // not single pixels. Overlapping polygons are visited one after the other, so the
                // same pixel may come up twice.
                if (SkeletonRunPixels(c[k], c[k + 1], i0, i1, a, b) && visitRun(a, b, j)) return true;
            }
        }
    return false;
}

// Also turns down a box whose minimum exceeds its maximum or that holds a NaN, since the
// comparisons then fail.
bool SkeletonHasBox(const spSkeletonBounds* b) { return b && b->count > 0 && b->minX <= b->maxX && b->minY <= b->maxY; }

} // namespace

// Looks for a whole pixel that lies both in a polygon of the bounds and in the ellipse that fills
// the given rectangle. The corners may come in any order. Only the overlap of the rectangle with
// the bounds' box is scanned.
bool CSkeletonInstance::CollideEllipse(float f, float x, float y, float xs, float ys, float a, float x1, float y1,
                                       float x2, float y2)
{
    Update(f, x, y, xs, ys, a, nullptr, nullptr);
    if (!SkeletonHasBox(bounds)) return false;
    const double ex = (double(x1) + x2) / 2, ey = (double(y1) + y2) / 2;
    const double rx = std::fabs(double(x2) - x1) / 2, ry = std::fabs(double(y2) - y1) / 2;
    if (std::isnan(ex) || std::isnan(ey)) return false; // infinite opposite corners
    auto inEllipse = [&](int32_t i, int32_t j) {
        // With a radius of 0 the quotient is infinite or NaN and the comparison fails, so an
        // ellipse without width or height holds no pixel.
        const double u = (i - ex) / rx, v = (j - ey) / ry;
        return u * u + v * v <= 1;
    };
    // Along a run the ellipse's test is least at the pixels nearest its
    // centre, so those two decide for the whole run.
    return SkeletonScanPolygons(
        bounds, std::max(std::min(x1, x2), bounds->minX), std::max(std::min(y1, y2), bounds->minY),
        std::min(std::max(x1, x2), bounds->maxX), std::min(std::max(y1, y2), bounds->maxY),
        [&](int32_t first, int32_t last, int32_t j) {
            // For a centre at 5.5, the run 2..9 is tested at 5 and 6, while the run 7..9 lies
            // wholly to the right and both values clamp to 7.
            const double below = std::clamp(std::floor(ex), double(first), double(last));
            const double above = std::clamp(std::ceil(ex), double(first), double(last));
            return inEllipse(int32_t(below), j) || inEllipse(int32_t(above), j);
        });
}

// Looks for a pixel that is inside a polygon of the bounds and also set in the other sprite's
// mask. Unlike the ellipse test it has to try each pixel of a run, as a mask can have any shape.
bool CSkeletonInstance::CollideMask(float f, float x, float y, float xs, float ys, float a, const CSprite* other,
                                    const SpritePose& o)
{
    // Checked before a frame mask is fetched, since a sprite without frames has none to give.
    if (!other || other->frameCount <= 0) return false;
    Update(f, x, y, xs, ys, a, nullptr, nullptr);
    if (!SkeletonHasBox(bounds)) return false;
    const uint8_t* mask = other->GetFrameMask(o.frame);
    const float t = o.angle * 0.017453292f;
    const float c = std::cos(t), s = std::sin(t);
    const float ox = float(other->xOrigin), oy = float(other->yOrigin);
    // Converting a float outside the int range, or a NaN, is undefined, and a scale of 0 can
    // produce either. Such values become INT32_MIN. The limit is the largest float below 2^31.
    auto truncated = [](float v) { return std::fabs(v) < 2147483520.0f ? int32_t(v) : INT32_MIN; };
    return SkeletonScanPolygons(bounds, std::max(bounds->minX, o.box.left), std::max(bounds->minY, o.box.top),
                                std::min(bounds->maxX, o.box.right), std::min(bounds->maxY, o.box.bottom),
                                [&](int32_t first, int32_t last, int32_t j) {
                                    const float dy = float(j) - o.y;
                                    for (int32_t i = first; i <= last; ++i) {
                                        const float dx = float(i) - o.x;
                                        // Undoes the other sprite's placement: offset from its
                                        // position, turn back, divide by the scale, add the
                                        // origin. Without a turn, with o.x = 100, a scale of 2 and
                                        // an origin of 8, pixel 110 falls on mask column 10 / 2 +
                                        // 8 = 13.
                                        const float lx = (dx * c - dy * s) / o.xscale + ox;
                                        const float ly = (dx * s + dy * c) / o.yscale + oy;
                                        if (other->PointInMask(truncated(lx), truncated(ly), mask)) return true;
                                    }
                                    return false;
                                });
}

// ---- the world's collision skeleton -----------------------------------------------------------

bool CSkeletonInstance::ComputeBounds(CInstance* owner, const SkeletonPose& p, float out[4])
{
    // Makes the given instance the owner for as long as this call lasts, because GetBoundingBox
    // asks Skeleton_OwnerInstance for the sprite to pose with.
    SkeletonOwnerScope scope(owner);
    return GetBoundingBox(out, p.frame, p.x, p.y, p.xscale, p.yscale, p.angle);
}

// Not a mere query: Update applies the pose, and its answer is passed on.
bool CSkeletonInstance::PoseChanged(const SkeletonPose& p, const CSprite* sprite)
{
    return Update(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, nullptr, sprite);
}

// This and the methods after it unpack a SkeletonPose for the matching Collide method, which
// applies the pose before it tests.
bool CSkeletonInstance::ContainsPoint(const SkeletonPose& p, float px, float py)
{
    return CollidePoint(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, px, py);
}

bool CSkeletonInstance::CollidesWithRectangle(const SkeletonPose& p, float x1, float y1, float x2, float y2)
{
    return CollideRectangle(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, x2, y2);
}

bool CSkeletonInstance::CollidesWithLine(const SkeletonPose& p, float x1, float y1, float x2, float y2)
{
    return CollideLine(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, x2, y2);
}

bool CSkeletonInstance::CollidesWithEllipse(const SkeletonPose& p, float x1, float y1, float x2, float y2)
{
    return CollideEllipse(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, x1, y1, x2, y2);
}

// Leaves both skeletons in the poses passed in, the other one included.
bool CSkeletonInstance::CollidesWithSkeleton(const SkeletonPose& p, SkeletonCollider& other, const SkeletonPose& o)
{
    // Every collision skeleton is a CSkeletonInstance (CSkeletonSprite::NewSkeleton).
    return CollideSkeleton(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, static_cast<CSkeletonInstance&>(other),
                           o.frame, o.x, o.y, o.xscale, o.yscale, o.angle);
}

// Only this skeleton is posed; the other side is a plain sprite described by its mask, placement
// and box.
bool CSkeletonInstance::CollidesWithMask(const SkeletonPose& p, const CSprite* other, const SpritePose& o)
{
    return CollideMask(p.frame, p.x, p.y, p.xscale, p.yscale, p.angle, other, o);
}
